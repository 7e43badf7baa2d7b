// The library's windows: the Bookmarks dialog (Ctrl+M) and the Song History dialog
// (Ctrl+Shift+H), both modal to the main window.
#pragma once

namespace tl {

// Installs the dialogs into library_dialogs() (library/bookmarks.h).
void install_library_dialogs();

void show_bookmarks_dialog();
void show_song_history_dialog();

}  // namespace tl

// The library's windows: the Bookmarks dialog (Ctrl+M) and the Song History dialog
// (Ctrl+Shift+H), both modal to the main window.
#pragma once

namespace tl {

// Installs the dialogs into storage_dialogs() (storage/bookmarks.h).
void install_storage_dialogs();

void show_bookmarks_dialog();
void show_song_history_dialog();

}  // namespace tl

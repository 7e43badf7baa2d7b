// Coming back to a place in a long recording: bookmarks (key M stores one, Ctrl+M lists them),
// the library commands of the main window and the hooks through which its dialogs are shown.
// (Resume positions, which play_item keeps by itself, are in playback/resume.h.)
// GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "storage/database.h"

namespace tl {

// ---- bookmarks --------------------------------------------------------------------------------------

// Add bookmark (800): stores the current entry at the current position and says "Bookmark
// added"; nothing happens without a valid current entry, nothing is said when storing failed.
void add_bookmark_here();

// What the Bookmarks dialog shows. `all` is read when the dialog opens (newest first);
// `visible` is the part shown under the filter, row i of the list being visible[i].
struct BookmarkView {
    std::vector<BookmarkRecord> all;
    std::vector<BookmarkRecord> visible;
    std::string current_path;   // the current entry when the dialog opened; "" when none
    bool show_all = false;      // filter: false = current file (choice 0), true = all bookmarks (1)
};

// Reads every bookmark, copies the current entry and picks "Current file" when there is one,
// else "All bookmarks"; then fills the visible list.
BookmarkView open_bookmark_view();
// Refills the visible list for the filter (current file = same path ignoring case).
void filter_bookmark_view(BookmarkView& view, bool show_all);
// Delete key on a row: removes the bookmark from the database and from both lists, says
// "Bookmark removed" and returns the row to select now (-1 when the list is empty). A row out
// of range changes nothing and gives -1.
int delete_bookmark_row(BookmarkView& view, int row);
// Plays the bookmark's file (the playlist entry with its path, ignoring case; else a playlist
// of that file alone) and moves to the bookmark's position.
void jump_to_bookmark(const BookmarkRecord& bookmark);

// ---- commands and dialogs ----------------------------------------------------------------------------

// The windows of the library, installed by the front end (tests put fakes in).
struct LibraryDialogs {
    std::function<void()> bookmarks;      // Ctrl+M, modal to the main window
    std::function<void()> song_history;   // Ctrl+Shift+H, modal to the main window
};
LibraryDialogs& library_dialogs();

// Runs a library command by id: 800 add bookmark, 801 bookmarks dialog, 990 song history
// dialog. False for any other id.
bool library_command(int id);

}  // namespace tl

/*
 * Bookmark commands for the playlist. They add a bookmark at the playing position of the current
 * entry, build a view over the stored bookmarks that shows either all of them or only the current
 * file's, delete rows from that view, and jump to a bookmark. library_command routes command ids
 * here. It opens the bookmark and song history dialogs through the callbacks held in
 * library_dialogs, and does nothing when a callback is empty.
 */
#include "library/bookmarks.h"

#include "base/command_ids.h"
#include "base/text.h"
#include "i18n/strings.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/seek.h"
#include "playback/transport.h"
#include "speech/speech.h"

namespace tl {

// ---- bookmarks --------------------------------------------------------------------------------------

void add_bookmark_here() {
    const Playlist& list = playlist();
    // Nothing happens without a valid current entry. The announcement is spoken only when
    // add_bookmark returns a non-negative result.
    if (!playlist_index_valid(list.current)) return;
    const std::string path = list.entries[static_cast<size_t>(list.current)];
    if (add_bookmark(path, current_position()) >= 0) speak(tr("Bookmark added"), true);
}

BookmarkView open_bookmark_view() {
    BookmarkView view;
    const Playlist& list = playlist();
    if (playlist_index_valid(list.current)) view.current_path = list.entries[static_cast<size_t>(list.current)];
    view.all = list_bookmarks();
    // With nothing playing there is no path to match, so the view starts by showing every
    // bookmark.
    filter_bookmark_view(view, view.current_path.empty());
    return view;
}

void filter_bookmark_view(BookmarkView& view, bool show_all) {
    view.show_all = show_all;
    view.visible.clear();
    for (const BookmarkRecord& b : view.all)
        if (show_all || iequals(b.path, view.current_path)) view.visible.push_back(b);
}

int delete_bookmark_row(BookmarkView& view, int row) {
    // Returns the row to select next: the same index, or the new last row when the last one was
    // deleted, or -1 when the view is now empty or the row was out of range. For example, deleting
    // row 2 of three leaves two rows and returns 1.
    if (row < 0 || row >= static_cast<int>(view.visible.size())) return -1;
    const int id = view.visible[static_cast<size_t>(row)].id;
    delete_bookmark(id);
    view.visible.erase(view.visible.begin() + row);
    // The record is removed from `all` as well, so a later filter_bookmark_view does not bring it
    // back.
    for (auto it = view.all.begin(); it != view.all.end(); ++it) {
        if (it->id == id) {
            view.all.erase(it);
            break;
        }
    }
    const int remaining = static_cast<int>(view.visible.size());
    speak(tr("Bookmark removed"), true);
    if (remaining == 0) return -1;
    return row < remaining ? row : remaining - 1;
}

void jump_to_bookmark(const BookmarkRecord& bookmark) {
    Playlist& list = playlist();
    int found = -1;
    for (size_t i = 0; i < list.entries.size(); ++i) {
        if (iequals(list.entries[i], bookmark.path)) {
            found = static_cast<int>(i);
            break;
        }
    }
    if (found >= 0) {
        // A bookmark for a file already in the playlist plays that entry, and only when it is not
        // already the current one.
        if (found != list.current) play_item(found, true);
    } else {
        // Otherwise the playlist is replaced by that one file, and current is reset because the
        // old index no longer refers to this list.
        list.entries = {bookmark.path};
        list.current = -1;
        play_item(0, true);
    }
    // The seek follows the item change in both branches.
    seek_to(bookmark.position);
}

// ---- commands and dialogs ----------------------------------------------------------------------------

LibraryDialogs& library_dialogs() {
    // A single shared instance created on first use; its callbacks may be empty, which the
    // commands check before calling them.
    static LibraryDialogs d;
    return d;
}

bool library_command(int id) {
    // Returns true for the ids it handles, even when a dialog callback is empty, and false for
    // every other id.
    switch (id) {
        case kCmdAddBookmark:
            add_bookmark_here();
            return true;
        case kCmdBookmarks:
            if (library_dialogs().bookmarks) library_dialogs().bookmarks();
            return true;
        case kCmdSongHistory:
            if (library_dialogs().song_history) library_dialogs().song_history();
            return true;
        default:
            return false;
    }
}

}  // namespace tl

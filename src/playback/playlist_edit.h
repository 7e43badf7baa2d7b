// Editing the Playlist from the playlist manager: the list lines, removing, moving and pasting
// entries with the current index kept on the entry that plays, and what a paste takes from the
// clipboard. No window here: the dialog passes the selection in and shows what comes back.
//
// Everything here runs on the GUI thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/playlist.h"

namespace tl {

struct FolderScanNote;

// "N. name": `index` + 1 and the text after the last "/" or "\" of the location (the whole
// location when it has neither).
std::string playlist_line(int index, const std::string& location);

// What the list shows after an edit: the lines to select and the caret line (-1 = none).
struct ListSelection {
    std::vector<int> selected;   // ascending
    int caret = -1;
};

// Removes the selected entries (any order, duplicates and indexes outside the list ignored).
// The current index follows its entry; removing the playing entry makes it -1 (what plays goes
// on playing, and Next starts at entry 0). The selection is the first removed index, or the last
// entry when that is now past the end. Returns the number removed (0: nothing changed).
int remove_entries(Playlist& list, const std::vector<int>& selected, ListSelection& after);

// Alt+Up / Alt+Down: moves the selected entries by one place, the current index following its
// entry. False, with nothing changed, when there is no selection or the block touches the first
// (up) or last (down) entry: the key then goes to the list unchanged. On success every moved
// line stays selected and the caret is on the first of them.
bool move_entries_up(Playlist& list, const std::vector<int>& selected, ListSelection& after);
bool move_entries_down(Playlist& list, const std::vector<int>& selected, ListSelection& after);

// Inserts `items` after the caret line (at the end when caret is -1 or outside the list); the
// current index moves with its entry. The insertion point is selected. Returns the number
// inserted.
int paste_entries(Playlist& list, int caret, const std::vector<std::string>& items, ListSelection& after);

// The audio extensions that a paste or a dropped folder takes (lower case, with the dot). Narrower
// than playable_extensions(): a video or a module file pasted among music is not taken.
bool is_audio_file_name(std::string_view path);

// The local paths of a "text/uri-list" clipboard text: "#" comment lines skipped, "file://" URIs
// percent-decoded (remote hosts and broken escapes dropped); lines of any other scheme ignored.
std::vector<std::string> uri_list_paths(std::string_view data);

// What a paste inserts: every existing file with an audio extension among `files` and the audio
// files below every existing folder (recursively, in listing order); only when that gives
// nothing, the lines of `text` (split at CR and LF, spaces and tabs trimmed, empty lines
// skipped): "http://", "https://", "mms://" and "rtsp://" lines (case-sensitive) as they stand,
// other lines like a file name. Folders are scanned within their bounds (scan_folder: the root of
// the file system and the system folders give nothing); their results go to `note` when given.
std::vector<std::string> clipboard_items(const std::vector<std::string>& files, std::string_view text,
                                         FolderScanNote* note = nullptr);

// The clipboard as the front end reads it; tests replace it. Empty functions read nothing.
// Files copied in a file manager come as a "text/uri-list" on Linux desktops and as the
// system's file list (CF_HDROP, already paths) on Windows.
struct ClipboardSource {
    std::function<std::string()> uri_list;                // the "text/uri-list" data, "" when none
    std::function<std::vector<std::string>()> files;      // the copied files' paths, none when none
    std::function<std::string()> text;                    // the Unicode text, "" when none
};
ClipboardSource& clipboard_source();
// clipboard_items() over clipboard_source(): the paths of the URI list, else the file list, when
// they give anything; otherwise the text. A folder that was cut or refused is told
// (speak_folder_scan_note) before the paste says what it inserted.
std::vector<std::string> read_clipboard_items();

// Save from the playlist manager, with the path the file chooser gave: the chosen filter's
// extension is added first (".m3u8" when `m3u8`, else ".m3u") when the name has none, and only
// then is an existing file asked about ("... already exists. Replace it?"), so typing "mix" never
// overwrites mix.m3u unasked. Speaks "Playlist saved" or shows the failure. True when written.
bool save_playlist_as(std::string path, bool m3u8);

}  // namespace tl

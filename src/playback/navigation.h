// Filling the Playlist from the user's choices (Open, Add Folder, Open URL, a file's folder) and
// moving through it (Next with shuffle, repeat and auto-advance; Previous; the shuffle switch).
//
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tl {

struct FolderScanNote;

// Fills `list` with the media files (playable_extensions) lying directly in the folder of `path`,
// in the order the file system lists them (not sorted, sub-folders not entered), each as the
// folder part of `path` (up to and including its last "/" or "\") followed by the file name.
// Returns the position of path's own file: the entry with exactly its file name, else the first
// one equal to it without regard to case; when there is none (a type outside the table, a file
// the listing missed) path is appended and its position returned, so the opened file is always
// in the list. A path without a separator, or whose folder cannot be listed, gives the list {path}.
int load_folder(const std::string& path, std::vector<std::string>& list);

// True when a sorts before b by UTF-16 code units (ordinal, case-sensitive; a prefix first).
bool utf16_less(const std::string& a, const std::string& b);
// The audio files of a folder and its sub-folders (scan_folder, within its bounds), sorted with
// utf16_less; the scan's result is added to `note` when given.
std::vector<std::string> collect_folder(const std::string& folder, FolderScanNote* note = nullptr);

// The Open dialog's filters: the display text (an English key) and the patterns.
struct FileFilter {
    const char* name;
    const char* patterns;   // "*.mp3;*.wav;..."
};
const std::vector<FileFilter>& open_file_filters();

// The chosen files of the Open dialog, in the dialog's order, become the Playlist: several files
// each contribute themselves (a playlist file its entries) and play from entry 0; one playlist
// file gives its entries; one other file gives its folder with LoadFolder on (that file plays),
// else just itself. Nothing changes for an empty choice (Cancel). A folder of a playlist that
// was cut or refused is told (speak_folder_scan_note).
void open_files(const std::vector<std::string>& chosen);
// Add Folder with the chosen folder: its audio files, sorted, replace the Playlist and entry 0
// plays ("N files loaded", then the note of a scan that was cut); "No audio files found", or the
// note of a refused folder, leaves the list alone.
void add_folder(const std::string& folder);
// Open URL with the entered text: a non-empty text becomes the only entry and plays.
void open_location(const std::string& location);

// Next (204): repeat track plays the current entry again; shuffle picks another entry at random
// (lists of two or more); otherwise the following entry, at the end entry 0 with repeat all,
// else playback stops. `start` false loads the entry paused.
void next_entry(bool start);
// Previous (203): past 3 seconds into the entry it restarts; otherwise the entry before plays.
void previous_entry();
// Shuffle (215): inverts [Playback] Shuffle, says so, checks the menu item, saves the settings.
void toggle_shuffle();

// The C library's rand() with its default seed of 1, kept here so that the shuffle order is the
// same from one run to the next: x = x * 214013 + 2531011, result (x >> 16) & 0x7FFF.
int shuffle_rand();

// The system dialogs, installed by the front end; tests replace them.
struct PlaylistDialogs {
    // Open: the chosen files as full paths in the dialog's order; empty on Cancel.
    std::function<std::vector<std::string>()> choose_files;
    // Add Folder: the chosen folder; empty on Cancel.
    std::function<std::string()> choose_folder;
    // Open URL: the entered text; empty on Cancel.
    std::function<std::string()> ask_url;
    // The playlist manager (111): modal; edits the Playlist itself.
    std::function<void()> manage_playlist;
};
PlaylistDialogs& playlist_dialogs();

// Runs a playlist command by its menu id: 101 Open, 104 Open URL, 110 Add Folder, 203 Previous,
// 215 Shuffle, 111 the playlist manager. (Next, 204, goes through the transport commands.) False for any other id.
bool playlist_command(int id, std::intptr_t lparam = 0);

// Tests: no dialogs, and the random source back at its first value.
void reset_navigation();

}  // namespace tl

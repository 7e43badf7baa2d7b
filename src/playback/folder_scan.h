// Collecting the audio files of a folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

// The extensions (lower case, with the dot) of the media files the player opens, in the order
// the Open dialog lists them. The one table for everything that picks files by their type:
// the Open dialog's patterns, folder scans and the folder of an opened file.
const std::vector<std::string_view>& playable_extensions();
// True when the text from the last dot of the file name, in lower case, is in the table.
bool is_playable_extension(std::string_view path);

// The bounds of one scan. A folder named in a playlist, pasted or chosen may be anything up to a
// whole disk: past any of these the scan stops with what it has found and says it was cut.
struct FolderScanLimits {
    std::size_t max_files = 10000;            // files put in the list
    std::size_t max_folders = 5000;           // folders listed, the first one included
    std::chrono::milliseconds max_time{10000};
};
// The bounds every scan obeys. Tests lower them and put FolderScanLimits{} back.
FolderScanLimits& folder_scan_limits();

// How one scan ended.
struct FolderScanResult {
    bool refused = false;     // a whole disk or a system folder (folder_place): nothing was scanned
    bool cut = false;         // a bound was reached: the list holds the first files found
    std::size_t files = 0;    // files appended
};

// Appends the audio files of `folder` and of its sub-folders to `list` as folder + "/" + name,
// in the order the file system lists them (not sorted). Symbolic links are never followed
// (neither to folders nor to files); unreadable folders are skipped; folders deeper than 32
// levels below the first are not entered. Start with depth 0.
// The root of the file system (on Windows a drive or share root) and the system's own folders
// (/proc, /sys, /dev, /run) are refused whole; the scan stays on the file system of `folder`
// (another one mounted below it is not entered) and stops at folder_scan_limits().
FolderScanResult scan_folder(const std::string& folder, std::vector<std::string>& list, int depth = 0);

// What the scans of one load (a playlist, a paste, a command line) have to tell the user, who
// hears it once for the whole load.
struct FolderScanNote {
    bool refused = false;        // some folder was refused
    bool cut = false;            // some folder was cut
    std::size_t cut_files = 0;   // the files kept from the first folder that was cut
    void add(const FolderScanResult& result);
    bool empty() const { return !refused && !cut; }
};
// The note in the current language ("Folder too large: only the first 10000 files were added",
// "Folder skipped: a whole disk or a system folder", or both); empty when there is none.
std::string folder_scan_note_text(const FolderScanNote& note);
// Speaks the note, when there is one.
void speak_folder_scan_note(const FolderScanNote& note, bool interrupt = true);

}  // namespace tl

// Collecting the audio files of a folder.
#pragma once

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

// Appends the audio files of `folder` and of its sub-folders to `list` as folder + "/" + name,
// in the order the file system lists them (not sorted). Symbolic links are never followed
// (neither to folders nor to files); unreadable folders are skipped; folders deeper than 32
// levels below the first are not entered. Start with depth 0.
void scan_folder(const std::string& folder, std::vector<std::string>& list, int depth = 0);

}  // namespace tl

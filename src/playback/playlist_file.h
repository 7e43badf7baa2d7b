// Reading M3U/M3U8 and PLS playlist files and writing M3U files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tl {

struct FolderScanNote;

// True when the extension, in lower case, is exactly ".m3u", ".m3u8" or ".pls".
bool is_playlist_file(std::string_view path);

// The locations a playlist file lists, in order; empty when it cannot be read.
// ".pls" goes to the PLS reader ([playlist] File1, File2, ... up to the first missing or
// empty one), the others to the M3U reader (one entry per line; "#" lines are ignored; each
// line is UTF-8 when valid, else Windows-1252).
// Each entry is resolved against the playlist's folder (see resolve_playlist_entry); what the
// folder scans of its entries have to tell goes to `note` when given.
std::vector<std::string> read_playlist_file(const std::string& path, FolderScanNote* note = nullptr);

// The entries of a playlist file's contents exactly as listed, before any is resolved: the M3U
// reader's lines, or the PLS reader's File1, File2, ... values. The readers above are these
// plus resolve_playlist_entry for each entry.
std::vector<std::string> m3u_entries(const std::string& data);
std::vector<std::string> pls_entries(const std::string& data);

// Appends what one entry of a playlist in `base_folder` (ending in "/" or "\", or empty)
// stands for:
//  - a "file:" URI becomes its local path, percent escapes decoded (one with a remote host or a
//    broken escape is dropped);
//  - a URL of any other scheme ("http://", "rtsp://", ...), an absolute path ("/...", on Windows
//    "C:\..." or "\\server\share\...") or a drive path ("X:...") is taken unchanged;
//  - anything else is relative to the playlist's folder, its separators ("\" from a playlist made
//    on Windows, "/") turned into this system's; one rooted without a drive ("\Music\x.mp3") is
//    relative to the folder like any other on Linux, on the playlist's drive on Windows;
//  - a location naming an existing folder is replaced by that folder's audio files
//    (scan_folder, not sorted, within its bounds; the root of the file system or a system
//    folder gives nothing), its result added to `note` when given; any other location is
//    appended without an existence check.
void resolve_playlist_entry(const std::string& base_folder, const std::string& entry,
                            std::vector<std::string>& out, FolderScanNote* note = nullptr);

// Writes an M3U file: UTF-8 byte-order mark, "#EXTM3U", then one entry per line exactly as
// given, CR LF after every line. Replaces an existing file. False when it cannot be written.
bool write_m3u(const std::string& path, const std::vector<std::string>& entries);

}  // namespace tl

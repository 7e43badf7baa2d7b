// Folders: listing one, private temporary folders and files, and the links and swaps that
// replacing a whole copy of the program needs. Paths are UTF-8 text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"

namespace tl {

// Calls `each` with every entry of the folder but "." and "..", in the order the system gives
// them, with the kind the listing itself reports (FileKind::none when it does not say: ask
// file_status()). False when the folder cannot be read.
bool list_folder(const std::string& folder, const std::function<void(const std::string& name, FileKind kind)>& each);

// Where a folder lies, for the scans that must never take in a whole disk or the system's own
// files. Links are resolved first, so "/sys/.." and "../../.." are the places they lead to.
enum class FolderPlace {
    ordinary,
    root,     // the root of the file system, "/"; Windows: a drive root ("C:\") or a share
              // root ("\\server\share")
    system,   // the kernel's own files: /proc, /sys and /dev and what lies below them, /run's own
              // file system, and any folder on a pseudo-file system (proc, sysfs, cgroup, debugfs,
              // ...) wherever it is mounted; never on Windows
};
FolderPlace folder_place(const std::string& path);
// A number that names the file system (the volume) holding `path`, links followed: its st_dev;
// Windows: the volume serial number. Two paths with the same number lie on one file system, so
// a scan that compares them never crosses a mount point. False when the path cannot be looked at.
bool file_system_id(const std::string& path, std::uint64_t& id);

// The system's folder for temporary files, without a trailing separator: /tmp (Windows: the
// user's temporary folder).
std::string temp_folder();
// One folder (its parent must exist) with permission bits `mode` (before the umask).
bool make_folder(const std::string& path, unsigned mode);
// A new folder `prefix` + six random characters, open to this user only; its path, or empty.
std::string make_temp_folder(const std::string& prefix);
// A new empty file `prefix` + six random characters, open to this user only; its path, or empty.
std::string make_temp_file(const std::string& prefix);
// The absolute path with every link resolved; empty when it cannot be found.
std::string real_path(const std::string& path);

// A second name for the file (a hard link); false where the file system has none.
bool hard_link(const std::string& from, const std::string& to);
// A symbolic link at `to` with the same target text as the link `from`.
bool copy_link(const std::string& from, const std::string& to);
// Swaps the two names in one step; false when the file system cannot (nothing changed then).
bool exchange_paths(const std::string& a, const std::string& b);

}  // namespace tl

// Folders: listing one, private temporary folders and files, and the links and swaps that
// replacing a whole copy of the program needs. Paths are UTF-8 text.
#pragma once

#include <functional>
#include <string>

#include "platform/files.h"

namespace tl {

// Calls `each` with every entry of the folder but "." and "..", in the order the system gives
// them, with the kind the listing itself reports (FileKind::none when it does not say: ask
// file_status()). False when the folder cannot be read.
bool list_folder(const std::string& folder, const std::function<void(const std::string& name, FileKind kind)>& each);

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

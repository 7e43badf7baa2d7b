// Files by name: paths as UTF-8 text everywhere in the program, turned into the system's own
// form only here (UTF-16 on Windows, never the ANSI code page). Status, durable replacement,
// appends, and a file written piece by piece with its errors as errno values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace tl {

// A std::filesystem::path from UTF-8 text, and the UTF-8 text of a path. Every path handed to
// std::filesystem is built with fs_path(): a plain std::string would be read in the ANSI code
// page on Windows.
std::filesystem::path fs_path(const std::string& utf8);
std::string path_string(const std::filesystem::path& path);

// std::fopen for a UTF-8 path (_wfopen on Windows); the same modes.
std::FILE* open_file(const std::string& path, const char* mode);
// Flushes the stream's buffer, then the system's, to the disk (fsync / FlushFileBuffers).
bool sync_file(std::FILE* f);

enum class FileKind { none, file, folder, link, other };

struct FileStatus {
    FileKind kind = FileKind::none;   // none: nothing by that name (or it cannot be looked at)
    std::uint64_t size = 0;
    std::int64_t modified = 0;        // Unix seconds
    unsigned mode = 0;                // permission bits (07777); Windows: 0755 for folders, else 0644 (0444 read-only)
};

// With `follow_links` false a link is described itself, not what it points to. When nothing is
// found errno says why (ENOENT, ENOTDIR, EACCES), as it does after can_read_file() says no.
FileStatus file_status(const std::string& path, bool follow_links = true);
inline bool path_present(const std::string& path) { return file_status(path).kind != FileKind::none; }
// Both names exist and are one file (a hard link, a link, the same folder by another route).
bool same_file(const std::string& a, const std::string& b);
// This process may read the file / make and remove entries in the folder.
bool can_read_file(const std::string& path);
bool can_write_folder(const std::string& path);

// rename(2): `to` is replaced when it exists (a file over a file, a folder over an empty folder);
// on Windows MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
bool rename_path(const std::string& from, const std::string& to);
bool remove_file(const std::string& path);
bool remove_empty_folder(const std::string& path);
bool truncate_file(const std::string& path, std::uint64_t size);
// chmod(2); nothing to do on Windows (true there when the file exists), where no file has an
// executable bit.
bool set_file_mode(const std::string& path, unsigned mode);

// Replaces the file's contents so that a crash or a full disk leaves either the old contents or
// the new ones whole: written to a new file beside it, flushed to the disk, then renamed over it.
// An existing file keeps its permission bits, a new one gets 0644. False (and the old file
// untouched, the temporary file gone) on any failure.
bool replace_file(const std::string& path, std::string_view bytes);
// Appends with one write call where the system allows (readers never see half a line), creating
// the file (0644) when missing.
bool append_to_file(const std::string& path, std::string_view bytes);
// Copies the bytes of `from` into `to`, which must not exist, with permission bits `mode`, flushed
// to the disk; on failure `to` is removed again.
bool copy_file_synced(const std::string& from, const std::string& to, unsigned mode);

// True for the errno values of a full disk (ENOSPC, and EDQUOT, a quota used up, where it exists).
bool is_disk_full_error(int error);

// A file written from the start with plain system calls, with seeks back for headers. Every
// result is 0 or an errno value (ENOSPC for a full disk, EEXIST for a file that must be new).
class SystemFile {
public:
    SystemFile() = default;
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;
    ~SystemFile();

    // Creates the file (0644); it must not exist unless `replace` (then it is emptied).
    int create(const std::string& path, bool replace);
    bool is_open() const { return handle_ != kClosed; }
    // Writes all of it at the current position; `written` counts the bytes that got out, also
    // when it fails part way.
    int write(const void* data, std::size_t size, std::size_t& written);
    // Writes at `offset` and keeps the current position.
    int write_at(std::uint64_t offset, const void* data, std::size_t size);
    int seek(std::uint64_t offset);
    int close();

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;   // a descriptor, or a HANDLE on Windows
};

}  // namespace tl

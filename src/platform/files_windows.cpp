/*
 * Carries out the same file operations as the POSIX version with Win32 calls on UTF-16 paths built
 * by wide_path, imitating POSIX results where Windows differs. Failures become errno values: int
 * functions return them through win32::errno_of, and boolean ones go through win32::fail, which
 * sets errno and also serves as the false result. Windows keeps no permission bits, so modes are
 * made up from the read-only attribute, and set_file_mode maps them back onto that attribute.
 * Symbolic links and junctions are told from other reparse points by their reparse tag. SystemFile
 * holds a HANDLE cast to an integer in handle_, with kClosed meaning none.
 */
#include "platform/files.h"

#include <io.h>

#include <cerrno>
#include <vector>

#include "platform/win32_text.h"

namespace tl {
namespace {

using win32::fail;
using win32::wide_path;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr long long kUnixEpochInFileTime = 116444736000000000LL;   // 1970-01-01 in 100 ns units since 1601

std::int64_t unix_seconds(const FILETIME& ft) {
    // FILETIME counts 100 ns ticks since 1601; subtracting the 1970 offset and dividing by ten
    // million gives Unix seconds, so ticks of kUnixEpochInFileTime + 15000000000 give 1500.
    const long long ticks = (static_cast<long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (ticks - kUnixEpochInFileTime) / 10000000LL;
}

bool is_link(DWORD attributes, DWORD reparse_tag) {
    // Only symbolic links and junctions (mount points) count as links; any other reparse point is
    // taken for what its attributes say.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT);
}

FileStatus status_of(DWORD attributes, std::uint64_t size, const FILETIME& written) {
    FileStatus out;
    // Anything that is not a folder reads as a file, and size is kept only for files, so folders
    // report 0.
    out.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::folder : FileKind::file;
    out.size = out.kind == FileKind::file ? size : 0;
    out.modified = unix_seconds(written);
    // With no permission bits to read, a mode is made up: folders 0755, read-only files 0444,
    // other files 0644.
    out.mode = out.kind == FileKind::folder ? 0755u : (attributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0644u;
    return out;
}

// A handle for reading the attributes of what the name leads to (a folder too).
HANDLE open_for_attributes(const std::string& path, bool follow_links) {
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all, and
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself instead of its target;
    // FILE_READ_ATTRIBUTES asks for metadata access only.
    return ::CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

// Writes all of it; 0 or errno.
int write_all(HANDLE h, const char* p, std::size_t size, std::size_t& written) {
    written = 0;
    while (size > 0) {
        // WriteFile takes a DWORD count, so larger buffers are written in chunks of at most
        // 0x40000000 bytes.
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD n = 0;
        if (!::WriteFile(h, p, chunk, &n, nullptr)) return win32::errno_of(::GetLastError());
        // A write that takes nothing is reported as a full disk so the loop cannot spin.
        if (n == 0) return ENOSPC;
        p += n;
        size -= n;
        written += n;
    }
    return 0;
}

// A new file for writing; INVALID_HANDLE_VALUE (errno set) when it cannot be made.
HANDLE create_new(const std::wstring& path) {
    // CREATE_NEW fails when the name exists, which is what lets replace_file retry with another
    // suffix; while it is open, others may only read the file.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail();
    return h;
}

}  // namespace

std::FILE* open_file(const std::string& path, const char* mode) {
    // _wfopen carries the UTF-8 path and mode to the system as UTF-16.
    return ::_wfopen(wide_path(path).c_str(), win32::widen(mode).c_str());
}

bool sync_file(std::FILE* f) {
    const bool flushed = std::fflush(f) == 0;
    // The stream's C descriptor is mapped to its system handle, which FlushFileBuffers needs.
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f)));
    return h != INVALID_HANDLE_VALUE && ::FlushFileBuffers(h) && flushed;
}

FileStatus file_status(const std::string& path, bool follow_links) {
    // An empty path reads as missing, with ENOENT, as stat gives on POSIX.
    if (path.empty()) {
        errno = ENOENT;
        return {};
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data)) {
        fail();
        return {};
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // A path that is not a reparse point is answered from the attribute data alone.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return status_of(data.dwFileAttributes, size, data.ftLastWriteTime);
    // A reparse point: a link, or something else (a cloud placeholder) that reads as a file.
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileW(wide_path(path).c_str(), &found);
    DWORD tag = 0;
    if (find != INVALID_HANDLE_VALUE) {
        // For a reparse point dwReserved0 holds its tag; when the lookup fails, tag stays 0 and
        // the path is not treated as a link.
        tag = found.dwReserved0;
        ::FindClose(find);
    }
    if (!is_link(data.dwFileAttributes, tag)) return status_of(data.dwFileAttributes, size, data.ftLastWriteTime);
    if (!follow_links) {
        // Without following, the link itself is reported, with size 0 and mode 0777.
        FileStatus out = status_of(data.dwFileAttributes, 0, data.ftLastWriteTime);
        out.kind = FileKind::link;
        out.mode = 0777;
        return out;
    }
    // To follow the link, its target is opened and the target's own attributes, size and write
    // time are read through the handle.
    HANDLE h = open_for_attributes(path, true);
    if (h == INVALID_HANDLE_VALUE) {
        fail();
        return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info);
    if (!ok) fail();
    ::CloseHandle(h);
    if (!ok) return {};
    return status_of(info.dwFileAttributes, (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                     info.ftLastWriteTime);
}

bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    // Both paths are opened with links followed; a failure on the first stops before the second is
    // looked at.
    for (auto [path, info] : {std::pair{&a, &ia}, std::pair{&b, &ib}}) {
        HANDLE h = open_for_attributes(*path, true);
        if (h == INVALID_HANDLE_VALUE) return fail();
        const bool ok = ::GetFileInformationByHandle(h, info);
        ::CloseHandle(h);
        if (!ok) return false;
    }
    // Volume serial number plus file index name a file the way st_dev plus st_ino do on POSIX, so
    // two hard links compare equal.
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

bool can_read_file(const std::string& path) {
    // Readability is tested by opening the file for reading, so access rules and sharing are both
    // taken into account.
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail();
    ::CloseHandle(h);
    return true;
}

bool can_write_folder(const std::string& path) {
    if (file_status(path).kind != FileKind::folder) return false;
    // Folders have no write bit here: a file made and dropped again tells.
    std::wstring probe = wide_path(path);
    // A separator is added only when missing, so "C:\" does not get a second one.
    if (!probe.empty() && probe.back() != L'\\') probe += L'\\';
    probe += L".tunelark-write-test-" + win32::widen(win32::unique_suffix());
    // The unique suffix and CREATE_NEW keep the probe off any existing file, and
    // FILE_FLAG_DELETE_ON_CLOSE removes it again when the handle closes.
    HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail();
    ::CloseHandle(h);
    return true;
}

bool rename_path(const std::string& from, const std::string& to) {
    // MOVEFILE_REPLACE_EXISTING lets the rename overwrite the target as POSIX rename does;
    // MOVEFILE_WRITE_THROUGH returns only once the move is flushed.
    return ::MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? true
               : fail();
}

bool remove_file(const std::string& path) {
    const std::wstring wide = wide_path(path);
    if (::DeleteFileW(wide.c_str())) return true;
    // unlink() removes a read-only file too.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // When deletion was refused for a read-only file (not a folder), the attribute is cleared and
    // deletion tried again; if that fails as well, the old attributes go back so the file is
    // unchanged.
    if (::GetLastError() == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        if (::DeleteFileW(wide.c_str())) return true;
        ::SetFileAttributesW(wide.c_str(), attributes);
    }
    return fail();
}

bool remove_empty_folder(const std::string& path) {
    return ::RemoveDirectoryW(wide_path(path).c_str()) ? true : fail();
}

bool truncate_file(const std::string& path, std::uint64_t size) {
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail();
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    // Moving the file pointer to size and calling SetEndOfFile cuts or lengthens the file there,
    // as truncate does.
    const bool ok = ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
    if (!ok) fail();
    ::CloseHandle(h);
    return ok;
}

bool set_file_mode(const std::string& path, unsigned mode) {
    // As the C library's _wchmod: only the owner's write bit means something (read-only or not).
    const std::wstring wide = wide_path(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail();
    // A folder has no read-only meaning here, so any mode succeeds without a change.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    // The owner write bit 0200 decides: mode 0644 has it and clears read-only, mode 0444 lacks it
    // and sets read-only.
    const DWORD wanted = (mode & 0200) ? (attributes & ~FILE_ATTRIBUTE_READONLY) : (attributes | FILE_ATTRIBUTE_READONLY);
    // No call is made when the attributes already match.
    return wanted == attributes || ::SetFileAttributesW(wide.c_str(), wanted) ? true : fail();
}

bool replace_file(const std::string& path, std::string_view bytes) {
    if (path.empty()) return false;
    const std::wstring target = wide_path(path);
    std::wstring tmp;
    HANDLE h = INVALID_HANDLE_VALUE;
    // Up to 100 names are tried; only a name clash (EEXIST) leads to another try, and any other
    // error gives up at once.
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = target + L"." + win32::widen(win32::unique_suffix());
        h = create_new(tmp);
        if (h == INVALID_HANDLE_VALUE && errno != EEXIST) return false;
    }
    if (h == INVALID_HANDLE_VALUE) return false;
    std::size_t written = 0;
    bool ok = write_all(h, bytes.data(), bytes.size(), written) == 0;
    // FlushFileBuffers puts the data on disk before the rename, so the target never names
    // half-written contents.
    if (ok && !::FlushFileBuffers(h)) ok = false;
    if (!::CloseHandle(h)) ok = false;
    if (ok) {
        // A read-only file stays read-only (its "permission bits" are kept).
        const DWORD old = ::GetFileAttributesW(target.c_str());
        // The target's read-only flag is cleared so it can be replaced, and the new file takes
        // that flag instead.
        if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY)) {
            ::SetFileAttributesW(target.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
            ::SetFileAttributesW(tmp.c_str(), FILE_ATTRIBUTE_READONLY);
        }
        ok = ::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        // If the move fails, the target's original attributes are put back.
        if (!ok && old != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(target.c_str(), old);
    }
    // The temporary file may carry the read-only flag by now, so it is reset to normal before
    // deletion.
    if (!ok) {
        ::SetFileAttributesW(tmp.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(tmp.c_str());
    }
    return ok;
}

bool append_to_file(const std::string& path, std::string_view bytes) {
    // Only FILE_APPEND_DATA: every write goes to the end, whoever else writes there.
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_ALWAYS creates the file when it is missing, as O_CREAT does.
    if (h == INVALID_HANDLE_VALUE) return fail();
    std::size_t written = 0;
    bool ok = write_all(h, bytes.data(), bytes.size(), written) == 0;
    if (!::CloseHandle(h)) ok = false;
    return ok;
}

bool copy_file_synced(const std::string& from, const std::string& to, unsigned mode) {
    const std::wstring wide_to = wide_path(to);
    // TRUE as the last argument makes CopyFileW fail when the destination exists, as O_EXCL does.
    if (!::CopyFileW(wide_path(from).c_str(), wide_to.c_str(), TRUE)) return fail();
    bool ok = true;
    // The copy is opened again only to flush it to disk, since CopyFileW gives back no handle.
    HANDLE h = ::CreateFileW(wide_to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE || !::FlushFileBuffers(h)) ok = false;
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    // The mode goes through set_file_mode, so only the owner write bit has an effect; it is
    // applied even after a failed flush.
    ok = set_file_mode(to, mode) && ok;
    // On failure the copy is made writable and deleted, so no half-done destination stays behind.
    if (!ok) {
        ::SetFileAttributesW(wide_to.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(wide_to.c_str());
    }
    return ok;
}

bool is_disk_full_error(int error) { return error == ENOSPC; }   // a full quota reads as ERROR_DISK_FULL too

// ---- SystemFile -------------------------------------------------------------------------------

SystemFile::~SystemFile() {
    if (handle_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int SystemFile::create(const std::string& path, bool replace) {
    // CREATE_ALWAYS empties an existing file and CREATE_NEW fails when it exists, matching O_TRUNC
    // and O_EXCL.
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::errno_of(::GetLastError());
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return 0;
}

int SystemFile::write(const void* data, std::size_t size, std::size_t& written) {
    written = 0;
    if (handle_ == kClosed) return EBADF;
    return write_all(reinterpret_cast<HANDLE>(handle_), static_cast<const char*>(data), size, written);
}

int SystemFile::write_at(std::uint64_t offset, const void* data, std::size_t size) {
    if (handle_ == kClosed) return EBADF;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    // A positioned write moves the file pointer on this system: it is put back afterwards.
    LARGE_INTEGER zero{}, here{};
    if (!::SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return win32::errno_of(::GetLastError());
    const char* p = static_cast<const char*>(data);
    int error = 0;
    while (size > 0 && !error) {
        // OVERLAPPED carries the 64-bit position as two halves: offset 0x100000005 becomes
        // OffsetHigh 1 and Offset 5.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD n = 0;
        if (!::WriteFile(h, p, chunk, &n, &at)) error = win32::errno_of(::GetLastError());
        else if (n == 0) error = ENOSPC;
        // After an error n is 0, so nothing moves and the loop ends on the error.
        p += n;
        offset += n;
        size -= n;
    }
    ::SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
    return error;
}

int SystemFile::seek(std::uint64_t offset) {
    if (handle_ == kClosed) return EBADF;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), at, nullptr, FILE_BEGIN) ? 0
                                                                                        : win32::errno_of(::GetLastError());
}

int SystemFile::close() {
    if (handle_ == kClosed) return 0;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    // handle_ is cleared before CloseHandle, so the destructor never closes the handle again, even
    // when closing fails.
    handle_ = kClosed;
    return ::CloseHandle(h) ? 0 : win32::errno_of(::GetLastError());
}

}  // namespace tl

/*
 * Carries out the file operations declared in platform/files.h with POSIX calls: status, identity
 * and permission checks, renames and removals, whole-file replacement, appends, synced copies, and
 * the SystemFile write handle. replace_file, append_to_file, copy_file_synced and
 * SystemFile::write all go through write_all, which loops until every byte is out and turns a
 * failure into an errno value. Boolean functions report only success or failure, while the
 * int-returning ones give 0 or an errno value. SystemFile keeps its descriptor in handle_, with
 * kClosed meaning no open file, so close() and the destructor never close it twice.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tl {
namespace {

// Maps the type bits of st_mode onto FileKind; sockets, pipes and devices all fall to
// FileKind::other, and a link can only be seen when the mode came from lstat.
FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::file;
    if (S_ISDIR(mode)) return FileKind::folder;
    if (S_ISLNK(mode)) return FileKind::link;
    return FileKind::other;
}

// Writes all of it; 0 or errno.
int write_all(int fd, const char* p, std::size_t size, std::size_t& written) {
    written = 0;
    // Loops because write may take fewer bytes than asked; written counts what got out before any
    // error, so a caller can tell how far a failed write went. For example, 10000 bytes taken as
    // 4096 and then 5904 leave written at 10000 and return 0.
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            // A signal that interrupts the call before anything is written is retried rather than
            // reported.
            if (errno == EINTR) continue;
            return errno;
        }
        // A zero-byte write with bytes still left would loop forever, so it is reported as a full
        // disk.
        if (n == 0) return ENOSPC;
        p += n;
        size -= static_cast<std::size_t>(n);
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool sync_file(std::FILE* f) {
    // The stdio buffer is flushed first so fsync sees all the data; fsync still runs when fflush
    // failed, and either failure makes the result false.
    const bool flushed = std::fflush(f) == 0;
    return ::fsync(::fileno(f)) == 0 && flushed;
}

FileStatus file_status(const std::string& path, bool follow_links) {
    FileStatus out;
    struct stat st {};
    // On any failure out keeps its default values, which the caller must tell apart from a real
    // status; lstat reports the link itself rather than its target.
    if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return out;
    out.kind = kind_of(st.st_mode);
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.modified = static_cast<std::int64_t>(st.st_mtime);
    // Only the permission, setuid, setgid and sticky bits are kept; the type bits are dropped.
    out.mode = static_cast<unsigned>(st.st_mode & 07777);
    return out;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    // Two names are one file when device and inode both match after links are followed, so two
    // hard links to one file count as the same.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool can_read_file(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

bool can_write_folder(const std::string& path) {
    struct stat st {};
    // Making entries in a folder needs both write and search permission, hence W_OK | X_OK
    // together with the folder check.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool rename_path(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }
bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }
bool remove_empty_folder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool truncate_file(const std::string& path, std::uint64_t size) {
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool set_file_mode(const std::string& path, unsigned mode) {
    return ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

bool replace_file(const std::string& path, std::string_view bytes) {
    if (path.empty()) return false;
    // The temporary file sits beside the target so the final rename stays on one file system and
    // swaps the contents in one step; mkstemp fills in the six X's and creates the file
    // exclusively.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    struct stat st {};
    ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    std::size_t written = 0;
    bool ok = write_all(fd, bytes.data(), bytes.size(), written) == 0;
    // fsync before the rename puts the data on disk before the name points at it, so a crash
    // leaves either the old or the new contents.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool append_to_file(const std::string& path, std::string_view bytes) {
    // O_APPEND makes each write land at the current end even when others append too; a missing
    // file is made with 0644 before the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t written = 0;
    bool ok = write_all(fd, bytes.data(), bytes.size(), written) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool copy_file_synced(const std::string& from, const std::string& to, unsigned mode) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL makes the copy fail when the destination already exists, so nothing is overwritten.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // Copies in blocks of 65536 bytes.
    std::vector<char> buf(1 << 16);
    bool ok = true;
    while (ok) {
        const ssize_t got = ::read(in, buf.data(), buf.size());
        if (got < 0 && errno == EINTR) continue;
        // A result of 0 is end of file and ends the copy with success; a negative result other
        // than EINTR fails it.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        std::size_t written = 0;
        ok = write_all(out, buf.data(), static_cast<std::size_t>(got), written) == 0;
    }
    // The mode is set again with fchmod because open applied the umask to the creation mode.
    ok = ::fchmod(out, mode & 07777) == 0 && ok;
    ok = ::fsync(out) == 0 && ok;
    ::close(in);
    ok = ::close(out) == 0 && ok;
    // A partial or unsynced copy is removed so no half-written destination stays behind.
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// EDQUOT counts too, since a used-up quota stops writes just as a full disk does.
bool is_disk_full_error(int error) { return error == ENOSPC || error == EDQUOT; }

// ---- SystemFile -------------------------------------------------------------------------------

SystemFile::~SystemFile() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

int SystemFile::create(const std::string& path, bool replace) {
    // With replace an existing file is emptied; without it the call fails with EEXIST when the
    // path exists.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0644);
    if (fd < 0) return errno;
    handle_ = fd;
    return 0;
}

int SystemFile::write(const void* data, std::size_t size, std::size_t& written) {
    written = 0;
    if (handle_ == kClosed) return EBADF;
    return write_all(static_cast<int>(handle_), static_cast<const char*>(data), size, written);
}

int SystemFile::write_at(std::uint64_t offset, const void* data, std::size_t size) {
    if (handle_ == kClosed) return EBADF;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // pwrite writes at offset without moving the file position, so it does not disturb
        // sequential writes; offset advances with each partial write.
        const ssize_t n = ::pwrite(static_cast<int>(handle_), p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int SystemFile::seek(std::uint64_t offset) {
    if (handle_ == kClosed) return EBADF;
    return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int SystemFile::close() {
    if (handle_ == kClosed) return 0;
    const int fd = static_cast<int>(handle_);
    // handle_ is cleared before close so a failed close is never repeated, by this method or by
    // the destructor.
    handle_ = kClosed;
    return ::close(fd) != 0 ? errno : 0;
}

}  // namespace tl

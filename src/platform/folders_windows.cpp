/*
 * Carries out the folder operations of folders.h with Win32 calls: listing, temporary folders and
 * files, resolving real paths, spotting volume roots, volume ids, hard links and copying symbolic
 * links or junctions. Paths go in through wide_path and come back through win32::narrow, and
 * boolean failures go through win32::fail into errno. Paths the system hands back in device form
 * are cut to their usual spelling by without_device_prefix, which real_path and copy_link use.
 * copy_link reads a link's raw reparse data and builds a new link from its substitute name.
 * exchange_paths always fails with ENOSYS, so callers need another way to swap.
 */
#include "platform/folders.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win32_text.h"

#include <winioctl.h>

namespace tl {
namespace {

using win32::fail;
using win32::wide_path;

// Allowing every kind of sharing keeps these metadata-only opens from failing on files others hold
// open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The head of a reparse point's data: what FSCTL_GET_REPARSE_POINT returns for a symbolic link
// or a junction (the layout of the documented REPARSE_DATA_BUFFER).
struct LinkReparseData {
    // Offsets and lengths are in bytes and count from the end of this head, plus the flags word
    // for a symbolic link.
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    USHORT substitute_offset;
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
};
constexpr ULONG kSymlinkRelative = 1;   // SYMLINK_FLAG_RELATIVE

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share", "\??\C:\x" -> "C:\x".
std::wstring without_device_prefix(std::wstring path) {
    // substr(7) keeps the last backslash of the eight-character prefix, and one more in front
    // gives a share path its two leading backslashes.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\??\\", 0) == 0) return path.substr(4);
    return path;
}

// A whole volume: a drive root ("C:\", "C:"), a share root ("\\server\share", a server alone)
// or a volume named by its GUID ("\\?\Volume{...}\"), in any of their spellings.
bool is_volume_root(std::wstring path) {
    // Forward slashes become backslashes so every spelling compares alike.
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (path.rfind(L"\\\\?\\Volume{", 0) == 0 || path.rfind(L"\\??\\Volume{", 0) == 0)
        return path.find(L'\\', 4) >= path.size() - 1;
    path = without_device_prefix(path);
    while (path.size() > 2 && path.back() == L'\\') path.pop_back();
    if (path.size() == 2 && path[1] == L':') return true;
    // Anything that is neither a bare drive nor a share path is an ordinary path.
    if (path.rfind(L"\\\\", 0) != 0) return false;
    const size_t share = path.find(L'\\', 2);   // the separator between server and share
    // A share path is a root when at most one separator follows the server: "\\server" and
    // "\\server\share" are roots, "\\server\share\x" is not.
    return share == std::wstring::npos || path.find(L'\\', share + 1) == std::wstring::npos;
}

}  // namespace

bool list_folder(const std::string& folder, const std::function<void(const std::string& name, FileKind kind)>& each) {
    std::wstring pattern = wide_path(folder);
    while (!pattern.empty() && pattern.back() == L'\\') pattern.pop_back();
    // Trailing separators are dropped first, so "C:\Music\" and "C:\" become "C:\Music\*" and
    // "C:\*" with a single separator.
    pattern += L"\\*";
    WIN32_FIND_DATAW data{};
    // FindExInfoBasic leaves out short names and FIND_FIRST_EX_LARGE_FETCH asks for bigger
    // batches, both to speed up long listings.
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    // ERROR_FILE_NOT_FOUND means nothing matched, which counts as an empty listing rather than a
    // failure.
    if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? true : fail();
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        // The link tag is checked first, so a junction to a folder lists as a link; then folders,
        // devices as other, and everything else as a file, so FileKind::none never comes from
        // here.
        FileKind kind = FileKind::file;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT))
            kind = FileKind::link;
        else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            kind = FileKind::folder;
        else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
            kind = FileKind::other;
        each(win32::narrow(name), kind);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return true;
}

std::string temp_folder() {
    wchar_t buf[MAX_PATH + 2] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    // GetTempPathW returns the needed length when the buffer is too small, or 0 on failure; either
    // way the path is empty.
    std::wstring path(buf, n <= MAX_PATH + 1 ? n : 0);
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    return win32::narrow(path);
}

bool make_folder(const std::string& path, unsigned mode) {
    return ::CreateDirectoryW(wide_path(path).c_str(), nullptr) ? true : fail();
}

std::string make_temp_folder(const std::string& prefix) {
    // Up to 100 suffixes are tried; only a name already taken leads to another try.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + win32::unique_suffix();
        if (::CreateDirectoryW(wide_path(path).c_str(), nullptr)) return path;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    fail();
    return {};
}

std::string make_temp_file(const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + win32::unique_suffix();
        // Share mode 0 with CREATE_NEW makes the new file ours alone while it is made; it is
        // closed at once and left empty.
        HANDLE h = ::CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            return path;
        }
        // CreateFileW reports a taken name as ERROR_FILE_EXISTS, while CreateDirectoryW above uses
        // ERROR_ALREADY_EXISTS.
        if (::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    fail();
    return {};
}

std::string real_path(const std::string& path) {
    // Opening follows every link, and backup semantics lets a folder open too.
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail();
        return {};
    }
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the size needed, so one retry with a larger
    // buffer is enough.
    if (n >= buf.size()) {
        buf.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    }
    ::CloseHandle(h);
    // A failure, or a second result that still does not fit, gives an empty path.
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    // The normalized name comes back as "\\?\C:\..." and is cut to the usual "C:\..." form.
    return win32::narrow(without_device_prefix(buf));
}

FolderPlace folder_place(const std::string& path) {
    // The path as written, made absolute with its ".." taken out, then where its links lead.
    const std::wstring wide = wide_path(path);
    // The path is made absolute with "." and ".." collapsed but links untouched, so "C:\Music\.."
    // counts as the root "C:\" before any link is resolved.
    const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n != 0) {
        std::wstring full(n, L'\0');
        const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
        // got must be below n, the buffer size counting the terminator, for the result to be
        // whole.
        if (got != 0 && got < n) {
            full.resize(got);
            if (is_volume_root(full)) return FolderPlace::root;
        }
    }
    const std::string real = real_path(path);
    // Then the path with links resolved is checked, catching a link that leads to a volume root;
    // Windows never yields FolderPlace::system.
    if (!real.empty() && is_volume_root(win32::widen(real))) return FolderPlace::root;
    return FolderPlace::ordinary;
}

bool file_system_id(const std::string& path, std::uint64_t& id) {
    HANDLE h = ::CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail();
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    if (!ok) fail();
    ::CloseHandle(h);
    if (!ok) return false;
    // The volume serial number fills id; same_file compares the same number.
    id = info.dwVolumeSerialNumber;
    return true;
}

bool hard_link(const std::string& from, const std::string& to) {
    // CreateHardLinkW takes the new name first and the existing file second, the reverse of this
    // function's arguments.
    return ::CreateHardLinkW(wide_path(to).c_str(), wide_path(from).c_str(), nullptr) ? true : fail();
}

bool copy_link(const std::string& from, const std::string& to) {
    HANDLE h = ::CreateFileW(wide_path(from).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail();
    std::vector<unsigned char> buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    const bool read = ::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr);
    ::CloseHandle(h);
    if (!read) return fail();
    LinkReparseData head{};
    // Each read from buf is checked against got first, so short or odd reparse data gives false
    // instead of a read past the data.
    if (got < sizeof head) return false;
    std::memcpy(&head, buf.data(), sizeof head);
    // A symbolic link has a flags word before its names; a junction has none.
    std::size_t names = sizeof head;
    ULONG flags = 0;
    if (head.tag == IO_REPARSE_TAG_SYMLINK) {
        if (got < sizeof head + sizeof flags) return false;
        std::memcpy(&flags, buf.data() + sizeof head, sizeof flags);
        names += sizeof flags;
    } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        errno = EINVAL;
        return false;
    }
    // The substitute name lies at names + substitute_offset: with the 16-byte head, the 4-byte
    // flags word and an offset of 0, it starts at byte 20.
    if (names + head.substitute_offset + head.substitute_length > got) return false;
    // Lengths are in bytes, so a 40-byte name gives 20 wide characters; the name carries no
    // terminator.
    std::wstring target(head.substitute_length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buf.data() + names + head.substitute_offset, head.substitute_length);
    if (head.tag == IO_REPARSE_TAG_MOUNT_POINT || !(flags & kSymlinkRelative)) target = without_device_prefix(target);
    const DWORD from_attributes = ::GetFileAttributesW(wide_path(from).c_str());
    DWORD link_flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // The source's directory attribute decides whether the new link is made as a directory link.
    if (from_attributes != INVALID_FILE_ATTRIBUTES && (from_attributes & FILE_ATTRIBUTE_DIRECTORY))
        link_flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    // A junction is made again as a symbolic link, not a junction, with the same target.
    if (::CreateSymbolicLinkW(wide_path(to).c_str(), target.c_str(), link_flags)) return true;
    // Systems before developer mode know no unprivileged flag.
    return ::CreateSymbolicLinkW(wide_path(to).c_str(), target.c_str(), link_flags & ~SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
               ? true
               : fail();
}

bool exchange_paths(const std::string& a, const std::string& b) {
    // No swap in one step here: the caller sets the old one aside and renames.
    errno = ENOSYS;
    return false;
}

}  // namespace tl

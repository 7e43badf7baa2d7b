/*
 * Finds the program's own folder and the per-user folders on Windows, and parses, joins and
 * resolves Windows paths. Each per-user folder comes from an XDG_* environment variable when that
 * holds an absolute path, else from a shell known folder, with "Tunelark" appended for the
 * application folders. The executable's folder is looked up once and kept for the run, unless a
 * test has set an override, which a mutex guards and which wins on every call. Existence checks
 * follow reparse points, so a link counts as what it points at, and make_dirs builds missing
 * parents before the leaf.
 */
#include "platform/paths.h"

#include "platform/windows_wide.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace tl {
namespace {

// Process-wide state reached through state(); as a function-local static it is built on first use,
// whatever the order in which other files' statics start.
struct PathsState {
    std::mutex lock;            // guards exe_override
    std::string exe_override;   // set by tests
};

PathsState& state() {
    static PathsState s;
    return s;
}

// Cuts a path after its last separator: the folder, without the separator ("C:\" for a file in
// a drive's root).
std::wstring folder_of(const std::wstring& path) {
    // Either separator counts. Examples: "C:\a\b.exe" gives "C:\a"; "C:\b.exe" cuts at index 2, so
    // the drive case keeps "C:\"; "b.exe" has no separator and gives ".".
    const size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return L".";
    if (cut == 2 && path[1] == L':') return path.substr(0, 3);
    return path.substr(0, cut);
}

// Asks for this process's executable path in a wide buffer that starts at MAX_PATH characters and
// doubles while the returned count fills it. It gives "." on failure or once the buffer reaches
// 32768 characters, the longest path Windows allows.
std::string real_exe_folder() {
    // The module's name may be longer than MAX_PATH; grow the buffer until it fits.
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return ".";
        // A count below the buffer size means the whole name fit; a count equal to the size means
        // it was cut.
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        if (buf.size() >= 32768) return ".";
        buf.resize(buf.size() * 2);
    }
    // A long module name comes back in the "\\?\" form; the folder is used as a plain path.
    if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) buf = L"\\\\" + buf.substr(8);
    else if (buf.rfind(L"\\\\?\\", 0) == 0) buf = buf.substr(4);
    return narrow(folder_of(buf));
}

// True for "X:\..." or "X:/..." and for anything starting with two separators (a share or a device
// path). An empty value, a drive-relative "C:a" or a rooted "\a" is not absolute, so callers
// ignore such environment values.
bool is_absolute(const std::string& p) {
    if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && (p[2] == '\\' || p[2] == '/'))
        return true;
    return p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
}

// An environment variable as UTF-8 (the wide environment: its values may hold any character).
std::string env_value(const char* name) {
    const std::wstring wname = widen(name);
    // The first call returns the size needed including the terminating null, and the second
    // returns the characters copied without it, so the resize drops the null. An unset variable
    // and one set to empty both give an empty result.
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

// The known folder as UTF-8, or empty when the shell call fails; KF_FLAG_DONT_VERIFY asks for the
// path without checking that it exists. The returned buffer is freed on every path, and
// CoTaskMemFree accepts null.
std::string known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) out = narrow(path);
    ::CoTaskMemFree(path);
    return out;
}

// $var\Tunelark when the variable holds an absolute path, else <known folder>\Tunelark.
std::string app_folder(const char* var, REFKNOWNFOLDERID id) {
    std::string base = env_value(var);
    if (!is_absolute(base)) base = known_folder(id);
    // When both the variable and the known folder fail, the result stays empty, so "Tunelark" is
    // never joined onto nothing.
    if (base.empty()) return {};
    return path_join(base, "Tunelark");
}

// HOME first, then USERPROFILE, each only when absolute, else the shell's profile folder (empty if
// that fails too).
std::string home_folder() {
    std::string home = env_value("HOME");
    if (is_absolute(home)) return home;
    home = env_value("USERPROFILE");
    if (is_absolute(home)) return home;
    return known_folder(FOLDERID_Profile);
}

// The user-dirs.dirs rule, for a test (or a user) that set $XDG_CONFIG_HOME.
std::string user_dir_from_file(const std::string& config, const std::string& name) {
    const std::string home = home_folder();
    std::ifstream in(file_api_path(path_join(config, "user-dirs.dirs")).c_str());
    const std::string key = "XDG_" + name + "_DIR=";
    for (std::string line; std::getline(in, line);) {
        // Removes a trailing CR so files with Windows line ends match the same way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
        if (!is_absolute(v)) return {};
        if (v == home || v == home + "/" || v == home + "\\") return {};
        return v;
    }
    return {};
}

// Attributes of path, or INVALID_FILE_ATTRIBUTES when it is empty or cannot be reached. For a
// reparse point the path is opened with no access rights, which follows the link, and the target's
// attributes are read through the handle, so a dangling link reports as missing.
// FILE_FLAG_BACKUP_SEMANTICS lets the open succeed on a directory.
DWORD attributes_followed(const std::string& path) {
    if (path.empty()) return INVALID_FILE_ATTRIBUTES;
    const std::wstring w = file_api_path(path);
    DWORD attr = ::GetFileAttributesW(w.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_REPARSE_POINT)) return attr;
    // A link: what it points at decides.
    WinHandle h(::CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h || !::GetFileInformationByHandle(h.get(), &info)) return INVALID_FILE_ATTRIBUTES;
    return info.dwFileAttributes;
}

}  // namespace

// A non-empty test override wins on every call. Otherwise the real folder is computed at the first
// such call and reused for the run. The lock covers only the override, and the static's own
// initialization is thread-safe under C++11 rules.
std::string exe_folder() {
    {
        std::lock_guard<std::mutex> guard(state().lock);
        if (!state().exe_override.empty()) return state().exe_override;
    }
    static const std::string real = real_exe_folder();
    return real;
}

// Setting an empty folder turns the override off again.
void set_exe_folder_for_tests(const std::string& folder) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().exe_override = folder;
}

// An installed copy is recognized by an installed.txt file beside the executable.
bool is_installed_copy() { return file_exists(path_join(exe_folder(), "installed.txt")); }

std::string readme_path() { return path_join(exe_folder(), "docs\\readme.txt"); }

// Configuration and data go to the roaming folder and state and cache to the local one, each
// overridable by its XDG variable; local_data_dir shares the cache folder.
std::string config_dir() { return app_folder("XDG_CONFIG_HOME", FOLDERID_RoamingAppData); }
std::string data_dir() { return app_folder("XDG_DATA_HOME", FOLDERID_RoamingAppData); }
std::string state_dir() { return app_folder("XDG_STATE_HOME", FOLDERID_LocalAppData); }
std::string cache_dir() { return app_folder("XDG_CACHE_HOME", FOLDERID_LocalAppData); }
std::string local_data_dir() { return cache_dir(); }

// XDG_RUNTIME_DIR when absolute, else the system temporary folder. GetTempPathW returns the length
// without the null, or the needed size when the buffer is too short, so a length over MAX_PATH + 1
// counts as failure. Trailing separators are trimmed, but never below three characters, so a root
// like "C:\" stays whole.
std::string runtime_dir() {
    std::string v = env_value("XDG_RUNTIME_DIR");
    if (is_absolute(v)) return v;
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
    if (n == 0 || n > MAX_PATH + 1) return {};
    std::wstring temp(buf, n);
    while (temp.size() > 3 && is_path_separator(temp.back())) temp.pop_back();
    return narrow(temp);
}

// With an absolute XDG_CONFIG_HOME the user-dirs.dirs file alone decides, with no fallback to the
// known folders. Otherwise the name, in upper case as in XDG_<NAME>_DIR, picks a known folder from
// the table, and an unknown name gives empty.
std::string xdg_user_dir(const std::string& name) {
    const std::string config = env_value("XDG_CONFIG_HOME");
    if (is_absolute(config)) return user_dir_from_file(config, name);
    struct Row {
        const char* name;
        const KNOWNFOLDERID* id;
    };
    static const Row kRows[] = {
        {"MUSIC", &FOLDERID_Music},         {"DOWNLOAD", &FOLDERID_Downloads}, {"PICTURES", &FOLDERID_Pictures},
        {"DESKTOP", &FOLDERID_Desktop},     {"DOCUMENTS", &FOLDERID_Documents}, {"VIDEOS", &FOLDERID_Videos},
        {"TEMPLATES", &FOLDERID_Templates}, {"PUBLICSHARE", &FOLDERID_Public},
    };
    for (const Row& row : kRows)
        if (name == row.name) return known_folder(*row.id);
    return {};
}

// Creates path and its missing parents, and returns true when the folder exists afterwards,
// including when it was already there. Trailing separators are trimmed down to at least one
// character. The parent is made recursively unless it is a bare drive, a lone separator, or
// already present. For example, "C:\a\b\" becomes "C:\a\b", the parent "C:\a" is made first, and
// "C:" is never made. CreateDirectoryW's own result is ignored, and the final existence check
// decides.
bool make_dirs(const std::string& path) {
    if (path.empty()) return false;
    if (folder_exists(path)) return true;
    // The parent first (a drive root or a \\server\share exists or fails on its own).
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.pop_back();
    const size_t cut = trimmed.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0) {
        const std::string parent = trimmed.substr(0, cut);
        const bool is_root = parent.size() == 2 && parent[1] == ':';
        if (!is_root && parent != "\\" && parent != "/" && !folder_exists(parent)) make_dirs(parent);
    }
    ::CreateDirectoryW(file_api_path(trimmed).c_str(), nullptr);
    return folder_exists(path);
}

// A path that cannot be reached is neither a file nor a folder, and a link counts as its target.
bool file_exists(const std::string& path) {
    const DWORD attr = attributes_followed(path);
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool folder_exists(const std::string& path) {
    const DWORD attr = attributes_followed(path);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Joins with exactly one separator at the seam: "a\" + "\b" drops one, a separator on only one
// side is kept as it is, and none adds a backslash. An empty side returns the other side
// unchanged.
std::string path_join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const bool a_sep = a.back() == '/' || a.back() == '\\';
    const bool b_sep = b.front() == '/' || b.front() == '\\';
    if (a_sep && b_sep) return a + b.substr(1);
    if (a_sep || b_sep) return a + b;
    return a + "\\" + b;
}

char path_separator() { return '\\'; }
bool is_path_separator(char c) { return c == '\\' || c == '/'; }

namespace {

// ASCII letters only, unlike std::isalpha, which follows the locale.
bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool starts_with_drive(const std::string& p) { return p.size() >= 2 && is_drive_letter(p[0]) && p[1] == ':'; }
// Two leading separators of either kind mark a UNC share or a device path.
bool starts_with_share(const std::string& p) {
    return p.size() >= 2 && is_path_separator(p[0]) && is_path_separator(p[1]);
}

}  // namespace

// Absolute means a share, or a drive letter followed by a separator; "C:a" and "\a" are handled by
// resolve_path as relative.
bool is_absolute_path(const std::string& path) {
    return starts_with_share(path) || (starts_with_drive(path) && path.size() >= 3 && is_path_separator(path[2]));
}

// Length of the path's root. For a share it runs through the separator after the share name, so
// "\\srv\music\a.mp3" gives 12 ("\\srv\music\"), and a path that stops inside the server or share
// name gives its whole length. It is 3 for "C:\", 2 for "C:" without a separator, 1 for a single
// leading separator, and 0 for a plain relative path.
size_t path_root_size(const std::string& path) {
    if (starts_with_share(path)) {
        // "\\server\share\": the server and the share belong to the root.
        size_t at = 2;
        for (int names = 0; names < 2; ++names) {
            while (at < path.size() && !is_path_separator(path[at])) ++at;
            if (at == path.size()) return at;
            ++at;
        }
        return at;
    }
    if (starts_with_drive(path)) return path.size() >= 3 && is_path_separator(path[2]) ? 3 : 2;
    return !path.empty() && is_path_separator(path[0]) ? 1 : 0;
}

// Resolves path against folder as Windows would against a current folder. Absolute paths, and any
// path when folder is empty, come back unchanged, and a plain relative path is joined onto folder.
std::string resolve_path(const std::string& folder, const std::string& path) {
    if (is_absolute_path(path) || folder.empty()) return path;
    const size_t root = path_root_size(path);
    // Example: with folder "C:\music", "\a.mp3" takes the root "C:\", drops its separator, and
    // gives "C:\a.mp3"; with folder "\\srv\share\x" it gives "\\srv\share\a.mp3". A folder with no
    // drive or share root leaves path unchanged.
    if (root == 1) {
        // Rooted without a drive: the folder's drive ("C:") or share ("\\server\share").
        std::string drive = folder.substr(0, path_root_size(folder));
        if (!drive.empty() && is_path_separator(drive.back()) && drive.size() > 1) drive.pop_back();
        return drive.size() >= 2 ? drive + path : path;
    }
    // Example: with folder "D:\songs", "d:a.mp3" gives "D:\songs\a.mp3", since the letters are
    // compared without case. With folder "C:\songs" it gives "d:\a.mp3", because no per-drive
    // current folder is kept.
    if (root == 2) {
        // "D:a.mp3": from the folder when it is on that drive, else from the drive's root.
        const bool same_drive = starts_with_drive(folder) && std::toupper(static_cast<unsigned char>(folder[0])) ==
                                                                  std::toupper(static_cast<unsigned char>(path[0]));
        if (same_drive) return path_join(folder, path.substr(2));
        return path.substr(0, 2) + "\\" + path.substr(2);
    }
    return path_join(folder, path);
}

}  // namespace tl

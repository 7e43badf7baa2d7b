/*
 * Implements the path rules with POSIX calls. exe_folder resolves /proc/self/exe once and caches
 * it, unless a test override held in the mutex-guarded PathsState is set. The per-user folders
 * read the environment at each call: xdg_base takes an absolute XDG variable, else the home folder
 * plus a fallback, and app_folder adds the program's folder name. Everything else builds on
 * path_join, file_exists and folder_exists.
 */
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

namespace tl {
namespace {

struct PathsState {
    std::mutex lock;            // guards exe_override
    std::string exe_override;   // set by tests
};

PathsState& state() {
    static PathsState s;
    return s;
}

// For example, "/usr/bin/app" gives "/usr/bin", and "/app" gives "/" instead of an empty text.
std::string real_exe_folder() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    buf.resize(static_cast<size_t>(n));
    size_t cut = buf.rfind('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return buf.substr(0, cut);
}

std::string home_folder() {
    const char* home = std::getenv("HOME");
    // $HOME is used only when absolute; otherwise the password entry of the current user is
    // consulted.
    if (home && home[0] == '/') return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// The XDG base folder named by `var` (only an absolute value counts), else ~/<fallback>.
std::string xdg_base(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    if (v && v[0] == '/') return v;
    std::string home = home_folder();
    if (home.empty()) return {};
    return path_join(home, fallback);
}

std::string app_folder(const char* var, const char* fallback) {
    std::string base = xdg_base(var, fallback);
    if (base.empty()) return {};
    return path_join(base, "Tunelark");
}

}  // namespace

std::string exe_folder() {
    {
        // The override is checked under the lock at each call, so tests can set or clear it at any
        // time. The real folder is computed once, on the first call without an override.
        std::lock_guard<std::mutex> guard(state().lock);
        if (!state().exe_override.empty()) return state().exe_override;
    }
    static const std::string real = real_exe_folder();
    return real;
}

void set_exe_folder_for_tests(const std::string& folder) {
    std::lock_guard<std::mutex> guard(state().lock);
    state().exe_override = folder;
}

bool is_installed_copy() {
    // The second marker is reached through "..": for "/usr/bin" it is
    // "/usr/bin/../share/tunelark/installed.txt".
    return file_exists(path_join(exe_folder(), "installed.txt")) ||
           file_exists(path_join(exe_folder(), "../share/tunelark/installed.txt"));
}

std::string readme_path() {
    const std::string beside = path_join(exe_folder(), "docs/readme.txt");
    const std::string shared = path_join(exe_folder(), "../share/doc/tunelark/readme.txt");
    // The shared copy is chosen only when the beside copy is missing and the shared one exists;
    // otherwise the beside path is returned even if nothing is there.
    return file_exists(beside) || !file_exists(shared) ? beside : shared;
}

std::string config_dir() { return app_folder("XDG_CONFIG_HOME", ".config"); }
std::string data_dir() { return app_folder("XDG_DATA_HOME", ".local/share"); }
std::string local_data_dir() { return data_dir(); }
std::string state_dir() { return app_folder("XDG_STATE_HOME", ".local/state"); }
std::string cache_dir() { return app_folder("XDG_CACHE_HOME", ".cache"); }

std::string runtime_dir() {
    const char* v = std::getenv("XDG_RUNTIME_DIR");
    if (v && v[0] == '/') return v;
    std::string dir = "/tmp/tunelark-" + std::to_string(::getuid());
    // An existing folder is not an error here. If it is a real directory (lstat, so links are not
    // followed), owned by this user and open to group or others, it is narrowed to 0700.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno == EEXIST) {
        // Only a folder of our own, closed to others, is usable.
        struct stat st;
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 0077) != 0)
            ::chmod(dir.c_str(), 0700);
    }
    return dir;
}

bool make_dirs(const std::string& path) {
    if (path.empty()) return false;
    if (folder_exists(path)) return true;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts at pos + 1, so a leading "/" is not treated as a part. The final npos
        // makes substr take the whole path. For example, "/a/b" tries "/a" and then "/a/b".
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty() || folder_exists(part)) continue;
        // EEXIST is tolerated (something made the folder meanwhile); the final folder_exists still
        // rejects a file in its place.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return folder_exists(path);
}

bool file_exists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folder_exists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char path_separator() { return '/'; }
bool is_path_separator(char c) { return c == '/'; }
bool is_absolute_path(const std::string& path) { return !path.empty() && path[0] == '/'; }
size_t path_root_size(const std::string& path) { return is_absolute_path(path) ? 1 : 0; }

std::string resolve_path(const std::string& folder, const std::string& path) {
    if (is_absolute_path(path)) return path;
    return path_join(folder, path);
}

std::string path_join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    bool a_sep = a.back() == '/';
    bool b_sep = b.front() == '/';
    // For example, "a/" and "/b" give "a/b", not "a//b".
    if (a_sep && b_sep) return a + b.substr(1);
    if (a_sep || b_sep) return a + b;
    return a + "/" + b;
}

std::string xdg_user_dir(const std::string& name) {
    const std::string home = home_folder();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Unlike xdg_base, any non-empty $XDG_CONFIG_HOME is taken here.
    std::string base = config && *config ? config : (home.empty() ? "" : home + "/.config");
    if (base.empty()) return {};
    std::ifstream in(base + "/user-dirs.dirs");
    const std::string key = "XDG_" + name + "_DIR=";
    for (std::string line; std::getline(in, line);) {
        // The first line starting with the key decides. For example, XDG_MUSIC_DIR="$HOME/Music"
        // loses its quotes and becomes home + "/Music".
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
        if (v.empty() || v.front() != '/') return {};
        if (v == home || v == home + "/") return {};
        return v;
    }
    return {};
}

}  // namespace tl

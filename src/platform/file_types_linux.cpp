/*
 * Reads and edits the user's XDG defaults in mimeapps.list through GLib's key files, and runs
 * xdg-mime as a child process. Paths come from XDG_CONFIG_HOME or XDG_DATA_HOME, falling back to
 * folders under HOME. Reads and writes go through the [Default Applications] group. The name of
 * the xdg-mime program is state shared under a mutex, so tests can swap it.
 */
#include "platform/file_types.h"

#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/paths.h"

// Handed to posix_spawnp, so the child gets this process's environment.
extern char** environ;

namespace tl {
namespace {

constexpr const char* kDefaultsGroup = "Default Applications";

std::mutex g_program_lock;
std::string g_xdg_mime_program;   // --- protected by g_program_lock; empty = "xdg-mime"

std::string xdg_home(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // Only an absolute value counts; an unset, empty or relative one falls back to HOME plus the
    // fallback folder.
    if (value && *value == '/') return value;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return path_join(home, fallback);
}

// Owns one GKeyFile and frees it on every return path.
struct KeyFile {
    GKeyFile* file = g_key_file_new();
    ~KeyFile() { g_key_file_free(file); }
    bool load(const std::string& path, GKeyFileFlags flags) {
        // Errors are dropped; false for a missing or unparsable file, and also for an empty path.
        return g_key_file_load_from_file(file, path.c_str(), flags, nullptr);
    }
};

}  // namespace

std::string user_mimeapps_path() {
    const std::string config = xdg_home("XDG_CONFIG_HOME", ".config");
    return config.empty() ? std::string() : path_join(config, "mimeapps.list");
}

std::string user_default_entry(const std::string& type) {
    KeyFile kf;
    // An unreadable file reads the same as no default at all.
    if (!kf.load(user_mimeapps_path(), G_KEY_FILE_NONE)) return {};
    gchar* value = g_key_file_get_value(kf.file, kDefaultsGroup, type.c_str(), nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

bool is_registered(const std::string& type) {
    const std::string value = user_default_entry(type);
    // With no ';' the whole value is taken. For "tunelark.desktop;other.desktop;" the first entry
    // is "tunelark.desktop", and an empty value yields an empty first entry, which gives false.
    const std::string first = value.substr(0, value.find(';'));
    return first == kDesktopEntryId;
}

bool set_user_default_entries(const std::map<std::string, std::string>& values) {
    const std::string path = user_mimeapps_path();
    if (path.empty()) return false;
    KeyFile kf;
    // The load result is ignored, so a missing file starts empty; comments and translations are
    // kept so the rewrite preserves them.
    kf.load(path, static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS));
    for (const auto& [type, value] : values) {
        if (value.empty()) g_key_file_remove_key(kf.file, kDefaultsGroup, type.c_str(), nullptr);
        else g_key_file_set_value(kf.file, kDefaultsGroup, type.c_str(), value.c_str());
    }
    const size_t slash = path.rfind('/');
    // The parent folder is created first, since saving into a missing folder fails.
    if (slash != std::string::npos) make_dirs(path.substr(0, slash));
    return g_key_file_save_to_file(kf.file, path.c_str(), nullptr);
}

bool run_xdg_mime_default(const std::string& entry, const std::vector<std::string>& types) {
    std::string program;
    {
        std::lock_guard<std::mutex> g(g_program_lock);
        // The name is copied under the lock, so the lock is not held while the child runs.
        program = g_xdg_mime_program.empty() ? "xdg-mime" : g_xdg_mime_program;
    }
    std::vector<std::string> args{program, "default", entry};
    args.insert(args.end(), types.begin(), types.end());
    std::vector<char*> argv;
    // argv points into the strings of args, which stay alive until the spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH when the name has no slash.
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // A wait interrupted by a signal is retried; any other error counts as failure.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A child killed by a signal, or one that exits nonzero, counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void set_xdg_mime_program_for_tests(const std::string& program) {
    std::lock_guard<std::mutex> g(g_program_lock);
    g_xdg_mime_program = program;
}

std::string user_desktop_entry_path() {
    const std::string data = xdg_home("XDG_DATA_HOME", ".local/share");
    return data.empty() ? std::string() : path_join(path_join(data, "applications"), kDesktopEntryId);
}

}  // namespace tl

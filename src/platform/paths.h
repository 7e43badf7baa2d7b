// Where the program's files live: the executable's folder and the per-user folders.
// The per-user folders follow the XDG base-directory rules and are read from the environment
// at every call (nothing is cached), so tests can point them elsewhere with setenv.
//
// On Windows the per-user folders are the known folders: config_dir and data_dir are
// <roaming AppData>\Tunelark, state_dir, cache_dir and local_data_dir <local AppData>\Tunelark
// (the log, the YouTube cache, the own copy of yt-dlp), runtime_dir the user's temporary
// folder. The same XDG_* variables, when set to an absolute path ("C:\x", "C:/x",
// "\\server\share"), still take precedence, so tests point the folders elsewhere the same way
// on both systems. Paths are UTF-8 text; folders are joined with "\" and either separator is
// accepted on the way in.
#pragma once

#include <string>

namespace tl {

// Folder of the running executable, without a trailing separator (read from /proc/self/exe,
// on Windows from the module's file name; "." when that cannot be read).
std::string exe_folder();
// Test hook: make exe_folder() answer `folder`; an empty text goes back to the real one.
void set_exe_folder_for_tests(const std::string& folder);

// True when the marker "installed.txt" lies beside the executable, or (not on Windows) in
// share/tunelark next to the executable's bin folder (a system install); settings then live
// per user. The rule itself (settings and database beside the executable unless installed)
// belongs to the callers (base/settings, storage/database).
bool is_installed_copy();
// docs/readme.txt beside the executable, else (not on Windows) share/doc/tunelark/readme.txt
// next to its bin folder when that exists.
std::string readme_path();

// Per-user folders of the program, without a trailing "/"; empty when neither the XDG
// variable nor a home folder is known. Not created here.
std::string config_dir();   // $XDG_CONFIG_HOME/Tunelark, default ~/.config/Tunelark
std::string data_dir();     // $XDG_DATA_HOME/Tunelark,   default ~/.local/share/Tunelark
std::string state_dir();    // $XDG_STATE_HOME/Tunelark,  default ~/.local/state/Tunelark
std::string cache_dir();    // $XDG_CACHE_HOME/Tunelark,  default ~/.cache/Tunelark
// Files of this user that stay on this machine, such as the program's own copy of yt-dlp:
// data_dir() on Linux; on Windows <local AppData>\Tunelark, the folder of cache_dir() (a
// program of one machine has no place in the roaming profile that follows the user around).
std::string local_data_dir();
// $XDG_RUNTIME_DIR itself; when unset, /tmp/tunelark-<uid>, created with mode 0700 (on
// Windows the user's temporary folder).
std::string runtime_dir();

// A folder of the user's desktop from $XDG_CONFIG_HOME/user-dirs.dirs ("PICTURES" reads
// XDG_PICTURES_DIR), with $HOME expanded; empty when it is not set, not absolute, or is the home
// folder itself (the desktop's way of saying "not set up"). On Windows "MUSIC", "DOWNLOAD",
// "PICTURES", "DESKTOP", "DOCUMENTS", "VIDEOS", "TEMPLATES" and "PUBLICSHARE" are the known
// folders of those names, unless $XDG_CONFIG_HOME is set: then its user-dirs.dirs decides as
// above ($HOME, else %USERPROFILE%, for $HOME).
std::string xdg_user_dir(const std::string& name);

// Creates the folder and its missing parents (mode 0755 before umask; on Windows the
// inherited permissions). True when the folder exists afterwards.
bool make_dirs(const std::string& path);
bool file_exists(const std::string& path);     // a regular file (links followed)
bool folder_exists(const std::string& path);   // a directory (links followed)
// a + "/" + b without doubling the separator; a when b is empty, b when a is empty. On Windows
// the separator put in is a backslash, and a backslash or "/" counts as one already there.
std::string path_join(const std::string& a, const std::string& b);

// The path rules of this system. Linux: "/" separates and roots. Windows: "\" and "/" both
// separate; a path is absolute from a drive ("C:\", "C:/") or a share ("\\server\share\"); one
// rooted without a drive ("\Music\a.mp3") lies on the drive of the folder it is read from, and
// a drive without a separator ("D:a.mp3") names that drive's current folder.
char path_separator();                // the one put in: '/', on Windows '\'
bool is_path_separator(char c);       // '/'; on Windows '\' too
bool is_absolute_path(const std::string& path);
// How many bytes at the start of `path` are its root: 1 for "/" (Linux) or "\" (Windows, rooted
// without a drive), 2 for "C:", 3 for "C:\", all of "\\server\share\" with the separator after
// the share (the whole text when it ends before); 0 for a relative path.
size_t path_root_size(const std::string& path);
// `path` read from inside `folder`: an absolute path as it is; any other after `folder`
// (path_join); on Windows one rooted without a drive on the drive or share of `folder`, and
// "D:a.mp3" after `folder` when that is on drive D, else from the root of D. Nothing is tidied;
// `folder` itself is taken as given.
std::string resolve_path(const std::string& folder, const std::string& path);

}  // namespace tl

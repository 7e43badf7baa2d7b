// What the tests need of the operating system, the same on Linux and Windows: environment
// variables, temporary folders, shell commands for the media generators and helper scripts,
// file modes and the names of the programs built beside the tests.
//
// On Windows the tests run under wine: shell commands then go to the Linux /bin/sh, which sees
// Unix paths. Temporary folders live under Z:/tmp there, so that unix_path() can turn any of
// their paths into the form a shell command needs.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace tl::testos {

#ifdef _WIN32
inline constexpr char kExeSuffix[] = ".exe";
// Whether a file's mode bits (owner, group, others; the execute bit) are kept by the system.
inline constexpr bool kHasFileModes = false;
#else
inline constexpr char kExeSuffix[] = "";
inline constexpr bool kHasFileModes = true;
#endif

// Sets or removes a variable of the process environment (the copy getenv reads). On Windows an
// empty value removes the variable.
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// True when this is a Windows program running under wine (always false on Linux).
bool under_wine();

// The folder temporary folders of the tests go in: "/tmp" on Linux, "Z:/tmp" under wine,
// the user's temporary folder (forward slashes) on Windows itself.
std::string temp_root();
// The system's temporary folder as the standard library finds it on Linux ($TMPDIR, else
// /tmp); temp_root() on Windows.
std::string system_temp_dir();
// Creates a fresh folder from a path whose name ends in "XXXXXX" (replaced by unique
// characters); its path, or "" when it could not be made.
std::string make_temp_folder(const std::string& pattern);

// The path a Linux program sees for `path`: on Windows the leading "Z:" removed and
// backslashes turned into slashes; on Linux the path itself.
std::string unix_path(const std::string& path);

// `path` with every "\" turned into "/" on Windows, the text itself on Linux: the program joins
// paths with "\" there, the tests build theirs with "/", and both name the same file. The list
// form does it to each entry.
std::string slashes(const std::string& path);
std::vector<std::string> slashes(const std::vector<std::string>& paths);

// The outcome of a command or a program.
struct ExitStatus {
    bool started = false;   // the command could be run at all
    bool exited = false;    // it ended by itself (not by a signal)
    int code = -1;          // its exit code when `exited`
    int signal = 0;         // the signal that ended it (Linux)
};

// Runs a command through /bin/sh -c (std::system on Linux; the Linux shell under wine; on
// Windows without wine nothing runs and the result is "not started").
ExitStatus run_shell_status(const std::string& command);
// The command's exit code; -1 when it did not run or did not exit by itself.
int run_shell(const std::string& command);

// Runs a program directly (no shell), with extra "NAME=value" environment assignments, its
// standard output and error written to the given files ("" to keep them) and standard input
// empty; waits for it.
ExitStatus run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& out_file, const std::string& err_file);

// Pauses the calling thread.
void sleep_ms(int milliseconds);

// chmod on Linux. On Windows only the owner's write bit counts: without it the read-only
// attribute is set, with it cleared (folders keep no such protection there). True on success.
bool change_mode(const std::string& path, unsigned mode);

// The local time of `t` (localtime_r on Linux).
std::tm local_time(std::time_t t);

// The most memory this process has had resident so far, in KiB (getrusage's ru_maxrss on
// Linux, the peak working set on Windows).
long peak_resident_kib();

// The current process's id.
long process_id();

}  // namespace tl::testos

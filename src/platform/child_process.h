// Running an outside program as a child process: an argument vector handed to the program as it
// stands (never through a shell), its standard output and standard error on two pipes read
// together, a deadline and a cancel flag. When the deadline passes, the cancel flag is set or the
// output grows past its cap, the child's whole process group gets SIGTERM, then SIGKILL two
// seconds later; the child is always waited for, so no zombie or orphan stays behind.
//
// On Windows the argument vector becomes one command line by the Microsoft C runtime's rules
// (windows_command_line below), which the child's runtime splits back into the same vector;
// the child runs without a console window, in a job object of its own, and ending it ends
// every process of the job at once (there is no gentler request to pass on first).
//
// Any thread may call run_child; each run owns its pipes and child and shares nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

struct ChildRun {
    std::vector<std::string> argv;         // argv[0] is the program's path (not searched)
    int deadline_ms = 0;                   // 0 = none
    // Ends the child (as timed out) after this long without a byte on either stream; 0 = none.
    // For long runs that report as they go: a stalled one ends, a busy one runs on.
    int idle_ms = 0;
    const std::atomic<bool>* cancel = nullptr;   // polled; set ends the child
    std::size_t max_output = 64u * 1024 * 1024;  // per stream; beyond it the child is ended
    // Called on the calling thread with each complete line of standard output (without its
    // line feed or a trailing carriage return), as it arrives. Optional.
    std::function<void(std::string_view line)> on_stdout_line;
    // Extra environment entries ("NAME=value") added to the inherited environment.
    std::vector<std::string> extra_env;
};

struct ChildResult {
    bool started = false;
    int exit_code = -1;        // the exit status when the child exited normally, else -1
    int signal = 0;            // the signal that ended it, else 0 (always 0 on Windows)
    bool timed_out = false;    // ended because the deadline (or the idle limit) passed
    bool cancelled = false;    // ended because the cancel flag was set
    std::string out;           // standard output as received
    std::string err;           // standard error as received
    bool ok() const { return started && exit_code == 0 && !timed_out && !cancelled; }
};

ChildResult run_child(const ChildRun& run);

// Shared by both systems' run loops: false once the deadline (from `start`) or the idle limit
// (from `last_output`) of `run` has passed; otherwise `wait_ms` is lowered to what is left of
// the nearer one.
bool within_limits(const ChildRun& run, std::chrono::steady_clock::time_point start,
                   std::chrono::steady_clock::time_point last_output, int& wait_ms);

// Starts a program that outlives this process: a session of its own, standard input from
// /dev/null, no descriptor of ours beyond standard output and error, default signal handling.
// (Windows: no console, a process group of its own, out of our job when the job allows it, no
// handle of ours inherited.) It is not waited for (a process that starts it is about to end).
// Returns its pid, or -1 when it could not be started.
int start_detached(const std::vector<std::string>& argv);

// True when `path` names a regular file this process may execute. On Windows: a file whose
// name ends in ".exe" or ".com" (any case). Batch files do not count: cmd.exe splits their
// command line by rules of its own, so an argument vector cannot be passed to them safely.
bool is_executable_file(const std::string& path);

// The command line that hands `argv` to a Windows program whose runtime splits it by the
// Microsoft C runtime's rules (CommandLineToArgvW splits it the same way). An argument without
// spaces, tabs, line breaks or double quotes stays as it is; any other (the empty one too) is put
// in double quotes, with each double quote escaped by a backslash and the backslashes before a
// double quote, or before the closing one, doubled. The arguments are joined by one space.
// UTF-8 in and out; a pure function, the same on every system.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace tl

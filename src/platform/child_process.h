// Running an outside program as a child process: an argument vector handed to the program as it
// stands (never through a shell), its standard output and standard error on two pipes read
// together, a deadline and a cancel flag. When the deadline passes, the cancel flag is set or the
// output grows past its cap, the child's whole process group gets SIGTERM, then SIGKILL two
// seconds later; the child is always waited for, so no zombie or orphan stays behind.
//
// Any thread may call run_child; each run owns its pipes and child and shares nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

struct ChildRun {
    std::vector<std::string> argv;         // argv[0] is the program's path (not searched)
    int deadline_ms = 0;                   // 0 = none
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
    int signal = 0;            // the signal that ended it, else 0
    bool timed_out = false;    // ended because the deadline passed
    bool cancelled = false;    // ended because the cancel flag was set
    std::string out;           // standard output as received
    std::string err;           // standard error as received
    bool ok() const { return started && exit_code == 0 && !timed_out && !cancelled; }
};

ChildResult run_child(const ChildRun& run);

// Starts a program that outlives this process: a session of its own, standard input from
// /dev/null, no descriptor of ours beyond standard output and error, default signal handling.
// It is not waited for (a process that starts it is about to end). Returns its pid, or -1 when
// it could not be started.
int start_detached(const std::vector<std::string>& argv);

// True when `path` names a regular file this process may execute.
bool is_executable_file(const std::string& path);

}  // namespace tl

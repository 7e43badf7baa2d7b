/*
 * Runs outside programs on Linux through posix_spawn. The child gets standard input from
 * /dev/null, standard output and error on two close-on-exec pipes, and default handling of the
 * signals that end a program. run_child polls both pipes in passes of at most 100 ms, checking the
 * cancel flag and within_limits before each, and it collects output and hands complete
 * standard-output lines to the callback. On cancel, time-out, output cap or poll failure it ends
 * the whole group through end_group; otherwise it waits for the exit within what is left of the
 * deadline. start_detached spawns into a new session and returns without waiting.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

// The process's own environment: start_detached passes it as it is, and run_child copies it before
// adding the extra entries.
extern char** environ;

namespace tl {
namespace {

using Clock = std::chrono::steady_clock;

// Setting -1 afterwards makes a second call on the same descriptor do nothing.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Waits for the child without blocking past `limit`; true when it was reaped.
bool reap_until(pid_t pid, int& status, Clock::time_point limit) {
    // Polls every 20 ms. An error other than EINTR, such as having no such child left, counts as
    // reaped, so callers never wait forever for a child that is already gone.
    while (true) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return true;   // nothing left to wait for
        if (Clock::now() >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// SIGTERM to the group, SIGKILL two seconds later, then the blocking wait.
void end_group(pid_t pid, int& status) {
    ::kill(-pid, SIGTERM);
    // The child was spawned with process group 0, so its group id equals its pid and -pid reaches
    // every process in that group.
    if (reap_until(pid, status, Clock::now() + std::chrono::seconds(2))) {
        ::kill(-pid, SIGKILL);   // helpers it left in its group
        return;
    }
    ::kill(-pid, SIGKILL);
    // Blocking wait after SIGKILL, repeated when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

// stat follows symbolic links, so a link to an executable regular file counts. A directory fails
// the S_ISREG test even when X_OK would hold for it.
bool is_executable_file(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

// A child starts with the usual handling of the signals that end a program (whatever this
// process ignores or blocks), and the given spawn flags.
static void set_default_signals(posix_spawnattr_t& attr, short flags) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    // An empty mask, so nothing this process blocks stays blocked in the child.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}

int start_detached(const std::vector<std::string>& argv_in) {
    // A bad path gives -1 before anything is spawned.
    if (argv_in.empty() || !is_executable_file(argv_in[0])) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Descriptors from 3 upward are closed in the child, which leaves only /dev/null on 0 and the
    // inherited output and error.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new session takes the program out of our terminal and process group, so signals sent to
    // our group do not reach it.
    set_default_signals(attr, POSIX_SPAWN_SETSID);
    // The arguments are copied because posix_spawn takes non-const char pointers; `args` owns the
    // strings while `argv` points into them.
    std::vector<std::string> args = argv_in;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? static_cast<int>(pid) : -1;
}

ChildResult run_child(const ChildRun& run) {
    ChildResult result;
    // Returning here leaves started false, so ok() is false.
    if (run.argv.empty() || !is_executable_file(run.argv[0])) return result;

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // Close-on-exec keeps our pipe ends out of the child; only the dup2 copies on descriptors 1
    // and 2 survive the exec.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        close_fd(out_pipe[0]);
        close_fd(out_pipe[1]);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that its helpers end with it.
    posix_spawnattr_setpgroup(&attr, 0);
    set_default_signals(attr, POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> env_store;
    for (char** e = environ; e && *e; ++e) env_store.emplace_back(*e);
    // The extra entries follow the inherited ones in the child's environment.
    for (const std::string& extra : run.extra_env) env_store.push_back(extra);
    std::vector<char*> envp;
    for (std::string& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = run.argv;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Our copies of the write ends close right after the spawn. While this process still held a
    // writer, read would never return end of file.
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    if (rc != 0) {
        close_fd(out_pipe[0]);
        close_fd(err_pipe[0]);
        return result;
    }
    result.started = true;

    const Clock::time_point start = Clock::now();
    const bool has_deadline = run.deadline_ms > 0;
    // Computed even when deadline_ms is 0, but used only under has_deadline.
    const Clock::time_point deadline = start + std::chrono::milliseconds(run.deadline_ms);
    Clock::time_point last_output = start;
    std::string pending_line;
    bool must_end = false;
    char buf[8192];
    int fds[2] = {out_pipe[0], err_pipe[0]};
    // Runs until both pipes reach end of file, unless a cancel, time-out, cap or poll failure
    // breaks out first.
    while (fds[0] >= 0 || fds[1] >= 0) {
        if (run.cancel && run.cancel->load(std::memory_order_acquire)) {
            result.cancelled = true;
            must_end = true;
            break;
        }
        // Waits at most 100 ms, so a set cancel flag is seen within about that time; within_limits
        // lowers the wait to the nearer limit.
        int wait_ms = 100;
        if (!within_limits(run, start, last_output, wait_ms)) {
            result.timed_out = true;
            must_end = true;
            break;
        }
        pollfd pfd[2];
        nfds_t n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0) continue;
            pfd[n] = pollfd{fds[i], POLLIN, 0};
            which[n] = i;
            ++n;
        }
        // A timeout returns 0, and the pass then only rechecks the flag and the limits.
        int pr = ::poll(pfd, n, wait_ms);
        if (pr < 0) {
            if (errno == EINTR) continue;
            must_end = true;
            break;
        }
        for (nfds_t k = 0; k < n; ++k) {
            // POLLHUP and POLLERR are read too, so that end of file on that pipe is noticed.
            if (!(pfd[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int i = which[k];
            ssize_t got = ::read(fds[i], buf, sizeof buf);
            // An interrupted or empty read is retried on the next pass.
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // End of file or a read error closes that stream; the loop ends once both streams are
            // closed.
            if (got <= 0) {
                close_fd(fds[i]);
                continue;
            }
            last_output = Clock::now();
            std::string& sink = i == 0 ? result.out : result.err;
            // A piece that would pass the cap is dropped whole and the child is ended after this
            // pass. With a cap of 10, 8 bytes held and 4 arriving, none of the 4 are kept.
            if (sink.size() + static_cast<size_t>(got) > run.max_output) {
                must_end = true;
                continue;
            }
            sink.append(buf, static_cast<size_t>(got));
            if (i == 0 && run.on_stdout_line) {
                pending_line.append(buf, static_cast<size_t>(got));
                size_t from = 0;
                // Delivers each complete line and keeps the tail for the next piece: "a\r\nb"
                // calls back with "a" and leaves "b" pending.
                for (size_t nl; (nl = pending_line.find('\n', from)) != std::string::npos; from = nl + 1) {
                    std::string_view line(pending_line.data() + from, nl - from);
                    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                    run.on_stdout_line(line);
                }
                pending_line.erase(0, from);
            }
        }
        if (must_end) break;
    }
    // A last line without a line feed is delivered only when the output ended normally.
    if (!must_end && run.on_stdout_line && !pending_line.empty()) {
        std::string_view line(pending_line);
        if (line.back() == '\r') line.remove_suffix(1);
        run.on_stdout_line(line);
    }
    close_fd(fds[0]);
    close_fd(fds[1]);

    int status = 0;
    if (must_end) {
        // Sends SIGTERM, then SIGKILL, to the whole group, and always reaps the child.
        end_group(pid, status);
    } else {
        // Both pipes closed: the child is ending. Wait for it within what is left of the deadline
        // (and while the cancel flag stays clear).
        while (true) {
            // Waits in steps of at most 100 ms, cut short at the deadline, so the cancel flag and
            // the deadline are checked between steps.
            Clock::time_point limit = Clock::now() + std::chrono::milliseconds(100);
            if (has_deadline && deadline < limit) limit = deadline;
            if (reap_until(pid, status, limit)) break;
            // The child closed its output but still runs past the deadline.
            if (has_deadline && Clock::now() >= deadline) {
                result.timed_out = true;
                end_group(pid, status);
                break;
            }
            if (run.cancel && run.cancel->load(std::memory_order_acquire)) {
                result.cancelled = true;
                end_group(pid, status);
                break;
            }
        }
    }
    // The exit code is set only for a normal exit that was neither timed out nor cancelled; a
    // child ended by a signal keeps -1 and has the signal recorded instead.
    if (WIFEXITED(status) && !result.timed_out && !result.cancelled) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace tl

#include "platform/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace tl {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr unsigned char kEndWatch = 0;   // written by stop_signals_unwatch; signal numbers are > 0

// The pipe from the handlers to the watcher. Made once and kept for the life of the process, so
// a handler that runs just as a watch ends never writes into a descriptor that was reused.
// Both ends are non-blocking: a handler never waits, and the watcher drains with poll().
std::atomic<int> g_pipe_write{-1};
int g_pipe_read = -1;   // the watching thread's

struct WatchState {
    std::thread watcher;
    std::function<void(int)> on_stop;   // set before the watcher starts, read only by it
    struct sigaction previous[kSignalCount];
    bool installed[kSignalCount] = {};
};

WatchState& state() {
    static WatchState s;
    return s;
}

extern "C" void on_stop_signal(int signal) {
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = g_pipe_write.load(std::memory_order_relaxed);
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, &byte, 1);   // a full pipe already holds a request
        (void)ignored;
    }
    errno = saved_errno;
}

bool make_pipe() {
    if (g_pipe_write.load() >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_pipe_read = fds[0];
    g_pipe_write.store(fds[1]);
    return true;
}

// Drops whatever is in the pipe (signals that came while nobody watched).
void drain_pipe() {
    unsigned char buf[64];
    while (::read(g_pipe_read, buf, sizeof buf) > 0) {
    }
}

void watch_loop() {
    WatchState& s = state();
    for (;;) {
        pollfd p{g_pipe_read, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        unsigned char buf[64];
        ssize_t n = ::read(g_pipe_read, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == kEndWatch) return;
            if (s.on_stop) s.on_stop(buf[i]);
        }
    }
}

void restore_actions(WatchState& s) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (!s.installed[i]) continue;
        ::sigaction(kSignals[i], &s.previous[i], nullptr);
        s.installed[i] = false;
    }
}

}  // namespace

bool stop_signals_watch(std::function<void(int signal)> on_stop) {
    WatchState& s = state();
    if (s.watcher.joinable()) return true;
    if (!make_pipe()) return false;
    drain_pipe();
    s.on_stop = std::move(on_stop);
    try {
        s.watcher = std::thread(watch_loop);
    } catch (...) {
        s.on_stop = nullptr;
        return false;
    }
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;   // stays ignored
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        if (::sigaction(kSignals[i], &action, &s.previous[i]) == 0) s.installed[i] = true;
    }
    return true;
}

void stop_signals_unwatch() {
    WatchState& s = state();
    restore_actions(s);
    if (!s.watcher.joinable()) return;
    const unsigned char end = kEndWatch;
    // Non-blocking: should the pipe be full, the watcher is about to read it and will find the
    // end marker on a later pass, so keep trying.
    while (::write(g_pipe_write.load(), &end, 1) < 0 && (errno == EINTR || errno == EAGAIN))
        std::this_thread::yield();
    s.watcher.join();
    s.on_stop = nullptr;
}

bool stop_signals_watching() { return state().watcher.joinable(); }

}  // namespace tl

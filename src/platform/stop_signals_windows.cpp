// The console's control events as the stop request. The system calls the handler on a thread it
// makes for the event; the handler only queues the event for the watcher thread, which calls
// the callback, as the signal watcher does elsewhere. The callback gets a signal number of the
// C runtime: SIGINT for Ctrl+C, SIGBREAK for Ctrl+Break, SIGTERM for the console window
// closing, the user logging off and the system shutting down.
//
// Ctrl+C and Ctrl+Break are answered once: a second one of the same kind goes to the default
// handler, which ends the process at once should the orderly stop hang. For the other three the
// system ends the process as soon as the handler returns, so the handler waits there while the
// orderly stop runs (the system gives it a few seconds, then ends the process anyway).
// A process started with Ctrl+C ignored (a new process group) never sees Ctrl+C here either.
#include "platform/stop_signals.h"

#include "platform/windows_wide.h"

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

#ifndef SIGBREAK
#define SIGBREAK 21
#endif

namespace tl {
namespace {

struct WatchState {
    std::thread watcher;
    std::function<void(int)> on_stop;   // set before the watcher starts, read only by it

    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> queue;        // --- protected by lock: signal numbers for the watcher
    bool ending = false;          // --- protected by lock: the watcher is to end
    bool watching = false;        // --- protected by lock: the handler passes events on
    bool answered_int = false;    // --- protected by lock
    bool answered_break = false;  // --- protected by lock
};

WatchState& state() {
    static WatchState s;
    return s;
}

BOOL WINAPI on_console_event(DWORD event) {
    WatchState& s = state();
    int signal = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.watching) return FALSE;
        switch (event) {
            case CTRL_C_EVENT:
                if (s.answered_int) return FALSE;   // the default: end at once
                s.answered_int = true;
                signal = SIGINT;
                break;
            case CTRL_BREAK_EVENT:
                if (s.answered_break) return FALSE;
                s.answered_break = true;
                signal = SIGBREAK;
                break;
            case CTRL_CLOSE_EVENT:
            case CTRL_LOGOFF_EVENT:
            case CTRL_SHUTDOWN_EVENT:
                signal = SIGTERM;
                break;
            default:
                return FALSE;
        }
        s.queue.push_back(signal);
    }
    s.changed.notify_all();
    if (signal == SIGTERM) {
        // Returning lets the system end the process; it ends it after its time limit anyway, or
        // the orderly stop ends it first.
        for (;;) ::Sleep(INFINITE);
    }
    return TRUE;
}

void watch_loop() {
    WatchState& s = state();
    std::unique_lock<std::mutex> guard(s.lock);
    for (;;) {
        s.changed.wait(guard, [&] { return s.ending || !s.queue.empty(); });
        if (s.ending) return;
        const int signal = s.queue.front();
        s.queue.pop_front();
        guard.unlock();
        if (s.on_stop) s.on_stop(signal);
        guard.lock();
    }
}

}  // namespace

bool stop_signals_watch(std::function<void(int signal)> on_stop) {
    WatchState& s = state();
    if (s.watcher.joinable()) return true;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.queue.clear();
        s.ending = false;
        s.answered_int = s.answered_break = false;
    }
    s.on_stop = std::move(on_stop);
    try {
        s.watcher = std::thread(watch_loop);
    } catch (...) {
        s.on_stop = nullptr;
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.watching = true;
    }
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
    return true;
}

void stop_signals_unwatch() {
    WatchState& s = state();
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.watching = false;   // a handler already running passes nothing on any more
        s.ending = true;
    }
    s.changed.notify_all();
    if (!s.watcher.joinable()) return;
    s.watcher.join();
    s.on_stop = nullptr;
}

bool stop_signals_watching() { return state().watcher.joinable(); }

}  // namespace tl

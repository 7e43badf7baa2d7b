// Linux only: the desktop session manager protocol (X11 ICE/SM).
// A small X session manager for tests: it listens on a local ICE socket, registers clients and
// ends the session when told. libICE keeps process-wide state, so it runs in a process of its
// own: a forked child in unit tests, the tl_session_manager program in end-to-end tests.
#pragma once

#ifndef _WIN32

#include <sys/types.h>

#include <string>

namespace tl::test {

// Serves until the process is killed. Writes one line per event to `events_fd`, the first being
// "address ADDRESS" (the value for $SESSION_MANAGER), then "registered", "restart-style N" (the
// client's restart hint), "save-yourself-done", "die", "cancelled", "closed" (the client left)
// and "gone" (its connection broke). SIGUSR1 ends the session: every client is asked to save
// itself for a shutdown and, once done, told to die. SIGUSR2 asks the same and then cancels the
// shutdown. Returns 1 when it cannot listen.
int run_session_manager(int events_fd);

// The tl_session_manager program started by a test, its events read line by line.
class SessionManagerProcess {
public:
    SessionManagerProcess() = default;
    SessionManagerProcess(const SessionManagerProcess&) = delete;
    SessionManagerProcess& operator=(const SessionManagerProcess&) = delete;
    ~SessionManagerProcess() { stop(); }

    // Starts the program and reads its address; false when it did not come up.
    bool start();
    // Kills the program (the session manager goes away without a word).
    void stop();
    // The next event line; "" when none comes within a generous limit (a hang).
    std::string next_event();
    // SIGUSR1 (end the session) or SIGUSR2 (end it, then cancel).
    void send(int signal);

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    int events_ = -1;
    std::string address_;
};

}  // namespace tl::test

#endif  // !_WIN32

#include "platform/session_end.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace tl {
namespace {

// A manager that stops answering in the middle of a message must not hold up the stop.
constexpr int kReadLimitMs = 2000;

struct SessionState {
    SmcConn connection = nullptr;           // the watcher thread's from its start; it closes it
    std::function<void()> on_session_end;   // set before the watcher starts, read only by it
    int stop_pipe[2] = {-1, -1};
    std::thread watcher;
};

SessionState& state() {
    static SessionState s;
    return s;
}

// libICE's own handlers print, and the one for a broken connection ends the process: a session
// manager that goes away must only end the watch.
void ignore_io_error(IceConn) {}
void ignore_ice_error(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
void ignore_smc_error(SmcConn, Bool, int, unsigned long, int, int, SmPointer) {}

// Nothing needs saving ahead of the stop, which saves everything: the answer is "done" at once.
void on_save_yourself(SmcConn connection, SmPointer, int, Bool, int, Bool) { SmcSaveYourselfDone(connection, True); }

void on_die(SmcConn, SmPointer) {
    SessionState& s = state();
    if (s.on_session_end) s.on_session_end();
}

void on_save_complete(SmcConn, SmPointer) {}
void on_shutdown_cancelled(SmcConn, SmPointer) {}

std::string program_path() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("tunelark") : exe.string();
}

std::string user_name() {
    char buf[4096];
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
    return std::to_string(::getuid());
}

// The properties every client must have, and the hint that the player is never restarted with
// the next session.
void set_properties(SmcConn connection) {
    std::string program = program_path();
    std::string user = user_name();
    char never = SmRestartNever;
    SmPropValue program_value{static_cast<int>(program.size()), program.data()};
    SmPropValue user_value{static_cast<int>(user.size()), user.data()};
    SmPropValue style_value{1, &never};
    char program_name[] = SmProgram, user_id[] = SmUserID, restart[] = SmRestartCommand, clone[] = SmCloneCommand,
         style[] = SmRestartStyleHint;
    char array8[] = SmARRAY8, list[] = SmLISTofARRAY8, card8[] = SmCARD8;
    SmProp props[] = {
        {program_name, array8, 1, &program_value}, {user_id, array8, 1, &user_value},
        {restart, list, 1, &program_value},        {clone, list, 1, &program_value},
        {style, card8, 1, &style_value},
    };
    SmProp* list_of[] = {&props[0], &props[1], &props[2], &props[3], &props[4]};
    SmcSetProperties(connection, static_cast<int>(sizeof list_of / sizeof list_of[0]), list_of);
}

// Blocks SIGPIPE for the calling thread: a write to a manager that went away then fails with
// EPIPE (and the connection ends) instead of ending the program.
void block_sigpipe(sigset_t* previous) {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, previous);
}

// Takes back a SIGPIPE raised while it was blocked, then restores the mask.
void unblock_sigpipe(const sigset_t& previous) {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    const timespec now{0, 0};
    while (::sigtimedwait(&pipe_set, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The watcher thread: serves the manager's messages until stopped or until the manager goes
// away, then leaves the session. SIGPIPE stays blocked on this thread for its whole life.
void watch_loop() {
    SessionState& s = state();
    sigset_t ignored;
    block_sigpipe(&ignored);
    IceConn ice = SmcGetIceConnection(s.connection);
    for (;;) {
        pollfd fds[2] = {{IceConnectionNumber(ice), POLLIN, 0}, {s.stop_pipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        if (fds[0].revents && IceProcessMessages(ice, nullptr, nullptr) != IceProcessMessagesSuccess) {
            IceSetShutdownNegotiation(ice, False);   // the manager went away: nobody to tell
            break;
        }
    }
    SmcCloseConnection(s.connection, 0, nullptr);
    s.connection = nullptr;
}

void close_pipe(SessionState& s) {
    for (int& fd : s.stop_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace

bool session_end_watch(std::function<void()> on_session_end) {
    SessionState& s = state();
    if (s.watcher.joinable()) return true;
    const char* address = std::getenv("SESSION_MANAGER");
    if (!address || !*address) return false;
    IceSetIOErrorHandler(ignore_io_error);
    IceSetErrorHandler(ignore_ice_error);
    SmcSetErrorHandler(ignore_smc_error);

    SmcCallbacks callbacks{};
    callbacks.save_yourself.callback = on_save_yourself;
    callbacks.die.callback = on_die;
    callbacks.save_complete.callback = on_save_complete;
    callbacks.shutdown_cancelled.callback = on_shutdown_cancelled;
    const unsigned long mask =
        SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask;
    char* client_id = nullptr;
    char error[256] = "";
    sigset_t mask_before;
    block_sigpipe(&mask_before);
    s.connection = SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor, mask, &callbacks, nullptr,
                                     &client_id, sizeof error, error);
    std::free(client_id);
    bool ok = s.connection != nullptr && ::pipe2(s.stop_pipe, O_CLOEXEC) == 0;
    if (ok) {
        set_properties(s.connection);
        const int fd = IceConnectionNumber(SmcGetIceConnection(s.connection));
        const timeval limit{kReadLimitMs / 1000, (kReadLimitMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        s.on_session_end = std::move(on_session_end);
        try {
            s.watcher = std::thread(watch_loop);
        } catch (...) {
            s.on_session_end = nullptr;
            ok = false;
        }
    }
    if (!ok) {
        close_pipe(s);
        if (s.connection) SmcCloseConnection(s.connection, 0, nullptr);
        s.connection = nullptr;
    }
    unblock_sigpipe(mask_before);
    return ok;
}

void session_end_unwatch() {
    SessionState& s = state();
    if (!s.watcher.joinable()) return;
    const char byte = 1;
    ssize_t ignored = ::write(s.stop_pipe[1], &byte, 1);
    (void)ignored;
    s.watcher.join();   // the watcher leaves the session on its way out
    close_pipe(s);
    s.on_session_end = nullptr;
}

bool session_end_watching() { return state().watcher.joinable(); }

}  // namespace tl

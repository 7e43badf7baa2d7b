// Linux only: the desktop session manager protocol (X11 ICE/SM).
#ifndef _WIN32

#include "support/session_manager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tl::test {
namespace {

// Set only by on_request, then read and cleared by the loop in run_session_manager. It holds the
// signal number itself, so the loop compares it with SIGUSR2 to choose whether to cancel.
volatile sig_atomic_t g_request = 0;   // 0 none, SIGUSR1 end, SIGUSR2 end then cancel

// State shared by the libSM callbacks, which get a null SmPointer and so reach it through
// manager(). connections holds every accepted ICE connection; clients holds only those that
// registered.
struct Manager {
    int events_fd = -1;
    std::vector<IceConn> connections;
    std::vector<SmsConn> clients;
    bool cancel = false;   // the session's end is cancelled once clients are done
};

Manager& manager() {
    static Manager m;
    return m;
}

// Writes one event line per call. A short or failed write is not retried, so the line is then lost
// without stopping the manager.
void say(const std::string& line) {
    std::string text = line + "\n";
    (void)!::write(manager().events_fd, text.data(), text.size());
}

// Accepts every host-based authentication request. It is given both to SmsInitialize and to the
// local listener.
Bool allow_local_clients(char*) { return True; }

// Removes sms from the registered clients. It does nothing for a connection that never registered.
void forget(SmsConn sms) {
    auto& clients = manager().clients;
    clients.erase(std::remove(clients.begin(), clients.end(), sms), clients.end());
}

// The client's previous id is freed unused, so every registration, even a restarted client's, gets
// a fresh id. Returning 0 when no id could be made refuses the registration, and the client is not
// recorded.
Status on_register(SmsConn sms, SmPointer, char* previous_id) {
    std::free(previous_id);
    char* id = SmsGenerateClientID(sms);
    if (!id) return 0;
    SmsRegisterClientReply(sms, id);
    std::free(id);
    manager().clients.push_back(sms);
    say("registered");
    return 1;
}

// Interaction is granted at once, so a client that asks never waits for it.
void on_interact_request(SmsConn sms, SmPointer, int) { SmsInteract(sms); }
void on_interact_done(SmsConn, SmPointer, Bool) {}
void on_save_yourself_request(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
// Phase 2 is granted at once, so a client asking for it still goes on to save-yourself-done.
void on_phase2_request(SmsConn sms, SmPointer) { SmsSaveYourselfPhase2(sms); }

// Each client is answered as its own done arrives, not once all clients are done. The success line
// comes first and the decision second, so a test reads "save-yourself-done", then "die" or
// "cancelled".
void on_save_yourself_done(SmsConn sms, SmPointer, Bool success) {
    say(success ? "save-yourself-done" : "save-yourself-failed");
    if (manager().cancel) {
        say("cancelled");
        SmsShutdownCancelled(sms);
    } else {
        say("die");
        SmsDie(sms);
    }
}

// The ICE connection is fetched before SmsCleanUp frees sms. It is then dropped from connections
// so the loop skips it for the rest of the pass. Shutdown negotiation is turned off so that
// IceCloseConnection closes it at once.
void on_close(SmsConn sms, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(sms);
    forget(sms);
    SmsCleanUp(sms);
    auto& connections = manager().connections;
    connections.erase(std::remove(connections.begin(), connections.end(), ice), connections.end());
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    say("closed");
}

// Reports only a restart-style hint holding exactly one one-byte value, as its number. Every
// property and the array are freed here, whatever their names.
void on_set_properties(SmsConn, SmPointer, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(props[i]->name, SmRestartStyleHint) == 0 && props[i]->num_vals == 1 &&
            props[i]->vals[0].length == 1)
            say("restart-style " + std::to_string(static_cast<unsigned char*>(props[i]->vals[0].value)[0]));
        SmFreeProperty(props[i]);
    }
    std::free(props);
}

void on_delete_properties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}

// Property queries always get an empty list, since on_set_properties keeps nothing.
void on_get_properties(SmsConn sms, SmPointer) { SmsReturnProperties(sms, 0, nullptr); }

// Runs for each connection that opens the SM protocol. The memset leaves each callback's
// manager_data null, which is the SmPointer the callbacks receive. The mask tells libSM which
// callbacks are set.
Status on_new_client(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**) {
    std::memset(cb, 0, sizeof *cb);
    cb->register_client.callback = on_register;
    cb->interact_request.callback = on_interact_request;
    cb->interact_done.callback = on_interact_done;
    cb->save_yourself_request.callback = on_save_yourself_request;
    cb->save_yourself_phase2_request.callback = on_phase2_request;
    cb->save_yourself_done.callback = on_save_yourself_done;
    cb->close_connection.callback = on_close;
    cb->set_properties.callback = on_set_properties;
    cb->delete_properties.callback = on_delete_properties;
    cb->get_properties.callback = on_get_properties;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    return 1;
}

// Only records the signal; SmsSaveYourself is called by the loop, outside the handler.
void on_request(int signal) { g_request = signal; }
// Replaces libICE's I/O error handler. A broken connection is then handled by the loop, which sees
// IceProcessMessagesIOError and drops it.
void ignore_io_error(IceConn) {}

}  // namespace

// The address line is written only after the SIGUSR1 and SIGUSR2 handlers are installed. A test
// that signals as soon as it reads the address therefore never meets the default action of those
// signals.
int run_session_manager(int events_fd) {
    Manager& m = manager();
    m.events_fd = events_fd;
    IceSetIOErrorHandler(ignore_io_error);
    char error[256] = "";
    if (!SmsInitialize("tunelark-test", "1.0", on_new_client, nullptr, allow_local_clients, sizeof error, error))
        return 1;
    int listen_count = 0;
    IceListenObj* listens = nullptr;
    if (!IceListenForConnections(&listen_count, &listens, sizeof error, error)) return 1;
    // Only the local transport: a test never listens on the network.
    IceListenObj local = nullptr;
    std::string address;
    // Takes the first listener whose connection string starts with "local/"; that whole string is
    // the address. The other listeners stay open but are never polled.
    for (int i = 0; i < listen_count && !local; ++i) {
        char* id = IceGetListenConnectionString(listens[i]);
        if (id && std::strncmp(id, "local/", 6) == 0) {
            local = listens[i];
            address = id;
        }
        std::free(id);
    }
    if (!local) return 1;
    IceSetHostBasedAuthProc(local, allow_local_clients);

    // SA_RESTART is not set, so a signal interrupts the blocking poll with EINTR. The loop then
    // comes round to the request at its top.
    struct sigaction request {};
    request.sa_handler = on_request;
    ::sigaction(SIGUSR1, &request, nullptr);
    ::sigaction(SIGUSR2, &request, nullptr);
    say("address " + address);

    for (;;) {
        if (g_request) {
            // The request reaches the clients registered at this moment. cancel is set again by
            // each request, so a SIGUSR1 after a SIGUSR2 clears it.
            m.cancel = g_request == SIGUSR2;
            g_request = 0;
            for (SmsConn client : m.clients) SmsSaveYourself(client, SmSaveLocal, True, SmInteractStyleNone, False);
        }
        // Polled from a copy because accepting or closing during the pass changes m.connections.
        // fds[i] stays matched with polled[i - 1]; fds[0] is the listener.
        const std::vector<IceConn> polled = m.connections;
        std::vector<pollfd> fds;
        fds.push_back({IceGetListenConnectionNumber(local), POLLIN, 0});
        for (IceConn c : polled) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
        // A timeout of -1 waits until some descriptor is ready or a signal arrives.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            IceAcceptStatus status;
            if (IceConn c = IceAcceptConnection(local, &status)) m.connections.push_back(c);
        }
        // on_close removes connections as it goes: each one is looked up before it is served.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            IceConn c = polled[i - 1];
            if (std::find(m.connections.begin(), m.connections.end(), c) == m.connections.end()) continue;
            // Any result other than an I/O error counts as served, including a clean close already
            // handled by on_close.
            if (IceProcessMessages(c, nullptr, nullptr) != IceProcessMessagesIOError) continue;
            // Only the first registered client on this connection is cleaned up.
            for (SmsConn client : m.clients) {
                if (SmsGetIceConnection(client) == c) {
                    forget(client);
                    SmsCleanUp(client);
                    break;
                }
            }
            m.connections.erase(std::remove(m.connections.begin(), m.connections.end(), c), m.connections.end());
            IceSetShutdownNegotiation(c, False);
            IceCloseConnection(c);
            say("gone");
        }
    }
}

#ifdef TL_TEST_BINARY_DIR
// stop() first, so that a second start does not leave the old process or pipe behind. O_CLOEXEC
// keeps the read end out of the program, while the dup2 copy on stdout survives exec. If exec
// fails, the child exits with 127; the read then hits end of file, next_event returns "", and
// start returns false.
bool SessionManagerProcess::start() {
    stop();
    int events[2];
    if (::pipe2(events, O_CLOEXEC) != 0) return false;
    // A program of its own rather than a fork: libICE keeps process-wide state, and the test
    // process uses it as a client.
    const std::string program = std::string(TL_TEST_BINARY_DIR) + "/tl_session_manager";
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(events[1], STDOUT_FILENO);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(events[1]);
    // Kept even when fork failed, so that stop() closes it.
    events_ = events[0];
    if (pid_ < 0) return false;
    std::string first = next_event();
    if (first.rfind("address ", 0) != 0) return false;
    // 8 is the length of "address ".
    address_ = first.substr(8);
    return true;
}
#endif

// Sends SIGKILL without SIGTERM first, then reaps the child so no zombie remains. It can be called
// any number of times.
void SessionManagerProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (events_ >= 0) ::close(events_);
    events_ = -1;
}

// Reads one byte at a time, so nothing past the newline is consumed. Polling in 100 ms steps
// rechecks the 20 s limit. End of file or a read error returns the partial line, while the limit
// returns "" and drops it.
std::string SessionManagerProcess::next_event() {
    std::string line;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events_ >= 0 && std::chrono::steady_clock::now() < limit) {
        pollfd p{events_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        if (::read(events_, &c, 1) != 1) return line;
        if (c == '\n') return line;
        line += c;
    }
    return "";
}

// Does nothing before a successful fork.
void SessionManagerProcess::send(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

}  // namespace tl::test

#endif  // !_WIN32

// The Speech Dispatcher engine. libspeechd calls block until the daemon answers, and a daemon
// that is missing (autospawn) or hung would freeze the GUI, so the connection lives on a
// worker thread of its own: the GUI thread hands it commands and waits for the answer only a
// bounded time. A worker stuck in a call is abandoned (it keeps running detached and closes its
// connection if the call ever returns) and a fresh one is made on a later request.
#include <libspeechd.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "speech/speech_engines.h"

namespace tl {
namespace {

constexpr std::int64_t kConnectWaitMs = 1000;     // detect waits this long for a new connection
constexpr std::int64_t kRetryAfterMs = 3000;      // no new attempt this soon after a failed one
constexpr std::int64_t kCallWaitMs = 500;         // say and stop wait this long for the answer
constexpr std::int64_t kHungAfterMs = 2000;       // a call unanswered this long: the daemon hangs
constexpr std::int64_t kConnectGiveUpMs = 10000;  // a connection attempt this long is abandoned
constexpr std::int64_t kNever = INT64_MIN / 2;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Command {
    bool cancel_only = false;   // stop: cancel this client's speech
    std::string text;           // say
    bool interrupt = false;
    std::uint64_t ticket = 0;
};

enum class State { Connecting, Connected, Failed, Closed };

// One connection and the worker thread that owns it. The worker holds its own reference, so an
// abandoned session lives until its worker returns from a hung call.
struct Session {
    std::mutex lock;
    std::condition_variable wake_worker;
    std::condition_variable changed;     // the GUI thread waits here for a state or an answer
    // --- all below protected by lock
    std::deque<Command> commands;
    State state = State::Connecting;
    bool abandoned = false;
    std::int64_t started_ms = 0;         // when the connection attempt began
    std::int64_t call_since_ms = -1;     // when the worker's current call began, -1 when idle
    std::uint64_t next_ticket = 1;
    std::uint64_t done_ticket = 0;       // the last command answered
    bool done_ok = false;                // and its result
    std::size_t last_message = 0;        // id of the last message the daemon took
};

// End and cancel notifications arrive on libspeechd's own thread without any user data.
struct Notices {
    std::mutex lock;
    std::size_t finished = 0;       // highest message id that ended or was cancelled
};

Notices& notices() {
    static Notices* n = new Notices;   // outlives detached workers at exit
    return *n;
}

void on_message_finished(std::size_t msg_id, std::size_t, SPDNotificationType) {
    Notices& n = notices();
    std::lock_guard<std::mutex> guard(n.lock);
    if (msg_id > n.finished) n.finished = msg_id;
}

void run_worker(std::shared_ptr<Session> s) {
    // A write to a daemon that went away must fail with EPIPE, not end the program. The signal
    // is sent to the writing thread, and libspeechd's own thread inherits this mask.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);

    char* error = nullptr;
    SPDConnection* c = spd_open2("tunelark", "main", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    std::free(error);
    if (c) {
        c->callback_end = on_message_finished;
        c->callback_cancel = on_message_finished;
        spd_set_notification_on(c, SPD_END);
        spd_set_notification_on(c, SPD_CANCEL);
        // The client id is not asked for: libspeechd dereferences a missing reply there when the
        // daemon goes away mid-call. Notices only ever come for this connection's own messages.
    }
    {
        std::unique_lock<std::mutex> lk(s->lock);
        s->call_since_ms = -1;
        if (!c || s->abandoned) {
            s->state = c ? State::Closed : State::Failed;
            s->changed.notify_all();
            lk.unlock();
            if (c) spd_close(c);
            return;
        }
        {
            Notices& n = notices();
            std::lock_guard<std::mutex> guard(n.lock);
            n.finished = 0;
        }
        s->state = State::Connected;
        s->changed.notify_all();
    }
    for (;;) {
        Command cmd;
        {
            std::unique_lock<std::mutex> lk(s->lock);
            s->wake_worker.wait(lk, [&] { return s->abandoned || !s->commands.empty(); });
            if (s->abandoned) break;
            cmd = std::move(s->commands.front());
            s->commands.pop_front();
            s->call_since_ms = now_ms();
        }
        bool ok;
        int message = -1;
        if (cmd.cancel_only) {
            ok = spd_cancel(c) == 0;
        } else {
            if (cmd.interrupt) spd_cancel(c);   // this client's own speech only
            message = spd_say(c, SPD_MESSAGE, cmd.text.c_str());
            ok = message >= 0;
        }
        std::lock_guard<std::mutex> guard(s->lock);
        s->call_since_ms = -1;
        s->done_ticket = cmd.ticket;
        s->done_ok = ok;
        if (message >= 0) s->last_message = static_cast<std::size_t>(message);
        // A failed call most often means the daemon went away: close, and let the next detect
        // find out by connecting again.
        if (!ok) s->abandoned = true;
        s->changed.notify_all();
        if (!ok) break;
    }
    {
        std::lock_guard<std::mutex> guard(s->lock);
        s->state = State::Closed;
        s->commands.clear();
        s->changed.notify_all();
    }
    spd_close(c);
}

// GUI thread only.
struct EngineState {
    std::shared_ptr<Session> session;
    std::int64_t last_failure_ms = kNever;
};

EngineState& engine_state() {
    static EngineState* st = new EngineState;   // outlives detached workers at exit
    return *st;
}

// Tells the session's worker to close and forgets the session.
void abandon(EngineState& st) {
    if (!st.session) return;
    {
        std::lock_guard<std::mutex> guard(st.session->lock);
        st.session->abandoned = true;
    }
    st.session->wake_worker.notify_all();
    st.session.reset();
}

bool hung(const Session& s, std::int64_t now) { return s.call_since_ms >= 0 && now - s.call_since_ms > kHungAfterMs; }

bool detect() {
    EngineState& st = engine_state();
    const std::int64_t now = now_ms();
    if (st.session) {
        std::unique_lock<std::mutex> lk(st.session->lock);
        switch (st.session->state) {
            case State::Connected:
                if (!hung(*st.session, now)) return true;
                lk.unlock();
                abandon(st);
                st.last_failure_ms = now;
                return false;
            case State::Connecting:
                if (now - st.session->started_ms > kConnectGiveUpMs) {
                    lk.unlock();
                    abandon(st);
                    st.last_failure_ms = now;
                }
                return false;
            case State::Failed:
                lk.unlock();
                st.session.reset();
                st.last_failure_ms = now;
                return false;
            case State::Closed:   // the daemon went away or the session was dropped: reconnect
                lk.unlock();
                st.session.reset();
                break;
        }
    }
    if (now - st.last_failure_ms < kRetryAfterMs) return false;

    auto s = std::make_shared<Session>();
    s->started_ms = now;
    try {
        std::thread(run_worker, s).detach();
    } catch (...) {
        st.last_failure_ms = now;
        return false;
    }
    st.session = s;
    std::unique_lock<std::mutex> lk(s->lock);
    s->changed.wait_for(lk, std::chrono::milliseconds(kConnectWaitMs), [&] { return s->state != State::Connecting; });
    if (s->state == State::Connected) return true;
    if (s->state == State::Failed) {
        lk.unlock();
        st.session.reset();
        st.last_failure_ms = now;
    }
    return false;   // still connecting: a later detect takes the result
}

// Hands a command to the worker and waits a bounded time for its answer. A slow answer counts
// as taken; detect tells later whether the daemon hangs.
bool run_command(Command cmd) {
    EngineState& st = engine_state();
    if (!st.session) return false;
    Session& s = *st.session;
    std::unique_lock<std::mutex> lk(s.lock);
    if (s.state != State::Connected || s.abandoned || hung(s, now_ms())) return false;
    const std::uint64_t ticket = s.next_ticket++;
    cmd.ticket = ticket;
    s.commands.push_back(std::move(cmd));
    s.wake_worker.notify_all();
    s.changed.wait_for(lk, std::chrono::milliseconds(kCallWaitMs),
                       [&] { return s.done_ticket >= ticket || s.state != State::Connected; });
    if (s.done_ticket == ticket) return s.done_ok;
    if (s.done_ticket > ticket) return true;
    return s.state == State::Connected && !s.abandoned;
}

bool say(const std::string& text, bool interrupt) {
    Command cmd;
    cmd.text = text;
    cmd.interrupt = interrupt;
    return run_command(std::move(cmd));
}

bool stop() {
    Command cmd;
    cmd.cancel_only = true;
    return run_command(std::move(cmd));
}

void release() { abandon(engine_state()); }

bool busy() {
    EngineState& st = engine_state();
    if (!st.session) return false;
    std::size_t last;
    {
        std::lock_guard<std::mutex> guard(st.session->lock);
        if (st.session->state != State::Connected || st.session->abandoned) return false;
        if (!st.session->commands.empty() || st.session->call_since_ms >= 0) return true;
        last = st.session->last_message;
    }
    Notices& n = notices();
    std::lock_guard<std::mutex> guard(n.lock);
    return last > n.finished;
}

}  // namespace

SpeechEngine speechd_speech_engine() {
    SpeechEngine e;
    e.name = "Speech Dispatcher";
    e.detect = detect;
    e.say = say;
    e.stop = stop;
    e.release = release;
    e.busy = busy;
    return e;
}

void reset_speechd_engine() {
    EngineState& st = engine_state();
    abandon(st);
    st.last_failure_ms = kNever;
}

}  // namespace tl

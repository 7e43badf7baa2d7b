// The speech queue, the bridge over the engine table, and the engines of this platform.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/message_queue.h"
#include "speech/speech.h"
#include "speech/speech_engines.h"

#include "support/test_os.h"

namespace tl {
namespace {

// A screen reader that records what it is asked into a journal shared by all fakes.
struct FakeEngine {
    // The name is both the engine's name in the table and the prefix of every journal entry, as in
    // "A.say(hi|0)".
    std::string name;
    // This is what detect reports; tests flip it between requests to make an engine appear or
    // vanish while the bridge is holding it.
    bool running = true;
    // This is the value say returns; false makes the bridge treat the call as failed.
    bool say_ok = true;
    bool stop_ok = true;
    // Only a failing call can clear running, so cases can tell an engine that failed and quit from
    // one that failed and is still there.
    bool quit_on_failure = false;   // stops running when a call fails
    // Counts detect calls, so a test can tell whether the bridge probed the engine at all.
    int detects = 0;
    // Counts release calls, which separates an engine the bridge merely forgot from one it
    // released.
    int releases = 0;
};

// Each test starts and ends with speech reset and the message queue empty, and runs on a clock
// that only moves when the test assigns clock_ms.
class SpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_speech();
        clear_messages();
        // The lambda reads clock_ms on each call, so tests step time by assigning the field
        // instead of sleeping.
        set_speech_clock([this] { return clock_ms; });
    }
    void TearDown() override {
        reset_speech();
        clear_messages();
    }

    // fakes is a deque, so push_back keeps earlier elements in place; the returned reference and
    // the pointers captured by make stay valid until restart clears the deque.
    FakeEngine& add(const std::string& name, bool running = true) {
        fakes.push_back(FakeEngine{name, running});
        return fakes.back();
    }

    // The callbacks capture this and a raw pointer into fakes, so an engine built here must not be
    // used after restart or after the fixture is gone.
    SpeechEngine make(FakeEngine* f) {
        SpeechEngine e;
        e.name = f->name;
        // detect journals nothing, so the calls journal holds only say, stop and release entries,
        // in the order the bridge made them.
        e.detect = [f] {
            ++f->detects;
            return f->running;
        };
        e.say = [this, f](const std::string& text, bool interrupt) {
            // The entry ends in |1 for an interrupting request and |0 otherwise, and tests compare
            // whole journals against such strings.
            calls.push_back(f->name + ".say(" + text + "|" + (interrupt ? "1" : "0") + ")");
            // A failed say leaves running untouched unless quit_on_failure is set; the result
            // returned is say_ok either way.
            if (!f->say_ok && f->quit_on_failure) f->running = false;
            return f->say_ok;
        };
        e.stop = [this, f] {
            calls.push_back(f->name + ".stop");
            if (!f->stop_ok && f->quit_on_failure) f->running = false;
            return f->stop_ok;
        };
        e.release = [this, f] {
            calls.push_back(f->name + ".release");
            ++f->releases;
        };
        return e;
    }

    // Installs the fakes in the order they were added and starts speech.
    void start() {
        std::vector<SpeechEngine> table;
        // Table order is probe order, so the order of add calls decides which running engine is
        // found first.
        for (FakeEngine& f : fakes) table.push_back(make(&f));
        set_speech_engines(std::move(table));
        calls.clear();   // releases of the table being replaced
        speech_startup();
    }

    // What the main window does with the posted messages.
    void pump() {
        // Only kMsgSpeechFlush is acted on; each posted wake-up triggers one flush, and flushes
        // that find the queue empty make no engine call.
        drain_messages([](const Message& m) {
            if (m.msg == kMsgSpeechFlush) speech_flush();
        });
    }

    // std::exchange hands back the journal and leaves it empty, so each check sees only the calls
    // made since the previous take.
    std::vector<std::string> take_calls() { return std::exchange(calls, {}); }

    // Between the cases of a table: speech off and the fakes gone.
    void restart() {
        // Shutdown runs while the fakes still exist, because its stop and release call into them;
        // the table is emptied before fakes.clear() so no engine keeps a pointer into a destroyed
        // fake.
        speech_shutdown();
        set_speech_engines({});
        fakes.clear();
        calls.clear();
    }

    // This is the time the speech clock reports, in milliseconds. It is 0 at the start of every
    // test.
    std::int64_t clock_ms = 0;
    std::deque<FakeEngine> fakes;
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

// Each speak posts its own wake-up, but the first flush joins all queued texts with ", " into one
// say. Only the first text's flag decides between say(|0) and stop followed by say(|1); later true
// flags add no stop.
TEST_F(SpeechTest, BurstIsOneUtteranceAndTheFirstFlagDecidesTheInterrupt) {
    struct Case {
        bool first_interrupt;
        Calls expected;
    };
    const Case cases[] = {
        {false, {"A.say(a, b, c|0)"}},
        {true, {"A.stop", "A.say(a, b, c|1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_interrupt);
        restart();
        add("A");
        start();
        speak("a", c.first_interrupt);
        speak("b", true);
        speak("c", true);
        EXPECT_EQ(pending_message_count(), 3);
        pump();   // three wake-ups; the first one empties the queue
        EXPECT_EQ(take_calls(), c.expected);
    }
}

// Empty text on an empty queue never reaches the bridge: no detect, no journal entry, and no
// engine recorded as last.
TEST_F(SpeechTest, EmptyTextOnAnEmptyQueueMakesNoBridgeCall) {
    FakeEngine& a = add("A");
    start();
    speak("", true);
    pump();
    EXPECT_TRUE(take_calls().empty());
    EXPECT_EQ(a.detects, 0);
    EXPECT_EQ(last_speech_engine(), "");
}

// A is probed and passed over because it is not running; B is taken and C never speaks. B is
// reported as both the current and the last engine.
TEST_F(SpeechTest, TheFirstRunningEngineInTableOrderWins) {
    add("A", false);
    add("B");
    add("C");
    start();
    speak("hello", false);
    pump();
    EXPECT_EQ(take_calls(), Calls{"B.say(hello|0)"});
    EXPECT_EQ(current_speech_engine(), "B");
    EXPECT_EQ(last_speech_engine(), "B");
}

// Every engine is probed (detects is above zero), yet nothing is journaled and neither current nor
// last names an engine.
TEST_F(SpeechTest, NothingRunningDropsTheUtteranceQuietly) {
    FakeEngine& a = add("A", false);
    FakeEngine& b = add("B", false);
    start();
    speak("lost", true);
    pump();
    EXPECT_TRUE(take_calls().empty());
    EXPECT_GT(a.detects, 0);
    EXPECT_GT(b.detects, 0);
    EXPECT_EQ(last_speech_engine(), "");
    EXPECT_EQ(current_speech_engine(), "");
}

// A failure hands over only when A no longer runs afterwards. A is then released and B receives
// the same request, stop included when it interrupts. If A still runs, the failure counts as
// handled and nothing is retried.
TEST_F(SpeechTest, FailingEngineHandsOverOnlyWhenItNoLongerRuns) {
    struct Case {
        const char* what;
        bool say_ok, stop_ok, quits, b_exists, interrupt;
        Calls expected;
        const char* current;
    };
    // Field order is what, say_ok, stop_ok, quits, b_exists, interrupt, the expected journal, then
    // the expected current engine.
    const Case cases[] = {
        {"say fails, A quit: B takes the same request", false, true, true, true, false,
         {"A.say(x|0)", "A.release", "B.say(x|0)"}, "B"},
        {"say fails, A still runs: counts as spoken", false, true, false, true, false, {"A.say(x|0)"}, "A"},
        {"stop fails, A quit: B stops and speaks", true, false, true, true, true,
         {"A.stop", "A.release", "B.stop", "B.say(x|1)"}, "B"},
        {"stop fails, A still runs: A speaks", true, false, false, true, true, {"A.stop", "A.say(x|1)"}, "A"},
        {"the only engine quits: the utterance is lost", false, true, true, false, false,
         {"A.say(x|0)", "A.release"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        FakeEngine& a = add("A");
        a.say_ok = c.say_ok;
        a.stop_ok = c.stop_ok;
        a.quit_on_failure = c.quits;
        if (c.b_exists) add("B");
        start();
        speak("x", c.interrupt);
        pump();
        EXPECT_EQ(take_calls(), c.expected);
        EXPECT_EQ(current_speech_engine(), c.current);
    }
}

// B stays current until 10000 ms after the last probe. At exactly 10000 the request still goes to
// B, after which the bridge drops B without releasing it, so the request at 10001 probes from the
// top of the table and finds A.
TEST_F(SpeechTest, ReprobeAfterTenSecondsLetsAnEarlierEngineWin) {
    FakeEngine& a = add("A", false);
    FakeEngine& b = add("B");
    start();
    auto say_at = [&](std::int64_t ms, const std::string& text) {
        clock_ms = ms;
        speak(text, false);
        pump();
    };
    say_at(0, "one");
    // A now runs, but requests at 0 and 9999 both stay with B because no re-probe is due yet.
    a.running = true;   // started while B speaks
    say_at(9999, "two");
    EXPECT_EQ(current_speech_engine(), "B");
    say_at(10000, "three");   // still B, then the bridge forgets it
    EXPECT_EQ(current_speech_engine(), "");
    say_at(10001, "four");
    EXPECT_EQ(take_calls(), (Calls{"B.say(one|0)", "B.say(two|0)", "B.say(three|0)", "A.say(four|0)"}));
    EXPECT_EQ(current_speech_engine(), "A");
    EXPECT_EQ(b.releases, 0);   // forgotten, not released

    // The next re-probe comes 10 s after the last one, not after the last request.
    a.running = false;
    b.running = true;
    // With running already false, the failed say makes A's detect report false, so A is released
    // and B takes "five".
    a.say_ok = false;   // A is gone: its call fails and it no longer detects
    say_at(15000, "five");
    EXPECT_EQ(take_calls(), (Calls{"A.say(five|0)", "A.release", "B.say(five|0)"}));
    EXPECT_EQ(current_speech_engine(), "B");
    a.running = true;
    a.say_ok = true;
    // The hand-over at 15000 does not move the schedule: "seven" at 20000 still goes to B, and
    // "eight" at 20001 finds A again.
    say_at(19999, "six");
    say_at(20000, "seven");
    say_at(20001, "eight");
    EXPECT_EQ(take_calls(), (Calls{"B.say(six|0)", "B.say(seven|0)", "A.say(eight|0)"}));
}

// Shutdown stops and releases the current engine exactly once. Texts still queued are discarded,
// so the wake-ups pumped after shutdown and after a fresh start-up produce no calls.
TEST_F(SpeechTest, ShutdownStopsSpeechAndDiscardsWhatIsQueued) {
    FakeEngine& a = add("A");
    start();
    speak("first", false);
    speak("second", false);
    speech_shutdown();
    EXPECT_EQ(take_calls(), (Calls{"A.stop", "A.release"}));
    pump();
    speech_startup();
    pump();
    EXPECT_TRUE(take_calls().empty());
    // Starting up again releases nothing more, so the count stays at the single release from
    // shutdown.
    EXPECT_EQ(a.releases, 1);
}

// Outside start-up and shutdown, speak posts no wake-up and a direct speech_flush reaches no
// engine.
TEST_F(SpeechTest, SpeakOutsideStartupAndShutdownDoesNothing) {
    FakeEngine& a = add("A");
    std::vector<SpeechEngine> table{make(&a)};
    set_speech_engines(std::move(table));
    calls.clear();
    speak("before start-up", true);
    EXPECT_EQ(pending_message_count(), 0);
    // Flushing before start-up calls nothing, which is why the detect count checked at the end is
    // still 1.
    speech_flush();
    speech_startup();
    speech_shutdown();
    take_calls();
    speak("after shutdown", true);
    EXPECT_EQ(pending_message_count(), 0);
    speech_startup();
    pump();
    EXPECT_TRUE(take_calls().empty());
    EXPECT_EQ(a.detects, 1);   // only the shutdown's stop probed
}

// Eight threads each speak 300 numbered texts while this thread pumps. The journal is then parsed
// back, and each thread's numbers must come out as 0 to 299 in order, with none lost or repeated,
// however the texts were batched into utterances.
TEST_F(SpeechTest, SpeakFromManyThreadsLosesNothing) {
    add("A");
    start();
    constexpr int kThreads = 8, kEach = 300;
    // The go flag holds every thread until all are created, so the speaking overlaps as much as
    // possible.
    std::atomic<bool> go{false};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &go, &done] {
            while (!go) std::this_thread::yield();
            // Even-numbered texts interrupt, so the journal also holds stop entries, which the
            // parser below skips.
            for (int i = 0; i < kEach; ++i) speak("t" + std::to_string(t) + "-" + std::to_string(i), i % 2 == 0);
            ++done;
        });
    }
    go = true;
    while (done < kThreads) pump();   // the GUI thread drains while the others speak
    for (std::thread& th : threads) th.join();
    pump();

    std::map<int, std::vector<int>> heard;   // per thread, the numbers in the order spoken
    int utterances = 0;
    for (const std::string& call : calls) {
        // rfind with position 0 works as a prefix test, so only A.say entries are counted.
        if (call.rfind("A.say(", 0) != 0) continue;
        ++utterances;
        // The body runs from after the six characters of "A.say(" up to the last '|', so
        // "A.say(t0-0, t3-0|1)" yields "t0-0, t3-0".
        std::string body = call.substr(6, call.rfind('|') - 6);
        for (size_t start = 0;;) {
            size_t end = body.find(", ", start);
            std::string item = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // The texts contain no ", ", so splitting on it is exact; "t3-12" becomes thread 3,
            // number 12.
            size_t dash = item.find('-');
            ASSERT_EQ(item[0], 't') << item;
            heard[std::stoi(item.substr(1, dash - 1))].push_back(std::stoi(item.substr(dash + 1)));
            if (end == std::string::npos) break;
            start = end + 2;
        }
    }
    // Every one of the eight threads must have been heard at least once.
    ASSERT_EQ(heard.size(), static_cast<size_t>(kThreads));
    std::vector<int> expected(kEach);
    for (int i = 0; i < kEach; ++i) expected[static_cast<size_t>(i)] = i;
    for (auto& [t, numbers] : heard) EXPECT_EQ(numbers, expected) << "thread " << t;
    EXPECT_GE(utterances, 1);
}

TEST_F(SpeechTest, WaitForTheEngineToFinish) {
    FakeEngine& a = add("A");
    start();
    int busy_polls = 3;
    // The table installed by start is replaced with a copy whose busy callback counts down. It
    // reports busy three times and then idle, leaving busy_polls at -1 after the fourth poll.
    auto table = std::vector<SpeechEngine>{make(&a)};
    table[0].busy = [&busy_polls] { return busy_polls-- > 0; };
    set_speech_engines(std::move(table));
    EXPECT_TRUE(wait_speech_done(100));   // nothing spoken yet
    speak("x", false);
    pump();
    EXPECT_TRUE(wait_speech_done(2000));
    EXPECT_LT(busy_polls, 0);
    // busy now reports true on every poll, so the 20 ms wait must time out and return false.
    busy_polls = 1 << 30;   // never finishes
    EXPECT_FALSE(wait_speech_done(20));
}

// ---- the log engine -----------------------------------------------------------------------

class SpeechLogTest : public SpeechTest {
protected:
    void SetUp() override {
        SpeechTest::SetUp();
        // The directory name carries the process id, so concurrent runs do not share a log file;
        // pointing the variable at a file there enables the Log engine.
        dir = std::filesystem::temp_directory_path() / ("tl-speech-" + std::to_string(tl::testos::process_id()));
        std::filesystem::create_directories(dir);
        path = (dir / "spoken.txt").string();
        tl::testos::set_env(kSpeechLogVariable, path);
    }
    void TearDown() override {
        // The variable is cleared before the base teardown, and the directory is removed only
        // after speech is reset.
        tl::testos::unset_env(kSpeechLogVariable);
        SpeechTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::string read_log() {
        // Reading in binary mode compares the file byte for byte, with no newline translation.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir;
    std::string path;
};

// Log is put first only for a non-empty variable; an empty value and an unset one both give just
// the platform's engines, in the order listed.
TEST_F(SpeechLogTest, LogEngineComesFirstOnlyWhenTheVariableNamesAFile) {
    auto names = [] {
        std::vector<std::string> out;
        for (const SpeechEngine& e : platform_speech_engines()) out.push_back(e.name);
        return out;
    };
#ifdef _WIN32
    const std::vector<std::string> system_engines = {"JAWS",      "Window eyes", "NVDA",  "System access",
                                                     "Supernova", "ZoomText",    "ZDSR",  "Cobra",
                                                     "UI Automation", "Windows voice"};
#else
    const std::vector<std::string> system_engines = {"Speech Dispatcher"};
#endif
    std::vector<std::string> with_log = {"Log"};
    with_log.insert(with_log.end(), system_engines.begin(), system_engines.end());
    EXPECT_EQ(names(), with_log);
    tl::testos::set_env(kSpeechLogVariable, "");
    EXPECT_EQ(names(), system_engines);
    tl::testos::unset_env(kSpeechLogVariable);
    EXPECT_EQ(names(), system_engines);
}

// Windows' own voice speaks only when the user asked for it ([Speech] SystemVoice), and then
// only after every screen reader: without the option the text is dropped as before.
TEST(SystemVoiceTest, SpeaksOnlyWhenAskedForAndLast) {
    const std::vector<SpeechEngine> table = platform_speech_engines();
    ASSERT_FALSE(table.empty());
#ifdef _WIN32
    EXPECT_EQ(table.back().name, "Windows voice");
    set_system_voice_enabled(false);
    EXPECT_FALSE(table.back().detect());   // off: never running, whatever the machine has
    set_system_voice_enabled(true);
    EXPECT_TRUE(system_voice_enabled());
#else
    // Speech Dispatcher always stands behind the readers here: there is no option to turn on.
    set_system_voice_enabled(true);
    // On this platform the setter has no effect, and the option always reads back as off.
    EXPECT_FALSE(system_voice_enabled());
    for (const SpeechEngine& e : table) EXPECT_NE(e.name, "Windows voice");
#endif
    // The option is left off for the tests that follow.
    set_system_voice_enabled(false);
}

// Each burst is written as one line: texts are joined with ", ", line breaks are escaped, UTF-8 is
// kept as is, and a newline ends the line. Later flushes append to the file.
TEST_F(SpeechLogTest, EachUtteranceIsOneLine) {
    set_speech_engines(platform_speech_engines());
    speech_startup();
    speak("Track 1\nNext line", true);
    speak("café", false);
    pump();
    EXPECT_EQ(last_speech_engine(), "Log");
    // The expected "\\n" is a literal backslash followed by n, written in place of the line break.
    EXPECT_EQ(read_log(), "Track 1\\nNext line, café\n");
    speak("second", true);
    pump();
    speech_shutdown();   // stop writes nothing
    EXPECT_EQ(read_log(), "Track 1\\nNext line, café\nsecond\n");
}

// A CRLF pair yields one escape rather than two, and a lone CR is treated like LF. Tabs and
// backslashes pass through unchanged.
TEST(SpeechLogLine, LineBreaksBecomeBackslashN) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},          {"a\nb", "a\\nb"},         {"a\r\nb", "a\\nb"},
        {"a\rb", "a\\nb"},           {"\n\n", "\\n\\n"},        {"tab\tstays", "tab\tstays"},
        {"back\\slash", "back\\slash"}, {"", ""},
    };
    for (const auto& [text, line] : cases) EXPECT_EQ(speech_log_line(text), line) << text;
}

TEST_F(SpeechLogTest, AnUnwritableLogStillCountsAsSpoken) {
    // This overrides the path set in SetUp with one inside a directory that does not exist.
    tl::testos::set_env(kSpeechLogVariable, (dir / "missing" / "spoken.txt").string());
    set_speech_engines(platform_speech_engines());
    speech_startup();
    speak("nowhere", true);
    pump();
    EXPECT_EQ(last_speech_engine(), "Log");   // it runs, so no hand-over to the next engine
}

// ---- the Speech Dispatcher engine against a daemon that never answers ----------------------
// Linux only: Speech Dispatcher and its Unix socket.
#ifndef _WIN32

// A unix socket that accepts connections and never says a word.
struct SilentServer {
    // The listening socket, or -1 when socket, bind or listen failed; the test asserts it is valid
    // before going on.
    int fd = -1;
    std::string path;
    // Accepted client sockets are held open without being read or written until the destructor
    // closes them, which keeps the client waiting. The list is guarded by lock.
    std::vector<int> accepted;
    std::thread acceptor;
    std::atomic<bool> closing{false};

    explicit SilentServer(const std::string& p) : path(p) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // snprintf cuts the path to fit sun_path and always leaves it terminated.
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ::unlink(path.c_str());
        // The unlink above removes a stale socket file, which would otherwise make bind fail.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        acceptor = std::thread([this] {
            for (;;) {
                int c = ::accept(fd, nullptr, nullptr);
                // accept fails once the destructor shuts down the listening socket; the closing
                // check drops a connection that arrives during teardown.
                if (c < 0 || closing) {
                    if (c >= 0) ::close(c);
                    return;
                }
                std::lock_guard<std::mutex> guard(lock);
                accepted.push_back(c);
            }
        });
    }
    int connections() {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<int>(accepted.size());
    }
    // The order matters: set closing, wake the blocked accept with shutdown, join the thread, and
    // only then close the clients and the listener.
    ~SilentServer() {
        closing = true;
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        if (acceptor.joinable()) acceptor.join();
        for (int c : accepted) ::close(c);   // the hung client sees the end and gives up
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
    }
    // Guards accepted between the acceptor thread and connections(). All members are constructed
    // before the constructor body starts the thread.
    std::mutex lock;
};

TEST(SpeechDispatcherEngine, HungDaemonNeverHoldsTheCallerForLong) {
    const std::string sock = (std::filesystem::temp_directory_path() /
                              ("tl-silent-" + std::to_string(::getpid()) + ".sock")).string();
    SilentServer server(sock);
    ASSERT_GE(server.fd, 0);
    // The old address is saved so the environment can be restored when the test ends.
    const char* old = std::getenv("SPEECHD_ADDRESS");
    std::string saved = old ? old : "";
    tl::testos::set_env("SPEECHD_ADDRESS", "unix_socket:" + sock);
    // The reset here makes the engine connect afresh to the silent socket; the reset at the end
    // keeps the hung attempt from leaking into other tests.
    reset_speechd_engine();

    SpeechEngine e = speechd_speech_engine();
    using Clock = std::chrono::steady_clock;
    auto t0 = Clock::now();
    // The handshake gets no reply, so the first probe must give up and report not running within
    // three seconds, having made one connection.
    EXPECT_FALSE(e.detect());   // the handshake gets no answer
    auto first = Clock::now() - t0;
    EXPECT_LT(first, std::chrono::seconds(3));
    EXPECT_EQ(server.connections(), 1);

    // The attempt still hangs: later probes answer at once and make no new connection.
    t0 = Clock::now();
    // Five further probes together take under half a second and open no new connection while the
    // first attempt is still pending.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(e.detect());
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(server.connections(), 1);
    EXPECT_FALSE(e.say("nobody hears this", true));
    EXPECT_FALSE(e.stop());
    EXPECT_FALSE(e.busy());

    e.release();
    reset_speechd_engine();
    if (old) tl::testos::set_env("SPEECHD_ADDRESS", saved);
    else tl::testos::unset_env("SPEECHD_ADDRESS");
}
#endif  // !_WIN32

}  // namespace
}  // namespace tl

/*
 * Tests the player's start-up and shutdown. It covers turning command-line arguments into files
 * and deciding, through the instance lock, whether to hand files to a running player or become the
 * player. It also covers collecting hand-overs into a pending batch opened by a timer, saving
 * state at shutdown and restoring it at the next start. The code under test works on shared global
 * state: settings, playlist, startup_state, the message queue and a fake UI. The fixture therefore
 * resets all of it around each test and replaces the start-up clock with now_. Running players are
 * forked children on Linux, and the restore tests use the real engine on its no-sound device.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "app/main_window.h"
#include "audio/tempo_processor.h"
#include "base/log.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "base/view.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "engine/engine.h"
#include "playback/folder_scan.h"
#include "playback/media.h"
#include "playback/navigation.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "support/fake_ui.h"
#include "support/session_manager.h"
#include "support/test_os.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as bytes; a missing file gives an empty string, which the following find
// checks then report as a failure.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = tl::testos::make_temp_folder(tl::testos::temp_root() + "/tl-st-XXXXXX");
        ASSERT_FALSE(root_.empty());
        reset_settings();
        // With the exe folder set to the temporary root, settings and state are written to
        // root_/Tunelark.ini, which the shutdown test reads back.
        set_exe_folder_for_tests(root_);
        reset_startup_state();
        // This must come after reset_startup_state, which drops the clock; the batching test sets
        // it again after every reset for the same reason.
        startup_state().tick = [this] { return now_; };
        playlist() = Playlist{};
        clear_messages();
        ui_ = &test::install_fake_ui();
        connect_modules();
    }
    void TearDown() override {
        // Hand-over listening stops and the lock is released before the shared state is reset. The
        // folder is removed last, with an error_code, so a failed removal cannot throw from
        // TearDown.
        set_view_listener({});
        handover_stop();
        instance_lock_release();
        reset_ui();
        reset_startup_state();
        playlist() = Playlist{};
        reset_settings();
        set_exe_folder_for_tests("");
        set_log_folder_for_tests("");
        clear_messages();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Writes the content under root_, creating parent folders, and returns the full path; the
    // default content "x" only makes the file exist.
    std::string make_file(const std::string& name, const std::string& content = "x") {
        std::string path = root_ + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::string root_;
    // The value startup_state().tick returns; tests set it to place each hand-over relative to the
    // start tick.
    std::uint32_t now_ = 0;
    test::FakeUi* ui_ = nullptr;
};

// ---- command line ------------------------------------------------------------------------

TEST_F(StartupTest, CommandLineKeepsExistingArgumentsAndExpandsPlaylists) {
    // Missing paths, the empty argument and "-x" are dropped. The upper-case .M3U still reads as a
    // playlist: its relative entry joins the list's folder, while absolute and URL entries stay as
    // written. The folder passes through as given, and the .pls File1 entry is read.
    // existing_arguments only filters, so playlists stay unexpanded.
    std::string a = make_file("a.wav");
    std::string b = make_file("b b.flac");
    std::string list = make_file("lists/Mix.M3U", "#EXTM3U\nx.mp3\n/abs/y.ogg\nhttp://radio.example/s\n");
    std::string pls = make_file("p.pls", "[playlist]\nFile1=one.mp3\nNumberOfEntries=1\n");
    fs::create_directories(root_ + "/folder");
    std::string missing = root_ + "/missing.mp3";

    std::vector<std::string> args = {missing, a, list, root_ + "/folder", pls, b, "", "-x"};
#ifdef _WIN32
    const std::string rooted = root_.substr(0, 2) + "/abs/y.ogg";   // on the playlist's drive
#else
    const std::string rooted = "/abs/y.ogg";
#endif
    std::vector<std::string> expected = {a,
                                         root_ + "/lists/x.mp3",
                                         rooted,
                                         "http://radio.example/s",
                                         root_ + "/folder",
                                         root_ + "/one.mp3",
                                         b};
    EXPECT_EQ(testos::slashes(collect_command_line_files(args)), testos::slashes(expected));
    EXPECT_EQ(existing_arguments(args), (std::vector<std::string>{a, list, root_ + "/folder", pls, b}));
}

// A playlist on the command line gets no more of its folders than any other way in: the root is
// refused, a large folder cut at the bound, and the start-up keeps the note to say once speech
// runs.
TEST_F(StartupTest, CommandLinePlaylistsKeepTheFolderScanBounds) {
    // Lowers the file bound to 2 for this test; the destructor restores the defaults even when an
    // assertion returns early.
    struct LowerBound {
        LowerBound() { folder_scan_limits().max_files = 2; }
        ~LowerBound() { folder_scan_limits() = FolderScanLimits{}; }
    } lower;
    for (const char* name : {"big/1.mp3", "big/2.mp3", "big/3.mp3"}) make_file(name);
    std::string climb;
    // Sixty-four "../" steps climb past any real depth to the root, which the scan refuses.
    for (int i = 0; i < 64; ++i) climb += "../";
    const std::string list = make_file("l.m3u", "#EXTM3U\n" + climb + "\nbig\nx.mp3\n");
    FolderScanNote note;
    // The list names the root, the three-file folder "big" and x.mp3. The root is refused, "big"
    // is cut to two files, and x.mp3 is kept even though it does not exist.
    const std::vector<std::string> got = testos::slashes(collect_command_line_files({list}, &note));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].rfind(root_ + "/big/", 0), 0u) << got[0];
    EXPECT_EQ(got[1].rfind(root_ + "/big/", 0), 0u) << got[1];
    EXPECT_EQ(got[2], root_ + "/x.mp3");
    EXPECT_TRUE(note.refused);
    EXPECT_TRUE(note.cut);
    EXPECT_EQ(note.cut_files, 2u);
}

// When several instances are not allowed, the process always hands over. When they are allowed, it
// hands over only when an argument exists, here a.
TEST_F(StartupTest, WhoWantsToHandOver) {
    std::string a = make_file("a.wav");
    std::string missing = root_ + "/missing.wav";
    struct Case {
        bool allow_multiple;
        std::vector<std::string> args;
        bool hand_over;
    };
    const Case cases[] = {
        {false, {}, true},
        {false, {missing}, true},
        {true, {}, false},
        {true, {missing}, false},
        {true, {missing, a}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "allow=" << c.allow_multiple << " args=" << c.args.size());
        EXPECT_EQ(wants_hand_over(c.allow_multiple, c.args), c.hand_over);
    }
}

#ifndef _WIN32
// Linux only: the running player is a forked child process.
// A running player in a child process: holds the lock, optionally listens, and writes every
// record it receives as "marking path" lines into a pipe until the parent closes `control`.
struct ChildPlayer {
    // start negates the pid when the child reports failure, so ASSERT_GT(pid, 0) then fails the
    // test.
    pid_t pid = -1;
    int control = -1;   // parent's write end; closing it ends the child
    int results = -1;   // parent's read end

    // Three pipes are used. ready carries one byte telling whether the lock, and listening when
    // asked, succeeded; control ends the child; results carries the received records. If any pipe
    // fails, a ChildPlayer with pid -1 is returned.
    static ChildPlayer start(const std::string& folder, bool listen) {
        int ready[2], ctl[2], res[2];
        if (::pipe(ready) != 0 || ::pipe(ctl) != 0 || ::pipe(res) != 0) return {};
        ChildPlayer c;
        c.pid = ::fork();
        // Each side closes the pipe ends it does not use. Closing control in the parent then gives
        // the child end of file, and the child's exit ends results.
        if (c.pid == 0) {
            ::close(ctl[1]);
            ::close(res[0]);
            ::close(ready[0]);
            bool ok = instance_lock_acquire(folder) && (!listen || handover_listen(folder, notify_hand_over));
            char byte = ok ? 1 : 0;
            (void)!::write(ready[1], &byte, 1);
            for (;;) {
                pollfd p{ctl[0], POLLIN, 0};
                // Waits 2 ms on the control pipe and drains the message queue between waits, so
                // hand-overs are handled as they arrive.
                if (::poll(&p, 1, 2) > 0) break;   // parent closed the control pipe
                drain_messages([&](const Message& m) {
                    handover_dispatch(m.lparam, [&](int marking, const std::string& path) {
                        std::string line = std::to_string(marking) + " " + path + "\n";
                        (void)!::write(res[1], line.data(), line.size());
                    });
                });
            }
            // After listening stops, _exit skips atexit handlers and static destructors, so the
            // child runs none of the test framework's exit code.
            handover_stop();
            ::_exit(0);
        }
        ::close(ctl[0]);
        ::close(res[1]);
        ::close(ready[1]);
        char byte = 0;
        // Blocks until the child reports; a failure negates the pid.
        if (::read(ready[0], &byte, 1) != 1 || byte != 1) c.pid = -c.pid;
        ::close(ready[0]);
        c.control = ctl[1];
        c.results = res[0];
        return c;
    }
    // Ends the child and returns what it received.
    std::string finish() {
        ::close(control);
        // Reaping the child first means its write end is closed, so the read loop ends at end of
        // file.
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = ::read(results, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        ::close(results);
        return out;
    }
};

// Of the four arguments, only the two existing files reach the player, the first marked 1 and the
// next marked 2. After handing over, this process holds no lock.
TEST_F(StartupTest, SecondProcessHandsOverOnlyExistingArgumentsFirstMarkedOne) {
    std::string folder = root_ + "/run";
    std::string a = make_file("a.wav"), b = make_file("b.wav");
    ChildPlayer player = ChildPlayer::start(folder, true);
    ASSERT_GT(player.pid, 0);
    StartupResult r = claim_instance({root_ + "/missing.wav", a, root_ + "/gone.wav", b}, false, folder);
    std::string received = player.finish();
    EXPECT_EQ(r, StartupResult::HandedOver);
    EXPECT_EQ(received, "1 " + a + "\n2 " + b + "\n");
    EXPECT_FALSE(instance_lock_held());
}

TEST_F(StartupTest, SecondProcessWithoutFilesEndsOrStartsAsAllowed) {
    std::string folder = root_ + "/run";
    ChildPlayer player = ChildPlayer::start(folder, true);
    ASSERT_GT(player.pid, 0);
    // Several instances not allowed: nothing to send, but the running player was found.
    EXPECT_EQ(claim_instance({}, false, folder), StartupResult::HandedOver);
    // Allowed: a second player starts (without the lock, so it does not listen).
    EXPECT_EQ(claim_instance({}, true, folder), StartupResult::BecomePlayer);
    EXPECT_FALSE(instance_lock_held());
    // The running player received nothing from either call.
    EXPECT_EQ(player.finish(), "");
}

TEST_F(StartupTest, ExistingFileGoesToTheRunningPlayerEvenWhenSeveralAreAllowed) {
    std::string folder = root_ + "/run";
    std::string a = make_file("a.wav");
    ChildPlayer player = ChildPlayer::start(folder, true);
    ASSERT_GT(player.pid, 0);
    EXPECT_EQ(claim_instance({a}, true, folder), StartupResult::HandedOver);
    EXPECT_EQ(player.finish(), "1 " + a + "\n");
}

// The child holds the lock but does not listen, so the hand-over cannot reach it, and this process
// runs as a player without the lock.
TEST_F(StartupTest, PlayerThatDoesNotListenYetMakesThisProcessAPlayer) {
    std::string folder = root_ + "/run";
    std::string a = make_file("a.wav");
    ChildPlayer player = ChildPlayer::start(folder, false);
    ASSERT_GT(player.pid, 0);
    EXPECT_EQ(claim_instance({a}, false, folder), StartupResult::BecomePlayer);
    EXPECT_FALSE(instance_lock_held());
    player.finish();
    // With nobody holding the lock the next process takes it.
    EXPECT_EQ(claim_instance({a}, false, folder), StartupResult::BecomePlayer);
    EXPECT_TRUE(instance_lock_held());
}
#endif  // !_WIN32

// ---- relative paths on the command line -----------------------------------------------------

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied into a std::string because the pointer getenv returns may not
    // survive the next change to the environment.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (old) old_ = old;
        tl::testos::set_env(name, value);
    }
    ~ScopedEnv() {
        if (had_) tl::testos::set_env(name_, old_);
        else tl::testos::unset_env(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; callers pass string literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Works in another folder for the life of the object (PWD follows, as a shell sets it).
class ScopedFolder {
public:
    // pwd_ is built from the canonical path before the body changes folder. On destruction the
    // body restores the folder first, and pwd_ then restores PWD, because members are destroyed
    // after the destructor body. A folder that cannot be restored is ignored.
    explicit ScopedFolder(const std::string& folder) : pwd_("PWD", fs::canonical(folder).string()) {
        old_ = fs::current_path();
        fs::current_path(folder);
    }
    ~ScopedFolder() {
        std::error_code ec;
        fs::current_path(old_, ec);
    }

private:
    ScopedEnv pwd_;
    fs::path old_;
};

// Adds a music tree with two songs, a sub folder and a playlist holding one relative and one
// absolute entry.
class StartupCommandLineTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        // The temporary folder may lie behind links, while the paths the code produces are
        // resolved, so expectations are built on real_.
        real_ = fs::canonical(root_).string();
        // Points XDG_RUNTIME_DIR into the temporary folder for the test's life.
        runtime_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", root_ + "/xdg-run");
        set_log_folder_for_tests(root_ + "/state");
        make_file("music/song.wav");
        make_file("music/other.wav");
        make_file("music/sub/b.wav");
        make_file("music/lists/mix.m3u", "x.mp3\n/abs/y.ogg\n");
    }
    void TearDown() override {
        // The variable is restored before the base TearDown removes the folder.
        runtime_.reset();
        StartupTest::TearDown();
    }
    std::string real_;   // root_ with links resolved
    std::unique_ptr<ScopedEnv> runtime_;
};

#ifndef _WIN32
// Linux only: the running player is a forked child.
TEST_F(StartupCommandLineTest, RelativePathsReachTheRunningPlayerAsAbsolutePaths) {
    // Relative arguments arrive as absolute resolved paths, and "./sub/../sub/b.wav" comes out as
    // sub/b.wav. missing.wav is dropped, the first file sent is marked 1 and the rest 2.
    ChildPlayer player = ChildPlayer::start(instance_folder(), true);
    ASSERT_GT(player.pid, 0);
    StartupResult r;
    {
        ScopedFolder here(root_ + "/music");
        r = startup_prepare({"song.wav", "missing.wav", "./sub/../sub/b.wav", "../music/other.wav"});
    }
    std::string received = player.finish();
    EXPECT_EQ(r, StartupResult::HandedOver);
    EXPECT_EQ(received, "1 " + real_ + "/music/song.wav\n2 " + real_ + "/music/sub/b.wav\n2 " + real_ +
                            "/music/other.wav\n");
}
#endif  // !_WIN32

TEST_F(StartupCommandLineTest, RelativePathsJoinThePlaylistAsAbsolutePaths) {
    StartupResult r;
    {
        ScopedFolder here(root_ + "/music");
        r = startup_prepare({"song.wav", "lists/mix.m3u", "sub//./b.wav", "http://radio.example/s", "missing.wav"});
    }
    ASSERT_EQ(r, StartupResult::BecomePlayer);
#ifdef _WIN32
    const std::string rooted = real_.substr(0, 2) + "/abs/y.ogg";   // on the playlist's drive
#else
    const std::string rooted = "/abs/y.ogg";
#endif
    EXPECT_EQ(testos::slashes(playlist().entries),
              testos::slashes(std::vector<std::string>{real_ + "/music/song.wav", real_ + "/music/lists/x.mp3", rooted,
                                                       real_ + "/music/sub/b.wav"}));

    // With LoadFolder on, a lone file given without any folder still brings its own folder.
    playlist() = Playlist{};
    // The first startup_prepare took the instance lock; releasing it lets the next call become the
    // player again.
    instance_lock_release();
    {
        ScopedFolder here(root_ + "/music");
        ASSERT_EQ(startup_prepare({"song.wav"}), StartupResult::BecomePlayer);
    }
    ASSERT_EQ(playlist().entries.size(), 1u);
    std::vector<std::string> folder;
    // load_folder returns the start file's index in the listing it fills. That listing holds only
    // the two wav files, not the playlist or the sub folder.
    const int start = load_folder(playlist().entries[0], folder);
    ASSERT_LT(static_cast<size_t>(start), folder.size());
    EXPECT_EQ(testos::slashes(folder[static_cast<size_t>(start)]), testos::slashes(real_ + "/music/song.wav"));
    std::sort(folder.begin(), folder.end());
    EXPECT_EQ(testos::slashes(folder),
              testos::slashes(std::vector<std::string>{real_ + "/music/other.wav", real_ + "/music/song.wav"}));

#ifdef _WIN32
    // Windows arguments and playlist entries: backslashes, drives in either spelling, a share, and
    // a path rooted without a drive, which goes on the playlist's drive.
    make_file("music/lists/win.m3u",
              "C:\\Music\\a.mp3\r\nD:/fwd.mp3\r\n\\\\server\\share\\s.mp3\r\n\\rooted\\r.mp3\r\n..\\sub\\b.wav\r\n");
    // Drive paths and the share stay as written, and the rooted path without a drive takes the
    // playlist's drive. The playlist's "..\sub\b.wav" is joined without normalising, while the
    // argument ".\sub\..\song.wav" is normalised.
    playlist() = Playlist{};
    instance_lock_release();
    {
        ScopedFolder here(root_ + "/music");
        ASSERT_EQ(startup_prepare({"lists\\win.m3u", ".\\sub\\..\\song.wav"}), StartupResult::BecomePlayer);
    }
    EXPECT_EQ(testos::slashes(playlist().entries),
              testos::slashes(std::vector<std::string>{"C:\\Music\\a.mp3", "D:/fwd.mp3", "\\\\server\\share\\s.mp3",
                                                       real_.substr(0, 2) + "\\rooted\\r.mp3",
                                                       real_ + "/music/lists/../sub/b.wav", real_ + "/music/song.wav"}));
#endif
}

// ---- hand-over receiver --------------------------------------------------------------------

TEST_F(StartupTest, HandOverBatchingRule) {
    // A hand-over joins the playlist at once only within 300 ms of start, with a non-empty list
    // and the batch delay on. Otherwise it waits in pending_opens behind kTimerBatchOpen, with
    // period 300, or 0 when the delay is disabled. In the wrapped row, 0x10 minus 0xFFFFFF00 in
    // unsigned 32-bit arithmetic is 0x110, which is 272 ms, so the file still joins.
    std::string a = make_file("a.wav"), b = make_file("b.wav");
    struct Case {
        const char* name;
        std::uint32_t start_tick, now;
        bool disable_delay;
        bool list_has_entries;
        bool joins_list;      // appended to the Playlist directly
        int timer_period;     // period of timer 401 otherwise
    };
    const Case cases[] = {
        {"start-up batch", 1000, 1299, false, true, true, -1},
        {"300 ms after start", 1000, 1300, false, true, false, 300},
        {"long after start", 1000, 90000, false, true, false, 300},
        {"empty list at start", 1000, 1100, false, false, false, 300},
        {"no batch delay at start", 1000, 1100, true, true, false, 0},
        {"no batch delay later", 1000, 5000, true, false, false, 0},
        {"tick wrapped", 0xFFFFFF00u, 0x10u, false, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_startup_state();
        startup_state().tick = [this] { return now_; };
        startup_state().start_tick = c.start_tick;
        now_ = c.now;
        settings().advanced.disable_batch_delay = c.disable_delay;
        playlist() = Playlist{};
        if (c.list_has_entries) playlist().entries = {a};
        // A fresh fake UI for each row means timer_starts holds only this row's timers.
        ui_ = &test::install_fake_ui();

        receive_hand_over(1, b);
        if (c.joins_list) {
            EXPECT_EQ(playlist().entries, (std::vector<std::string>{a, b}));
            EXPECT_TRUE(startup_state().pending_opens.empty());
            EXPECT_TRUE(ui_->timer_starts.empty());
        } else {
            EXPECT_EQ(startup_state().pending_opens, std::vector<std::string>{b});
            EXPECT_EQ(playlist().entries.size(), c.list_has_entries ? 1u : 0u);
            EXPECT_EQ(ui_->timer_period(kTimerBatchOpen), c.timer_period);
        }
    }
}

// Only markings 1 and 2 count. A missing or empty path is ignored without starting the timer.
TEST_F(StartupTest, HandOverIgnoresOtherMarkingsAndMissingPaths) {
    std::string a = make_file("a.wav");
    now_ = 100000;
    receive_hand_over(0, a);
    receive_hand_over(3, a);
    receive_hand_over(-1, a);
    receive_hand_over(1, root_ + "/missing.wav");
    receive_hand_over(2, "");
    EXPECT_TRUE(startup_state().pending_opens.empty());
    EXPECT_TRUE(ui_->timer_starts.empty());
    receive_hand_over(2, a);   // a later file of a hand-over counts like a first one
    EXPECT_EQ(startup_state().pending_opens, std::vector<std::string>{a});
}

// Each arrival restarts the 300 ms timer, three starts in all. The playlist is expanded, in
// arrival order, into its entries joined to its own folder.
TEST_F(StartupTest, FilesArrivingApartFormOneBatchAndEachRestartsTheTimer) {
    std::string a = make_file("a.wav"), b = make_file("b.wav");
    std::string list = make_file("l.m3u8", "c.mp3\nd.mp3\n");
    now_ = 100000;
    receive_hand_over(1, a);
    now_ += 100;
    receive_hand_over(1, list);
    now_ += 100;
    receive_hand_over(2, b);
    EXPECT_EQ(startup_state().pending_opens,
              (std::vector<std::string>{a, root_ + "/c.mp3", root_ + "/d.mp3", b}));
    EXPECT_EQ(ui_->timer_starts, (std::vector<std::pair<int, int>>(3, {kTimerBatchOpen, 300})));
}

// A real send from another thread reaches the listener. The main thread keeps draining the queue
// into on_message, so the record is handled on this thread. The 20-second bound keeps a lost
// message from hanging the test.
TEST_F(StartupTest, HandOverMessageReachesTheReceiverThroughTheDispatcher) {
    std::string folder = root_ + "/run";
    std::string a = make_file("a.wav");
    now_ = 100000;
    ASSERT_TRUE(handover_listen(folder, notify_hand_over));
    bool sent = false;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        sent = handover_send(folder, {a});
        done = true;
    });
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < limit) {
        drain_messages(on_message);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(startup_state().pending_opens, std::vector<std::string>{a});
    EXPECT_TRUE(ui_->timer_running(kTimerBatchOpen));
}

// ---- batch open ------------------------------------------------------------------------------

TEST_F(StartupTest, BatchOpenReplacesThePlaylist) {
    // Not audio: play_item tries them and fails quietly (two entries), which is enough here.
    std::string x = make_file("x.wav", "not audio"), y = make_file("y.wav", "not audio");
    playlist().entries = {"/old/1.mp3", "/old/2.mp3", "/old/3.mp3"};
    playlist().current = 2;
    now_ = 100000;
    receive_hand_over(1, x);
    receive_hand_over(2, y);
    ASSERT_TRUE(ui_->timer_running(kTimerBatchOpen));

    // The tick stops the timer, replaces the old three-entry list with the batch and brings the
    // window forward once.
    on_timer(kTimerBatchOpen);
    EXPECT_FALSE(ui_->timer_running(kTimerBatchOpen));
    EXPECT_EQ(playlist().entries, (std::vector<std::string>{x, y}));
    EXPECT_TRUE(startup_state().pending_opens.empty());
    EXPECT_EQ(ui_->bring_to_front_calls, 1);

    // A tick with nothing pending changes nothing.
    on_timer(kTimerBatchOpen);
    EXPECT_EQ(playlist().entries, (std::vector<std::string>{x, y}));
    EXPECT_EQ(ui_->bring_to_front_calls, 1);
}

TEST_F(StartupTest, BatchOpenLeavesTheWindowAloneWithoutBringToFront) {
    std::string x = make_file("x.wav", "not audio"), y = make_file("y.wav", "not audio");
    settings().playback.bring_to_front = false;
    now_ = 100000;
    receive_hand_over(1, x);
    receive_hand_over(2, y);
    // Opens the batch directly, without waiting for the timer.
    batch_open();
    EXPECT_EQ(playlist().entries, (std::vector<std::string>{x, y}));
    EXPECT_EQ(ui_->bring_to_front_calls, 0);
}

// ---- shutdown --------------------------------------------------------------------------------

TEST_F(StartupTest, ShutdownStopsTimersSavesStateAndSettingsThenStopsTheLog) {
    set_log_folder_for_tests(root_ + "/state");
    log_start();
    settings().playback.remember_state = true;
    playlist().entries = {"/m/a.mp3", "/m/b.mp3"};
    playlist().current = 1;
    ui_->running_timers = {{kTimerStatus, 250}, {kTimerSchedule, 60000}, {kTimerBatchOpen, 300}};

    // Shutdown must stop every timer, write the playlist, the current track and RememberState to
    // the ini, and write the logger's closing line.
    run_shutdown();
    EXPECT_TRUE(ui_->running_timers.empty());
    std::string ini = read_file(root_ + "/Tunelark.ini");
    EXPECT_NE(ini.find("Track1=/m/b.mp3"), std::string::npos) << ini;
    EXPECT_NE(ini.find("CurrentTrack=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("RememberState=1"), std::string::npos) << ini;
    std::string log = read_file(root_ + "/state/tunelark.log");
    EXPECT_NE(log.find("[EXIT] Tunelark logger stopped"), std::string::npos);

    // Only once.
    fs::remove(root_ + "/Tunelark.ini");
    // The ini was removed, so its absence after this second call shows the shutdown did not run
    // again.
    run_shutdown();
    EXPECT_FALSE(fs::exists(root_ + "/Tunelark.ini"));
}

// ---- stop signals ------------------------------------------------------------------------------

#ifndef _WIN32
// Linux only: Unix signals and the desktop session manager.
TEST_F(StartupTest, StopRequestsCloseTheMainWindowFromTheGuiThread) {
    // A session manager process run by the test; its address goes into SESSION_MANAGER so that
    // watch_stop_requests registers with it.
    test::SessionManagerProcess manager;
    ASSERT_TRUE(manager.start());
    ScopedEnv session("SESSION_MANAGER", manager.address());
    set_log_folder_for_tests(root_ + "/state");
    const struct {
        const char* name;
        int signal;   // 0: the session manager ends the session
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"end of session", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::signal(SIGTERM, SIG_DFL);   // a background job of a script starts with SIGINT ignored
        ::signal(SIGINT, SIG_DFL);
        reset_startup_state();
        clear_messages();
        ui_ = &test::install_fake_ui();
        watch_stop_requests();
        // The manager first reports the registration, then the restart style the player asked for.
        ASSERT_EQ(manager.next_event(), "registered");
        ASSERT_EQ(manager.next_event(), "restart-style 3");
        if (c.signal) {
            ASSERT_EQ(::raise(c.signal), 0);
        } else {
            // SIGUSR1 makes the test manager end the session. The player answers
            // save-yourself-done, and the manager then sends die.
            manager.send(SIGUSR1);
            EXPECT_EQ(manager.next_event(), "save-yourself-done");
            EXPECT_EQ(manager.next_event(), "die");
        }
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits up to 20 seconds for the request to reach the queue.
        while (pending_message_count() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Nothing happened off the GUI thread: the request waits in the queue.
        EXPECT_EQ(ui_->close_calls, 0);
        drain_messages(on_message);
        EXPECT_EQ(ui_->close_calls, 1);
        // The close runs the shutdown, which ends both watches: the signals have their default
        // action again and the player leaves the session.
        run_shutdown();
        for (int sig : {SIGTERM, SIGINT}) {
            struct sigaction now {};
            ::sigaction(sig, nullptr, &now);
            EXPECT_EQ(now.sa_handler, SIG_DFL);
        }
        EXPECT_EQ(manager.next_event(), "closed");
    }
}
#endif  // !_WIN32

// ---- state restore (real engine, "No sound" device) --------------------------------------------

class StartupRestoreTest : public StartupTest {
protected:
    // Makes two four-second 440 Hz stereo WAV files with sox, so these tests need sox on the path.
    // The no-sound device lets the engine play without hardware.
    void SetUp() override {
        StartupTest::SetUp();
        for (const char* name : {"one.wav", "two.wav"}) {
            std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + tl::testos::unix_path(root_ + "/" + name) +
                              "' synth 4 sine 440 2>/dev/null";
            ASSERT_EQ(tl::testos::run_shell(cmd), 0);
        }
        reset_playback_state();
        settings().playback.device_name = engine::kNoSoundDevice;
        ASSERT_TRUE(init_audio());
    }
    void TearDown() override {
        // Audio is freed before the base TearDown deletes the folder holding the files.
        free_audio();
        destroy_tempo_processor();
        reset_playback_state();
        StartupTest::TearDown();
    }
    void write_ini(const std::string& text) { make_file("Tunelark.ini", text); }
};

// Track1 is empty and is skipped, leaving two entries. LastPosition 2.50 puts playback near 2.5 s,
// within 0.3.
TEST_F(StartupRestoreTest, SavedListAndPositionComeBack) {
    write_ini("[State]\nTrackCount=3\nCurrentTrack=2\nLastFile=" + root_ + "/two.wav\nLastPosition=2.50\n"
              "[Playlist]\nTrack0=" + root_ + "/one.wav\nTrack1=\nTrack2=" + root_ + "/two.wav\n");
    settings().playback.remember_state = true;
    restore_state_if_no_files();
    EXPECT_EQ(playlist().entries, (std::vector<std::string>{root_ + "/one.wav", root_ + "/two.wav"}));
    // CurrentTrack 2 is outside the two-entry list: the first entry plays.
    EXPECT_EQ(playlist().current, 0);
    ASSERT_NE(playback().output, 0u);
    EXPECT_EQ(engine::channel_is_active(playback().output), engine::Active::Playing);
    EXPECT_NEAR(current_position(), 2.5, 0.3);
    EXPECT_EQ(ui_->last_title(), "Tunelark - one.wav");
    // Not a play_item: the recent files stay as they were.
    EXPECT_TRUE(settings().recent_files.empty());
}

// Restoring needs remember_state on and an empty playlist; when either is missing, playback stays
// without output.
TEST_F(StartupRestoreTest, NothingHappensWithRememberStateOffOrFilesOnTheCommandLine) {
    write_ini("[State]\nTrackCount=1\nCurrentTrack=0\nLastPosition=1.00\n[Playlist]\nTrack0=" + root_ +
              "/one.wav\n");
    settings().playback.remember_state = false;
    restore_state_if_no_files();
    EXPECT_TRUE(playlist().entries.empty());
    EXPECT_EQ(playback().output, 0u);

    settings().playback.remember_state = true;
    playlist().entries = {root_ + "/two.wav"};
    restore_state_if_no_files();
    EXPECT_EQ(playlist().entries, std::vector<std::string>{root_ + "/two.wav"});
    EXPECT_EQ(playback().output, 0u);
}

// play_item(1, true) plays the second file and the seek moves it to 3.0 s. Shutdown then saves the
// state and closes the output. After the reset, load_settings reads the ini back, and the restore
// brings back both entries, entry 1 and the position within 0.3 s.
TEST_F(StartupRestoreTest, ShutdownThenRestoreRoundTrip) {
    settings().playback.remember_state = true;
    playlist().entries = {root_ + "/one.wav", root_ + "/two.wav"};
    play_item(1, true);
    ASSERT_NE(playback().output, 0u);
    seek_to(3.0);
    set_log_folder_for_tests(root_ + "/state");
    run_shutdown();
    EXPECT_EQ(playback().output, 0u);

    reset_startup_state();
    playlist() = Playlist{};
    reset_settings();
    load_settings();
    ASSERT_TRUE(settings().playback.remember_state);
    settings().playback.device_name = engine::kNoSoundDevice;
    ASSERT_TRUE(init_audio());
    restore_state_if_no_files();
    EXPECT_EQ(playlist().entries, (std::vector<std::string>{root_ + "/one.wav", root_ + "/two.wav"}));
    EXPECT_EQ(playlist().current, 1);
    EXPECT_NEAR(current_position(), 3.0, 0.3);
}

}  // namespace
}  // namespace tl

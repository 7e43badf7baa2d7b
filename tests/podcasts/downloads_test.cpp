// Episode downloads: file names that never leave the folder, the worker against a loopback
// server (whole files, resumed ones, error pages, short bodies, restarts), and the manager
// (three at a time, one summary per batch, progress, one item cancelled, cancel at exit).
#include "podcasts/downloads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/message_queue.h"
#include "base/text.h"
#include "storage/database.h"
#include "support/http_server.h"
#include "support/media.h"
#include "support/player_env.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using Said = std::vector<std::string>;

std::string pattern_bytes(size_t size, unsigned seed) {
    std::string s(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return s;
}

// `count` episodes "/NAME0.mp3" ... served `piece` bytes every `every_ms` milliseconds, each
// with bytes of its own.
std::vector<testhttp::Route> trickled(const std::string& name, int count, size_t size, unsigned seed, int every_ms,
                                      size_t piece) {
    std::vector<testhttp::Route> routes;
    for (int i = 0; i < count; ++i) {
        testhttp::Route r{"/" + name + std::to_string(i) + ".mp3", pattern_bytes(size, seed + static_cast<unsigned>(i))};
        r.trickle_ms = every_ms;
        r.trickle_bytes = piece;
        routes.push_back(r);
    }
    return routes;
}

TEST(DownloadNames, SafeFileNames) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"Part 1: The End.", "Part 1_ The End"},
        {"../../x", "_.._x"},
        {"/abs", "_abs"},
        {"a\\b", "a_b"},
        {"..", ""},
        {".hidden", "hidden"},
        {" . .name", "name"},
        {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {"tab\there\nnew\x7F", "tab_here_new_"},
        {"c1 \xC2\x85 control", "c1 _ control"},
        {"trailing . . ", "trailing"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(safe_file_name(c.in), c.out) << c.in;
    std::string long_name;
    for (int i = 0; i < 300; ++i) long_name += "\xC3\xA9";
    const std::string cut = safe_file_name(long_name);
    EXPECT_EQ(cut.size(), 200u);   // 100 whole letters, no half sequence
    EXPECT_EQ(cut, long_name.substr(0, 200));
    std::string odd = std::string(199, 'a') + "\xE2\x82\xAC";   // the euro sign would straddle 200
    EXPECT_EQ(safe_file_name(odd), std::string(199, 'a'));
}

TEST(DownloadNames, Extensions) {
    struct Case {
        const char* url;
        const char* ext;
    } cases[] = {
        {"http://h/ep.m4a?x=1", ".m4a"},
        {"http://h/audio?id=3", ".mp3"},
        {"http://h/a.b/file", ".mp3"},
        {"http://h/file.OGG#t=3", ".OGG"},
        {"http://h/x/../../y", ".mp3"},
        {"http://h/file.toolong", ".mp3"},
        {"http://h/file.m/../../etc", ".mp3"},
        {"http://h/file.", ".mp3"},
        {"http://h/file.a-b", ".mp3"},
        {"http://h/file.opus", ".opus"},
    };
    for (const Case& c : cases) EXPECT_EQ(url_file_extension(c.url), c.ext) << c.url;
}

TEST(DownloadNames, EveryNameStaysInsideTheFolder) {
    const std::string folder = "/downloads/podcasts/";
    const char* titles[] = {"../../x", "/abs", "a\\b", "..", ".hidden", "\x01\x02", "trailing. ", "x/../../y", ""};
    const char* urls[] = {"http://h/a.mp3", "http://h/x/../../y", "http://h/a.toolong", "http://h/a.m4a?q=../../z"};
    for (const char* t : titles)
        for (const char* u : urls) {
            std::string base = safe_file_name(t);
            if (base.empty()) base = "episode";
            const std::string path = folder + base + url_file_extension(u);
            EXPECT_TRUE(path_inside_folder(folder, path)) << path;
        }
    EXPECT_FALSE(path_inside_folder(folder, "/downloads/podcasts/../x.mp3"));
    EXPECT_FALSE(path_inside_folder(folder, "/downloads/podcasts/"));
    EXPECT_FALSE(path_inside_folder(folder, "/downloads/other/x.mp3"));
    EXPECT_TRUE(path_inside_folder("/downloads/podcasts", "/downloads/podcasts/Feed/x.mp3"));
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::start_player_env(env_));
        reset_database();
        ASSERT_TRUE(open_database());   // where saved files are recorded with their episodes
        reset_downloads();
        clear_messages();
    }
    void TearDown() override {
        reset_downloads();
        reset_database();
        clear_messages();
        test::stop_player_env(env_);
    }
    // Hands finished downloads to the manager, as the main window does, until no batch runs.
    bool pump_until_idle(int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            drain_messages([](const Message& m) {
                if (m.msg == kMsgPodcastDownload) download_finished(static_cast<int>(m.wparam), m.lparam != 0);
            });
            poll_download_progress();
            for (const std::string& text : env_.speech->flush()) heard_.push_back(text);
            if (!batch_progress().running) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Everything said since the last call (pump_until_idle collects as it goes).
    Said said() {
        for (const std::string& text : env_.speech->flush()) heard_.push_back(text);
        Said out;
        out.swap(heard_);
        return out;
    }
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder_.path))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    test::PlayerEnv env_;
    testmedia::TempFolder folder_;
    Said heard_;
};

TEST_F(DownloadTest, WholeFileArrivesIdenticalWithoutPart) {
    const std::string body = pattern_bytes(5u << 20, 1);
    testhttp::ServerGuard server({{"/big.mp3", body}});
    DownloadProgress progress;
    const std::string path = folder_.file("sub/Big.mp3");
    const DownloadResult r = download_file(server.url("/big.mp3"), path, nullptr, &progress);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(testmedia::read_file(path), body);
    EXPECT_FALSE(fs::exists(path + ".part"));
    EXPECT_EQ(progress.received.load(), body.size());
    EXPECT_EQ(progress.total.load(), body.size());
}

TEST_F(DownloadTest, CutBodyIsResumedWithRange) {
    const std::string body = pattern_bytes(1u << 20, 2);
    testhttp::Route route{"/cut.mp3", body};
    route.cut_first_after = body.size() / 2;
    testhttp::ServerGuard server({route});
    const std::string path = folder_.file("Cut.mp3");
    const DownloadResult r = download_file(server.url("/cut.mp3"), path, nullptr, nullptr);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.requests, 2);
    const auto log = server.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].header("Range"), "");
    EXPECT_EQ(log[1].header("Range"), "bytes=" + std::to_string(body.size() / 2) + "-");
    EXPECT_EQ(testmedia::read_file(path), body);
    EXPECT_FALSE(fs::exists(path + ".part"));
}

TEST_F(DownloadTest, LeftoverPartIsResumedOrStartedOver) {
    const std::string body = pattern_bytes(300000, 3);
    testhttp::Route ranged{"/r.mp3", body};
    testhttp::Route whole{"/w.mp3", body};
    whole.ranges = false;   // answers 200 with the whole file to a Range request
    testhttp::ServerGuard server({ranged, whole});
    for (const char* name : {"/r.mp3", "/w.mp3"}) {
        SCOPED_TRACE(name);
        const std::string path = folder_.file(std::string(name).substr(1));
        ASSERT_TRUE(testmedia::write_file(path + ".part", body.substr(0, 100000)));
        const DownloadResult r = download_file(server.url(name), path, nullptr, nullptr);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(testmedia::read_file(path), body);
        EXPECT_FALSE(fs::exists(path + ".part"));
    }
    EXPECT_EQ(server.log().at(0).header("Range"), "bytes=100000-");
}

TEST_F(DownloadTest, ErrorPagesAndShortBodiesAreNeverSavedAsEpisodes) {
    testhttp::Route missing{"/missing.mp3", "<html>Not here</html>"};
    missing.status = 404;
    testhttp::Route shorter{"/short.mp3", pattern_bytes(5000, 4)};
    shorter.claimed_length = 10000;
    shorter.ranges = false;
    testhttp::ServerGuard server({missing, shorter});
    HttpLimits quick = download_limits();
    quick.idle_timeout_ms = 300;
    for (const char* name : {"/missing.mp3", "/short.mp3"}) {
        SCOPED_TRACE(name);
        const std::string path = folder_.file(std::string(name).substr(1));
        const DownloadResult r = download_file(server.url(name), path, nullptr, nullptr, 2, quick);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(server_path_requests(server.server, "/missing.mp3"), 1);   // an error page is not retried
    EXPECT_EQ(server_path_requests(server.server, "/short.mp3"), 3);     // two retries
}

TEST_F(DownloadTest, OneFailedDownloadSaysDownloadFailed) {
    testhttp::ServerGuard server({});
    const std::string path = folder_.file("gone.mp3");
    EXPECT_EQ(enqueue_download({"Gone", path, server.url("/gone.mp3")}), std::vector<int>{1});
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(said(), Said{"Download failed: HTTP error 404"});
    EXPECT_FALSE(fs::exists(path));
}

// A batch tells which episodes failed and why, and a failure never leaves a part that fills
// the disk: a missing file, a redirect loop, a server that stops sending, a file larger than
// the free space, and (Linux) a disk that fills up while writing.
TEST_F(DownloadTest, TheBatchReportNamesEachFailureWithItsCause) {
    HttpLimits quick = download_limits();
    quick.idle_timeout_ms = 300;
    quick.max_bytes = std::size_t(1) << 60;   // the size cap is not what refuses the huge one
    set_download_limits(quick);
    testhttp::Route loop{"/loop.mp3", ""};
    loop.location = "/loop.mp3";
    testhttp::Route stalled{"/stalled.mp3", pattern_bytes(50000, 3)};
    stalled.stall_after = 0;
    testhttp::Route huge{"/huge.mp3", pattern_bytes(1000, 4)};
    huge.claimed_length = std::size_t(1) << 52;   // 4 PiB: no disk has that free
    testhttp::ServerGuard server({{"/ok.mp3", "okay"}, loop, stalled, huge, {"/full.mp3", pattern_bytes(300000, 5)}});
    std::vector<DownloadItem> items = {{"Fine", folder_.file("Fine.mp3"), server.url("/ok.mp3")},
                                       {"Gone", folder_.file("Gone.mp3"), server.url("/gone.mp3")},
                                       {"Loop", folder_.file("Loop.mp3"), server.url("/loop.mp3")},
                                       {"Stalled", folder_.file("Stalled.mp3"), server.url("/stalled.mp3")},
                                       {"Huge", folder_.file("Huge.mp3"), server.url("/huge.mp3")}};
    std::vector<std::string> want = {"Gone: HTTP error 404", "Loop: too many redirects",
                                     "Stalled: the server stopped sending data"};
#ifndef _WIN32
    // Linux only: /dev/full fails every write with "no space left".
    fs::create_symlink("/dev/full", folder_.file("Full.mp3.part"));
    items.push_back({"Full", folder_.file("Full.mp3"), server.url("/full.mp3")});
    want.push_back("Full: disk full");
#endif
    enqueue_batch(items);
    ASSERT_TRUE(pump_until_idle());
    const Said s = said();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), format("1 complete, %d failed", static_cast<int>(items.size()) - 1));
    ASSERT_EQ(env_.ui->boxes.size(), 1u);
    const std::string& box = env_.ui->boxes[0].text;
    EXPECT_EQ(box.rfind("Failed downloads:\n", 0), 0u) << box;
    for (const std::string& line : want) EXPECT_NE(box.find("\n" + line), std::string::npos) << line << " in " << box;
    EXPECT_NE(box.find("\nHuge: not enough space: 4294967296.0 MB needed, "), std::string::npos) << box;
    EXPECT_EQ(server_path_requests(server.server, "/stalled.mp3"), 1);   // silence is not asked again
    EXPECT_EQ(files(), std::vector<std::string>{"Fine.mp3"});            // no part is left behind
}

TEST_F(DownloadTest, PartsOlderThanADayAreCleanedAtStart) {
    const auto now = fs::file_time_type::clock::now();
    fs::create_directories(folder_.file("Feed"));
    for (const char* name : {"old.mp3.part", "Feed/old.mp3.part", "new.mp3.part", "old.mp3"})
        testmedia::write_file(folder_.file(name), "x");
    for (const char* name : {"old.mp3.part", "Feed/old.mp3.part", "old.mp3"})
        fs::last_write_time(testmedia::utf8_path(folder_.file(name)), now - std::chrono::hours(25));
    EXPECT_EQ(clean_stale_parts(folder_.path), 2);
    EXPECT_EQ(files(), (std::vector<std::string>{"new.mp3.part", "old.mp3"}));
    EXPECT_EQ(clean_stale_parts(""), 0);
}

TEST_F(DownloadTest, FiveQueuedRunThreeAtATimeWithOneSummary) {
    std::vector<testhttp::Route> routes;
    std::vector<DownloadItem> items;
    routes = trickled("e", 5, 40000, 10, 20, 4000);
    testhttp::ServerGuard server(routes);
    for (int i = 0; i < 5; ++i)
        items.push_back({"E" + std::to_string(i), folder_.file("E" + std::to_string(i) + ".mp3"),
                         server.url("/e" + std::to_string(i) + ".mp3")});
    items.push_back(items[0]);   // the same again is dropped
    EXPECT_EQ(enqueue_batch(items), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(batch_progress().total, 5);
    ASSERT_TRUE(pump_until_idle());
    const Said s = said();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), "5 downloads complete");
    EXPECT_EQ(std::count(s.begin(), s.end(), "5 downloads complete"), 1);
    // The share of the batch was said on the way, never interrupting.
    for (size_t i = 0; i + 1 < s.size(); ++i) EXPECT_NE(s[i].find("% downloaded"), std::string::npos) << s[i];
    EXPECT_LE(testhttp::server_high_water(server.server), kMaxActiveDownloads);
    EXPECT_LE(download_high_water(), kMaxActiveDownloads);
    EXPECT_EQ(files().size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(testmedia::read_file(folder_.file("E" + std::to_string(i) + ".mp3")), routes[static_cast<size_t>(i)].body);
}

TEST_F(DownloadTest, MixedBatchCountsTheFailure) {
    testhttp::ServerGuard server({{"/a.mp3", "aaaa"}, {"/b.mp3", "bbbb"}});
    enqueue_batch({{"A", folder_.file("A.mp3"), server.url("/a.mp3")},
                   {"B", folder_.file("B.mp3"), server.url("/b.mp3")},
                   {"C", folder_.file("C.mp3"), server.url("/c.mp3")}});
    ASSERT_TRUE(pump_until_idle());
    const Said s = said();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), "2 complete, 1 failed");
    EXPECT_EQ(files(), (std::vector<std::string>{"A.mp3", "B.mp3"}));
    // Each saved file is known by the episode it holds; the failed one by none.
    EXPECT_EQ(files_of_episode(server.url("/a.mp3"), ""), std::vector<std::string>{folder_.file("A.mp3")});
    EXPECT_TRUE(files_of_episode(server.url("/c.mp3"), "").empty());
}

TEST_F(DownloadTest, ProgressTextWhileABatchRuns) {
    testhttp::Route slow{"/slow.mp3", pattern_bytes(100000, 5)};
    slow.trickle_ms = 50;
    slow.trickle_bytes = 5000;
    testhttp::ServerGuard server({slow, {"/quick.mp3", "q"}});
    EXPECT_EQ(batch_progress_text(), "");
    enqueue_batch({{"Q", folder_.file("Q.mp3"), server.url("/quick.mp3")},
                   {"S", folder_.file("S.mp3"), server.url("/slow.mp3")}});
    const std::string text = batch_progress_text();
    EXPECT_EQ(text.rfind("Downloading ", 0), 0u) << text;
    EXPECT_NE(text.find(" of 2, "), std::string::npos) << text;
    EXPECT_EQ(text.back(), '%');
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(batch_progress_text(), "");
}

// The user cancels one waiting and one running item of a batch: the others are saved, the
// summary counts only them (a cancelled item is neither complete nor failed), and nothing of the
// cancelled ones stays on disk, not even a part left by an earlier attempt.
TEST_F(DownloadTest, CancellingOneQueuedAndOneRunningItemOfABatch) {
    std::vector<testhttp::Route> routes;
    routes = trickled("c", 5, 40000, 30, 20, 4000);
    routes[1].trickle_bytes = 100;   // about a minute: still running when it is cancelled
    routes[1].trickle_ms = 150;
    testhttp::ServerGuard server(routes);
    std::vector<DownloadItem> items;
    for (int i = 0; i < 5; ++i)
        items.push_back({"C" + std::to_string(i), folder_.file("C" + std::to_string(i) + ".mp3"),
                         server.url("/c" + std::to_string(i) + ".mp3")});
    ASSERT_TRUE(testmedia::write_file(items[4].path + ".part", "from an earlier attempt"));
    ASSERT_EQ(enqueue_batch(items).size(), 5u);
    // Three run, two wait; nothing moves on until the finished ones are handed over below.
    EXPECT_TRUE(cancel_download(items[4].url));    // waiting: dropped, by its URL
    EXPECT_FALSE(cancel_download(items[4].url));   // it is gone
    EXPECT_FALSE(fs::exists(items[4].path + ".part"));
    for (int i = 0; i < 3000 && !fs::exists(items[1].path + ".part"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(items[1].path + ".part"));
    EXPECT_TRUE(cancel_download(items[1].path));   // running: stopped, by its path
    EXPECT_FALSE(cancel_download(items[1].path));
    EXPECT_FALSE(cancel_download(server.url("/unknown.mp3")));
    EXPECT_FALSE(cancel_download(""));
    const BatchProgress p = batch_progress();
    EXPECT_EQ(p.total, 5);
    EXPECT_EQ(p.done, 2);   // the two cancelled; the others are counted as they are handed over

    ASSERT_TRUE(pump_until_idle());
    const Said s = said();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), "3 downloads complete");
    for (const std::string& text : s) EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    EXPECT_TRUE(env_.ui->boxes.empty());
    EXPECT_EQ(files(), (std::vector<std::string>{"C0.mp3", "C2.mp3", "C3.mp3"}));
    for (int i : {0, 2, 3}) EXPECT_EQ(testmedia::read_file(items[static_cast<size_t>(i)].path), routes[static_cast<size_t>(i)].body);
    EXPECT_TRUE(files_of_episode(items[1].url, "").empty());
}

// The cancelled item was the whole batch, or all that is left of it failing: the end of the
// batch never says "Download failed" for a cancelled item.
TEST_F(DownloadTest, TheSummaryLeavesCancelledItemsOut) {
    testhttp::Route slow{"/slow.mp3", pattern_bytes(100000, 40)};
    slow.trickle_ms = 100;
    slow.trickle_bytes = 100;
    testhttp::ServerGuard server({slow});
    struct Case {
        const char* name;
        std::vector<DownloadItem> items;   // the first is cancelled
        Said want;                         // said when the batch ends
    };
    const Case cases[] = {
        {"alone", {{"Slow", folder_.file("A.mp3"), server.url("/slow.mp3")}}, {}},
        {"with a failure",
         {{"Slow", folder_.file("B.mp3"), server.url("/slow.mp3")}, {"Gone", folder_.file("Gone.mp3"), server.url("/gone.mp3")}},
         {"Download failed: HTTP error 404"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enqueue_batch(c.items);
        EXPECT_TRUE(cancel_download(c.items.front().url));
        ASSERT_TRUE(pump_until_idle());
        EXPECT_EQ(said(), c.want);
        EXPECT_TRUE(files().empty());
    }
    EXPECT_TRUE(env_.ui->boxes.empty());
}

TEST_F(DownloadTest, CancelAtExitEndsTricklingWorkersQuickly) {
    std::vector<testhttp::Route> routes;
    routes = trickled("t", 3, 100000, 20, 100, 100);
    testhttp::ServerGuard server(routes);
    std::vector<DownloadItem> items;
    for (int i = 0; i < 3; ++i)
        items.push_back({"T", folder_.file("T" + std::to_string(i) + ".mp3"), server.url("/t" + std::to_string(i) + ".mp3")});
    enqueue_batch(items);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    cancel_all_downloads();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    for (const DownloadItem& item : items) EXPECT_FALSE(fs::exists(item.path)) << item.path;
}

}  // namespace
}  // namespace tl

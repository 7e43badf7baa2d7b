// The audio cache and folder downloads through the stand-in yt-dlp.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "youtube/cache.h"
#include "youtube/fixture.h"
#include "youtube/ytdlp.h"

#include "support/test_os.h"

namespace fs = std::filesystem;

namespace tl {
namespace {

class YoutubeCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media_dir_ = new testmedia::TempFolder;
        // The tone is made once per suite. SetUp points YTDLP_STANDIN_MEDIA at it for each test,
        // so downloads through yttest::standin() produce this file.
        tone_ = testmedia::make_tone(media_dir_->path, "tone.m4a", 2.0, "-c:a aac -b:a 64k -movflags +faststart");
    }
    static void TearDownTestSuite() {
        delete media_dir_;
        media_dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(tone_.empty());
        env_.set("YTDLP_STANDIN_MEDIA", tone_);
    }
    // Only the program path and the id are set. All other DownloadJob fields keep their defaults.
    DownloadJob job(const std::string& id) {
        DownloadJob j;
        j.ytdlp = yttest::standin();
        j.id = id;
        return j;
    }
    std::vector<std::string> cache_names() {
        std::vector<std::string> names;
        // Names are sorted, so comparisons do not depend on the order in which the directory is
        // read.
        for (const auto& e : fs::directory_iterator(youtube_cache_dir())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    yttest::YtEnv env_;
    static testmedia::TempFolder* media_dir_;
    static std::string tone_;
};
testmedia::TempFolder* YoutubeCacheTest::media_dir_ = nullptr;
std::string YoutubeCacheTest::tone_;

TEST_F(YoutubeCacheTest, DownloadOnceThenFromCacheWithMarker) {
    std::vector<int> progress;
    DownloadJob j = job("abcDEF_-123");
    j.progress = [&](int p) { progress.push_back(p); };
    std::string path = ensure_cached_audio(j);
    // The cached file name is "yt-" plus the id plus ".m4a".
    EXPECT_EQ(path, path_join(youtube_cache_dir(), "yt-abcDEF_-123.m4a"));
    EXPECT_TRUE(file_exists(cache_marker_path("abcDEF_-123")));
    EXPECT_EQ(find_cached_audio("abcDEF_-123"), path);
    // One run reports these five steps in order, ending at 100.
    EXPECT_EQ(progress, (std::vector<int>{10, 30, 55, 80, 100}));
    const auto runs = env_.runs();
    ASSERT_EQ(runs.size(), 1u);
    const auto& args = runs[0];
    ASSERT_GE(args.size(), 3u);
    // "--" comes right before the URL, so yt-dlp takes the URL as a plain argument and never as an
    // option.
    EXPECT_EQ(args[args.size() - 2], "--");
    EXPECT_EQ(args.back(), "https://www.youtube.com/watch?v=abcDEF_-123");
    // The second request is answered from the cache, and the run count below stays at 1.
    EXPECT_EQ(ensure_cached_audio(job("abcDEF_-123")), path);
    EXPECT_EQ(env_.runs().size(), 1u);   // no second run
    // The ".v2" marker sits beside the audio file.
    EXPECT_EQ(cache_names(), (std::vector<std::string>{"yt-abcDEF_-123.m4a", "yt-abcDEF_-123.v2"}));
    // An id with path separators is refused before any run, so nothing can be written outside the
    // cache directory.
    EXPECT_EQ(ensure_cached_audio(job("../../x")), "");
    EXPECT_EQ(env_.runs().size(), 1u);
}

TEST_F(YoutubeCacheTest, AKilledOrFailedDownloadLeavesNothing) {
    env_.set("YTDLP_STANDIN_HALFWAY", "1");
    EXPECT_EQ(ensure_cached_audio(job("killedHalf1")), "");
    tl::testos::unset_env("YTDLP_STANDIN_HALFWAY");
    env_.set("YTDLP_STANDIN_FAIL", "1");
    EXPECT_EQ(ensure_cached_audio(job("failedRun01")), "");
    tl::testos::unset_env("YTDLP_STANDIN_FAIL");
    // Neither the half-finished run nor the failed run leaves a file or a marker behind.
    EXPECT_TRUE(cache_names().empty());
    // Not media: refused as well.
    env_.set("YTDLP_STANDIN_MEDIA", yttest::answers() + "/search.jsonl");
    EXPECT_EQ(ensure_cached_audio(job("notMedia001")), "");
    EXPECT_TRUE(cache_names().empty());
}

TEST_F(YoutubeCacheTest, LeftoversOfAKilledPlayerAreDeletedAtStart) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a process that always runs, as process 1 does on Linux";
#endif
    // A player that is gone (no such process) and this one; another running player is left alone.
    const std::string gone = ".download-a-b-2147483646-0", mine = ".download-abc-" + std::to_string(tl::testos::process_id()) + "-3";
    const std::string other = ".download-abc-1-0";   // process 1 always runs
    for (const std::string& d : {gone, mine, other}) {
        fs::create_directories(path_join(youtube_cache_dir(), d));
        testmedia::write_file(path_join(youtube_cache_dir(), d + "/media.m4a.part"), "x");
    }
    // Of the three folders, only other is expected to survive: gone and mine are both removed.
    clean_stale_downloads();
    EXPECT_EQ(cache_names(), std::vector<std::string>{other});
}

TEST_F(YoutubeCacheTest, APercentInTheCachePathStaysLiteral) {
    // The percent sign in "100% cache" must reach the file path unchanged and not be read as a
    // format.
    env_.set("XDG_CACHE_HOME", env_.tmp.file("100% cache"));
    std::string path = ensure_cached_audio(job("percentPath"));
    EXPECT_EQ(testos::slashes(path), testos::slashes(env_.tmp.file("100% cache")) + "/Tunelark/YouTubeCache/yt-percentPath.m4a");
    EXPECT_TRUE(file_exists(path));
}

TEST_F(YoutubeCacheTest, TwoRequestsForOneIdDownloadOnce) {
    // The 0.5-second delay keeps the first run going while the second thread asks, so the two
    // requests overlap.
    env_.set("YTDLP_STANDIN_DELAY", "0.5");
    std::string a, b;
    std::thread t1([&] { a = ensure_cached_audio(job("sameIdTwice")); });
    std::thread t2([&] { b = ensure_cached_audio(job("sameIdTwice")); });
    t1.join();
    t2.join();
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // Both threads get the same path from a single run.
    EXPECT_EQ(env_.runs().size(), 1u);
}

TEST_F(YoutubeCacheTest, RefreshOnceThenPromoteWithMarker) {
    const std::string dir = youtube_cache_dir();
    // An old mp3 without a marker is treated as a file that needs refreshing.
    testmedia::write_file(path_join(dir, "yt-oldFile001.mp3"), "old");
    EXPECT_TRUE(refresh_cached_audio(yttest::standin(), "oldFile001"));
    EXPECT_EQ(find_refresh_file("oldFile001"), path_join(dir, "yt-oldFile001.refresh.m4a"));
    // A refreshed file that is still waiting blocks a second refresh, and no new run starts.
    EXPECT_FALSE(refresh_cached_audio(yttest::standin(), "oldFile001"));   // one waiting: no second
    EXPECT_EQ(env_.runs().size(), 1u);
    EXPECT_TRUE(promote_refreshed_audio("oldFile001"));
    // Promoting replaces the old mp3 with the refreshed m4a and writes the marker.
    EXPECT_EQ(cache_names(), (std::vector<std::string>{"yt-oldFile001.m4a", "yt-oldFile001.v2"}));
    EXPECT_FALSE(refresh_cached_audio(yttest::standin(), "oldFile001"));   // marker: current
    EXPECT_FALSE(promote_refreshed_audio("oldFile001"));
}

TEST_F(YoutubeCacheTest, TheLeastRecentlyPlayedGoesThePlayingOneStays) {
    const std::string dir = youtube_cache_dir();
    // Three files of 400 KiB make 1200 KiB, which is more than the 1 MiB limit used below.
    const std::string body(400 * 1024, 'x');
    auto now = fs::file_time_type::clock::now();
    const char* ids[] = {"oldestPlayd", "middlePlayd", "newestPlayd"};
    for (int i = 0; i < 3; ++i) {
        std::string p = path_join(dir, std::string("yt-") + ids[i] + ".m4a");
        testmedia::write_file(p, body);
        write_cache_marker(ids[i]);
        // The files are dated 3, 2 and 1 hours ago, so index 0 is the least recently played.
        fs::last_write_time(p, now - std::chrono::hours(3 - i));
    }
    // The total must drop under 1024 KiB. The oldest file is playing and is kept, so the middle
    // one goes, leaving 800 KiB.
    evict_cache(1024 * 1024, {path_join(dir, "yt-oldestPlayd.m4a")});   // the oldest is playing
    EXPECT_EQ(cache_names(), (std::vector<std::string>{"yt-newestPlayd.m4a", "yt-newestPlayd.v2", "yt-oldestPlayd.m4a",
                                                       "yt-oldestPlayd.v2"}));
    // A limit of 0 removes nothing.
    evict_cache(0, {});   // no limit
    EXPECT_EQ(cache_names().size(), 4u);
    CacheSummary s = cache_summary();
    EXPECT_EQ(s.files, 4);
    // The total equals the two 400 KiB bodies, so the markers add nothing to it.
    EXPECT_EQ(s.bytes, 2u * 400 * 1024);
    // The count removed includes the markers: 2 audio files and 2 markers.
    EXPECT_EQ(clear_youtube_cache(), 4);
    EXPECT_EQ(cache_summary().files, 0);
}

TEST_F(YoutubeCacheTest, FolderDownloadUnderTheTitleAndAnExistingFileIsKept) {
    std::string folder = youtube_downloads_dir();
    EXPECT_EQ(testos::slashes(folder), testos::slashes(env_.tmp.file("downloads")) + "/Tunelark/YouTube");
    std::string path = download_to_folder(job("aaaaaaaaaaA"), "Tone A: 100%", folder);
    // The colon in "Tone A: 100%" becomes a space, giving "Tone A  100%" with two spaces, and the
    // percent sign stays.
    EXPECT_EQ(testos::slashes(path), testos::slashes(folder) + "/Tone A  100%.m4a");
    EXPECT_TRUE(file_exists(path));
    // A title that maps to an existing file returns that path without running a download.
    EXPECT_EQ(download_to_folder(job("bbbbbbbbbbB"), "Tone A: 100%", folder), path);   // same title
    EXPECT_EQ(env_.runs().size(), 1u);
    // A title with nothing usable left in it gives the name video.m4a.
    EXPECT_EQ(testos::slashes(download_to_folder(job("ccccccccccC"), "???", folder)), testos::slashes(folder) + "/video.m4a");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 2u);   // no temporary folder left
}

TEST(YoutubeProgress, Lines) {
    // The percentage is bytes divided by total: 50/200 gives 25. When the first total is NA the
    // second one is used, so 150/200 gives 75. When both are NA, or the line has no TLPROGRESS
    // form, the result is -1.
    EXPECT_EQ(parse_progress_line("TLPROGRESS 50 200 NA"), 25);
    EXPECT_EQ(parse_progress_line("TLPROGRESS 150 NA 200"), 75);
    EXPECT_EQ(parse_progress_line("TLPROGRESS 150 NA NA"), -1);
    EXPECT_EQ(parse_progress_line("[download] 50%"), -1);
}

}  // namespace
}  // namespace tl

// Playing YouTube results through the audio path: from the cache, streamed while the cache
// fills and then switched, and the dialog's searches and downloads as the user hears them.
// With the real engine on its "No sound" device, the stand-in yt-dlp and a loopback server.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/command_ids.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "platform/paths.h"
#include "playback/media.h"
#include "playback/seek.h"
#include "playback/transport.h"
#include "support/http_server.h"
#include "support/player_env.h"
#include "support/test_os.h"
#include "video/mpv_library.h"
#include "youtube/cache.h"
#include "youtube/fixture.h"
#include "youtube/youtube.h"

namespace tl {
namespace {

class YoutubePlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media_dir_ = new testmedia::TempFolder;
        tone_ = testmedia::make_tone(media_dir_->path, "tone.m4a", 70.0, "-c:a aac -b:a 32k -ac 1 -movflags +faststart");
    }
    static void TearDownTestSuite() {
        delete media_dir_;
        media_dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(tone_.empty());
        ASSERT_TRUE(test::start_player_env(player_));
        settings().youtube.ytdlp_path = yttest::standin();
        reset_youtube_state();
        env_.set("YTDLP_STANDIN_MEDIA", tone_);
        server_ = std::make_unique<testhttp::ServerGuard>(
            std::vector<testhttp::Route>{{"/stream.m4a", testmedia::read_file(tone_), "audio/mp4"}});
        env_.set("YTDLP_STANDIN_STREAM_URL", server_->url("/stream.m4a"));
    }
    void TearDown() override {
        shutdown_youtube();
        set_download_idle_limit_for_tests(kYtdlpDownloadIdleMs);
        server_.reset();
        test::stop_player_env(player_);
    }
    // Lets the workers finish and hands their messages over, as the GUI thread does.
    std::vector<std::string> settle() {
        std::vector<std::string> said;
        auto take = [&] {
            for (std::string& s : player_.speech->flush()) said.push_back(std::move(s));
        };
        take();
        for (int i = 0; i < 200; ++i) {
            bool idle = wait_youtube_workers(50);
            drain_messages([&](const Message& m) {
                if (m.msg == kMsgYoutubeCached || m.msg == kMsgYoutubeResults) on_youtube_message();
                take();
            });
            if (idle && pending_message_count() == 0) break;
        }
        take();
        return said;
    }
    std::string playing_file() {
        // The loaded location as the title shows it is not needed: the cached file's handle is.
        return playback().output ? "loaded" : "";
    }

    test::PlayerEnv player_;
    yttest::YtEnv env_;
    std::unique_ptr<testhttp::ServerGuard> server_;
    static testmedia::TempFolder* media_dir_;
    static std::string tone_;
};
testmedia::TempFolder* YoutubePlayTest::media_dir_ = nullptr;
std::string YoutubePlayTest::tone_;

TEST_F(YoutubePlayTest, StreamsThenSwitchesThenPlaysFromCacheWithoutYtdlp) {
    env_.set("YTDLP_STANDIN_DOWNLOAD_DELAY", "1.5");
    ASSERT_TRUE(play_youtube_video("aaaaaaaaaaA"));
    std::vector<std::string> said = settle();
    EXPECT_EQ(said, (std::vector<std::string>{"Streaming, effects will activate shortly", "Effects activated"}));
    EXPECT_FALSE(find_cached_audio("aaaaaaaaaaA").empty());
    EXPECT_NE(playback().output, 0u);
    const size_t runs = env_.runs().size();
    EXPECT_EQ(runs, 2u);   // the stream URL and the download
    ASSERT_TRUE(play_youtube_video("aaaaaaaaaaA"));
    EXPECT_EQ(settle(), std::vector<std::string>{"Playing from cache"});
    EXPECT_EQ(env_.runs().size(), runs);
}

// A cached file that is not audio (a disk that filled while it was written) is deleted and the
// video streams and is cached again, instead of failing until the cache is cleared.
TEST_F(YoutubePlayTest, ADamagedCachedFileIsReplacedByTheStream) {
    std::filesystem::create_directories(youtube_cache_dir());
    const std::string junk = path_join(youtube_cache_dir(), "yt-dddddddddd1.m4a");
    ASSERT_TRUE(testmedia::write_file(junk, std::string(3000, '\0')));
    ASSERT_TRUE(write_cache_marker("dddddddddd1"));
    env_.set("YTDLP_STANDIN_DOWNLOAD_DELAY", "1.5");
    ASSERT_TRUE(play_youtube_video("dddddddddd1"));
    EXPECT_EQ(settle(), (std::vector<std::string>{"Streaming, effects will activate shortly", "Effects activated"}));
    EXPECT_NE(playback().output, 0u);
    EXPECT_TRUE(player_.ui->boxes.empty());   // no "Cannot play file" for the damaged copy
    EXPECT_EQ(env_.runs().size(), 2u);        // the stream URL and a fresh download
    const std::string cached = find_cached_audio("dddddddddd1");
    ASSERT_FALSE(cached.empty());
    EXPECT_TRUE(media_has_duration(cached));
}

// The position of the stream carries over to the cached copy above one second only.
TEST_F(YoutubePlayTest, TheSwitchKeepsAPositionAboveOneSecond) {
    for (double at : {0.5, 61.3}) {
        SCOPED_TRACE(at);
        tear_down_streams();   // the first round's file is let go (Windows deletes no open file)
        std::filesystem::remove_all(youtube_cache_dir());
        env_.set("YTDLP_STANDIN_DOWNLOAD_DELAY", "2");
        const engine::Handle before = playback().output;
        ASSERT_TRUE(play_youtube_video("bbbbbbbbbbB"));
        // Wait for the stream, then put it where the user would have got to.
        for (int i = 0; i < 100 && playback().output == before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            drain_messages([](const Message& m) {
                if (m.msg == kMsgYoutubeCached) on_youtube_message();
            });
        }
        ASSERT_NE(playback().output, before);
        seek_to(at);
        transport_pause();   // the position stays where it was put until the switch
        EXPECT_EQ(settle().back(), "Effects activated");
        if (at > 1.0)
            EXPECT_NEAR(current_position(), at, 0.3);
        else
            EXPECT_LT(current_position(), 0.45);
    }
}

TEST_F(YoutubePlayTest, ALaterPlayOrALocalFileTakesOverFromAPendingSwitch) {
    env_.set("YTDLP_STANDIN_DOWNLOAD_DELAY", "1");
    ASSERT_TRUE(play_youtube_video("firstVideo1"));
    ASSERT_TRUE(play_youtube_video("secondVideo"));
    std::vector<std::string> said = settle();
    // Only the second video's stream and switch are heard.
    EXPECT_EQ(said, (std::vector<std::string>{"Streaming, effects will activate shortly", "Effects activated"}));

    // A local file opened while a stream waits for its copy keeps playing.
    ASSERT_TRUE(play_youtube_video("thirdVideo1"));
    for (int i = 0; i < 100 && playback().output == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    drain_messages([](const Message& m) {
        if (m.msg == kMsgYoutubeCached) on_youtube_message();
    });
    ASSERT_TRUE(open_media(tone_));
    engine::Handle local = playback().output;
    said = settle();
    EXPECT_EQ(playback().output, local);
    for (const std::string& s : said) EXPECT_NE(s, "Effects activated");
}

TEST_F(YoutubePlayTest, WithoutAStreamTheDownloadPlaysOrFails) {
    tl::testos::unset_env("YTDLP_STANDIN_STREAM_URL");
    env_.set("YTDLP_STANDIN_DOWNLOAD_DELAY", "1");   // the stream's refusal comes first
    ASSERT_TRUE(play_youtube_video("noStream001"));
    EXPECT_EQ(settle(), (std::vector<std::string>{"Downloading audio", "Playing"}));
    env_.set("YTDLP_STANDIN_FAIL", "1");
    play_youtube_video("noStream002");
    EXPECT_EQ(settle(), (std::vector<std::string>{"Downloading audio", "Failed to play this video"}));
    settings().youtube.ytdlp_path = "/nonexistent/yt-dlp";
    EXPECT_FALSE(play_youtube_video("noStream003"));
    EXPECT_EQ(settle(), std::vector<std::string>{"Failed to play this video"});
}

TEST_F(YoutubePlayTest, DialogSearchPlaylistAndMore) {
    youtube_entry_action("tone");
    EXPECT_EQ(settle(), (std::vector<std::string>{"Searching", "3 results"}));
    EXPECT_EQ(youtube_dialog().results.size(), 3u);
    youtube_entry_action("https://www.youtube.com/playlist?list=PLtest_1");
    EXPECT_EQ(settle(), std::vector<std::string>{"Playlist loaded"});
    EXPECT_EQ(youtube_dialog().results.size(), 2u);
    EXPECT_EQ(env_.runs().back().back(), "https://www.youtube.com/playlist?list=PLtest_1");
    env_.set("YTDLP_STANDIN_ANSWERS", env_.tmp.path);   // nothing to answer
    youtube_entry_action("nothing here");
    EXPECT_EQ(settle(), (std::vector<std::string>{"Searching", "No results or search failed"}));

    // Pages through the web API: the last row loads the next page once.
    testhttp::Route page2{"/search", yttest::answer("api-page2.json"), "application/json"};
    testhttp::Route page1{"/search", yttest::answer("api-page1.json"), "application/json"};
    page2.path = "/search?part=snippet&type=video&maxResults=25&q=rock&key=K&pageToken=CBkQAA";
    testhttp::ServerGuard api({page2, page1});
    settings().youtube.api_key = "K";
    settings().youtube.api_url = api.url("/search");
    youtube_entry_action("rock");
    EXPECT_EQ(settle(), (std::vector<std::string>{"Searching", "2 results"}));
    youtube_selection_changed(1);
    youtube_selection_changed(1);   // a second selection while loading starts nothing
    EXPECT_EQ(settle(), (std::vector<std::string>{"Loading more", "1 more loaded"}));
    ASSERT_EQ(youtube_dialog().results.size(), 3u);
    EXPECT_EQ(youtube_dialog().results[2].title, "Second Page");
    EXPECT_EQ(youtube_dialog().next_token, "");
    EXPECT_EQ(api.log().size(), 2u);
    youtube_load_more(false);   // no further page: nothing
    EXPECT_TRUE(settle().empty());
}

TEST_F(YoutubePlayTest, DownloadSpeaksItsProgressAndTheFileName) {
    env_.set("YTDLP_STANDIN_DOWNLOAD_DELAY", "1");
    set_download_idle_limit_for_tests(800);   // longer than the whole run, but it reports as it goes
    youtube_entry_action("tone");
    settle();
    youtube_download(0);
    EXPECT_EQ(player_.speech->flush(), std::vector<std::string>{"Downloading"});
    youtube_download(1);
    std::vector<std::string> said = settle();
    EXPECT_EQ(said, (std::vector<std::string>{"Download in progress", "Downloading 25%",
                                              "Downloading 50%", "Downloading 75%", "Downloaded: Tone A.m4a"}));
    EXPECT_TRUE(file_exists(youtube_downloads_dir() + "/Tone A.m4a"));
    EXPECT_TRUE(media_has_duration(youtube_downloads_dir() + "/Tone A.m4a"));
    youtube_download(5);   // no such row: nothing
    EXPECT_TRUE(settle().empty());
}

// A yt-dlp that hangs ends after the limit without progress; a running download can be
// cancelled. Either way no file and no temporary folder is left, and the next one may start.
TEST_F(YoutubePlayTest, AStalledDownloadEndsAndARunningOneCanBeCancelled) {
    youtube_entry_action("tone");
    settle();
    youtube_cancel_download();
    EXPECT_EQ(player_.speech->flush(), std::vector<std::string>{"No download in progress"});

    set_download_idle_limit_for_tests(500);
    env_.set("YTDLP_STANDIN_HANG", "1");
    youtube_download(1);
    EXPECT_EQ(settle(), (std::vector<std::string>{"Downloading", "Download failed: no progress for a minute"}));
    tl::testos::unset_env("YTDLP_STANDIN_HANG");

    set_download_idle_limit_for_tests(kYtdlpDownloadIdleMs);
    env_.set("YTDLP_STANDIN_DOWNLOAD_DELAY", "20");
    youtube_download(1);
    for (int i = 0; i < 100 && env_.runs().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    youtube_cancel_download();
    EXPECT_EQ(settle(), (std::vector<std::string>{"Downloading", "Download cancelled"}));
    EXPECT_FALSE(file_exists(youtube_downloads_dir() + "/Tone A.m4a"));
    EXPECT_TRUE(std::filesystem::is_empty(testmedia::utf8_path(youtube_downloads_dir())));
}

}  // namespace
}  // namespace tl

namespace tl {
namespace {

// A copy fetched before chapters were embedded (no marker) plays at once and is fetched again
// once in the background; the next play puts the new copy in place with its marker.
TEST_F(YoutubePlayTest, AnOldCacheFileIsRefreshedOnceAndPromotedOnTheNextPlay) {
    const std::string old = youtube_cache_dir() + "/yt-oldCopy001.m4a";
    std::filesystem::copy_file(tone_, old);
    ASSERT_TRUE(play_youtube_video("oldCopy001"));
    EXPECT_EQ(settle(), std::vector<std::string>{"Playing from cache"});
    EXPECT_EQ(env_.runs().size(), 1u);   // the refresh
    EXPECT_FALSE(find_refresh_file("oldCopy001").empty());
    EXPECT_FALSE(file_exists(cache_marker_path("oldCopy001")));
    ASSERT_TRUE(play_youtube_video("oldCopy001"));
    EXPECT_EQ(settle(), std::vector<std::string>{"Playing from cache"});
    EXPECT_EQ(env_.runs().size(), 1u);   // promoted, not fetched again
    EXPECT_TRUE(find_refresh_file("oldCopy001").empty());
    EXPECT_TRUE(file_exists(cache_marker_path("oldCopy001")));
}

TEST_F(YoutubePlayTest, TheThreeCommands) {
    // Ctrl+Y without yt-dlp: the warning, no dialog.
    int opened = 0;
    youtube_dialog_hooks().open = [&] { ++opened; };
    youtube_dialog_hooks().is_open = [] { return false; };
    settings().youtube.ytdlp_path = "/nonexistent/yt-dlp";
    EXPECT_TRUE(youtube_command(kCmdYoutube));
    EXPECT_EQ(opened, 0);
    ASSERT_EQ(player_.ui->boxes.size(), 1u);
    EXPECT_EQ(player_.ui->boxes[0].text, "yt-dlp is not configured. Please set the yt-dlp path in Options > YouTube tab.");
    EXPECT_EQ(player_.ui->boxes[0].title, "YouTube");
    EXPECT_TRUE(youtube_command(kCmdTestYoutube));
    ASSERT_EQ(player_.ui->boxes.size(), 2u);
    EXPECT_EQ(player_.ui->boxes[1].text.rfind("yt-dlp not found.", 0), 0u);
    // The places of this system.
    EXPECT_NE(player_.ui->boxes[1].text.find(testos::kExeSuffix[0] ? "  - %LOCALAPPDATA%\\Tunelark\\yt-dlp.exe\n"
                                                                   : "  - ~/.local/share/Tunelark/yt-dlp\n"),
              std::string::npos)
        << player_.ui->boxes[1].text;
    settings().youtube.ytdlp_path = yttest::standin();
    EXPECT_TRUE(youtube_command(kCmdYoutube));
    EXPECT_EQ(opened, 1);
    // The self-test: path, version and libmpv.
    env_.set("YTDLP_STANDIN_VERSION", "2023.03.04");
    EXPECT_TRUE(youtube_command(kCmdTestYoutube));
    ASSERT_EQ(player_.ui->boxes.size(), 3u);
    const std::string& text = player_.ui->boxes[2].text;
    EXPECT_EQ(text.rfind("yt-dlp is working.\n\nPath: " + yttest::standin() + "\nVersion: 2023.03.04\n", 0), 0u) << text;
    EXPECT_NE(text.find(std::string("libmpv (for video / fallback): ") + (video_available() ? "available\n" : "not available\n")),
              std::string::npos)
        << text;
    youtube_dialog_hooks() = YoutubeDialogHooks{};

    // Clearing an empty cache, then one with a file.
    player_.ui->answer_yes = true;
    EXPECT_TRUE(youtube_command(kCmdClearYoutubeCache));
    ASSERT_FALSE(player_.ui->questions.empty());
    EXPECT_EQ(player_.ui->questions.back(), "Clear all cached YouTube audio?\n\n0.0 MB");
    EXPECT_EQ(player_.ui->boxes.back().text, "Removed 0 cached files.");
    testmedia::write_file(youtube_cache_dir() + "/yt-someVideo01.m4a", std::string(1572864, 'x'));
    write_cache_marker("someVideo01");
    EXPECT_TRUE(youtube_command(kCmdClearYoutubeCache));
    EXPECT_EQ(player_.ui->questions.back(), "Clear all cached YouTube audio?\n\n1.5 MB");
    EXPECT_EQ(player_.ui->boxes.back().text, "Removed 2 cached files.");
    EXPECT_FALSE(youtube_command(kCmdRadio));
}

}  // namespace
}  // namespace tl

namespace tl {
namespace {

TEST_F(YoutubePlayTest, StopWhileStreamingKeepsThePlayerStopped) {
    env_.set("YTDLP_STANDIN_DOWNLOAD_DELAY", "1.5");
    ASSERT_TRUE(play_youtube_video("stoppedOne1"));
    for (int i = 0; i < 100 && playback().output == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        drain_messages([](const Message& m) {
            if (m.msg == kMsgYoutubeCached) on_youtube_message();
        });
    }
    ASSERT_NE(playback().output, 0u);
    const engine::Handle stream = playback().output;
    transport_stop();
    std::vector<std::string> said = settle();
    for (const std::string& s : said) EXPECT_NE(s, "Effects activated");
    EXPECT_EQ(playback().output, stream);
    EXPECT_FALSE(find_cached_audio("stoppedOne1").empty());   // the copy is kept for next time
}

}  // namespace
}  // namespace tl

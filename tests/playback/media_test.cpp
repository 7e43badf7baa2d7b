// Turning locations into playing streams: what is loaded, what the user is told on failure,
// URL streams from a loopback server, and play_item's skipping.
#include <gtest/gtest.h>

#include <string>

#include "audio/tempo_processor.h"
#include "base/settings.h"
#include "info/chapters.h"
#include "platform/system_info.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "support/fake_ui.h"
#include "support/http_server.h"
#include "support/media.h"
#include "support/test_os.h"
#include "support/player_env.h"
#include "video/mpv_library.h"

namespace engine = tl::engine;
using tl::testmedia::TempFolder;

namespace {

class MediaTest : public ::testing::Test {
protected:
    // The tones are encoded once for the whole suite, not per test. If make_tone cannot build a
    // file it returns an empty path, and SetUp then fails each test before it runs against a
    // missing file.
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        mp3_ = tl::testmedia::make_tone(folder_->path, "tone.mp3", 3.0, "-c:a libmp3lame -b:a 128k");
        mp3b_ = tl::testmedia::make_tone(folder_->path, "other.mp3", 2.0, "-c:a libmp3lame -b:a 96k");
    }
    static void TearDownTestSuite() {
        // Setting the pointer back to null after the delete keeps a second suite teardown from
        // deleting the same folder twice.
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(mp3_.empty());
        // Each test gets a fresh player environment. ui_ is the fake that records window titles,
        // status fields and message boxes, so tests can read back what the user would have seen.
        ASSERT_TRUE(tl::test::start_player_env(env_));
        ui_ = env_.ui;
    }
    void TearDown() override {
        tl::test::stop_player_env(env_);
        // Every stream that open_media or play_item created must be released by stop_player_env. A
        // count above zero here means that the test's path left an engine handle open.
        EXPECT_EQ(engine::live_handle_count(), 0);
    }

    tl::test::PlayerEnv env_;
    tl::test::FakeUi* ui_ = nullptr;
    // The folder and its tones are static so that every test in the suite shares one copy.
    static TempFolder* folder_;
    static std::string mp3_, mp3b_;
};

TempFolder* MediaTest::folder_ = nullptr;
std::string MediaTest::mp3_, MediaTest::mp3b_;

TEST_F(MediaTest, IsUrlTakesHttpHttpsAndFtpInAnyCase) {
    EXPECT_TRUE(tl::is_url("http://a"));
    EXPECT_TRUE(tl::is_url("HTTPS://a"));
    EXPECT_TRUE(tl::is_url("Ftp://a"));
    EXPECT_FALSE(tl::is_url("rtsp://a"));
    EXPECT_FALSE(tl::is_url("/music/http://x.mp3"));
}

TEST_F(MediaTest, FindDeviceMatchesExactNamesOnly) {
    // The match is exact and case-sensitive: "no sound" fails where "No sound" succeeds. A
    // successful lookup also stores its index in playback().device_index.
    EXPECT_EQ(tl::find_device(""), -1);
    EXPECT_EQ(tl::find_device("no sound"), -1);
    EXPECT_EQ(tl::find_device("Nothing like this"), -1);
    int index = tl::find_device("No sound");
    EXPECT_GE(index, 1);
    EXPECT_EQ(tl::playback().device_index, index);
}

TEST_F(MediaTest, OpeningAFileLoadsItThroughTheTempoProcessor) {
    // A tempo of 50 and a pitch of -2 must reach the tempo processor unchanged. source reads 0
    // because the tempo stream took over the decoder, while output and info stay set.
    tl::settings().playback.tempo = 50;
    tl::settings().playback.pitch = -2;
    tl::playlist().entries = {mp3_};
    tl::playlist().current = 0;
    ASSERT_TRUE(tl::open_media(mp3_));
    const tl::PlaybackState& p = tl::playback();
    EXPECT_EQ(p.media_mode, 1);
    EXPECT_NE(p.output, 0u);
    EXPECT_EQ(p.source, 0u);   // the tempo stream owns it
    EXPECT_NE(p.info, 0u);
    EXPECT_FALSE(p.live);
    EXPECT_FALSE(p.loading);
    EXPECT_EQ(p.source_rate, 44100.0f);
    // The measured bitrate may differ from the encoder's 128k setting by up to 2 kbps.
    EXPECT_NEAR(p.bitrate, 128, 2);
    EXPECT_EQ(engine::channel_is_active(p.output), engine::Active::Playing);
    tl::TempoProcessor* tp = tl::existing_tempo_processor();
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(tp->tempo(), 50.0f);
    EXPECT_EQ(tp->pitch(), -2.0f);
    EXPECT_NEAR(tp->lengthSeconds(), 3.0, 0.05);
    // The window title is "Tunelark - " followed by the file name alone, without its folder.
    EXPECT_EQ(ui_->last_title(), "Tunelark - tone.mp3");
    EXPECT_TRUE(ui_->boxes.empty());
}

TEST_F(MediaTest, TheRateResamplesTheOutput) {
    tl::settings().playback.rate = 1.5;
    ASSERT_TRUE(tl::open_media(mp3_));
    float freq = 0;
    ASSERT_TRUE(engine::channel_get_attribute(tl::playback().output, engine::Attrib::Freq, freq));
    // The rate resamples the output rather than changing the tempo. A rate of 1.5 on a 44100 Hz
    // source sets the output frequency to 66150.
    EXPECT_FLOAT_EQ(freq, 1.5f * 44100);
}

// An error box appears only when the list holds just the failing entry. With a second entry, as at
// the end of this test, open_media fails quietly so that play_item can move on.
TEST_F(MediaTest, AnUnplayableFileIsReportedOnlyInAOneEntryList) {
    const std::string bad = folder_->file("broken.mp3");
    ASSERT_TRUE(tl::testmedia::write_file(bad, "this is not audio at all, just words in a file"));
    tl::playlist().entries = {bad};
    EXPECT_FALSE(tl::open_media(bad));
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Tunelark");
    EXPECT_EQ(ui_->boxes[0].icon, tl::MessageIcon::Error);
    // Only the prefix is compared, through rfind at position 0, because the decoder's own reason
    // follows the blank line and can vary.
    EXPECT_EQ(ui_->boxes[0].text.rfind("Cannot play file:\nbroken.mp3\n\n", 0), 0u) << ui_->boxes[0].text;
    EXPECT_FALSE(tl::playback().loading);

    ui_->boxes.clear();
    const std::string missing = folder_->file("missing.mp3");
    EXPECT_FALSE(tl::open_media(missing));
    ASSERT_EQ(ui_->boxes.size(), 1u);
    // A file that does not exist gets one fixed message, so here the whole text is compared.
    EXPECT_EQ(ui_->boxes[0].text, "Cannot play file:\nmissing.mp3\n\nCould not open the file.");

    ui_->boxes.clear();
    tl::playlist().entries = {bad, mp3_};
    EXPECT_FALSE(tl::open_media(bad));
    EXPECT_TRUE(ui_->boxes.empty());
}

// After a failed open the track that was playing must be gone. There is no output, no chapters,
// the bare title, and placeholder status text.
TEST_F(MediaTest, AFailedOpenAfterAPlayingTrackLeavesNothingLoadedOnScreen) {
    const std::string bad = folder_->file("garbage.mp3");
    ASSERT_TRUE(tl::testmedia::write_file(bad, "no audio here either"));
    tl::playlist().entries = {mp3_, bad};
    tl::play_item(0, true);
    ASSERT_EQ(ui_->last_title(), "Tunelark - tone.mp3");
    ASSERT_NE(ui_->status[0], "--:-- / --:--");

    // Through play_item (the only playable entry left is the one that plays now) and directly.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        tl::playlist().entries = {mp3_, bad};
        tl::play_item(0, true);
        ui_->titles.clear();
        ui_->status.clear();
        if (round == 0) {
            tl::play_item(1, true);
        } else {
            tl::playlist().current = 1;
            EXPECT_FALSE(tl::open_media(bad));
        }
        EXPECT_EQ(tl::playback().output, 0u);
        EXPECT_EQ(tl::playback().media_mode, 0);
        EXPECT_TRUE(tl::chapters().empty());
        EXPECT_EQ(ui_->last_title(), "Tunelark");
        // "--:-- / --:--" in status field 0 is the time display shown when nothing is loaded, and
        // field 2 must be cleared as well.
        EXPECT_EQ(ui_->status[0], "--:-- / --:--");
        EXPECT_EQ(ui_->status[2], "");
    }
}

TEST_F(MediaTest, VideoFilesExplainWhatIsMissing) {
    // libmpv is installed here: a library name that does not load stands for a machine without it.
    tl::set_mpv_library_names_for_tests({"libtunelark-no-such-mpv.so.9"});
    // film.MKV is never created. The upper-case extension is still taken as video, and the missing
    // library is reported before the file is read.
    EXPECT_FALSE(tl::open_media(folder_->file("film.MKV")));
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].icon, tl::MessageIcon::Information);
    const std::string& text = ui_->boxes[0].text;
    EXPECT_EQ(text.rfind("Cannot play video file:\nfilm.MKV\n\nTunelark needs libmpv to play video files.\n\n", 0), 0u) << text;
    // The install advice in the box depends on the platform the test runs on.
    if (tl::windows_system())
        EXPECT_NE(text.find("Download libmpv (libmpv-2.dll) from:\nhttps://"), std::string::npos) << text;
    else
        EXPECT_NE(text.find("Install it with:\nsudo apt install libmpv2\n"), std::string::npos) << text;
    EXPECT_EQ(tl::playback().media_mode, 0);
    // Audio still plays.
    EXPECT_TRUE(tl::open_media(mp3_));
    EXPECT_EQ(tl::playback().media_mode, 1);
    // The usual library names are put back so that later tests load the real libmpv.
    tl::set_mpv_library_names_for_tests({"libmpv.so.2", "libmpv.so.1"});
}

TEST_F(MediaTest, FtpIsRefusedWithAWarning) {
    // is_url accepts ftp, but open_media refuses it with a warning box rather than an error.
    EXPECT_FALSE(tl::open_media("ftp://example.invalid/a.mp3"));
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, "Only http:// and https:// URLs are supported.");
    EXPECT_EQ(ui_->boxes[0].icon, tl::MessageIcon::Warning);
}

TEST_F(MediaTest, AnUnreachableLongUrlIsCutAt100Characters) {
    // The port comes from unused_port, so nothing listens on it and the connection is expected to
    // fail. The path is then padded with 'a' up to 150 characters.
    std::string url = "http://127.0.0.1:" + std::to_string(tl::testhttp::unused_port()) + "/";
    url += std::string(150 - url.size(), 'a');
    ASSERT_EQ(url.size(), 150u);
    EXPECT_FALSE(tl::open_url(url, false));
    ASSERT_EQ(ui_->boxes.size(), 1u);
    const std::string& text = ui_->boxes[0].text;
    // The message shows the first 100 characters of the URL followed by "...", then the engine's
    // error text together with its code.
    EXPECT_EQ(text.rfind("Cannot play URL:\n" + url.substr(0, 100) + "...\n\nError: ", 0), 0u) << text;
    EXPECT_NE(text.find(" (code "), std::string::npos);

    ui_->boxes.clear();
    // A true second argument makes open_url quiet: it still fails, but no box is shown.
    EXPECT_FALSE(tl::open_url(url, true));   // quiet
    EXPECT_TRUE(ui_->boxes.empty());
}

// Tempo 25 and rate 2.0 apply to the finite download, whose output runs at 2 × 44100 = 88200 Hz.
// The live stream gets tempo 0 and stays at 44100 Hz.
TEST_F(MediaTest, AFiniteDownloadPlaysWithTempoAndALiveStreamKeepsTempoZero) {
    tl::settings().playback.tempo = 25;
    tl::settings().playback.rate = 2.0;
    tl::testhttp::Route file;
    file.path = "/file.mp3";
    file.body = tl::testmedia::read_file(mp3_);
    tl::testhttp::Route radio;
    radio.path = "/radio";
    radio.body = file.body;
    radio.live = true;
    // The radio route interleaves ICY metadata every 8192 bytes, sends "First Song" at offset 0
    // and adds an icy-name header.
    radio.metaint = 8192;
    radio.titles = {{0, "First Song"}};
    radio.headers = {"icy-name: Test Radio"};
    // The guard keeps the loopback server running until the end of the test.
    tl::testhttp::ServerGuard server({file, radio});

    ASSERT_TRUE(tl::open_url(server.url("/file.mp3"), false));
    EXPECT_FALSE(tl::playback().live);
    EXPECT_EQ(tl::existing_tempo_processor()->tempo(), 25.0f);
    float freq = 0;
    engine::channel_get_attribute(tl::playback().output, engine::Attrib::Freq, freq);
    EXPECT_FLOAT_EQ(freq, 2.0f * 44100);

    ASSERT_TRUE(tl::open_url(server.url("/radio"), false));
    EXPECT_TRUE(tl::playback().live);
    EXPECT_EQ(tl::existing_tempo_processor()->tempo(), 0.0f);
    engine::channel_get_attribute(tl::playback().output, engine::Attrib::Freq, freq);
    EXPECT_FLOAT_EQ(freq, 44100.0f);   // the rate is not applied to live streams
    EXPECT_NE(tl::playback().info, 0u);
    std::vector<std::string> icy;
    // The info handle exposes the ICY tags of the live stream.
    EXPECT_TRUE(engine::channel_get_tags(tl::playback().info, engine::TagKind::Icy, icy));
    EXPECT_TRUE(ui_->boxes.empty());
}

// The two missing entries are skipped without any box, and the third plays. That file leads the
// recent-file list, and busy is cleared once play_item returns.
TEST_F(MediaTest, PlayItemSkipsUnplayableEntriesSilently) {
    const std::string missing = folder_->file("gone.mp3");
    tl::playlist().entries = {missing, missing, mp3b_, mp3_};
    tl::play_item(0, true);
    EXPECT_EQ(tl::playlist().current, 2);
    EXPECT_NE(tl::playback().output, 0u);
    EXPECT_TRUE(ui_->boxes.empty());
    ASSERT_FALSE(tl::settings().recent_files.empty());
    EXPECT_EQ(tl::settings().recent_files.front(), mp3b_);
    EXPECT_FALSE(tl::transport().busy);
}

// There are eleven missing entries and then a playable one at index 11. Attempts at indexes 0
// through 9 make ten, so play_item stops at 9 with nothing loaded and never reaches the good file.
TEST_F(MediaTest, PlayItemGivesUpAfterTenAttempts) {
    const std::string missing = folder_->file("gone.mp3");
    tl::playlist().entries = std::vector<std::string>(11, missing);
    tl::playlist().entries.push_back(mp3_);
    tl::play_item(0, true);
    EXPECT_EQ(tl::playlist().current, 9);
    EXPECT_EQ(tl::playback().output, 0u);
    EXPECT_FALSE(tl::transport().busy);
}

TEST_F(MediaTest, PlayItemWithoutStartLoadsPaused) {
    tl::playlist().entries = {mp3_};
    tl::play_item(0, false);
    ASSERT_NE(tl::playback().output, 0u);
    // Passing false as the start argument loads the stream but leaves it paused.
    EXPECT_EQ(engine::channel_is_active(tl::playback().output), engine::Active::Paused);
}

TEST_F(MediaTest, LoadedPluginsNamesWhatTheEngineUses) {
    std::string text = tl::loaded_plugins_text();
    // The text must begin with the loaded plugins, FFmpeg first, and also contain a "Failed: "
    // line.
    EXPECT_EQ(text.rfind("Loaded: FFmpeg", 0), 0u) << text;
    EXPECT_NE(text.find("SoundTouch"), std::string::npos);
    EXPECT_NE(text.find("\nFailed: "), std::string::npos);
}

}  // namespace

namespace {

TEST(MediaDevices, AMissingDeviceNameFallsBackToTheDefaultAndKeepsTheName) {
    // The test has no fixture, so it installs the fake UI and resets settings and playback itself,
    // then frees audio and the UI at the end.
    if (engine::device_count() < 2) GTEST_SKIP() << "no audio driver: the only device is \"No sound\"";
    if (tl::testos::under_wine()) GTEST_SKIP() << "wine lists a default device that a machine without sound cannot open";
    tl::test::install_fake_ui();
    tl::reset_settings();
    tl::reset_playback_state();
    tl::settings().playback.device_name = "A card that was unplugged";
    ASSERT_TRUE(tl::init_audio());
    // A saved device name that no longer matches falls back to the default, index -1. The name
    // itself stays in the settings, and no box is shown.
    EXPECT_EQ(tl::playback().device_index, -1);
    EXPECT_EQ(tl::settings().playback.device_name, "A card that was unplugged");
    EXPECT_TRUE(tl::test::fake_ui().boxes.empty());
    tl::free_audio();
    tl::reset_ui();
}

}  // namespace

// The video player over libmpv with the null video and audio outputs: loading, the end of a video,
// transport in video mode, the Video menu's spoken answers, and the hand-over from media loading.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "base/command_ids.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "base/ui_services.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/seek.h"
#include "playback/transport.h"
#include "support/fake_ui.h"
#include "support/media.h"
#include "support/player_env.h"
#include "support/test_os.h"
#include "video/mpv_library.h"
#include "video/video_player.h"

namespace tl {
namespace {

using testmedia::TempFolder;

// A clip of `seconds` with a test picture and a 440 Hz tone.
std::string make_clip(const std::string& dir, const std::string& name, double seconds) {
    const std::string out = dir + "/" + name;
    // std::to_string of a double gives six decimals, so 1.0 becomes "1.000000", which ffmpeg
    // accepts as a duration.
    const std::string d = std::to_string(seconds);
    // Both inputs are generated by lavfi for the same duration, and -shortest ends the file at the
    // shorter stream, so a call with 6.0 gives a clip of about 6 seconds.
    // AVideoFileGoesToTheVideoPlayerAndShowsItsWindow checks that length to within 0.5.
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=" + d +
                            " -f lavfi -i sine=frequency=440:duration=" + d +
                            " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest " + testmedia::shell_path(out);
    // An empty result marks a failed encode. SetUp asserts on it, so every fixture test stops at
    // once instead of loading a file that is not there.
    return testmedia::run_shell(cmd) ? out : std::string();
}

// What the window hooks were asked.
struct WindowCalls {
    // Each show_host call appends its argument in order, so a show followed by a hide reads {true,
    // false}.
    std::vector<bool> shown;
    std::vector<bool> fullscreen;
    // choose_subtitle_file returns this value. Tests set it before kCmdLoadSubtitles to decide
    // what the dialog answers.
    std::string subtitle_file;
};

class VideoPlayerTest : public ::testing::Test {
protected:
    // The media are made once for the whole suite and shared through the static members. The
    // folder is owned here until TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        clip_ = make_clip(folder_->path, "clip.mkv", 1.0);
        long_clip_ = make_clip(folder_->path, "long.mkv", 6.0);
        tone_ = testmedia::make_tone(folder_->path, "tone.ogg", 5.0, "-c:a libvorbis");
        tone2_ = testmedia::make_tone(folder_->path, "tone2.ogg", 5.0, "-c:a libvorbis");
        // A clip with a subtitle file beside it, which libmpv loads by its name.
        subs_dir_ = folder_->path + "/subs";
        std::error_code ec;
        std::filesystem::create_directory(subs_dir_, ec);
        // Mode 0755 lets the directory be listed and entered, which libmpv needs to find the
        // subtitle file beside the clip.
        tl::testos::change_mode(subs_dir_, 0755);
        subs_clip_ = make_clip(subs_dir_, "talk.mkv", 3.0);
        // There is one cue, from 0 to 2.5 seconds, inside the 3-second clip, so the subtitle track
        // has text while the clip plays.
        testmedia::write_file(subs_dir_ + "/talk.srt", "1\n00:00:00,000 --> 00:00:02,500\nHello there\n\n");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(clip_.empty());
        ASSERT_FALSE(long_clip_.empty());
        ASSERT_FALSE(tone_.empty());
        // The hooks below are installed only after the player environment has started. On Windows
        // a missing libmpv skips the test instead of failing it.
        ASSERT_TRUE(test::start_player_env(env_));
#ifdef _WIN32
        if (!video_available()) GTEST_SKIP() << "no libmpv-2.dll in lib\\ beside the tests";
#endif
        ASSERT_TRUE(video_available()) << "libmpv is installed on the build machines";
        // The hooks are installed again in every SetUp, and each lambda records into this test's
        // calls_, so a test sees only its own window calls.
        VideoWindowHooks& h = video_window_hooks();
        h.show_host = [this](bool shown) { calls_.shown.push_back(shown); };
        h.set_fullscreen = [this](bool on) { calls_.fullscreen.push_back(on); };
        h.choose_subtitle_file = [this] { return calls_.subtitle_file; };
    }
    void TearDown() override { test::stop_player_env(env_); }

    // Handles posted messages as the main window does until `done` holds (false after the limit).
    bool pump_until(const std::function<bool()>& done, int limit_ms = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (std::chrono::steady_clock::now() < end) {
            drain_messages(on_message);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void pump_for(int ms) {
        // A condition that never holds turns pump_until into a plain wait that still handles
        // messages for the given number of milliseconds.
        pump_until([] { return false; }, ms);
    }
    // Opens a video as the only entry and waits until libmpv knows its length.
    void open_video(const std::string& path) {
        playlist().entries = {path};
        playlist().current = -1;
        play_item(0, true);
        // In these tests media_mode 2 is video mode, 1 is audio and 0 is nothing playing.
        // play_item has already switched the mode before any message is pumped.
        ASSERT_EQ(playback().media_mode, 2);
        // The duration is known only after libmpv has opened the file, so a positive value shows
        // that loading has finished.
        ASSERT_TRUE(pump_until([] { return video_duration() > 0; })) << "libmpv did not open " << path;
        // Flushing drops what was spoken while loading, so a test's first said() holds only the
        // answers to its own commands.
        env_.speech->flush();
    }
    // Returns the spoken texts gathered since the last flush and clears them.
    std::vector<std::string> said() { return env_.speech->flush(); }

    test::PlayerEnv env_;
    WindowCalls calls_;
    static TempFolder* folder_;
    static std::string clip_, long_clip_, tone_, tone2_, subs_dir_, subs_clip_;
};

TempFolder* VideoPlayerTest::folder_ = nullptr;
std::string VideoPlayerTest::clip_, VideoPlayerTest::long_clip_, VideoPlayerTest::tone_, VideoPlayerTest::tone2_,
    VideoPlayerTest::subs_dir_, VideoPlayerTest::subs_clip_;

// This test uses no fixture, so it sets the library names itself. Each of the 15 extensions is
// checked in lower case and in upper case.
TEST(VideoFiles, FifteenExtensionsOfTheFileNameOnly) {
#ifdef _WIN32
    if (!video_available()) GTEST_SKIP() << "no libmpv-2.dll in lib\\ beside the tests";
#else
    set_mpv_library_names_for_tests({"libmpv.so.2", "libmpv.so.1"});
#endif
    const char* const video[] = {".mkv", ".avi", ".mov", ".webm", ".flv", ".ts", ".m2ts", ".vob",
                                 ".ogv", ".3gp", ".mpg", ".mpeg", ".m4v", ".divx", ".rmvb"};
    for (const char* ext : video) {
        EXPECT_TRUE(is_video_file(std::string("/films/a") + ext)) << ext;
        std::string upper = ext;
        // The global ::toupper is applied byte by byte, so ".m2ts" becomes ".M2TS".
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_TRUE(is_video_file("/films/a" + upper)) << upper;
    }
    // These all fail for a reason in the name alone: an unlisted extension, a later extension that
    // wins (".mkv.mp3"), a directory with a dot, no dot at all, or a longer extension (".mkvx").
    const char* const not_video[] = {"/films/a.mp4", "/films/a.wmv", "/films/a.mkv.mp3", "/films.mkv/a",
                                      "/films.mkv/notes.txt", "/films/mkv", "/films/a.mkvx"};
    for (const char* path : not_video) EXPECT_FALSE(is_video_file(path)) << path;
}

TEST(VideoHandOver, YouTubePagesGoToTheVideoPlayerOtherUrlsToTheAudioPath) {
    const struct {
        const char* url;
        bool page;
    } cases[] = {
        {"https://www.youtube.com/watch?v=abcdefghijk", true},
        {"https://youtu.be/abcdefghijk?t=30", true},
        {"https://www.youtube.com/playlist?list=PL123", true},
        {"https://m.youtube.com/watch?v=x", true},
        {"https://www.youtube.com/channel/UC123", false},
        {"https://example.com/watch?v=x", false},
        {"http://127.0.0.1:9/stream.mp3", false},
    };
    // Only watch, short-link and playlist pages count as pages. A channel page, another host, or a
    // plain stream goes to the audio path.
    for (const auto& c : cases) EXPECT_EQ(is_youtube_page(c.url), c.page) << c.url;

    // open_url hands the page over while the player is there.
    std::vector<std::string> handed;
    // video_hooks is reset before use and again at the end, so these lambdas do not reach other
    // tests.
    video_hooks() = VideoHooks{};
    // With available returning true, open_url hands the page over without loading libmpv.
    video_hooks().available = [] { return true; };
    video_hooks().play_url = [&](const std::string& url) {
        handed.push_back(url);
        return true;
    };
    EXPECT_TRUE(open_url("https://www.youtube.com/watch?v=abcdefghijk", true));
    EXPECT_EQ(handed, std::vector<std::string>{"https://www.youtube.com/watch?v=abcdefghijk"});
    // Only http and https are taken at all.
    test::install_fake_ui();
    EXPECT_FALSE(open_url("ftp://www.youtube.com/watch?v=abcdefghijk", true));
    // The ftp URL never reaches play_url, so the list still holds only the first hand-over.
    EXPECT_EQ(handed.size(), 1u);
    video_hooks() = VideoHooks{};
    reset_playback_state();
    reset_ui();
}

TEST_F(VideoPlayerTest, AVideoFileThatCannotBePlayedSaysSoAndLeavesVideoMode) {
    // 4096 bytes of 'x' under an .mkv name: the file is sent to the video player by its extension,
    // but libmpv cannot load it.
    const std::string bad = folder_->file("broken.mkv");
    testmedia::write_file(bad, std::string(4096, 'x'));
    playlist().entries = {bad};
    playlist().current = -1;
    play_item(0, true);
    // The failure is seen only while messages are pumped, and media_mode is expected to fall back
    // to 0 then.
    EXPECT_TRUE(pump_until([] { return playback().media_mode == 0; })) << "still in video mode";
    const std::vector<std::string> heard = said();
    EXPECT_NE(std::find(heard.begin(), heard.end(), "Failed to load video"), heard.end());
    EXPECT_FALSE(video_shown());
}

TEST_F(VideoPlayerTest, AVideoFileGoesToTheVideoPlayerAndShowsItsWindow) {
    open_video(long_clip_);
    EXPECT_TRUE(video_player_exists());
    EXPECT_TRUE(video_shown());
    EXPECT_EQ(calls_.shown, std::vector<bool>{true});
    // An output of 0 means no audio output was opened for the video.
    EXPECT_EQ(playback().output, 0u);   // nothing plays as audio
    EXPECT_NEAR(video_duration(), 6.0, 0.5);
    EXPECT_EQ(status_state_text(), "Playing | Video");
    // A position past 0.2 shows that the video is really advancing, not just opened.
    EXPECT_TRUE(pump_until([] { return video_position() > 0.2; }));
    // The total part of the time text for the 6-second clip is " / 0:06".
    EXPECT_NE(status_time_text().find(" / 0:06"), std::string::npos) << status_time_text();
}

TEST_F(VideoPlayerTest, TransportAndSeekingGoToTheVideo) {
    open_video(long_clip_);
    transport_command(kCmdPlayPause);
    EXPECT_TRUE(pump_until([] { return video_is_paused(); }));
    EXPECT_EQ(status_state_text(), "Paused | Video");
    const double paused_at = video_position();
    // After 600 ms of pumping the position may drift by at most 0.05, which shows the pause took
    // effect in libmpv.
    pump_for(600);
    EXPECT_NEAR(video_position(), paused_at, 0.05) << "a paused video stands still";

    seek_to(3.0);
    // The check accepts a window around 3.0 rather than the exact value, because libmpv may land
    // slightly before or after the asked position.
    EXPECT_TRUE(pump_until([] { return video_position() > 2.8 && video_position() < 3.3; })) << video_position();
    seek_by(-2.0);
    // Going back 2 seconds from about 3.0 gives about 1.0, which is below the 1.4 bound.
    EXPECT_TRUE(pump_until([] { return video_position() < 1.4; })) << video_position();
    // In video mode current_position reports the video's position, equal to within 1e-9.
    EXPECT_NEAR(current_position(), video_position(), 1e-9);

    transport_command(kCmdPlayPause);
    EXPECT_TRUE(pump_until([] { return video_is_playing(); }));

    set_volume(0.5);
    // A volume of 0.5 is spoken as a whole percentage, "Volume 50%".
    EXPECT_EQ(said().back(), "Volume 50%");
    toggle_mute();
    EXPECT_EQ(said().back(), "Muted");
    toggle_mute();

    // Stopping changes media_mode and hides the window at once. libmpv's own playing and paused
    // flags clear only later, hence the pump below.
    transport_command(kCmdStop);
    EXPECT_EQ(playback().media_mode, 0);
    EXPECT_FALSE(video_shown());
    EXPECT_EQ(calls_.shown, (std::vector<bool>{true, false}));
    EXPECT_TRUE(pump_until([] { return !video_is_playing() && !video_is_paused(); }));
}

TEST_F(VideoPlayerTest, TheEndOfAShortClipStartsTheNextEntryOnce) {
    // The 1-second clip is followed by two tones, so the end of the clip is reached quickly and
    // leads into audio.
    playlist().entries = {clip_, tone_, tone2_};
    playlist().current = -1;
    play_item(0, true);
    ASSERT_EQ(playback().media_mode, 2);
    // current becoming 1 shows that the end of the clip caused a Next.
    ASSERT_TRUE(pump_until([] { return playlist().current == 1; })) << "no Next at the end of the clip";
    EXPECT_EQ(playback().media_mode, 1);
    EXPECT_NE(playback().output, 0u);
    // The end was reported twice by libmpv's two signals at most: still one Next.
    pump_for(1500);
    // A second Next would have moved current to 2.
    EXPECT_EQ(playlist().current, 1);
    EXPECT_FALSE(video_shown());
}

TEST_F(VideoPlayerTest, SeekingPastTheEndStartsTheNextEntry) {
    // A video held at its last frame would never move on: the end of the file is the end.
    playlist().entries = {long_clip_, tone_, tone2_};
    playlist().current = -1;
    play_item(0, true);
    ASSERT_TRUE(pump_until([] { return video_duration() > 0; }));
    // In the 6-second clip two steps of 5 seconds go from about 5 to about 10, past the end, with
    // a pause between them so the first seek is taken.
    seek_by(5);
    pump_for(300);
    seek_by(5);
    // The limit is 8000 ms, shorter than the default, because the end should come soon after the
    // second seek.
    EXPECT_TRUE(pump_until([] { return playlist().current == 1; }, 8000)) << "still at " << video_position();
    EXPECT_EQ(playback().media_mode, 1);
}

TEST_F(VideoPlayerTest, APositionAskedForWhileOpeningIsTakenOnceOpen) {
    // As the saved position at start-up is: the seek comes straight after the open.
    ASSERT_TRUE(open_media(long_clip_));
    seek_to(4.0);
    EXPECT_TRUE(pump_until([] { return video_position() >= 3.9; })) << video_position();
    // The upper bound shows that the position came from the asked 4.0 and not from a later jump.
    EXPECT_LT(video_position(), 5.5);
}

TEST_F(VideoPlayerTest, ANewVideoPlaysAfterAPausedOneAndLoadsPausedWhenAsked) {
    open_video(long_clip_);
    // kCmdPause only pauses, unlike kCmdPlayPause, so the paused state before the next load is
    // certain.
    transport_command(kCmdPause);
    ASSERT_TRUE(pump_until([] { return video_is_paused(); }));
    playlist().entries = {long_clip_, subs_clip_};
    // With true the new entry plays even though the previous video was paused.
    play_item(1, true);
    EXPECT_TRUE(pump_until([] { return video_is_playing() && video_position() > 0.3; })) << "the pause stayed";
    // With false the entry is loaded paused at its start.
    play_item(0, false);
    // A duration above 5 tells the 6-second clip apart from the 3-second one loaded before, so the
    // wait ends only after the switch.
    EXPECT_TRUE(pump_until([] { return video_duration() > 5; }));
    pump_for(500);
    EXPECT_TRUE(video_is_paused());
    EXPECT_LT(video_position(), 0.2);
}

TEST_F(VideoPlayerTest, AudioOpenedWhileAVideoPlaysStopsTheVideo) {
    open_video(long_clip_);
    ASSERT_TRUE(open_media(tone_));
    EXPECT_EQ(playback().media_mode, 1);
    EXPECT_FALSE(video_shown());
    EXPECT_EQ(calls_.shown, (std::vector<bool>{true, false}));
    EXPECT_TRUE(pump_until([] { return !video_is_playing(); })) << "the video goes on under the audio";
}

TEST_F(VideoPlayerTest, AspectCycleStartsAt4To3AndComesBackToAuto) {
    open_video(long_clip_);
    std::vector<std::string> heard;
    // The fifth press returns to Auto, so the cycle holds four fixed ratios.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(video_command(kCmdCycleAspect));
        heard.push_back(said().back());
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"Aspect: 4:3", "Aspect: 16:9", "Aspect: 16:10", "Aspect: 2.35:1", "Aspect: Auto"}));
}

TEST_F(VideoPlayerTest, CycleSubtitlesWithoutSubtitlesSaysOff) {
    open_video(long_clip_);
    // The 6-second clip has no subtitle track, so cycling has nothing to select.
    video_command(kCmdCycleSubtitles);
    EXPECT_EQ(said(), std::vector<std::string>{"Subtitles off"});
    video_command(kCmdSubtitlesOff);
    EXPECT_EQ(said(), std::vector<std::string>{"Subtitles off"});
}

TEST_F(VideoPlayerTest, ASubtitleFileBesideTheClipIsCycledTo) {
    open_video(subs_clip_);
    std::vector<std::string> heard;
    // Two presses are made, and either answer naming a subtitle passes, so the test does not
    // depend on which press reaches the track.
    for (int i = 0; i < 2; ++i) {
        video_command(kCmdCycleSubtitles);
        heard.push_back(said().back());
    }
    // rfind with position 0 matches only at the start, which makes it a prefix test.
    const bool named = std::any_of(heard.begin(), heard.end(), [](const std::string& t) { return t.rfind("Subtitle: ", 0) == 0; });
    EXPECT_TRUE(named) << heard[0] << " / " << heard[1];
    // A file chosen in the dialog is added.
    calls_.subtitle_file = subs_dir_ + "/talk.srt";
    video_command(kCmdLoadSubtitles);
    EXPECT_EQ(said(), std::vector<std::string>{"Subtitle loaded"});
    // The file does not exist, so loading it must be reported as a failure.
    calls_.subtitle_file = subs_dir_ + "/missing.srt";
    video_command(kCmdLoadSubtitles);
    EXPECT_EQ(said(), std::vector<std::string>{"Failed to load subtitle"});
}

TEST_F(VideoPlayerTest, ScreenshotSaysSavedOnlyWhenAFileWasWritten) {
    TempFolder config;
    TempFolder pictures;
    // The file uses the user-dirs.dirs format. The next check shows that screenshot_folder reads
    // XDG_PICTURES_DIR from this file under XDG_CONFIG_HOME.
    testmedia::write_file(config.file("user-dirs.dirs"), "XDG_PICTURES_DIR=\"" + pictures.path + "/shots\"\n");
    // The old value is kept so the variable can be put back at the end. A null pointer means it
    // was unset.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    tl::testos::set_env("XDG_CONFIG_HOME", config.path);
    EXPECT_EQ(screenshot_folder(), pictures.path + "/shots");
    open_video(long_clip_);
    video_command(kCmdScreenshot);
    const std::string answer = said().back();
    size_t files = 0;
    if (std::filesystem::exists(pictures.path + "/shots"))
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(pictures.path + "/shots")) ++files;
    // Either spoken answer is accepted, but it must agree with the folder: exactly one file after
    // "saved", none after "failed".
    if (answer == "Screenshot saved") {
        EXPECT_EQ(files, 1u);
    } else {
        EXPECT_EQ(answer, "Screenshot failed");
        EXPECT_EQ(files, 0u);
    }
    // The variable is restored, or unset if it was unset, so later tests see the same environment.
    if (old) tl::testos::set_env("XDG_CONFIG_HOME", saved);
    else tl::testos::unset_env("XDG_CONFIG_HOME");
}

TEST_F(VideoPlayerTest, FullscreenTogglesOnlyWhileAVideoIsShown) {
    // No video is open yet, so both Video menu commands are refused and no window hook is called.
    video_command(kCmdFullscreen);
    EXPECT_EQ(said(), std::vector<std::string>{"No video playing"});
    EXPECT_TRUE(calls_.fullscreen.empty());
    video_command(kCmdCycleAspect);
    EXPECT_EQ(said(), std::vector<std::string>{"No video playing"});

    open_video(long_clip_);
    video_command(kCmdFullscreen);
    EXPECT_EQ(said(), std::vector<std::string>{"Fullscreen"});
    EXPECT_TRUE(video_fullscreen());
    video_command(kCmdFullscreen);
    EXPECT_EQ(said(), std::vector<std::string>{"Windowed"});
    // Stopping in fullscreen leaves it first.
    video_command(kCmdFullscreen);
    transport_command(kCmdStop);
    EXPECT_FALSE(video_fullscreen());
    // The fullscreen hook sees on, off, on, and then off from the stop.
    EXPECT_EQ(calls_.fullscreen, (std::vector<bool>{true, false, true, false}));
}

TEST_F(VideoPlayerTest, ElapsedAndTotalAreSpokenForAVideo) {
    open_video(long_clip_);
    on_command(kCmdSpeakTotal, 0);
    // The 6-second total is spoken in minutes and seconds.
    EXPECT_EQ(said(), std::vector<std::string>{"0:06"});
    on_command(kCmdSpeakElapsed, 0);
    const std::vector<std::string> elapsed = said();
    ASSERT_EQ(elapsed.size(), 1u);
    // The elapsed time is under 10 seconds, so it starts with "0:0".
    EXPECT_EQ(elapsed[0].rfind("0:0", 0), 0u) << elapsed[0];
}

TEST_F(VideoPlayerTest, TheDigitKeysSpeakOfTheVideo) {
    open_video(long_clip_);
    on_command(kCmdSpeakField1, 0);   // the title: none in the clip, so its file name
    EXPECT_EQ(said(), std::vector<std::string>{"long.mkv"});
    on_command(kCmdSpeakField9, 0);
    EXPECT_EQ(said(), std::vector<std::string>{"Duration: 6 seconds"});
    on_command(kCmdSpeakField0, 0);
    EXPECT_EQ(said(), std::vector<std::string>{"Filename: long.mkv"});
}

TEST_F(VideoPlayerTest, WithoutTheLibraryNoPlayerIsMade) {
    // No library can be loaded under this name. The usual names are set back at the end for the
    // tests that follow.
    set_mpv_library_names_for_tests({"libtunelark-no-such-mpv.so.9"});
    EXPECT_FALSE(play_video_file(long_clip_));
    EXPECT_EQ(said(), std::vector<std::string>{"Failed to initialize video engine"});
    EXPECT_FALSE(video_player_exists());
    EXPECT_EQ(playback().media_mode, 0);
    set_mpv_library_names_for_tests({"libmpv.so.2", "libmpv.so.1"});
}

TEST_F(VideoPlayerTest, ShutdownEndsTheEventThreadAndForgetsTheValues) {
    open_video(long_clip_);
    const auto start = std::chrono::steady_clock::now();
    video_shutdown();
    // Shutdown must return within 4 seconds, which shows that the event thread ended and no wait
    // hung.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(video_player_exists());
    // After shutdown the position, duration and playing state read as if no video had been opened.
    EXPECT_EQ(video_position(), 0.0);
    EXPECT_EQ(video_duration(), 0.0);
    EXPECT_FALSE(video_is_playing());
}

}  // namespace
}  // namespace tl

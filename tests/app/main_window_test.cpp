/*
 * Drives the main window's functions against a fake UI and checks what they write to the three
 * status-bar fields, the window title and the focus name, and how on_message and on_command route
 * commands and stream events. The first fixture resets settings, playback, transport, playlist and
 * queued messages around each test, so the global state starts blank. The second fixture adds the
 * real engine on its no-sound device and a three-second tone made with sox, so status, title and
 * focus name come from a file that is really playing.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/startup.h"
#include "audio/tempo_processor.h"
#include "base/settings.h"
#include "base/view.h"
#include "i18n/strings.h"
#include "engine/engine.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/test_os.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        reset_playback_state();
        reset_transport();
        reset_startup_state();
        playlist() = Playlist{};
        clear_messages();
        ui_ = &test::install_fake_ui();
        connect_modules();
    }
    void TearDown() override {
        // Drops any view listener a test installed before the UI is reset.
        set_view_listener({});
        reset_ui();
        reset_settings();
        reset_playback_state();
        reset_transport();
        playlist() = Playlist{};
        clear_messages();
    }
    test::FakeUi* ui_ = nullptr;
};

TEST_F(MainWindowTest, StatusBarWithNothingLoaded) {
    struct Case {
        double volume;
        const char* text;
    };
    // 0.456 shows 46%, not 45%, so the percentage is rounded. 2.5 shows 250%, so values above 1
    // are not capped in the text.
    const Case cases[] = {{1.0, "Vol: 100%"}, {0.456, "Vol: 46%"}, {0.0, "Vol: 0%"}, {2.5, "Vol: 250%"}, {0.005, "Vol: 1%"}};
    for (const Case& c : cases) {
        settings().playback.volume = c.volume;
        refresh_status_bar();
        EXPECT_EQ(ui_->status[0], "--:-- / --:--");
        EXPECT_EQ(ui_->status[1], c.text);
        EXPECT_EQ(ui_->status[2], "");
    }
    // With nothing loaded, the focus name is just the program name.
    EXPECT_EQ(focus_name_text(), "Tunelark");
}

TEST_F(MainWindowTest, StatusBarIsLeftAloneWhileAnOpenIsInProgress) {
    // While transport().busy or playback().loading is set, neither refresh_status_bar nor the
    // status timer writes any field. Once both are clear, the timer fills all three.
    transport().busy = true;
    refresh_status_bar();
    EXPECT_TRUE(ui_->status.empty());
    transport().busy = false;
    playback().loading = true;
    on_timer(kTimerStatus);
    EXPECT_TRUE(ui_->status.empty());
    playback().loading = false;
    on_timer(kTimerStatus);
    EXPECT_EQ(ui_->status.size(), 3u);
}

TEST_F(MainWindowTest, WindowTitle) {
    struct Case {
        bool show_title;
        int media_mode;
        std::vector<std::string> entries;
        int current;
        const char* title;
    };
    const Case cases[] = {
        {true, 1, {"/music/Song One.mp3"}, 0, "Tunelark - Song One.mp3"},
        {true, 1, {"C:\\music\\win.flac"}, 0, "Tunelark - win.flac"},
        {true, 1, {"a/b\\c/d.ogg"}, 0, "Tunelark - d.ogg"},
        {true, 1, {"plain.wav"}, 0, "Tunelark - plain.wav"},
        {true, 1, {"/music/"}, 0, "Tunelark"},            // no file-name part
        {false, 1, {"/music/a.mp3"}, 0, "Tunelark"},
        {true, 0, {"/music/a.mp3"}, 0, "Tunelark"},       // nothing loaded
        {true, 1, {"/music/a.mp3"}, -1, "Tunelark"},
        {true, 1, {"/music/a.mp3"}, 1, "Tunelark"},
    };
    // The name is what follows the last / or \, so mixed separators work. The bare program name
    // comes back when the path ends in a separator, the index is outside the list (-1, or 1 with
    // one entry), media_mode is 0 or the setting is off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        settings().playback.show_title_in_window = c.show_title;
        playback().media_mode = c.media_mode;
        playlist().entries = c.entries;
        playlist().current = c.current;
        refresh_window_title();
        EXPECT_EQ(ui_->last_title(), c.title);
    }
}

TEST_F(MainWindowTest, StreamTitleMessageRefreshesTheTitle) {
    playback().media_mode = 1;
    playlist().entries = {"/radio/station.m3u"};
    playlist().current = 0;
    on_message(Message{kMsgStreamTitle, 0, 0});
    // The stream-title message sets the title exactly once.
    EXPECT_EQ(ui_->titles, std::vector<std::string>{"Tunelark - station.m3u"});
}

TEST_F(MainWindowTest, ExitAndLoadedPluginsCommands) {
    // A command message carries the command id in its second field. The loaded-plugins box is an
    // information box whose text matches loaded_plugins_text, and it does not close the window.
    on_message(Message{kMsgCommand, kCmdLoadedPlugins, 0});
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Loaded Plugins");
    EXPECT_EQ(ui_->boxes[0].text, loaded_plugins_text());
    EXPECT_EQ(ui_->boxes[0].icon, MessageIcon::Information);
    EXPECT_EQ(ui_->close_calls, 0);

    on_message(Message{kMsgCommand, kCmdExit, 0});
    EXPECT_EQ(ui_->close_calls, 1);

    // Commands nobody handles yet are ignored.
    on_command(999, 0);
    on_command(212, 0);
    EXPECT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->close_calls, 1);
}

// With the real engine on its "No sound" device.
TEST_F(MainWindowTest, AKeyOfACommandNotBuiltYetSaysSo) {
    // Fake speech is installed here rather than in the fixture and removed at the end, since only
    // this test listens to speech.
    test::FakeSpeech& speech = test::install_fake_speech();
    // Every command of the key table is built now: an id no part of the player carries out
    // stands for one that is not.
    constexpr int kNotBuilt = 12345;
    for (int id : {kNotBuilt}) {
        SCOPED_TRACE(id);
        ASSERT_FALSE(command_available(id));
        // A command that command_available rejects is announced in the current language instead of
        // being run.
        on_key_command(id);
        EXPECT_EQ(speech.flush(), std::vector<std::string>{"Not available yet"});
    }
    set_language("fr");
    on_key_command(kNotBuilt);
    EXPECT_EQ(speech.flush(), std::vector<std::string>{"Pas encore disponible"});
    set_language("en");
    // A built command runs as before.
    on_key_command(kCmdMute);
    EXPECT_EQ(speech.flush(), std::vector<std::string>{"Muted"});
    test::remove_fake_speech();
}

class MainWindowPlaybackTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Each test gets its own temporary folder; an empty path means it could not be made, and
        // the test stops.
        root_ = tl::testos::make_temp_folder(tl::testos::temp_root() + "/tl-mw-XXXXXX");
        ASSERT_FALSE(root_.empty());
        file_ = root_ + "/tone.wav";
        // Makes a three-second 440 Hz stereo 16-bit tone at 44100 Hz: 44100 × 2 × 16 = 1 411 200
        // bits a second, the 1411 kbps the status bar shows.
        std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + tl::testos::unix_path(file_) + "' synth 3 sine 440 2>/dev/null";
        ASSERT_EQ(tl::testos::run_shell(cmd), 0);
        settings().playback.device_name = engine::kNoSoundDevice;
        ASSERT_TRUE(init_audio());
    }
    void TearDown() override {
        // Audio and the tempo processor are freed before the base TearDown resets playback state.
        // remove_all takes an error_code so it does not throw.
        free_audio();
        destroy_tempo_processor();
        MainWindowTest::TearDown();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string root_, file_;
};

TEST_F(MainWindowPlaybackTest, StatusBarAndTitleOfAPlayingFile) {
    playlist().entries = {file_};
    play_item(0, true);
    ASSERT_NE(playback().output, 0u);
    EXPECT_EQ(ui_->last_title(), "Tunelark - tone.wav");
    refresh_status_bar();
    // The position shows as m:ss, so the 3 s tone reads 0:03.
    EXPECT_EQ(ui_->status[0], "0:00 / 0:03");
    EXPECT_EQ(ui_->status[2], "Playing | 1411 kbps");

    engine::channel_pause(playback().output);
    refresh_status_bar();
    EXPECT_EQ(ui_->status[2], "Paused | 1411 kbps");
    // The focus name is the file name and the channel state, and it follows a pause or play
    // straight away, without a status refresh.
    EXPECT_EQ(focus_name_text(), "tone.wav, Paused");
    engine::channel_play(playback().output, false);
    EXPECT_EQ(focus_name_text(), "tone.wav, Playing");

    seek_to(2.0);
    refresh_status_bar();
    EXPECT_EQ(ui_->status[0], "0:02 / 0:03");
}

TEST_F(MainWindowPlaybackTest, EndOfStreamRestartsWithRepeatTrackAndStopsOtherwise) {
    playlist().entries = {file_};
    play_item(0, true);
    ASSERT_NE(playback().output, 0u);
    seek_to(2.5);

    // repeat_mode 1 restarts the track from its start and keeps it playing. With 0, the stream end
    // stops the track but leaves it loaded and rewound.
    settings().playback.repeat_mode = 1;
    on_message(Message{kMsgStreamEnd, 0, 0});
    ASSERT_NE(playback().output, 0u);
    EXPECT_EQ(engine::channel_is_active(playback().output), engine::Active::Playing);
    EXPECT_LT(current_position(), 1.0);

    seek_to(2.5);
    settings().playback.repeat_mode = 0;
    on_message(Message{kMsgStreamEnd, 0, 0});
    ASSERT_NE(playback().output, 0u);   // stays loaded, at its start
    EXPECT_EQ(engine::channel_is_active(playback().output), engine::Active::Stopped);
    EXPECT_LT(current_position(), 0.5);
    refresh_status_bar();
    EXPECT_EQ(ui_->status[2], "Stopped | 1411 kbps");
}

}  // namespace
}  // namespace tl

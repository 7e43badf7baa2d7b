// Transport: play, pause, stop, volume and mute, repeat, output devices and the end of a
// stream, on the "No sound" output with media made at test time.
#include "playback/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/tempo_processor.h"
#include "base/ini_file.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "platform/paths.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/http_server.h"
#include "support/media.h"
#include "support/player_env.h"

namespace engine = tl::engine;
using tl::testmedia::TempFolder;

namespace {

using Said = std::vector<std::string>;

// Makes two MP3 tones once for the whole suite: one of 4 s and one of 2 s, at different bitrates.
// Each test then gets a fresh player environment with a fake UI and fake speech, and the test
// reads the UI's status fields and the speech it records.
class TransportTest : public ::testing::Test {
protected:
    // Encoding once saves making the files again for every test. A failed encode leaves an empty
    // path, which SetUp then turns into a failure of each test.
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        mp3_ = tl::testmedia::make_tone(folder_->path, "tone.mp3", 4.0, "-c:a libmp3lame -b:a 128k");
        mp3b_ = tl::testmedia::make_tone(folder_->path, "second.mp3", 2.0, "-c:a libmp3lame -b:a 96k");
    }
    // Frees the folder made in SetUpTestSuite and clears the pointer to it.
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(mp3_.empty());
        ASSERT_FALSE(mp3b_.empty());
        // ui_ and speech_ point into env_, so they stay valid only until stop_player_env in
        // TearDown.
        ASSERT_TRUE(tl::test::start_player_env(env_));
        ui_ = env_.ui;
        speech_ = env_.speech;
    }
    void TearDown() override { tl::test::stop_player_env(env_); }

    // Replaces the playlist and opens its first entry. Passing start = false leaves the entry
    // loaded but paused. The ASSERT only returns from this helper, so a test that calls it keeps
    // running after a failed load.
    void load(const std::vector<std::string>& entries, bool start = true) {
        tl::playlist().entries = entries;
        tl::play_item(0, start);
        ASSERT_NE(tl::playback().output, 0u);
    }
    static engine::Active state() { return engine::channel_is_active(tl::playback().output); }
    // Counts Stalled as running, since a network stream may be waiting for data.
    static bool playing_or_waiting() { return state() == engine::Active::Playing || state() == engine::Active::Stalled; }
    // Polls every 10 ms for up to 500 tries, about 5 s.
    static bool wait_for_position(double seconds) {
        for (int i = 0; i < 500; ++i) {
            if (tl::current_position() >= seconds) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The "<missing>" default tells an absent key apart from an empty value in the saved settings
    // file.
    std::string saved(const char* section, const char* key) {
        return tl::ini_read_string(tl::settings_path(), section, key, "<missing>");
    }
    static int no_sound_index() { return tl::find_device(engine::kNoSoundDevice); }

    tl::test::FakeUi* ui_ = nullptr;
    tl::test::FakeSpeech* speech_ = nullptr;
    tl::test::PlayerEnv env_;
    static TempFolder* folder_;
    static std::string mp3_, mp3b_;
};

TempFolder* TransportTest::folder_ = nullptr;
std::string TransportTest::mp3_, TransportTest::mp3b_;

// Waits until the tone is past 0.5 s so a restart is visible: afterwards the position must be
// under 0.3.
TEST_F(TransportTest, PlayWhilePlayingRestartsAndPlayAfterPauseContinues) {
    load({mp3_});
    ASSERT_TRUE(wait_for_position(0.5));
    tl::transport_play();
    EXPECT_LT(tl::current_position(), 0.3);
    EXPECT_EQ(state(), engine::Active::Playing);

    tl::seek_to(2.0);
    tl::transport_pause();
    EXPECT_EQ(state(), engine::Active::Paused);
    // rfind(x, 0) == 0 checks that the third status field starts with the word.
    EXPECT_EQ(ui_->status[2].rfind("Paused", 0), 0u) << ui_->status[2];
    tl::transport_play();
    EXPECT_EQ(state(), engine::Active::Playing);
    EXPECT_NEAR(tl::current_position(), 2.0, 0.2);   // continued, not restarted
    EXPECT_EQ(ui_->last_title(), "Tunelark - tone.mp3");
}

// Stopping keeps the same output handle and rewinds the stream to its start instead of unloading
// it.
TEST_F(TransportTest, StopKeepsTheFileLoadedAtTheStart) {
    load({mp3_});
    const engine::Handle output = tl::playback().output;
    tl::seek_to(1.5);
    tl::transport_stop();
    EXPECT_EQ(tl::playback().output, output);
    EXPECT_EQ(state(), engine::Active::Stopped);
    EXPECT_LT(tl::current_position(), 0.05);
    EXPECT_EQ(ui_->status[2].rfind("Stopped", 0), 0u) << ui_->status[2];

    tl::transport_play_pause();   // a stopped stream starts again
    EXPECT_EQ(tl::playback().output, output);
    EXPECT_EQ(state(), engine::Active::Playing);
}

// current = 1 opens entry 1, and current = -1 (nothing chosen) opens entry 0. This holds for both
// play and play/pause.
TEST_F(TransportTest, PlayWithNothingLoadedOpensTheCurrentEntryOrTheFirst) {
    struct Case {
        int current;
        void (*command)();
        int want_current;
    };
    const Case cases[] = {
        {1, tl::transport_play, 1},
        {-1, tl::transport_play, 0},
        {1, tl::transport_play_pause, 1},
        {-1, tl::transport_play_pause, 0},
    };
    for (const Case& c : cases) {
        // Each case begins with no output, so the command has to open an entry itself.
        tl::free_audio();
        tl::reset_playback_state();
        ASSERT_TRUE(tl::init_audio());
        tl::playlist().entries = {mp3_, mp3b_};
        tl::playlist().current = c.current;
        c.command();
        ASSERT_NE(tl::playback().output, 0u) << c.current;
        EXPECT_EQ(state(), engine::Active::Playing);
        EXPECT_EQ(tl::playlist().current, c.want_current);
    }

    // An empty list: nothing happens.
    tl::free_audio();
    tl::reset_playback_state();
    ASSERT_TRUE(tl::init_audio());
    // With an empty playlist nothing is opened and no message box appears.
    tl::playlist() = tl::Playlist{};
    tl::transport_play();
    EXPECT_EQ(tl::playback().output, 0u);
    EXPECT_TRUE(ui_->boxes.empty());
}

// A loopback server sends the MP3 as a live stream, with its metadata every 8192 bytes and a title
// at the start.
TEST_F(TransportTest, ALiveStreamCannotPauseAndStoppingUnloadsIt) {
    tl::testhttp::Route radio;
    radio.path = "/radio";
    radio.body = tl::testmedia::read_file(mp3_);
    radio.live = true;
    radio.metaint = 8192;
    radio.titles = {{0, "First Song"}};
    tl::testhttp::ServerGuard server({radio});
    load({server.url("/radio")});
    ASSERT_TRUE(tl::playback().live);

    tl::transport_pause();
    EXPECT_EQ(speech_->flush(), Said{"Cannot pause live stream"});
    // The refusal interrupts whatever speech came before it.
    EXPECT_EQ(speech_->interrupts.back(), true);
    // Not paused. (Whether it still plays depends on the loopback station keeping up, which a
    // busy machine does not promise.)
    EXPECT_NE(state(), engine::Active::Paused);
    EXPECT_NE(tl::playback().output, 0u);

    // On a live stream, play/pause unloads everything: output, info, the live flag, the tempo
    // processor and the status text.
    tl::transport_play_pause();
    EXPECT_EQ(tl::playback().output, 0u);
    EXPECT_EQ(tl::playback().info, 0u);
    EXPECT_FALSE(tl::playback().live);
    EXPECT_EQ(tl::existing_tempo_processor(), nullptr);
    EXPECT_EQ(ui_->status[2], "");

    // Play reopens the current entry from scratch.
    tl::transport_play();   // opened again
    ASSERT_NE(tl::playback().output, 0u);
    EXPECT_TRUE(tl::playback().live);
    EXPECT_TRUE(playing_or_waiting());

    // Stop unloads a live stream too, and does so without speech or a message box.
    tl::transport_stop();
    EXPECT_EQ(tl::playback().output, 0u);
    EXPECT_FALSE(tl::playback().live);
    EXPECT_TRUE(speech_->flush().empty());
    EXPECT_TRUE(ui_->boxes.empty());
}

TEST_F(TransportTest, RewindOnPauseMovesBackWithinTheTrack) {
    struct Case {
        int rewind_ms;
        double at;
        double want;
    };
    // Pausing steps back by rewind_ms but never below 0. At 1.5 s, a 2000 ms rewind ends at 0 and
    // a 500 ms rewind ends at 1.0. A 1000 ms rewind at 3.0 s ends at 2.0.
    const Case cases[] = {{2000, 1.5, 0.0}, {500, 1.5, 1.0}, {0, 1.5, 1.5}, {1000, 3.0, 2.0}};
    load({mp3_});
    for (const Case& c : cases) {
        tl::settings().playback.rewind_on_pause_ms = c.rewind_ms;
        // Play runs before each pause so that every case pauses a stream that is playing.
        tl::transport_play();
        tl::seek_to(c.at);
        tl::transport_pause();
        EXPECT_EQ(state(), engine::Active::Paused) << c.rewind_ms;
        EXPECT_NEAR(tl::current_position(), c.want, 0.15) << c.rewind_ms << " at " << c.at;
    }
}

// The engine frees the stream behind the player's back. Pause then clears the stale handles and
// the status instead of rewinding a stream that no longer exists.
TEST_F(TransportTest, PauseForgetsAStreamTheEngineHasDropped) {
    tl::settings().playback.rewind_on_pause_ms = 1000;
    load({mp3_});
    engine::stream_free(tl::playback().output);
    tl::transport_pause();
    EXPECT_EQ(tl::playback().output, 0u);
    EXPECT_EQ(tl::playback().source, 0u);
    EXPECT_EQ(ui_->status[2], "");
}

TEST_F(TransportTest, VolumeIsClampedSpokenAndShown) {
    enum Op { Up, Down, Set };
    struct Case {
        bool amplify;
        double start;
        Op op;
        double arg;
        double want;
        const char* said;
    };
    // Each step is 0.02. Volume tops out at 1.0, or at 4.0 when amplifying is allowed, and never
    // goes below 0. A set value is stored as given (0.456) but shown rounded (46%).
    const Case cases[] = {
        {false, 1.0, Up, 0, 1.0, "Volume 100%"},
        {true, 1.0, Up, 0, 1.02, "Volume 102%"},
        {false, 0.5, Down, 0, 0.48, "Volume 48%"},
        {false, 0.01, Down, 0, 0.0, "Volume 0%"},
        {true, 3.99, Up, 0, 4.0, "Volume 400%"},
        {false, 0.3, Set, 2.5, 1.0, "Volume 100%"},
        {true, 0.3, Set, -1, 0.0, "Volume 0%"},
        {false, 0.3, Set, 0.456, 0.456, "Volume 46%"},
    };
    for (const Case& c : cases) {
        tl::settings().playback.allow_amplify = c.amplify;
        tl::settings().playback.volume = c.start;
        if (c.op == Up) tl::volume_up();
        else if (c.op == Down) tl::volume_down();
        else tl::set_volume(c.arg);
        EXPECT_NEAR(tl::settings().playback.volume, c.want, 1e-9) << c.said;
        EXPECT_EQ(speech_->flush(), Said{c.said});
        // c.said + 7 skips "Volume ", so the status field shows the same percentage as the speech.
        EXPECT_EQ(ui_->status[1], std::string("Vol: ") + (c.said + 7));
    }

    // With spoken volume turned off, the status bar still updates.
    tl::settings().speech.volume = false;
    tl::set_volume(0.7);
    EXPECT_TRUE(speech_->flush().empty());
    EXPECT_EQ(ui_->status[1], "Vol: 70%");
}

TEST_F(TransportTest, MuteTogglesTheGainAndSaysSo) {
    tl::settings().playback.volume = 0.5;
    load({mp3_});
    // The gain is the square of the volume: 0.5² = 0.25.
    EXPECT_FLOAT_EQ(tl::current_gain(), 0.25f);
    tl::toggle_mute();
    EXPECT_TRUE(tl::transport().muted);
    EXPECT_EQ(tl::current_gain(), 0.0f);
    EXPECT_EQ(speech_->flush(), Said{"Muted"});
    tl::toggle_mute();
    EXPECT_FALSE(tl::transport().muted);
    EXPECT_FLOAT_EQ(tl::current_gain(), 0.25f);
    EXPECT_EQ(speech_->flush(), Said{"Unmuted"});
    // Volume changes while muted stay silent.
    tl::toggle_mute();
    tl::set_volume(0.8);
    EXPECT_EQ(tl::current_gain(), 0.0f);
}

// In legacy mode the squared volume goes to the engine's Vol attribute: 0.5 → 0.25 and 0.6 → 0.36.
// The gain stage stays at 1.
TEST_F(TransportTest, LegacyVolumeUsesTheVolAttribute) {
    tl::settings().advanced.legacy_volume = true;
    tl::settings().playback.volume = 0.5;
    load({mp3_});
    auto vol = [] {
        float v = -1;
        engine::channel_get_attribute(tl::playback().output, engine::Attrib::Vol, v);
        return v;
    };
    EXPECT_FLOAT_EQ(vol(), 0.25f);
    EXPECT_EQ(tl::current_gain(), 1.0f);   // the gain stage leaves blocks alone
    tl::toggle_mute();
    EXPECT_EQ(vol(), 0.0f);
    tl::toggle_mute();
    tl::set_volume(0.6);
    EXPECT_FLOAT_EQ(vol(), 0.36f);
}

// The gain stage on rendered audio: half volume is a quarter of the level, muted is silence.
TEST_F(TransportTest, TheGainStageScalesAndSilencesTheOutput) {
    // The test renders blocks itself instead of waiting for real-time output.
    load({mp3_}, false);   // loaded paused, so it can be rendered offline
    // The engine may hold one block rendered before a change; the level is read after it.
    auto peak = [] {
        // Room for 4096 stereo frames. The peak is the largest absolute value among the 2 × n
        // samples that were actually rendered.
        std::vector<float> block(2 * 4096);
        engine::channel_render(tl::playback().output, block.data(), 4096);
        int n = engine::channel_render(tl::playback().output, block.data(), 4096);
        EXPECT_GT(n, 0);
        float p = 0;
        for (int i = 0; i < 2 * n; ++i) p = std::max(p, std::fabs(block[static_cast<size_t>(i)]));
        return p;
    };
    peak();   // past the encoder's start
    const float full = peak();
    // The tone must be loud enough that a quarter of it can be told apart within 0.03.
    ASSERT_GT(full, 0.4f);
    tl::set_volume(0.5);
    // Half volume gives a quarter of the level because the gain is the volume squared.
    EXPECT_NEAR(peak(), full * 0.25f, 0.03f);
    tl::toggle_mute();
    EXPECT_EQ(peak(), 0.0f);
    tl::toggle_mute();
    tl::set_volume(1.0);
    EXPECT_NEAR(peak(), full, 0.03f);
}

// Repeat cycles through 0, 1, 2 and back to 0, saving the new mode after every press.
TEST_F(TransportTest, RepeatCyclesTrackAllOffAndSavesEachTime) {
    const char* const want[] = {"Repeat track", "Repeat all", "Repeat off"};
    for (int press = 0; press < 3; ++press) {
        tl::cycle_repeat();
        EXPECT_EQ(speech_->flush(), Said{want[press]});
        EXPECT_EQ(saved("Playback", "RepeatMode"), std::to_string((press + 1) % 3));
    }
    EXPECT_EQ(tl::settings().playback.repeat_mode, 0);
}

// Each engine device gets one item, whose id is 5000 plus the device's index, and only one item is
// checked.
TEST_F(TransportTest, DeviceItemsNameEveryDeviceAndCheckTheOneInUse) {
    const int index = no_sound_index();
    ASSERT_GE(index, 1);
    std::vector<tl::DeviceMenuItem> items = tl::output_device_items();
    ASSERT_EQ(static_cast<int>(items.size()), engine::device_count());
    auto it = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.name == "No sound"; });
    ASSERT_NE(it, items.end());
    EXPECT_EQ(it->id, 5000 + index);
    EXPECT_TRUE(it->checked);
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const auto& i) { return i.checked; }), 1);

    // With the system default in use the engine's default device carries the mark.
    tl::playback().device_index = -1;
    items = tl::output_device_items();
    for (const tl::DeviceMenuItem& item : items) {
        engine::DeviceInfo info;
        // Subtracting 5000 maps an item back to its engine device index.
        ASSERT_TRUE(engine::device_info(item.id - 5000, info));
        EXPECT_EQ(item.checked, info.is_default) << item.name;
    }
    EXPECT_TRUE(speech_->flush().empty());
}

TEST_F(TransportTest, SwitchingDeviceReloadsWhatPlayedWhereItWas) {
    const int index = no_sound_index();
    for (bool playing : {false, true}) {
        load({mp3_});
        tl::seek_to(2.0);
        if (!playing) tl::transport_pause();
        // The saved name is cleared first, so finding it afterwards proves that switching wrote
        // it.
        tl::settings().playback.device_name.clear();
        tl::switch_device(index);
        EXPECT_EQ(speech_->flush(), Said{"Switched to No sound"});
        EXPECT_EQ(tl::playback().device_index, index);
        EXPECT_EQ(tl::settings().playback.device_name, "No sound");
        EXPECT_EQ(saved("Playback", "DeviceName"), "No sound");
        ASSERT_NE(tl::playback().output, 0u);
        // After the switch the stream is reloaded in the same state, playing or paused, at about
        // the same position.
        EXPECT_EQ(state(), playing ? engine::Active::Playing : engine::Active::Paused);
        EXPECT_NEAR(tl::current_position(), 2.0, 0.2);
    }

    // Index 0 is refused without speech or a message box.
    tl::switch_device(0);   // ignored
    EXPECT_TRUE(speech_->flush().empty());
    EXPECT_TRUE(ui_->boxes.empty());
}

TEST_F(TransportTest, AFailedSwitchFallsBackToTheDefaultDevice) {
    load({mp3_});
    tl::switch_device(engine::device_count() + 5);
    EXPECT_EQ(speech_->flush(), Said{"Failed to switch audio device"});
    // After a failed switch, device_index and device_name are checked only while the engine is
    // still initialised.
    EXPECT_EQ(tl::playback().output, 0u);   // the media is not reopened
    if (engine::is_initialised()) {
        EXPECT_EQ(tl::playback().device_index, -1);
        EXPECT_EQ(tl::settings().playback.device_name, "");
    }
}

// The lparam is 1 only when both auto-advance and repeat are off; in every other case it is 0.
TEST_F(TransportTest, EndOfStreamLoadsPausedOnlyWithoutAutoAdvanceAndRepeat) {
    struct Case {
        bool auto_advance;
        int repeat;
        std::intptr_t lparam;
    };
    const Case cases[] = {{true, 0, 0}, {false, 0, 1}, {false, 1, 0}, {false, 2, 0}, {true, 1, 0}, {true, 2, 0}};
    for (const Case& c : cases) {
        tl::settings().playback.auto_advance = c.auto_advance;
        tl::settings().playback.repeat_mode = c.repeat;
        EXPECT_EQ(tl::end_of_stream_lparam(), c.lparam) << c.auto_advance << " " << c.repeat;
    }
}

// Near the end of a one-entry list, repeat modes 1 and 2 start the same entry playing again. Mode
// 0 reloads it at the start and leaves it stopped.
TEST_F(TransportTest, NextAtTheEndOfAOneEntryListRepeatsOrStops) {
    struct Case {
        int repeat;
        engine::Active want;
    };
    const Case cases[] = {{1, engine::Active::Playing}, {2, engine::Active::Playing}, {0, engine::Active::Stopped}};
    for (const Case& c : cases) {
        load({mp3_});
        tl::settings().playback.repeat_mode = c.repeat;
        tl::seek_to(3.0);
        tl::next_entry(true);
        ASSERT_NE(tl::playback().output, 0u) << c.repeat;
        EXPECT_EQ(state(), c.want) << c.repeat;
        EXPECT_LT(tl::current_position(), 0.3) << c.repeat;
        EXPECT_EQ(tl::playlist().current, 0);
    }
}

TEST_F(TransportTest, NextLoadsTheFollowingEntryPausedWhenToldNotToStart) {
    load({mp3_, mp3b_});
    tl::settings().playback.auto_advance = false;
    // Command 204 with the end-of-stream lparam moves to the next entry, left paused.
    ASSERT_TRUE(tl::transport_command(204, tl::end_of_stream_lparam()));
    EXPECT_EQ(tl::playlist().current, 1);
    EXPECT_EQ(state(), engine::Active::Paused);
    EXPECT_EQ(ui_->last_title(), "Tunelark - second.mp3");
}

// Seeks to 0.2 s before the end of the 2 s tone and clears older messages. The test then waits up
// to 300 × 10 ms for the end message.
TEST_F(TransportTest, TheStreamsEndSyncPostsTheEndMessage) {
    load({mp3b_});
    tl::seek_to(1.8);
    tl::clear_messages();
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) {
        tl::drain_messages([&](const tl::Message& m) { ended = ended || m.msg == tl::kMsgStreamEnd; });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended);
}

// Each step relies on the one before: pause, play, stop and play are checked in a row.
TEST_F(TransportTest, CommandIdsReachTheirHandlers) {
    load({mp3_});
    EXPECT_TRUE(tl::transport_command(213));
    EXPECT_EQ(state(), engine::Active::Paused);
    EXPECT_TRUE(tl::transport_command(212));
    EXPECT_EQ(state(), engine::Active::Playing);
    EXPECT_TRUE(tl::transport_command(202));
    EXPECT_EQ(state(), engine::Active::Stopped);
    EXPECT_TRUE(tl::transport_command(201));
    EXPECT_EQ(state(), engine::Active::Playing);
    struct Spoken {
        int id;
        const char* said;
    };
    // Volume down and then up returns to 100%, so the steps cancel out.
    const Spoken spoken[] = {{218, "Muted"}, {219, "Repeat track"}, {208, "Volume 98%"}, {207, "Volume 100%"}};
    for (const Spoken& c : spoken) {
        EXPECT_TRUE(tl::transport_command(c.id));
        EXPECT_EQ(speech_->flush(), Said{c.said});
    }
    EXPECT_TRUE(tl::transport_command(5000 + no_sound_index()));
    EXPECT_EQ(speech_->flush(), Said{"Switched to No sound"});
    // These ids are not transport commands, so transport_command returns false for them.
    EXPECT_FALSE(tl::transport_command(237));
    EXPECT_FALSE(tl::transport_command(230));
}

}  // namespace

// The DSP switches: the keys and what they say, attaching and detaching on the playing stream,
// the reverb kinds, the EQ centres taken at attach time, the spatial stage's place, and loading
// impulse responses (also while the convolution runs).
#include "effects/dsp_switches.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/effect_table.h"
#include "base/command_ids.h"
#include "base/settings.h"
#include "effects/effect_cycle.h"
#include "engine/engine.h"
#include "playback/media.h"
#include "playback/seek.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "support/player_env.h"

namespace engine = tl::engine;
using tl::testmedia::TempFolder;

namespace {

using Said = std::vector<std::string>;

// The media files are made once for the whole suite in a shared temporary folder, while every test
// gets a freshly started player environment of its own.
class DspSwitchesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        // A 3-second tone, long enough that it keeps playing through each test that calls play().
        tone_ = tl::testmedia::make_tone(folder_->path, "tone.wav", 3.0, "-c:a pcm_s16le");
        ir_mono_ = folder_->file("ir_mono.wav");
        ir_stereo_ = folder_->file("ir_stereo.wav");
        // 3000 frames: three partitions of 1024.
        tl::testmedia::run_shell("ffmpeg -v error -y -f lavfi -i 'sine=f=300:r=44100:d=1' -af 'atrim=end_sample=3000' -ac 1 " +
                                 tl::testmedia::shell_path(ir_mono_));
        // A second, stereo impulse of 0.5 s of noise, so loading alternately changes both the
        // length and the channel count.
        tl::testmedia::run_shell("ffmpeg -v error -y -f lavfi -i 'anoisesrc=r=44100:d=0.5:a=0.1' -ac 2 " +
                                 tl::testmedia::shell_path(ir_stereo_));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(tl::test::start_player_env(env_)); }
    void TearDown() override {
        // The spatial stage is reset before the environment stops, so lambdas a test installed,
        // which capture its locals by reference, are never called after that test has returned.
        tl::spatial_stage() = tl::SpatialStage{};
        tl::test::stop_player_env(env_);
    }
    // Plays the tone as the playlist's only entry; the assertion fails the test unless an output
    // stream handle was created.
    void play() {
        tl::playlist().entries = {tone_};
        tl::play_item(0, true);
        ASSERT_NE(tl::playback().output, 0u);
    }
    // Returns and clears what the fake speech said since the last flush, so each check sees only
    // the phrases of the command just given.
    Said said() { return env_.speech->flush(); }

    tl::test::PlayerEnv env_;
    static TempFolder* folder_;
    static std::string tone_, ir_mono_, ir_stereo_;
};

TempFolder* DspSwitchesTest::folder_ = nullptr;
std::string DspSwitchesTest::tone_, DspSwitchesTest::ir_mono_, DspSwitchesTest::ir_stereo_;

// Ctrl+K switches skip silence on the stream that plays (and on each one opened after), saying
// so; Ctrl+Shift+K tells the silence taken out of this file so far.
TEST_F(DspSwitchesTest, SkipSilenceIsSwitchedOnTheStreamAndToldWhatItSaved) {
    // 1 s of tone, 3 s of silence, 2 s of tone.
    const std::string gaps = folder_->file("gaps.wav");
    // 8000 Hz mono: 1 s of tone, 3 s at zero volume, then 2 s of tone, 6 s in all.
    ASSERT_TRUE(tl::testmedia::run_shell("sox -n -r 8000 -c 1 -b 16 " + tl::testmedia::shell_path(gaps) +
                                         " synth 1 sine 440 vol 0.5 : synth 3 sine 440 vol 0 : synth 2 sine 440 vol 0.5"));
    // Reads the SkipSilence attribute from the source stream if there is one, else from the
    // output; -1 stays if the read fails, 0 means off and about 400 means on.
    auto kept_ms = [] {
        float ms = -1;
        const tl::PlaybackState& p = tl::playback();
        tl::engine::channel_get_attribute(p.source ? p.source : p.output, tl::engine::Attrib::SkipSilence, ms);
        return ms;
    };
    // The same sequence runs under tempo algorithms 0 and 1, the setting being changed before each
    // play so the new stream is built with it.
    for (int kind : {0, 1}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        tl::settings().advanced.tempo_algorithm = kind;
        tl::settings().listening.skip_silence = false;
        tl::playlist().entries = {gaps};
        tl::play_item(0, true);
        ASSERT_NE(tl::playback().output, 0u);
        EXPECT_EQ(kept_ms(), 0.0f);
        said();
        ASSERT_TRUE(tl::effect_command(tl::kCmdToggleSkipSilence));
        EXPECT_EQ(said(), Said{"Skip silence on"});
        EXPECT_TRUE(tl::settings().listening.skip_silence);
        EXPECT_NEAR(kept_ms(), 400.0f, 1.0f);
        // Playing through the gap takes 2.6 s of it out.
        tl::seek_to(0.5);
        // Polls at most 200 times 50 ms, 10 s, for the skipped total to pass 2.5 s.
        for (int i = 0; i < 200 && tl::skipped_silence_seconds() < 2.5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NEAR(tl::skipped_silence_seconds(), 2.6, 0.01);
        ASSERT_TRUE(tl::effect_command(tl::kCmdSpeakSilenceSkipped));
        // The skipped 2.6 s are spoken as "2 seconds": the spoken figure drops the fraction and
        // does not round up.
        EXPECT_EQ(said(), Said{"2 seconds of silence skipped"});
        ASSERT_TRUE(tl::effect_command(tl::kCmdToggleSkipSilence));
        EXPECT_EQ(said(), Said{"Skip silence off"});
        EXPECT_EQ(kept_ms(), 0.0f);
    }
}

// Command 244 steps the reverb kind (k + 1) % 4 from Off through Freeverb, DX8 and I3DL2 back to
// Off; each kind brings its own rows into the cycle and attaches the reverb only while a kind is
// chosen, with dsp.enabled[0] following it.
TEST_F(DspSwitchesTest, CtrlFiveCyclesTheReverbKindsAndTheirRows) {
    play();
    env_.speech->flush();
    // Reverb rows per step: Freeverb 4–6, DX8 7–9, I3DL2 10–13, none once the kind is Off.
    const std::vector<std::vector<int>> rows = {{4, 5, 6}, {7, 8, 9}, {10, 11, 12, 13}, {}};
    const Said names = {"Reverb: Freeverb", "Reverb: DX8 Reverb", "Reverb: I3DL2 Reverb", "Reverb: Off"};
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(tl::effect_command(244));
        EXPECT_EQ(said(), Said{names[static_cast<size_t>(k)]});
        EXPECT_EQ(tl::reverb_kind(), (k + 1) % 4);
        EXPECT_EQ(tl::effect_attached(tl::kGroupReverb), k < 3);
        EXPECT_EQ(tl::settings().dsp.enabled[0], k < 3);
        std::vector<int> cycle = tl::effect_cycle();
        std::vector<int> reverb_rows;
        for (int id : cycle)
            if (id >= 4 && id <= 13) reverb_rows.push_back(id);
        EXPECT_EQ(reverb_rows, rows[static_cast<size_t>(k)]);
    }
}

TEST_F(DspSwitchesTest, SwitchKeysSayTheGroupAndAttachOrDetach) {
    play();
    env_.speech->flush();
    struct Case {
        int command;
        int group;
        const char* name;
    };
    // Command, DSP group and spoken name for each switch key; the Spatial group is checked in a
    // test of its own.
    const Case cases[] = {{245, 1, "Echo"}, {246, 2, "EQ"}, {247, 3, "Compressor"}, {248, 4, "Stereo Width"},
                          {249, 5, "Center Cancel"}, {252, 6, "Convolution"}};
    // The handle count with the stream playing and no effect attached, so each switch's own
    // handles can be counted from it.
    const int base = engine::live_handle_count();
    int attached = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(tl::effect_command(c.command));
        EXPECT_EQ(said(), Said{std::string(c.name) + " enabled"});
        EXPECT_TRUE(tl::effect_switch(c.group));
        EXPECT_TRUE(tl::effect_attached(c.group)) << c.name;
        // One engine handle per group except the EQ, which adds four; after all six groups the
        // count is base + 9.
        attached += c.group == 2 ? 4 : 1;   // the EQ is a preamp and three bands
        EXPECT_EQ(engine::live_handle_count(), base + attached);
    }
    // Pressing each key again turns its group off and detaches it, and all the handles the
    // switches made are freed.
    for (const Case& c : cases) {
        ASSERT_TRUE(tl::effect_command(c.command));
        EXPECT_EQ(said(), Said{std::string(c.name) + " disabled"});
        EXPECT_FALSE(tl::effect_switch(c.group));
        EXPECT_FALSE(tl::effect_attached(c.group));
    }
    EXPECT_EQ(engine::live_handle_count(), base);
}

// Switches set before anything plays are remembered and attached when a stream opens, move to each
// new stream, and leave no engine handle once the streams are torn down.
TEST_F(DspSwitchesTest, SwitchedOnEffectsFollowTheStreamThatPlays) {
    tl::set_effect_switch(tl::kGroupEcho, true);
    tl::set_effect_switch(tl::kGroupEq, true);
    tl::set_reverb_kind(2);
    EXPECT_FALSE(tl::effect_attached(tl::kGroupEcho));   // nothing plays yet
    play();
    EXPECT_TRUE(tl::effect_attached(tl::kGroupEcho));
    EXPECT_TRUE(tl::effect_attached(tl::kGroupEq));
    EXPECT_TRUE(tl::effect_attached(tl::kGroupReverb));
    play();   // a new stream: detached from the old one, attached to the new one
    EXPECT_TRUE(tl::effect_attached(tl::kGroupEcho));
    tl::tear_down_streams();
    EXPECT_FALSE(tl::effect_attached(tl::kGroupEcho));
    EXPECT_FALSE(tl::effect_attached(tl::kGroupReverb));
    EXPECT_EQ(engine::live_handle_count(), 0);
}

// The low and high centres are fixed at 50 and 12000 Hz; the middle one is read from the settings
// when the bands are attached, so a later setting change counts only after a detach and attach.
TEST_F(DspSwitchesTest, EqCentresAreTakenWhenTheBandsAreAttached) {
    play();
    tl::settings().advanced.eq_mid_freq = 2000;
    tl::set_effect_switch(tl::kGroupEq, true);
    EXPECT_EQ(tl::eq_band_centre(0), 50);
    EXPECT_EQ(tl::eq_band_centre(1), 2000);
    EXPECT_EQ(tl::eq_band_centre(2), 12000);
    tl::settings().advanced.eq_mid_freq = 800;
    EXPECT_EQ(tl::eq_band_centre(1), 2000);
    tl::set_effect_switch(tl::kGroupEq, false);
    tl::set_effect_switch(tl::kGroupEq, true);
    EXPECT_EQ(tl::eq_band_centre(1), 800);
}

// Freeverb is chosen and the compressor switched on so that groups 0 to 6 are attached together;
// ids 30 and above, the 3D rows, are not in this loop.
TEST_F(DspSwitchesTest, ParameterChangesReachTheRunningEffects) {
    play();
    tl::set_reverb_kind(1);
    tl::set_effect_switch(tl::kGroupCompressor, true);
    // Every row of groups 0..6 can be set while attached (the values are clamped on the way).
    for (int id = 4; id <= 29; ++id) tl::set_effect_value(id, tl::effect_row(id)->max + 1);
    for (int id = 4; id <= 29; ++id) EXPECT_EQ(tl::effect_value(id), tl::effect_row(id)->max) << id;
    EXPECT_TRUE(tl::effect_attached(tl::kGroupReverb));
}

TEST_F(DspSwitchesTest, SpatialStageIsAttachedInItsPlaceOrSwitchedOffWhenItRefuses) {
    play();
    env_.speech->flush();
    // No 3D stage installed: the switch is kept and nothing is attached.
    tl::spatial_stage() = tl::SpatialStage{};
    ASSERT_TRUE(tl::effect_command(251));
    EXPECT_EQ(said(), Said{"3D Audio enabled"});
    EXPECT_FALSE(tl::effect_attached(tl::kGroupSpatial));
    ASSERT_TRUE(tl::effect_command(251));
    EXPECT_EQ(said(), Said{"3D Audio disabled"});

    std::vector<std::string> calls;
    // An attach that returns false makes the switch turn itself back off and announce "disabled"
    // at once.
    tl::spatial_stage().attach = [&](engine::Handle) {
        calls.push_back("attach");
        return false;
    };
    ASSERT_TRUE(tl::effect_command(251));
    EXPECT_EQ(said(), Said{"3D Audio disabled"});
    EXPECT_FALSE(tl::effect_switch(tl::kGroupSpatial));

    // With a working stage the log shows the refused attach, the accepted one, one update for the
    // changed width row, then the detach when the switch goes off.
    tl::spatial_stage().attach = [&](engine::Handle) {
        calls.push_back("attach");
        return true;
    };
    tl::spatial_stage().detach = [&](engine::Handle) { calls.push_back("detach"); };
    tl::spatial_stage().update = [&](int id) { calls.push_back("update " + std::to_string(id)); };
    ASSERT_TRUE(tl::effect_command(251));
    EXPECT_EQ(said(), Said{"3D Audio enabled"});
    EXPECT_TRUE(tl::effect_attached(tl::kGroupSpatial));
    tl::set_effect_value(31, 60);
    ASSERT_TRUE(tl::effect_command(251));
    EXPECT_EQ(calls, (std::vector<std::string>{"attach", "attach", "update 31", "detach"}));
}

// A load that fails leaves the impulse in place before it: none at first, then the three-partition
// mono impulse through two bad loads.
TEST_F(DspSwitchesTest, ImpulseResponsesLoadAndBadFilesKeepThePreviousOne) {
    EXPECT_FALSE(tl::load_impulse_response(folder_->file("missing.wav")));
    EXPECT_EQ(tl::impulse_partitions(), 0);
    ASSERT_TRUE(tl::load_impulse_response(ir_mono_));
    EXPECT_EQ(tl::impulse_partitions(), 3);
    EXPECT_EQ(tl::impulse_channels(), 1);
    ASSERT_TRUE(tl::testmedia::write_file(folder_->file("empty.wav"), ""));
    EXPECT_FALSE(tl::load_impulse_response(folder_->file("empty.wav")));
    EXPECT_FALSE(tl::load_impulse_response(""));
    EXPECT_EQ(tl::impulse_partitions(), 3);
}

// The convolution is attached before any impulse is loaded, then impulses are swapped six times,
// 30 ms apart, while it runs.
TEST_F(DspSwitchesTest, NewImpulseWhileTheConvolutionPlays) {
    play();
    tl::set_effect_switch(tl::kGroupConvolution, true);   // no impulse yet: the procedure passes
    ASSERT_TRUE(tl::effect_attached(tl::kGroupConvolution));
    for (int i = 0; i < 6; ++i) {
        // Even i loads the stereo impulse, odd i the mono one; the last pass, i = 5, leaves one
        // channel, and the stream must still be playing afterwards.
        ASSERT_TRUE(tl::load_impulse_response(i % 2 ? ir_mono_ : ir_stereo_));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(tl::impulse_channels(), 1);
    EXPECT_EQ(engine::channel_is_active(tl::playback().output), engine::Active::Playing);
}

}  // namespace

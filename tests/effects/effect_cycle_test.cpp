// The effect parameter table and cycle: which parameters are in the cycle, moving through it,
// changing values with their steps, wrap-around and limits, what is spoken, the live-stream
// refusal, and values reaching the playing stream at once.
#include "effects/effect_cycle.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "audio/tempo_processor.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "engine/engine.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/http_server.h"
#include "support/media.h"

namespace engine = tl::engine;
using tl::testmedia::TempFolder;

namespace {

using Said = std::vector<std::string>;
using Ids = std::vector<int>;

// Every test starts from reset settings with fake UI and speech installed and the playback device
// named "No sound"; the MP3 tone is made once for the suite and only the tests that call
// start_engine open the audio engine.
class EffectsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        mp3_ = tl::testmedia::make_tone(folder_->path, "tone.mp3", 3.0, "-c:a libmp3lame -b:a 128k");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        tl::test::install_fake_ui();
        speech_ = &tl::test::install_fake_speech();
        tl::reset_settings();
        tl::settings().playback.device_name = "No sound";
        tl::playlist() = tl::Playlist{};
        tl::reset_playback_state();
        tl::reset_transport();
        tl::reset_effects_state();
    }
    // Audio is freed only when the engine was started, since most of these tests never start it.
    void TearDown() override {
        if (engine::is_initialised()) tl::free_audio();
        tl::reset_playback_state();
        tl::reset_transport();
        tl::reset_effects_state();
        tl::test::remove_fake_speech();
        tl::clear_messages();
        tl::reset_ui();
        tl::reset_settings();
        tl::playlist() = tl::Playlist{};
    }

    // Only these stream parameters in the cycle, no reverb, no DSP effect.
    static void cycle_of(std::initializer_list<int> stream_ids) {
        tl::Settings& s = tl::settings();
        // The four in_cycle flags belong to the stream rows 0–3, Volume, Pitch, Tempo and Rate,
        // indexed by their ids.
        s.effects.in_cycle = {false, false, false, false};
        for (int id : stream_ids) s.effects.in_cycle[static_cast<size_t>(id)] = true;
        // Reverb kind 0 and no DSP group enabled leave only the chosen stream rows in the cycle.
        s.effects.reverb_algorithm = 0;
        s.dsp.enabled = {};
    }
    // Makes `id` current with its effect in the cycle.
    static void select(int id) {
        // Puts the row's own effect into the cycle and then sets it current directly, without a
        // command and so without speech.
        tl::Settings& s = tl::settings();
        const tl::EffectRow* row = tl::effect_row(id);
        // Stream rows (group -1) get their cycle flag; reverb rows (group 0) choose the kind from
        // the id, 4–6 Freeverb, 7–9 DX8, 10–13 I3DL2; any other row switches on its DSP group.
        if (row->group == -1) s.effects.in_cycle[static_cast<size_t>(id)] = true;
        else if (row->group == 0) s.effects.reverb_algorithm = id <= 6 ? 1 : id <= 9 ? 2 : 3;
        else s.dsp.enabled[static_cast<size_t>(row->group)] = true;
        tl::effects_state().current = id;
    }
    // Runs the command `times` times, each of which must be handled, and gathers everything spoken
    // along the way in order.
    Said press(int command, int times = 1) {
        Said all;
        for (int i = 0; i < times; ++i) {
            EXPECT_TRUE(tl::effect_command(command));
            for (std::string& s : speech_->flush()) all.push_back(s);
        }
        return all;
    }
    // "<nothing>" stands in for no speech so that a silent command fails with a readable message
    // instead of comparing against an empty list.
    std::string last_said(int command, int times = 1) {
        Said all = press(command, times);
        return all.empty() ? std::string("<nothing>") : all.back();
    }
    void start_engine() { ASSERT_TRUE(tl::init_audio()); }

    tl::test::FakeSpeech* speech_ = nullptr;
    static TempFolder* folder_;
    static std::string mp3_;
};

TempFolder* EffectsTest::folder_ = nullptr;
std::string EffectsTest::mp3_;

// Each row's id equals its index, its default lies between its minimum and maximum and its step is
// positive; the DSP rows also start at the default in the settings.
TEST_F(EffectsTest, TheTableIsInIdOrderWithDefaultsInsideTheRanges) {
    const auto& rows = tl::effect_rows();
    for (int i = 0; i < tl::kEffectRowCount; ++i) {
        const tl::EffectRow& r = rows[static_cast<size_t>(i)];
        EXPECT_EQ(r.id, i);
        EXPECT_LE(r.min, r.def) << r.name;
        EXPECT_LE(r.def, r.max) << r.name;
        EXPECT_GT(r.step, 0) << r.name;
        // The DSP parameters start from the same defaults as the settings.
        if (i >= tl::kDspParamFirstId) EXPECT_DOUBLE_EQ(tl::effect_value(i), r.def) << r.name;
    }
    EXPECT_EQ(tl::effect_row(38), nullptr);
    EXPECT_EQ(tl::effect_row(-1), nullptr);
    EXPECT_STREQ(tl::effect_row(22)->unit, ":1");
    EXPECT_STREQ(tl::effect_row(31)->unit, " deg");
}

// Each value is clamped into its row's range: Volume to 1.0 or, with amplify allowed, 4.0; Pitch
// to ±12; Tempo to −75..200; Rate down to 0.25; and the DSP rows to their own limits.
TEST_F(EffectsTest, ValuesLiveInTheSettingsAndAreClamped) {
    struct Case {
        int id;
        bool amplify;
        double value;
        double want;
    };
    const Case cases[] = {
        {0, false, 2.5, 1.0}, {0, true, 2.5, 2.5},   {0, true, 9, 4.0},     {0, false, -1, 0},
        {1, false, 13, 12},   {2, false, 500, 200},  {2, false, -80, -75},  {3, false, 0.1, 0.25},
        {8, false, 0, 0.001}, {11, false, 30, 20},   {27, false, -150, -100}, {37, false, 12.5, 12.5},
    };
    for (const Case& c : cases) {
        tl::settings().playback.allow_amplify = c.amplify;
        tl::set_effect_value(c.id, c.value);
        EXPECT_DOUBLE_EQ(tl::effect_value(c.id), c.want) << c.id << " " << c.value;
    }
    const tl::Settings& s = tl::settings();
    // The stream values live in the playback settings; Volume is 0 here because the last Volume
    // case asked for −1.
    EXPECT_DOUBLE_EQ(s.playback.volume, 0.0);
    EXPECT_DOUBLE_EQ(s.playback.pitch, 12);
    EXPECT_DOUBLE_EQ(s.playback.tempo, -75);
    EXPECT_DOUBLE_EQ(s.playback.rate, 0.25);
    // DSP values live in dsp.params, indexed by id − kDspParamFirstId.
    EXPECT_DOUBLE_EQ(s.dsp.params[11 - tl::kDspParamFirstId], 20);
    EXPECT_DOUBLE_EQ(s.dsp.params[37 - tl::kDspParamFirstId], 12.5);

    // Values set in the settings (a preset, the options dialog) are the effect values.
    tl::settings().dsp.params[14 - tl::kDspParamFirstId] = 750;
    EXPECT_DOUBLE_EQ(tl::effect_value(14), 750);
    // An unknown id is ignored on write, reads as 0 and says nothing.
    tl::set_effect_value(99, 5);
    EXPECT_EQ(tl::effect_value(99), 0.0);
    EXPECT_TRUE(speech_->flush().empty());
}

// Startup clamps saved values that lie outside their ranges: a Reverb Mix of 500 becomes 100 and a
// 3D Mode of −3 becomes 0.
TEST_F(EffectsTest, StartupBringsSavedParametersIntoTheirRanges) {
    tl::settings().dsp.params[4 - tl::kDspParamFirstId] = 500;     // Reverb Mix
    tl::settings().dsp.params[33 - tl::kDspParamFirstId] = -3;     // 3D Mode
    tl::effects_startup();
    EXPECT_DOUBLE_EQ(tl::effect_value(4), 100);
    EXPECT_DOUBLE_EQ(tl::effect_value(33), 0);
}

// The cycle lists the chosen stream rows, then the rows of the current reverb kind, then the rows
// of each enabled DSP group, all in id order.
TEST_F(EffectsTest, TheCycleFollowsTheSwitchesAndTheReverbKind) {
    struct Case {
        std::array<bool, 4> stream;
        int reverb_kind;
        std::vector<int> dsp_on;
        Ids want;
    };
    const Case cases[] = {
        {{true, false, false, false}, 0, {}, {0}},
        {{true, true, true, true}, 0, {}, {0, 1, 2, 3}},
        {{false, false, false, false}, 0, {}, {}},
        {{false, false, false, false}, 1, {}, {4, 5, 6}},
        {{false, false, false, false}, 2, {}, {7, 8, 9}},
        {{false, false, false, false}, 3, {}, {10, 11, 12, 13}},
        {{false, false, false, false}, 0, {0}, {}},   // the reverb rows follow the kind alone
        {{false, false, false, false}, 0, {1}, {14, 15, 16}},
        {{false, false, false, false}, 0, {2, 6}, {17, 18, 19, 20, 28, 29}},
        {{false, false, false, false}, 0, {3, 4, 5}, {21, 22, 23, 24, 25, 26, 27}},
        {{false, false, false, false}, 0, {7}, {30, 31, 32, 33, 34, 35, 36, 37}},
        {{false, true, false, true}, 2, {4}, {1, 3, 7, 8, 9, 26}},
    };
    for (const Case& c : cases) {
        tl::Settings& s = tl::settings();
        s.effects.in_cycle = c.stream;
        s.effects.reverb_algorithm = c.reverb_kind;
        s.dsp.enabled = {};
        for (int g : c.dsp_on) s.dsp.enabled[static_cast<size_t>(g)] = true;
        EXPECT_EQ(tl::effect_cycle(), c.want) << "kind " << c.reverb_kind;
    }
}

// With a single parameter both the next and the previous command stay on it and repeat it,
// interrupting any earlier speech.
TEST_F(EffectsTest, WithOnlyVolumeTheSelectionStaysOnVolume) {
    cycle_of({0});
    EXPECT_EQ(press(231), Said{"Volume 100%"});
    EXPECT_EQ(press(230), Said{"Volume 100%"});
    EXPECT_EQ(tl::current_effect_id(), 0);
    EXPECT_EQ(speech_->interrupts.back(), true);
}

// Selection does not wrap: past either end the end row is said again.
TEST_F(EffectsTest, SelectionStopsAtBothEnds) {
    cycle_of({0, 1, 2, 3});
    EXPECT_EQ(press(231, 5), (Said{"Pitch +0 semitones", "Tempo 0%", "Rate 1.00x", "Rate 1.00x", "Rate 1.00x"}));
    EXPECT_EQ(tl::current_effect_id(), 3);
    EXPECT_EQ(last_said(230, 5), "Volume 100%");
    EXPECT_EQ(tl::current_effect_id(), 0);
}

// An empty cycle is announced only by the two selection commands; commands 232–236 say nothing and
// leave Volume as it was.
TEST_F(EffectsTest, AnEmptyCycleIsReportedOnlyBySelection) {
    cycle_of({});
    const double volume = tl::effect_value(0);
    EXPECT_EQ(press(231), Said{"No parameters available"});
    EXPECT_EQ(press(230), Said{"No parameters available"});
    for (int id : {232, 233, 234, 235, 236}) EXPECT_TRUE(press(id).empty()) << id;
    EXPECT_EQ(tl::effect_value(0), volume);
}

// Startup makes Volume current when it is in the cycle and otherwise the first row of the cycle.
TEST_F(EffectsTest, TheStartingParameterIsVolumeOrTheFirstOfTheCycle) {
    cycle_of({1, 2});
    tl::effects_startup();
    EXPECT_EQ(tl::current_effect_id(), 1);
    EXPECT_EQ(last_said(231), "Tempo 0%");

    tl::reset_effects_state();
    cycle_of({0, 2});
    tl::effects_startup();
    EXPECT_EQ(tl::current_effect_id(), 0);

    // A current parameter that left the cycle: selection goes to the first, the keys act on it.
    tl::effects_state().current = 1;
    // With Pitch current but out of the cycle {0, 2}, the previous command lands on the cycle's
    // first row.
    EXPECT_EQ(last_said(230), "Volume 100%");
    tl::effects_state().current = 1;
    tl::settings().playback.allow_amplify = true;
    // A value command also moves to the first row and acts on it: Volume rises by its 0.02 step
    // from 100 % to 102 %.
    EXPECT_EQ(last_said(232), "Volume 102%");
    EXPECT_EQ(tl::current_effect_id(), 0);
}

// Each row steps by its own amount: Volume 0.02, Pitch 1, Tempo 5, Rate 0.01 in step mode 0 or a
// factor of 1.0594631 in mode 1 (twelve steps double it); Rotation and the two-state rows wrap
// while the other rows stop at their limits.
TEST_F(EffectsTest, UpAndDownStepWrapAndClamp) {
    struct Case {
        int id;
        double start;
        int command;
        int times;
        bool amplify;
        int rate_step_mode;
        double want;
        const char* said;
    };
    const Case cases[] = {
        {0, 1.0, 232, 1, false, 0, 1.0, "Volume 100%"},
        {0, 1.0, 232, 1, true, 0, 1.02, "Volume 102%"},
        {0, 0.5, 233, 1, false, 0, 0.48, "Volume 48%"},
        {0, 0.01, 233, 1, false, 0, 0.0, "Volume 0%"},
        {0, 3.99, 232, 1, true, 0, 4.0, "Volume 400%"},
        {1, 0, 232, 1, false, 0, 1, "Pitch +1 semitones"},
        {1, 0, 233, 1, false, 0, -1, "Pitch -1 semitones"},
        {1, 12, 232, 1, false, 0, 12, "Pitch +12 semitones"},
        {2, 0, 232, 1, false, 0, 5, "Tempo 5%"},
        {2, 200, 232, 1, false, 0, 200, "Tempo 200%"},
        {2, -75, 233, 1, false, 0, -75, "Tempo -75%"},
        {3, 1.0, 232, 1, false, 0, 1.01, "Rate 1.01x"},
        {3, 1.0, 232, 1, false, 1, 1.0594631, "Rate 1.06x"},
        {3, 1.0, 233, 1, false, 1, 1.0 / 1.0594631, "Rate 0.94x"},
        {3, 1.0, 232, 12, false, 1, 2.0000001, "Rate 2.00x"},
        {3, 3.9, 232, 1, false, 1, 4.0, "Rate 4.00x"},
        {3, 0.25, 233, 1, false, 0, 0.25, "Rate 0.25x"},
        {18, 0, 233, 1, false, 0, -1, "EQ Bass -1dB"},
        {20, 14, 232, 3, false, 0, 15, "EQ Treble +15dB"},
        {14, 300, 232, 1, false, 0, 350, "Echo Delay 350ms"},
        {22, 4, 232, 1, false, 0, 5, "Comp Ratio 5:1"},
        {31, 45, 233, 1, false, 0, 40, "3D Width 40 deg"},
        {32, 180, 232, 1, false, 0, -175, "3D Rotation -175 deg"},
        {32, -180, 233, 1, false, 0, 175, "3D Rotation 175 deg"},
        {33, 1, 232, 1, false, 0, 0, "3D Mode: Binaural"},
        {33, 0, 233, 1, false, 0, 1, "3D Mode: 5.1 Surround"},
        {33, 0, 232, 1, false, 0, 1, "3D Mode: 5.1 Surround"},
        {34, 1, 232, 1, false, 0, 0, "3D Rear Speaker: Off"},
        {34, 0, 233, 1, false, 0, 1, "3D Rear Speaker: On"},
        {35, 50, 232, 1, false, 0, 50, "3D Listener X 50"},
        {11, 1.49, 232, 1, false, 0, 1.99, "I3DL2 Decay 2s"},
    };
    // Each case starts from reset settings and an empty cycle, so only the selected row's own
    // effect is in it.
    for (const Case& c : cases) {
        tl::reset_settings();
        cycle_of({});
        tl::settings().playback.allow_amplify = c.amplify;
        tl::settings().effects.rate_step_mode = c.rate_step_mode;
        tl::set_effect_value(c.id, c.start);
        select(c.id);
        EXPECT_EQ(last_said(c.command, c.times), c.said) << c.id << " from " << c.start;
        EXPECT_NEAR(tl::effect_value(c.id), c.want, 1e-6) << c.id << " from " << c.start;
    }
}

// The Volume step is read from the playback settings: 0.5 plus two steps of 0.05 gives 0.6,
// "Volume 60%".
TEST_F(EffectsTest, TheVolumeStepComesFromThePlaybackSettings) {
    cycle_of({0});
    tl::settings().playback.volume_step = 0.05;
    tl::settings().playback.volume = 0.5;
    EXPECT_EQ(last_said(232, 2), "Volume 60%");
    EXPECT_NEAR(tl::settings().playback.volume, 0.6, 1e-9);
}

// Command 234 sets the default, 235 the minimum and 236 the maximum; Volume's maximum is 4.0 only
// with amplify allowed.
TEST_F(EffectsTest, ResetMinimumAndMaximum) {
    struct Case {
        int id;
        double start;
        int command;
        bool amplify;
        double want;
        const char* said;
    };
    const Case cases[] = {
        {0, 0.3, 236, false, 1.0, "Volume 100%"},
        {0, 0.3, 236, true, 4.0, "Volume 400%"},
        {0, 0.3, 235, false, 0.0, "Volume 0%"},
        {0, 3.0, 234, true, 1.0, "Volume 100%"},
        {1, 5, 235, false, -12, "Pitch -12 semitones"},
        {2, 50, 234, false, 0, "Tempo 0%"},
        {3, 2, 234, false, 1, "Rate 1.00x"},
        {10, -1000, 235, false, -10000, "I3DL2 Room -10000mB"},
        {11, 1.49, 236, false, 20, "I3DL2 Decay 20s"},
        {32, 90, 234, false, 0, "3D Rotation 0 deg"},
        {34, 0, 234, false, 1, "3D Rear Speaker: On"},
    };
    for (const Case& c : cases) {
        tl::reset_settings();
        cycle_of({});
        tl::settings().playback.allow_amplify = c.amplify;
        tl::set_effect_value(c.id, c.start);
        select(c.id);
        EXPECT_EQ(last_said(c.command), c.said) << c.id;
        EXPECT_DOUBLE_EQ(tl::effect_value(c.id), c.want) << c.id;
    }
}

// The Tempo row reaches 200 % with SoundTouch and the Highest tempo option with the speech
// stretchers; a file that plays with SoundTouch brings a higher tempo down to 200 %.
TEST_F(EffectsTest, TheTempoTopFollowsTheStretcherAndTheHighestTempo) {
    struct Case {
        int kind, highest;
        int command;       // 236 maximum, 232 up from 195
        double want;
        const char* said;
    };
    // Algorithm 0 stops at 200 whatever the highest tempo is; algorithms 1 and 2 go up to the
    // highest tempo setting.
    const Case cases[] = {
        {0, 400, 236, 200, "Tempo 200%"},
        {1, 200, 236, 200, "Tempo 200%"},
        {1, 350, 236, 350, "Tempo 350%"},
        {2, 400, 236, 400, "Tempo 400%"},
        {1, 400, 232, 200, "Tempo 200%"},
        {0, 400, 232, 200, "Tempo 200%"},
    };
    for (const Case& c : cases) {
        tl::reset_settings();
        cycle_of({});
        tl::settings().advanced.tempo_algorithm = c.kind;
        tl::settings().listening.highest_tempo = c.highest;
        // The up cases start at 195, one 5-point step below 200; the maximum cases start at 0.
        tl::set_effect_value(tl::kEffectTempo, c.command == 232 ? 195 : 0);
        select(tl::kEffectTempo);
        EXPECT_EQ(last_said(c.command), c.said) << c.kind << " " << c.highest;
        EXPECT_DOUBLE_EQ(tl::effect_value(tl::kEffectTempo), c.want);
    }

    tl::settings().playback.device_name = "No sound";
    start_engine();
    tl::playlist().entries = {mp3_};
    // A saved tempo of 300: algorithm 1 keeps it, while opening the file with algorithm 0 brings
    // both the processor and the setting down to 200.
    for (int kind : {1, 0}) {
        tl::settings().advanced.tempo_algorithm = kind;
        tl::settings().listening.highest_tempo = 400;
        tl::settings().playback.tempo = 300;
        tl::play_item(0, true);
        tl::TempoProcessor* tp = tl::existing_tempo_processor();
        ASSERT_NE(tp, nullptr);
        EXPECT_EQ(tp->kind(), kind);
        const float want = kind == 1 ? 300.0f : 200.0f;
        EXPECT_EQ(tp->tempo(), want);
        EXPECT_DOUBLE_EQ(tl::effect_value(tl::kEffectTempo), want);
    }
}

// With the speech setting off, value changes and selection say nothing though the value still
// changes (Pitch goes from 0 to 1); the switch command is still spoken.
TEST_F(EffectsTest, SpeechEffectOffSilencesValuesButNotSwitches) {
    cycle_of({0, 1});
    tl::settings().speech.effect = false;
    select(1);
    EXPECT_TRUE(press(232).empty());
    EXPECT_EQ(tl::effect_value(1), 1);
    EXPECT_TRUE(press(231).empty());
    EXPECT_EQ(press(241), Said{"Pitch disabled"});
}

// Commands 240–243 switch Volume, Pitch, Tempo and Rate in or out of the cycle; the parameter's
// value is left as it was.
TEST_F(EffectsTest, StreamEffectSwitchesTakeParametersOutOfTheCycleOnly) {
    cycle_of({0, 2});
    tl::set_effect_value(2, 50);
    EXPECT_EQ(press(242), Said{"Tempo disabled"});
    EXPECT_FALSE(tl::settings().effects.in_cycle[2]);
    EXPECT_EQ(tl::effect_value(2), 50);
    EXPECT_EQ(tl::effect_cycle(), Ids{0});
    EXPECT_EQ(press(242), Said{"Tempo enabled"});
    EXPECT_EQ(press(240), Said{"Volume disabled"});
    EXPECT_EQ(press(241), Said{"Pitch enabled"});
    EXPECT_EQ(press(243), Said{"Rate enabled"});
    EXPECT_EQ(tl::effect_cycle(), (Ids{1, 2, 3}));
    EXPECT_EQ(tl::effect_value(2), 50);
}

TEST_F(EffectsTest, SwitchingTheReverbKindSwapsItsRows) {
    cycle_of({0});
    tl::settings().effects.reverb_algorithm = 1;
    EXPECT_EQ(tl::effect_cycle(), (Ids{0, 4, 5, 6}));
    // Two next presses from Volume reach the Freeverb row spoken as "Reverb Room".
    EXPECT_EQ(last_said(231, 2), "Reverb Room 50%");
    tl::settings().effects.reverb_algorithm = 2;
    EXPECT_EQ(tl::effect_cycle(), (Ids{0, 7, 8, 9}));
    // Under DX8 that row left the cycle, so the next press goes to the first row and a second one
    // reaches row 7.
    EXPECT_EQ(last_said(231), "Volume 100%");   // Reverb Room left the cycle: back to the first
    EXPECT_EQ(last_said(231), "DX8 Reverb Time 1000ms");
}

// Ids outside the effect commands return false so other handlers can take them.
TEST_F(EffectsTest, OnlyTheEffectCommandsAreHandled) {
    for (int id : {229, 237, 238, 239, 250, 255, 204}) EXPECT_FALSE(tl::effect_command(id)) << id;
    // 244..249, 251 and 252 are the DSP switches (dsp_switches_test.cpp), 253 and 254 skip silence.
}

// Each value command reaches the playing stream at once: the tempo processor's tempo and pitch,
// the output frequency (rate 1.01 × 44100), and the gain, which reads back as 0.98 × 0.98 for a
// volume of 98 %.
TEST_F(EffectsTest, ChangesReachThePlayingStreamAtOnce) {
    start_engine();
    tl::playlist().entries = {mp3_};
    tl::play_item(0, true);
    ASSERT_NE(tl::playback().output, 0u);
    tl::TempoProcessor* tp = tl::existing_tempo_processor();
    ASSERT_NE(tp, nullptr);
    cycle_of({0, 1, 2, 3});

    select(2);
    press(232);
    EXPECT_EQ(tp->tempo(), 5.0f);
    select(1);
    press(233);
    EXPECT_EQ(tp->pitch(), -1.0f);
    select(3);
    press(232);
    float freq = 0;
    ASSERT_TRUE(engine::channel_get_attribute(tl::playback().output, engine::Attrib::Freq, freq));
    EXPECT_FLOAT_EQ(freq, 1.01f * 44100);
    select(0);
    press(233);
    EXPECT_FLOAT_EQ(tl::current_gain(), 0.98f * 0.98f);
}

// On a stream served as live, every Tempo and Rate command is refused with a spoken message and
// leaves both the setting and the stream untouched, while Pitch and Volume still change.
TEST_F(EffectsTest, TempoAndRateAreRefusedOnALiveStreamButPitchWorks) {
    start_engine();
    tl::testhttp::Route radio;
    radio.path = "/radio";
    radio.body = tl::testmedia::read_file(mp3_);
    radio.live = true;
    tl::testhttp::ServerGuard server({radio});
    ASSERT_TRUE(tl::open_url(server.url("/radio"), false));
    ASSERT_TRUE(tl::playback().live);
    cycle_of({0, 1, 2, 3});
    tl::TempoProcessor* tp = tl::existing_tempo_processor();
    ASSERT_NE(tp, nullptr);

    // Each of the five value commands is tried on both Tempo and Rate.
    for (int id : {2, 3}) {
        for (int command : {232, 233, 234, 235, 236}) {
            const double before = tl::effect_value(id);
            select(id);
            EXPECT_EQ(press(command), Said{"Not available for live streams"}) << id << " " << command;
            EXPECT_EQ(tl::effect_value(id), before);
        }
    }
    // The processor's tempo stays 0 and the output frequency stays 44100 Hz, so nothing refused
    // reached the stream.
    EXPECT_EQ(tp->tempo(), 0.0f);
    float freq = 0;
    engine::channel_get_attribute(tl::playback().output, engine::Attrib::Freq, freq);
    EXPECT_FLOAT_EQ(freq, 44100.0f);

    select(1);
    EXPECT_EQ(press(232), Said{"Pitch +1 semitones"});
    EXPECT_EQ(tp->pitch(), 1.0f);
    select(0);
    EXPECT_EQ(press(233), Said{"Volume 98%"});
}

}  // namespace

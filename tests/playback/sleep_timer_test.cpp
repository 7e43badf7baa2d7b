// The sleep timer: its machine walked through tables of presses and clock ticks (cycle order,
// expiry, fade, pause, extension during the fade, end of track and chapter), its spoken words in
// both languages, and the player's side: the fade is a factor on the gain that leaves the volume
// setting alone, and the end of the fade pauses with the position kept.
#include "playback/sleep_timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "engine/engine.h"
#include "i18n/strings.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/seek.h"
#include "playback/time_words.h"
#include "playback/transport.h"
#include "support/player_env.h"
#include "support/player_fixture.h"
#include "support/test_os.h"

namespace {

using tl::SleepEvent;
using tl::SleepMode;
using tl::SleepPhase;
using tl::SleepTimer;

// Each test starts in English and resets the strings afterwards, so a language set by one test
// cannot leak into the next.
class SleepTimerTest : public ::testing::Test {
protected:
    void SetUp() override { tl::set_language("en"); }
    void TearDown() override { tl::reset_strings(); }
};

// Nine presses go through the nine choices in order, and the tenth wraps back to 5 minutes. Every
// press returns Set, and the phase is Idle only for Off.
TEST_F(SleepTimerTest, PressesCycleThroughTheChoicesAndSayEach) {
    SleepTimer t;
    const std::vector<std::string> want = {
        "Sleep timer 5 minutes",    "Sleep timer 15 minutes",   "Sleep timer 30 minutes",
        "Sleep timer 45 minutes",   "Sleep timer 60 minutes",   "Sleep timer 90 minutes",
        "Sleep timer end of track", "Sleep timer end of chapter", "Sleep timer off",
        "Sleep timer 5 minutes",
    };
    for (const std::string& text : want) {
        const tl::SleepAnswer a = tl::sleep_press(t);
        EXPECT_EQ(a.event, SleepEvent::Set);
        EXPECT_EQ(tl::sleep_answer_text(a), text);
        EXPECT_EQ(t.phase, a.mode == SleepMode::Off ? SleepPhase::Idle : SleepPhase::Counting) << text;
    }
    EXPECT_EQ(tl::sleep_choices().size(), 9u);
}

// One step of a walk: a press, or a tick of `elapsed` seconds with the end of the track or chapter
// `target` seconds away; then what the timer must be.
struct Step {
    enum Kind { Press, Tick } kind;
    double elapsed = 0, target = -1;
    SleepEvent event = SleepEvent::None;
    SleepPhase phase = SleepPhase::Idle;
    double gain = 1.0;
    double left = 0;   // sleep_seconds_left
};

struct Walk {
    const char* name;
    int presses_before;     // presses that choose the timer before the steps
    double fade_seconds;
    std::vector<Step> steps;
};

TEST_F(SleepTimerTest, WalksThroughItsStates) {
    using S = Step;
    // These are short aliases so each table row fits on one line.
    const SleepEvent N = SleepEvent::None, P = SleepEvent::Paused, X = SleepEvent::Extended, T = SleepEvent::Set;
    const SleepPhase I = SleepPhase::Idle, C = SleepPhase::Counting, F = SleepPhase::Fading;
    // The first walk uses one press, for 300 s. After ticks of 200 and 99, 1 s is left. The next
    // tick starts a 10-second fade at gain 1.0. The gain then equals fade left over fade total:
    // 5/10 = 0.5, then 1/10 = 0.1. The final tick pauses and returns to Idle at gain 1.0. In the
    // second walk, two presses give 900 s. A press during the fade returns Extended and restarts
    // the 900 s count.
    const Walk walks[] = {
        {"5 minutes run out, fade, pause", 1, 10,
         {{S::Tick, 200, -1, N, C, 1.0, 100},
          {S::Tick, 99, -1, N, C, 1.0, 1},
          {S::Tick, 1, -1, N, F, 1.0, 10},        // the fade starts at full volume
          {S::Tick, 5, -1, N, F, 0.5, 5},
          {S::Tick, 4, -1, N, F, 0.1, 1},
          {S::Tick, 1, -1, P, I, 1.0, 0},
          {S::Tick, 100, -1, N, I, 1.0, 0}}},      // off stays off
        {"a press during the fade extends by the minutes that ran", 2, 10,
         {{S::Tick, 900, -1, N, F, 1.0, 10},
          {S::Tick, 6, -1, N, F, 0.4, 4},
          {S::Press, 0, -1, X, C, 1.0, 900},
          {S::Tick, 899, -1, N, C, 1.0, 1},
          {S::Tick, 1, -1, N, F, 1.0, 10},
          {S::Tick, 10, -1, P, I, 1.0, 0}}},
        {"a press while counting takes the next choice", 1, 10,
         {{S::Tick, 60, -1, N, C, 1.0, 240},
          {S::Press, 0, -1, T, C, 1.0, 900}}},
        {"end of track: the fade ends a second before the end", 7, 10,
         {{S::Tick, 1, -1, N, C, 1.0, 0},          // length unknown: waits
          {S::Tick, 1, 30, N, C, 1.0, 0},
          {S::Tick, 1, 11.5, N, C, 1.0, 0},
          {S::Tick, 1, 11, N, F, 1.0, 10},
          {S::Tick, 5, 6, N, F, 0.5, 5},
          {S::Tick, 5, 1, P, I, 1.0, 0}}},
        {"end of chapter near its end: a shorter fade", 8, 10,
         {{S::Tick, 1, 5, N, F, 1.0, 4},
          {S::Tick, 2, 3, N, F, 0.5, 2},
          {S::Press, 0, -1, X, C, 1.0, 900},       // 15 minutes after an end of chapter
          {S::Tick, 1, 0.5, N, C, 1.0, 899}}},     // the chapter no longer counts
        {"end of track already past the margin: the pause is now", 7, 10,
         {{S::Tick, 0, 0.5, P, I, 1.0, 0}}},
        {"no fade: the pause comes when the minutes run out", 1, 0,
         {{S::Tick, 299, -1, N, C, 1.0, 1},
          {S::Tick, 1, -1, P, I, 1.0, 0}}},
    };
    // Each walk uses a fresh timer. The fade length is set before the presses that choose the
    // mode. Each step is either a press or a tick with the elapsed time and the distance to the
    // target.
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.name);
        SleepTimer t;
        t.fade_seconds = w.fade_seconds;
        for (int i = 0; i < w.presses_before; ++i) tl::sleep_press(t);
        int n = 0;
        for (const Step& s : w.steps) {
            SCOPED_TRACE("step " + std::to_string(n++));
            // For end of track or chapter, the fade starts once target - 1 is no more than
            // fade_seconds. With a target of 11.5 the timer keeps counting; at 11 it fades for 10
            // s. A chapter end 5 s away gives a 4-second fade, and a target under 1 s pauses at
            // once.
            const SleepEvent e = s.kind == Step::Press ? tl::sleep_press(t).event : tl::sleep_tick(t, s.elapsed, s.target);
            EXPECT_EQ(e, s.event);
            EXPECT_EQ(t.phase, s.phase);
            EXPECT_NEAR(tl::sleep_fade_gain(t), s.gain, 1e-9);
            EXPECT_NEAR(tl::sleep_seconds_left(t), s.left, 1e-9);
        }
    }
}

// Three presses give 1800 s, so one tick of 1800 reaches the fade. The press there extends by
// those 30 minutes. The next press moves on to 45, the choice after 30.
TEST_F(SleepTimerTest, ExtensionSaysTheMinutesAndTheNextPressMovesOnFromThem) {
    SleepTimer t;
    for (int i = 0; i < 3; ++i) tl::sleep_press(t);   // 30 minutes
    tl::sleep_tick(t, 1800, -1);
    ASSERT_EQ(t.phase, SleepPhase::Fading);
    EXPECT_EQ(tl::sleep_answer_text(tl::sleep_press(t)), "Sleep timer extended, 30 minutes");
    EXPECT_EQ(tl::sleep_answer_text(tl::sleep_press(t)), "Sleep timer 45 minutes");
}

TEST_F(SleepTimerTest, WordsInBothLanguages) {
    struct Case { const char* lang; tl::SleepAnswer answer; const char* text; };
    const Case cases[] = {
        {"en", {SleepEvent::Set, SleepMode::Off, 0}, "Sleep timer off"},
        {"en", {SleepEvent::Extended, SleepMode::Minutes, 15}, "Sleep timer extended, 15 minutes"},
        {"en", {SleepEvent::Paused, SleepMode::Off, 0}, "Sleep timer ended"},
        {"fr", {SleepEvent::Set, SleepMode::Minutes, 45}, "Minuterie de sommeil 45 minutes"},
        {"fr", {SleepEvent::Set, SleepMode::EndOfChapter, 0}, "Minuterie de sommeil en fin de chapitre"},
        {"fr", {SleepEvent::Extended, SleepMode::Minutes, 15}, "Minuterie de sommeil prolongée, 15 minutes"},
    };
    for (const Case& c : cases) {
        tl::set_language(c.lang);
        EXPECT_EQ(tl::sleep_answer_text(c.answer), c.text);
    }
    struct Time { const char* lang; double seconds; const char* text; };
    // Fractions of a second are dropped, so 61.9 becomes "1 minute 1 second". Negative times read
    // as 0 seconds.
    const Time times[] = {
        {"en", 750, "12 minutes 30 seconds"}, {"en", 61.9, "1 minute 1 second"}, {"en", 3600, "1 hour"},
        {"en", 7325, "2 hours 2 minutes 5 seconds"}, {"en", 0, "0 seconds"}, {"en", -5, "0 seconds"},
        {"fr", 750, "12 minutes 30 secondes"}, {"fr", 3601, "1 heure 1 seconde"},
    };
    for (const Time& c : times) {
        tl::set_language(c.lang);
        EXPECT_EQ(tl::spoken_time(c.seconds), c.text) << c.seconds;
    }
}

TEST(SleepTimerMinute, TestsMayShortenTheMinute) {
    // The test minute follows the variable when the value is accepted, as "2" is. An unset
    // variable, 0, 61, a non-number and an empty string all give the normal 60 s.
    const struct { const char* value; double seconds; } cases[] = {
        {nullptr, 60}, {"2", 2}, {"0", 60}, {"61", 60}, {"x", 60}, {"", 60},
    };
    for (const auto& c : cases) {
        if (c.value) tl::testos::set_env("TUNELARK_SLEEP_MINUTE_SECONDS", c.value);
        else tl::testos::unset_env("TUNELARK_SLEEP_MINUTE_SECONDS");
        EXPECT_EQ(tl::sleep_minute_seconds(), c.seconds) << (c.value ? c.value : "unset");
    }
    // The variable is removed again so later tests see the normal minute.
    tl::testos::unset_env("TUNELARK_SLEEP_MINUTE_SECONDS");
}

// The player's side, on the silent output.
class SleepTimerPlayerTest : public tl::test::ToneOnSilentPlayerTest {};

TEST_F(SleepTimerPlayerTest, TheFadeEndsInAPauseWithTheVolumeSettingKept) {
    // With the volume setting at 0.8, the tests expect a gain of 0.8·0.8 = 0.64 without a fade.
    tl::settings().playback.volume = 0.8;
    tl::playlist().entries = {tone_};
    tl::play_item(0, true);
    ASSERT_NE(tl::playback().output, 0u);
    tl::seek_to(2.0);
    tl::sleep_timer_command();
    EXPECT_EQ(env_.speech->flush(), std::vector<std::string>{"Sleep timer 5 minutes"});
    EXPECT_EQ(tl::sleep_status_text(), "Sleep 5:00");
    EXPECT_EQ(tl::sleep_spoken_text(), "Sleep timer, 5 minutes left");

    // Halfway through the fade: half the gain, the setting untouched.
    tl::SleepTimer& t = tl::sleep_timer();
    // The fade fields are set directly to reach the middle of a fade without waiting.
    // fade_left/fade_total = 5/10 halves the gain, 0.64 → 0.32.
    t.phase = SleepPhase::Fading;
    t.fade_total = 10;
    t.fade_left = 5;
    tl::sleep_timer_tick();
    EXPECT_NEAR(tl::current_gain(), 0.8 * 0.8 * 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(tl::settings().playback.volume, 0.8);

    const double before = tl::current_position();
    // With no fade left, the next tick pauses and keeps the position within 0.5 s. It restores the
    // full gain, says "Sleep timer ended" and clears the status text.
    t.fade_left = 0;
    tl::sleep_timer_tick();
    EXPECT_EQ(tl::engine::channel_is_active(tl::playback().output), tl::engine::Active::Paused);
    EXPECT_NEAR(tl::current_position(), before, 0.5);
    EXPECT_NEAR(tl::current_gain(), 0.8 * 0.8, 1e-6);
    EXPECT_DOUBLE_EQ(tl::settings().playback.volume, 0.8);
    EXPECT_EQ(env_.speech->flush().back(), "Sleep timer ended");
    EXPECT_EQ(tl::sleep_status_text(), "");
}

// sleep_timer_take_stream_end returns false with no timer and in minutes mode. Six more presses
// after 5 minutes reach end of track. Then the stream end is taken, the timer says it ended, and
// the mode returns to Off.
TEST_F(SleepTimerPlayerTest, TheEndOfTheStreamBelongsToAnEndOfTrackTimerOnly) {
    EXPECT_FALSE(tl::sleep_timer_take_stream_end());
    tl::sleep_timer_command();   // 5 minutes
    EXPECT_FALSE(tl::sleep_timer_take_stream_end());
    for (int i = 0; i < 6; ++i) {
        env_.speech->flush();
        tl::sleep_timer_command();
    }
    EXPECT_EQ(env_.speech->flush(), std::vector<std::string>{"Sleep timer end of track"});
    EXPECT_EQ(tl::sleep_status_text(), "Sleep timer end of track");
    EXPECT_TRUE(tl::sleep_timer_take_stream_end());
    EXPECT_EQ(env_.speech->flush().back(), "Sleep timer ended");
    EXPECT_EQ(tl::sleep_mode(tl::sleep_timer()), SleepMode::Off);
}

}  // namespace

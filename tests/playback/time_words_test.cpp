// Times at the playing speed: the wording and the arithmetic of the time left (spoken and
// shown), the speed as it is written in each language, the tempo that gives a speed, and the
// remaining-time key and the status bar of a player whose tempo is raised.
#include "playback/time_words.h"

#include <gtest/gtest.h>

#include <string>

#include "announce/track_info.h"
#include "app/main_window.h"
#include "audio/effect_table.h"
#include "base/settings.h"
#include "effects/effect_cycle.h"
#include "i18n/strings.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/seek.h"
#include "playback/transport.h"
#include "support/player_env.h"
#include "support/player_fixture.h"

namespace {

// Fixture for the pure formatting tests; each test picks its language with set_language.
class TimeWordsTest : public ::testing::Test {
protected:
    // Puts the strings back after each test, so a language chosen here (French in several cases)
    // does not reach later tests.
    void TearDown() override { tl::reset_strings(); }
};

TEST_F(TimeWordsTest, TimeLeftAtTheSpeed) {
    struct Case {
        const char* lang;
        double length, position, speed;
        const char* spoken;
        const char* shown;
    };
    // Each case is the track length, the position and the speed, in seconds. The time left is
    // (length − position) / speed: (1500 − 375) / 1.5 = 750 s, said as 12 minutes 30 seconds. A
    // position past the end gives 0, not a negative time. 30 / 1.333 ≈ 22.5 is cut to 22 seconds,
    // and the speed is written to two decimals as 1.33. French writes the speed with a decimal
    // comma and uses the singular "seconde" for 1.
    const Case cases[] = {
        {"en", 1500, 375, 1.5, "12 minutes 30 seconds left at 1.5 times", "12:30 left at 1.5 times"},
        {"en", 600, 0, 2, "5 minutes left at 2 times", "5:00 left at 2 times"},
        {"en", 100, 25, 0.75, "1 minute 40 seconds left at 0.75 times", "1:40 left at 0.75 times"},
        {"en", 7200, 0, 0.5, "4 hours left at 0.5 times", "4:00:00 left at 0.5 times"},
        {"en", 60, 90, 1.25, "0 seconds left at 1.25 times", "0:00 left at 1.25 times"},   // past the end
        {"en", 30, 0, 1.333, "22 seconds left at 1.33 times", "0:22 left at 1.33 times"},
        {"fr", 1500, 375, 1.5, "12 minutes 30 secondes restant à la vitesse 1,5",
         "12:30 restant à la vitesse 1,5"},
        {"fr", 61, 0, 1, "1 minute 1 seconde restant à la vitesse 1", "1:01 restant à la vitesse 1"},
    };
    for (const Case& c : cases) {
        tl::set_language(c.lang);
        // One computed time feeds both the spoken and the shown wording, so the two always agree
        // on the number.
        const double left = tl::time_left_at_speed(c.length, c.position, c.speed);
        EXPECT_EQ(tl::spoken_left_at_speed(left, c.speed), c.spoken);
        EXPECT_EQ(tl::short_left_at_speed(left, c.speed), c.shown);
    }
}

TEST_F(TimeWordsTest, SpeedsAndTheTempoThatGivesThem) {
    // A zero or negative speed counts as 1: (90 − 30) / 1 = 60.
    EXPECT_DOUBLE_EQ(tl::time_left_at_speed(90, 30, 0), 60);    // no speed: as at 1
    EXPECT_DOUBLE_EQ(tl::time_left_at_speed(90, 30, -2), 60);
    // Speeds within a few thousandths of 1 (1.004, 0.996) count as normal; 1.01 does not.
    const struct { double speed; bool normal; } normals[] = {{1, true}, {1.004, true}, {0.996, true}, {1.01, false}, {0.5, false}};
    for (const auto& c : normals) EXPECT_EQ(tl::speed_is_normal(c.speed), c.normal) << c.speed;
    struct Tempo { double speed, rate, tempo; };
    // The expected tempo is (speed / rate − 1) × 100, held in [−75, 200]. For example 3 / 1.5 = 2
    // gives 100, and 1 / 2 gives −50. A speed of 10 would give 900, so it is held at 200; 0.01
    // would give −99, so it is held at −75.
    const Tempo tempos[] = {
        {1.5, 1, 50}, {1, 1, 0}, {0.5, 1, -50}, {3, 1.5, 100}, {1, 2, -50},
        {10, 1, 200}, {0.01, 1, -75},   // held in the tempo's range
    };
    for (const Tempo& c : tempos) EXPECT_NEAR(tl::tempo_for_speed(c.speed, c.rate, -75, 200), c.tempo, 1e-9) << c.speed;
    tl::set_language("en");
    // Trailing zeros are dropped, so 2.0 is written "2".
    EXPECT_EQ(tl::speed_text(1.25), "1.25");
    EXPECT_EQ(tl::speed_text(2.0), "2");
    EXPECT_EQ(tl::speed_text(0.8), "0.8");
    tl::set_language("fr");
    EXPECT_EQ(tl::speed_text(0.8), "0,8");
}

class TimeAtSpeedPlayerTest : public tl::test::ToneOnSilentPlayerTest {};

// The tone is 6 s long, as the status bar shows. At 2.7 s, 3.3 s are left. With tempo 50 the speed
// is 1.5 and 3.3 / 1.5 = 2.2, cut to 2 s. Adding rate 2 gives 2 × 1.5 = 3, and 3.3 / 3 = 1.1, cut
// to 1 s.
TEST_F(TimeAtSpeedPlayerTest, TheRemainingKeyAndTheStatusBarDivideByTheSpeed) {
    tl::playlist().entries = {tone_};
    tl::play_item(0, false);
    // Makes sure a stream is open before seeking, since every expectation below reads its
    // position.
    ASSERT_NE(tl::playback().output, 0u);
    tl::seek_to(2.7);
    EXPECT_EQ(tl::remaining_text(), "0:03");                       // at normal speed, as always
    EXPECT_EQ(tl::status_time_text(), "0:02 / 0:06");
    tl::set_effect_value(tl::kEffectTempo, 50);
    EXPECT_DOUBLE_EQ(tl::current_speed(), 1.5);
    EXPECT_EQ(tl::remaining_text(), "2 seconds left at 1.5 times");   // 3.3 s / 1.5
    // At normal speed the extra part after "|" is left off the status bar. It appears only while
    // the speed differs from 1.
    EXPECT_EQ(tl::status_time_text(), "0:02 / 0:06 | 0:02 left at 1.5 times");
    tl::set_effect_value(tl::kEffectRate, 2);
    EXPECT_EQ(tl::remaining_text(), "1 second left at 3 times");
    tl::settings().listening.speed_time = false;                     // the option off: the track's time
    EXPECT_EQ(tl::remaining_text(), "0:03");
    EXPECT_EQ(tl::status_time_text(), "0:02 / 0:06");
}

}  // namespace

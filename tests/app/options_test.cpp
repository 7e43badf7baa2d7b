/*
 * Tests the options dialog's model, which maps Settings to OptionsValues and back.
 * options_from_settings fills the dialog's values. store_options writes them back and returns an
 * OptionsOutcome that tells the caller which follow-up actions are needed. Helper functions build
 * the number choice lists and check numbers typed into fields. Most tests start from a fresh
 * Settings, so the defaults are the baseline that refused values fall back to. The number-field
 * test switches the interface language and then sets it back to English.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include "i18n/strings.h"

namespace tl {
namespace {

// For each list, number_choice must return the fixed values with the stored value placed in sorted
// order when it is absent, and must select it. Bitrate 96 lies below every listed rate, so it goes
// first and selected is 0. Bitrate 192 is already listed, so the list comes back as given with
// selected 2.
TEST(OptionsTest, StoredValueOutsideAListIsShownAndKept) {
    // Each row holds the fixed items, the stored setting, and the list and index the dialog should
    // show.
    struct Case {
        const char* what;
        const std::vector<int>& fixed;
        int stored;
        std::vector<int> values;
        int selected;
    };
    const Case cases[] = {
        {"remembered position 15 min", remember_minutes_items(), 15, {0, 5, 10, 15, 20, 30, 45, 60}, 3},
        {"volume step 3 %", volume_step_items(), 3, {1, 2, 3, 5, 10, 15, 20, 25}, 2},
        {"buffer 400 ms", buffer_size_items(), 400, {100, 200, 300, 400, 500, 1000, 2000}, 3},
        {"AA length 48", aa_length_items(), 48, {8, 16, 32, 48, 64, 128}, 3},
        {"bitrate 96", bitrate_items(), 96, {96, 128, 160, 192, 224, 256, 320}, 0},
        {"update period 500 (last)", update_period_items(), 500, {5, 10, 20, 50, 100, 200, 500}, 6},
        {"a listed value", bitrate_items(), 192, {128, 160, 192, 224, 256, 320}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NumberChoice n = number_choice(c.fixed, c.stored);
        EXPECT_EQ(n.values, c.values);
        EXPECT_EQ(n.selected, c.selected);
        // Ties the selected index to the stored value itself, not just to a position in the list.
        EXPECT_EQ(n.values[static_cast<size_t>(n.selected)], c.stored);
    }
}

// OK with nothing touched leaves every setting as it was, odd stored values included.
TEST(OptionsTest, UntouchedOkChangesNothing) {
    Settings s;
    s.playback.remember_pos_minutes = 15;
    s.playback.volume_step = 0.03;
    s.advanced.buffer_size_ms = 400;
    s.soundtouch.aa_filter_length = 48;
    s.recording.bitrate = 96;
    s.recording.path = "/rec";
    s.general.language = "fr";
    s.playback.device_name = "Speakers";
    s.playback.volume = 2.5;
    s.playback.allow_amplify = true;
    s.dsp.enabled[0] = true;   // the reverb's own switch is not the dialog's
    s.effects.in_cycle = {false, true, true, false};
    s.effects.current_effect = 2;
    // The copy taken before the round trip is compared afterwards with operator==.
    const Settings before = s;
    // The same third argument goes to both calls, and with it unchanged out.file_types is expected
    // to stay 0.
    OptionsValues v = options_from_settings(s, "/music", 3);
    OptionsOutcome out = store_options(v, s, 3);
    EXPECT_TRUE(s == before);
    EXPECT_FALSE(out.device_changed || out.volume_clamped || out.legacy_volume_changed || out.language_changed ||
                 out.loudness_changed);
    EXPECT_EQ(out.file_types, 0);
}

// The value 0.049999999 shows as 5 percent. Storing 5 back must leave the double exactly as it
// was, because the shown value matches it within a tolerance and does not count as an edit. Only a
// real edit, here to 10, replaces the stored value.
TEST(OptionsTest, VolumeStepComparedWithATolerance) {
    Settings s;
    s.playback.volume_step = 0.049999999;
    OptionsValues v = options_from_settings(s, "");
    EXPECT_EQ(v.volume_step_percent, 5);
    store_options(v, s);
    EXPECT_DOUBLE_EQ(s.playback.volume_step, 0.049999999);
    v.volume_step_percent = 10;
    store_options(v, s);
    EXPECT_DOUBLE_EQ(s.playback.volume_step, 0.10);
}

// Each row edits one dialog value of a default Settings and checks the stored result. A refused
// value leaves the default, so the numbers in the checks are the defaults: 82, 28, 8, 50, 1000,
// 12000, 128, 0, 32, 10, 0 and -18. Rewind is clamped to 0 instead of refused, and the API key is
// cut to 511 characters instead of refused.
TEST(OptionsTest, RangeChecksKeepThePreviousValue) {
    struct Case {
        const char* what;
        // Captureless lambdas convert to these plain function pointers, which lets the rows sit in
        // a const array.
        void (*edit)(OptionsValues&);
        bool (*check)(const Settings&);
    };
    const Case cases[] = {
        {"sequence 300 ignored", [](OptionsValues& v) { v.sequence_ms = 300; },
         [](const Settings& s) { return s.soundtouch.sequence_ms == 82; }},
        {"sequence 200 taken", [](OptionsValues& v) { v.sequence_ms = 200; },
         [](const Settings& s) { return s.soundtouch.sequence_ms == 200; }},
        {"seek window 101 ignored", [](OptionsValues& v) { v.seek_window_ms = 101; },
         [](const Settings& s) { return s.soundtouch.seek_window_ms == 28; }},
        {"overlap -1 ignored", [](OptionsValues& v) { v.overlap_ms = -1; },
         [](const Settings& s) { return s.soundtouch.overlap_ms == 8; }},
        {"bass 19 ignored", [](OptionsValues& v) { v.eq_bass_freq = 19; },
         [](const Settings& s) { return s.advanced.eq_bass_freq == 50; }},
        {"bass 500 taken", [](OptionsValues& v) { v.eq_bass_freq = 500; },
         [](const Settings& s) { return s.advanced.eq_bass_freq == 500; }},
        {"mid 5001 ignored", [](OptionsValues& v) { v.eq_mid_freq = 5001; },
         [](const Settings& s) { return s.advanced.eq_mid_freq == 1000; }},
        {"mid 200 taken", [](OptionsValues& v) { v.eq_mid_freq = 200; },
         [](const Settings& s) { return s.advanced.eq_mid_freq == 200; }},
        {"treble 1999 ignored", [](OptionsValues& v) { v.eq_treble_freq = 1999; },
         [](const Settings& s) { return s.advanced.eq_treble_freq == 12000; }},
        {"treble 20000 taken", [](OptionsValues& v) { v.eq_treble_freq = 20000; },
         [](const Settings& s) { return s.advanced.eq_treble_freq == 20000; }},
        {"negative rewind becomes 0", [](OptionsValues& v) { v.rewind_on_pause_ms = -250; },
         [](const Settings& s) { return s.playback.rewind_on_pause_ms == 0; }},
        {"max voices 0 ignored", [](OptionsValues& v) { v.max_voices = 0; },
         [](const Settings& s) { return s.midi.max_voices == 128; }},
        {"max voices 1000 taken", [](OptionsValues& v) { v.max_voices = 1000; },
         [](const Settings& s) { return s.midi.max_voices == 1000; }},
        {"tonality 20001 ignored", [](OptionsValues& v) { v.tonality_limit = 20001; },
         [](const Settings& s) { return s.signalsmith.tonality_limit == 0; }},
        {"AA length 7 ignored", [](OptionsValues& v) { v.aa_filter_length = 7; },
         [](const Settings& s) { return s.soundtouch.aa_filter_length == 32; }},
        {"sleep fade 61 ignored", [](OptionsValues& v) { v.sleep_fade_seconds = 61; },
         [](const Settings& s) { return s.listening.sleep_fade_seconds == 10; }},
        {"sleep fade 0 taken", [](OptionsValues& v) { v.sleep_fade_seconds = 0; },
         [](const Settings& s) { return s.listening.sleep_fade_seconds == 0; }},
        {"time at the playing speed off", [](OptionsValues& v) { v.speed_time = false; },
         [](const Settings& s) { return !s.listening.speed_time; }},
        {"loudness automatic taken", [](OptionsValues& v) { v.loudness = 3; },
         [](const Settings& s) { return s.listening.loudness == 3; }},
        {"loudness 4 ignored", [](OptionsValues& v) { v.loudness = 4; },
         [](const Settings& s) { return s.listening.loudness == 0; }},
        {"loudness target -23 taken", [](OptionsValues& v) { v.loudness_target = -23; },
         [](const Settings& s) { return s.listening.loudness_target == -23; }},
        {"loudness target -40 ignored", [](OptionsValues& v) { v.loudness_target = -40; },
         [](const Settings& s) { return s.listening.loudness_target == -18; }},
        {"API key cut at 511", [](OptionsValues& v) { v.api_key = std::string(600, 'k'); },
         [](const Settings& s) { return s.youtube.api_key.size() == 511; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Settings for each row keeps one row's edit from leaking into the next.
        Settings s;
        OptionsValues v = options_from_settings(s, "");
        c.edit(v);
        store_options(v, s);
        EXPECT_TRUE(c.check(s));
    }
}

TEST(OptionsTest, BitrateOnlyForMp3AndOgg) {
    const bool expected[] = {false, true, true, false};   // WAV, MP3, OGG Vorbis, FLAC
    // The format index is streamed into the failure message so the rows can be told apart.
    for (int format = 0; format < 4; ++format) EXPECT_EQ(bitrate_enabled(format), expected[format]) << format;
}

// Seek units 1, 3 and 10 are on, and unit 1 is current. Switching unit 1 off moves the current
// unit to the next one still on, which is 3. Effects 0 to 2 are in the cycle with 1 current, and
// with 0 and 1 removed only 2 remains, so 2 becomes current.
TEST(OptionsTest, CurrentSeekUnitAndEffectMoveWhenSwitchedOff) {
    Settings s;
    s.movement.seek_units = {false, true, false, true, false, false, false, false, false, false, true, false};
    s.movement.current_seek = 1;
    s.effects.in_cycle = {true, true, true, false};
    s.effects.current_effect = 1;
    OptionsValues v = options_from_settings(s, "");
    v.seek_units[1] = false;
    v.in_cycle[0] = false;
    v.in_cycle[1] = false;
    store_options(v, s);
    EXPECT_EQ(s.movement.current_seek, 3);
    EXPECT_EQ(s.effects.current_effect, 2);

    // A unit still on stays current.
    v.seek_units[10] = false;
    // v still holds the earlier edits. Unit 10 goes off, but the current unit 3 stays on, so
    // current_seek does not move.
    store_options(v, s);
    EXPECT_EQ(s.movement.current_seek, 3);
}

// Every change here asks for an action. Turning amplification off with volume 2.5 sets
// volume_clamped, and the new language, device and loudness each set their own flag. With
// register_file_types on and a third argument of 2, file_types comes back as 1; in the second
// round, off with 4, it comes back as -1.
TEST(OptionsTest, OutcomesNeedingActions) {
    Settings s;
    s.playback.allow_amplify = true;
    s.playback.volume = 2.5;
    s.playback.device_name = "Old";
    OptionsValues v = options_from_settings(s, "", 2);
    v.allow_amplify = false;
    v.register_file_types = true;
    v.legacy_volume = true;
    v.language = "fr";
    v.device_index = 4;
    v.device_name = "New";
    v.loudness = 2;
    OptionsOutcome out = store_options(v, s, 2);
    EXPECT_TRUE(out.loudness_changed);
    EXPECT_TRUE(out.volume_clamped);
    EXPECT_EQ(out.file_types, 1);
    EXPECT_TRUE(out.legacy_volume_changed);
    EXPECT_TRUE(out.language_changed);
    EXPECT_TRUE(out.device_changed);
    EXPECT_EQ(s.playback.device_name, "New");
    EXPECT_EQ(s.general.language, "fr");

    s.playback.volume = 1.0;   // what set_volume(1.0) does after the first OK
    // v is rebuilt from what the first OK stored, so the language and device now match and no
    // longer count as changed.
    v = options_from_settings(s, "", 4);
    v.register_file_types = false;
    out = store_options(v, s, 4);
    EXPECT_EQ(out.file_types, -1);
    EXPECT_FALSE(out.device_changed);
    EXPECT_FALSE(out.volume_clamped);
}

// An empty recording path shows the music folder that is passed in; a stored path wins over it.
TEST(OptionsTest, EmptyRecordingFolderShowsTheMusicFolder) {
    Settings s;
    EXPECT_EQ(options_from_settings(s, "/home/u/Music").recording_path, "/home/u/Music");
    s.recording.path = "/rec";
    EXPECT_EQ(options_from_settings(s, "/home/u/Music").recording_path, "/rec");
}

}  // namespace
}  // namespace tl

namespace tl {
namespace {

// A number typed into a field is refused, naming the field and its range, unless it is a whole
// number inside the range.
TEST(OptionsTest, ANumberFieldNamesItsRangeWhenRefused) {
    // Surrounding spaces and a leading plus are accepted. A minus sign, a decimal point, an empty
    // field and a number far beyond the int range are refused rather than wrapped.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"0", true}, {"200", true}, {" 150 ", true}, {"+5", true}, {"-5", false}, {"201", false},
                 {"abc", false}, {"", false}, {"1.5", false}, {"99999999999999999999", false}, {"-", false}};
    for (const Case& c : cases) {
        // As the expected text shows, the label's ampersand is dropped from the message while its
        // trailing colon stays.
        const std::string problem = number_field_problem("&Sequence (ms):", c.text, 0, 200);
        EXPECT_EQ(problem.empty(), c.ok) << c.text;
        if (!c.ok) EXPECT_EQ(problem, "Sequence (ms): enter a whole number from 0 to 200.") << c.text;
    }
    // Switches the message language. English is set back at the end, and EXPECT_EQ does not stop
    // the test, so later tests still see English.
    set_language("fr");
    EXPECT_EQ(number_field_problem("Reculer \xC3\xA0 la pause (ms)\xC2\xA0:", "-5", 0, 10000),
              "Reculer \xC3\xA0 la pause (ms) : saisissez un nombre entier de 0 \xC3\xA0 10000.");
    // rfind at position 0 only tests a prefix: the message must begin with the label followed by
    // space, colon and space.
    EXPECT_EQ(number_field_problem("D\xC3\xA9j\xC3\xA0", "x", 1, 2).rfind("D\xC3\xA9j\xC3\xA0 : ", 0), 0u);
    set_language("en");
}

}  // namespace
}  // namespace tl

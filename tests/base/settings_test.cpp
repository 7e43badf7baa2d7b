/*
 * Tests the settings store end to end by writing an INI file, loading it and checking either the
 * parsed Settings or the file save_settings writes back. The fixture moves the executable folder,
 * the config, data and cache folders and PATH into a temporary root, and pins the locale variables
 * through EnvGuard, so results do not depend on the machine. A load runs reset_settings, then
 * load_settings, then load_effect_settings; DSP effects, their parameters and recent files arrive
 * only with the second load. Other tests cover language detection, portable versus installed file
 * locations, the XDG folder rules, the search_yt_dlp order, and saving and restoring playlist
 * state.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "base/ini_file.h"
#include "i18n/strings.h"
#include "platform/paths.h"
#include "support/media.h"
#include "support/test_os.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

using testmedia::read_file;

// Keeps the environment variables a test changes and puts them back.
class EnvGuard {
public:
    void set(const char* name, const std::string& value) {
        remember(name);
        tl::testos::set_env(name, value);
    }
    void unset(const char* name) {
        remember(name);
        tl::testos::unset_env(name);
    }
    // Each remembered name goes back to the value it had before its first change: set again where
    // it existed, unset where it did not.
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value.first) tl::testos::set_env(name, value.second);
            else tl::testos::unset_env(name);
        }
    }

private:
    void remember(const char* name) {
        // Only the first change of a name is remembered, so repeated set or unset calls in one
        // test still restore the value from before the test.
        if (saved_.count(name)) return;
        const char* v = std::getenv(name);
        saved_[name] = {v != nullptr, v ? v : ""};
    }
    // Name to a pair of (was set, value); the bool separates an unset variable from one that was
    // set.
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = tl::testos::make_temp_folder(tl::testos::temp_root() + "/tl-settings-XXXXXX");
        exe_ = root_ + "/app";
        fs::create_directories(exe_);
        // exe_ becomes the folder the settings code treats as the executable's; with no
        // installed.txt there the copy counts as portable and the INI lives beside it.
        set_exe_folder_for_tests(exe_);
        env_.set("XDG_CONFIG_HOME", root_ + "/config");
        env_.set("XDG_DATA_HOME", root_ + "/data");
        env_.set("XDG_CACHE_HOME", root_ + "/cache");
        // PATH points at a folder holding nothing, so search_yt_dlp cannot pick up a program
        // installed on the machine.
        env_.set("PATH", root_ + "/bin");
        // Removing LC_ALL and LC_MESSAGES and fixing LANG makes the language chosen for a file
        // without one come out as en whatever the host's locale is.
        env_.unset("LC_ALL");
        env_.unset("LC_MESSAGES");
        env_.set("LANG", "C.UTF-8");
        reset_settings();
    }
    void TearDown() override {
        reset_settings();
        set_exe_folder_for_tests("");
        // LanguageComesFromTheFileOrTheSystem switches the active language to fr, so it is set
        // back for the tests that follow.
        set_language("en");
        fs::remove_all(root_);
    }

    std::string portable_ini() const { return exe_ + "/Tunelark.ini"; }
    // Where the program keeps its own copy of yt-dlp: the data folder on Linux, local AppData
    // (the cache folder's) on Windows.
    std::string user_ytdlp() const {
#ifdef _WIN32
        return root_ + "/cache/Tunelark/yt-dlp.exe";
#else
        return root_ + "/data/Tunelark/yt-dlp";
#endif
    }
    void put_ini(const std::string& text) { std::ofstream(portable_ini(), std::ios::binary) << text; }
    // Writes the text as the portable INI and runs the full load sequence; the reset comes first
    // so values from the previous case cannot survive in keys the new text leaves out.
    void load(const std::string& text) {
        put_ini(text);
        reset_settings();
        load_settings();
        load_effect_settings();
    }
    // Reads one key directly from the file in force; '<missing>' as the default tells an absent
    // key apart from an empty value.
    std::string key(const char* section, const char* name) {
        return ini_read_string(settings_path(), section, name, "<missing>");
    }
    // Writes a small shell script and gives it mode 0755 or 0644, since the Linux search tells
    // programs apart by the execute bit.
    void make_executable(const std::string& path, bool exec = true) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        tl::testos::change_mode(path, exec ? 0755 : 0644);
    }

    EnvGuard env_;
    std::string root_, exe_;
};

TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
    load_settings();
    load_effect_settings();
    // The expected value is a default-constructed Settings except the language, which the load
    // fills from the environment; with LANG=C.UTF-8 that is en.
    Settings want;
    want.general.language = "en";
    EXPECT_TRUE(settings() == want);
    EXPECT_EQ(settings().movement.current_seek, 1);
    EXPECT_DOUBLE_EQ(settings().dsp.params[8 - kDspParamFirstId], 0.5);   // DX8ReverbHFRatio
    EXPECT_DOUBLE_EQ(settings().dsp.params[37 - kDspParamFirstId], 0);    // SpatialZ
    // With no installed marker the path in force is the portable INI beside exe_, even before that
    // file exists.
    EXPECT_EQ(tl::testos::slashes(settings_path()), portable_ini());
    EXPECT_FALSE(fs::exists(portable_ini()));   // nothing is written at load
}

TEST_F(SettingsTest, RangesClampsAndResets) {
    using Check = std::function<void(const Settings&)>;
    struct Case { const char* ini; Check check; };
    // Each case loads a small INI and checks how bad values are handled. Some keys clamp to their
    // bounds (VolumeStep 0 gives 0.01, 40 gives 0.25), some go back to a default (RepeatMode 7 or
    // -1 gives 0), and Volume is a percentage capped at 100 unless AllowAmplify is on, then at
    // 400: 250 gives 1.0 or 2.5, 900 gives 4.0. The CurrentSeek value depends on which Seek keys
    // are on: 12 becomes 1 with the defaults but 0 with Seek1s on.
    const Case cases[] = {
        {"[Playback]\nVolumeStep=0", [](const Settings& s) { EXPECT_DOUBLE_EQ(s.playback.volume_step, 0.01); }},
        {"[Playback]\nVolumeStep=40", [](const Settings& s) { EXPECT_DOUBLE_EQ(s.playback.volume_step, 0.25); }},
        {"[Playback]\nVolumeStep=7", [](const Settings& s) { EXPECT_DOUBLE_EQ(s.playback.volume_step, 0.07); }},
        {"[Playback]\nVolume=250\nAllowAmplify=0", [](const Settings& s) { EXPECT_DOUBLE_EQ(s.playback.volume, 1.0); }},
        {"[Playback]\nVolume=250\nAllowAmplify=1", [](const Settings& s) { EXPECT_DOUBLE_EQ(s.playback.volume, 2.5); }},
        {"[Playback]\nVolume=900\nAllowAmplify=1", [](const Settings& s) { EXPECT_DOUBLE_EQ(s.playback.volume, 4.0); }},
        {"[Playback]\nVolume=-5", [](const Settings& s) { EXPECT_DOUBLE_EQ(s.playback.volume, 0.0); }},
        {"[Playback]\nRepeatMode=7", [](const Settings& s) { EXPECT_EQ(s.playback.repeat_mode, 0); }},
        {"[Playback]\nRepeatMode=-1", [](const Settings& s) { EXPECT_EQ(s.playback.repeat_mode, 0); }},
        {"[Playback]\nRepeatMode=2", [](const Settings& s) { EXPECT_EQ(s.playback.repeat_mode, 2); }},
        {"[Playback]\nRewindOnPauseMs=-300", [](const Settings& s) { EXPECT_EQ(s.playback.rewind_on_pause_ms, 0); }},
        {"[Playback]\nPitch=-20\nTempo=300\nRate=0.1",
         [](const Settings& s) {
             // Each value is clamped on its own side: pitch up to -12, tempo down to 200, rate up
             // to 0.25.
             EXPECT_DOUBLE_EQ(s.playback.pitch, -12);
             EXPECT_DOUBLE_EQ(s.playback.tempo, 200);
             EXPECT_DOUBLE_EQ(s.playback.rate, 0.25);
         }},
        {"[Playback]\nPitch=3.5semitones\nTempo=-80\nRate=abc",
         [](const Settings& s) {
             // Only the leading number is read, so the trailing text is dropped.
             EXPECT_DOUBLE_EQ(s.playback.pitch, 3.5);
             // -80 is raised to the lower bound of -75.
             EXPECT_DOUBLE_EQ(s.playback.tempo, -75);
             EXPECT_DOUBLE_EQ(s.playback.rate, 0.25);   // reads 0, then clamped
         }},
        {"[Playback]\nShuffle=5\nBringToFront=\nAutoAdvance=no",
         [](const Settings& s) {
             // Any non-zero number reads as true.
             EXPECT_TRUE(s.playback.shuffle);
             EXPECT_TRUE(s.playback.bring_to_front);   // empty value: the default
             EXPECT_FALSE(s.playback.auto_advance);    // not a number: 0
         }},
        {"[Advanced]\nTempoAlgorithm=3", [](const Settings& s) { EXPECT_EQ(s.advanced.tempo_algorithm, 0); }},
        {"[Advanced]\nTempoAlgorithm=2", [](const Settings& s) { EXPECT_EQ(s.advanced.tempo_algorithm, 2); }},
        {"[Advanced]\nBufferSize=50\nUpdatePeriod=900\nEQBassFreq=-3.5",
         [](const Settings& s) {
             // BufferSize 50 is raised to 100 and UpdatePeriod 900 lowered to 500.
             EXPECT_EQ(s.advanced.buffer_size_ms, 100);
             EXPECT_EQ(s.advanced.update_period_ms, 500);
             EXPECT_DOUBLE_EQ(s.advanced.eq_bass_freq, -3.5);   // no range
         }},
        {"[SoundTouch]\nAAFilterLength=4\nSequenceMs=300\nSeekWindowMs=-1\nOverlapMs=51\nAlgorithm=3",
         [](const Settings& s) {
             // Each key is brought into its range: 4 up to 8, 300 down to 200, -1 up to 0, 51 down
             // to 50 and 3 down to 2, unlike TempoAlgorithm where 3 goes back to 0.
             EXPECT_EQ(s.soundtouch.aa_filter_length, 8);
             EXPECT_EQ(s.soundtouch.sequence_ms, 200);
             EXPECT_EQ(s.soundtouch.seek_window_ms, 0);
             EXPECT_EQ(s.soundtouch.overlap_ms, 50);
             EXPECT_EQ(s.soundtouch.algorithm, 2);
         }},
        {"[Signalsmith]\nPreset=2\nTonalityLimit=30000",
         [](const Settings& s) {
             // Preset 2 becomes 1 and TonalityLimit 30000 is lowered to 20000.
             EXPECT_EQ(s.signalsmith.preset, 1);
             EXPECT_EQ(s.signalsmith.tonality_limit, 20000);
         }},
        {"[Effects]\nReverbAlgorithm=5\nRateStepMode=2",
         [](const Settings& s) {
             // ReverbAlgorithm 5 is brought down to 3, while RateStepMode 2 goes back to 0.
             EXPECT_EQ(s.effects.reverb_algorithm, 3);
             EXPECT_EQ(s.effects.rate_step_mode, 0);
         }},
        {"[Effects]\nCurrentEffect=2", [](const Settings& s) { EXPECT_EQ(s.effects.current_effect, 0); }},
        {"[Effects]\nVolume=0\nTempo=1\nRate=1\nCurrentEffect=9", [](const Settings& s) { EXPECT_EQ(s.effects.current_effect, 2); }},
        {"[Effects]\nVolume=0\nRate=1\nCurrentEffect=3", [](const Settings& s) { EXPECT_EQ(s.effects.current_effect, 3); }},
        {"[Effects]\nVolume=0\nCurrentEffect=1", [](const Settings& s) { EXPECT_EQ(s.effects.current_effect, 0); }},
        {"[Listening]\nSleepFadeSeconds=99\nSpeedAdjustedTime=0",
         [](const Settings& s) {
             // SleepFadeSeconds 99 is lowered to 60, and SpeedAdjustedTime=0 turns the option off.
             EXPECT_EQ(s.listening.sleep_fade_seconds, 60);
             EXPECT_FALSE(s.listening.speed_time);
         }},
        {"[Listening]\nSleepFadeSeconds=-4", [](const Settings& s) { EXPECT_EQ(s.listening.sleep_fade_seconds, 0); }},
        {"[Listening]\nHighestTempo=999", [](const Settings& s) { EXPECT_EQ(s.listening.highest_tempo, 400); }},
        {"[Listening]\nHighestTempo=50", [](const Settings& s) { EXPECT_EQ(s.listening.highest_tempo, 200); }},
        // A tempo past 200 % stays with a speech stretcher, up to its Highest tempo; SoundTouch stops at 200 %.
        {"[Playback]\nTempo=350\n[Advanced]\nTempoAlgorithm=1\n[Listening]\nHighestTempo=400",
         [](const Settings& s) { EXPECT_DOUBLE_EQ(s.playback.tempo, 350); }},
        {"[Playback]\nTempo=350\n[Advanced]\nTempoAlgorithm=2\n[Listening]\nHighestTempo=300",
         [](const Settings& s) { EXPECT_DOUBLE_EQ(s.playback.tempo, 300); }},
        {"[Playback]\nTempo=350\n[Advanced]\nTempoAlgorithm=0\n[Listening]\nHighestTempo=400",
         [](const Settings& s) { EXPECT_DOUBLE_EQ(s.playback.tempo, 200); }},
        {"[Listening]\nLoudness=3\nLoudnessTarget=-23",
         [](const Settings& s) {
             // Values inside the range are kept as given.
             EXPECT_EQ(s.listening.loudness, 3);
             EXPECT_EQ(s.listening.loudness_target, -23);
         }},
        {"[Listening]\nLoudness=9\nLoudnessTarget=-99",
         [](const Settings& s) {
             // Loudness 9 is lowered to 3 and LoudnessTarget -99 raised to -30.
             EXPECT_EQ(s.listening.loudness, 3);
             EXPECT_EQ(s.listening.loudness_target, -30);
         }},
        // A file from before the section: the defaults.
        {"[Speech]\nVolume=1",
         [](const Settings& s) {
             // The same four values WrittenForms finds written after a load of an empty file.
             EXPECT_EQ(s.listening.sleep_fade_seconds, 10);
             EXPECT_TRUE(s.listening.speed_time);
             EXPECT_EQ(s.listening.loudness, 0);
             EXPECT_EQ(s.listening.loudness_target, -18);
         }},
        {"[MIDI]\nMaxVoices=0", [](const Settings& s) { EXPECT_EQ(s.midi.max_voices, 1); }},
        {"[MIDI]\nMaxVoices=5000", [](const Settings& s) { EXPECT_EQ(s.midi.max_voices, 1000); }},
        {"[Recording]\nFormat=9\nBitrate=5",
         [](const Settings& s) {
             // Format 9 is brought down to 3.
             EXPECT_EQ(s.recording.format, 3);
             EXPECT_EQ(s.recording.bitrate, 5);   // no range
         }},
        {"[Movement]\nCurrentSeek=12", [](const Settings& s) { EXPECT_EQ(s.movement.current_seek, 1); }},
        {"[Movement]\nCurrentSeek=12\nSeek1s=1", [](const Settings& s) { EXPECT_EQ(s.movement.current_seek, 0); }},
        {"[Movement]\nCurrentSeek=3", [](const Settings& s) { EXPECT_EQ(s.movement.current_seek, 1); }},
        {"[Movement]\nCurrentSeek=4\nSeek1m=1", [](const Settings& s) { EXPECT_EQ(s.movement.current_seek, 4); }},
        {"[Movement]\nSeek5s=0\nSeek10t=1\nCurrentSeek=-2", [](const Settings& s) { EXPECT_EQ(s.movement.current_seek, 11); }},
        {"[Movement]\nSeek5s=0\nCurrentSeek=0", [](const Settings& s) { EXPECT_EQ(s.movement.current_seek, 1); }},
        {"[General]\nLanguage=abcdefghij", [](const Settings& s) { EXPECT_EQ(s.general.language, "abcdefg"); }},
        {"[Video]\nVideoOutput=x", [](const Settings& s) { EXPECT_EQ(s.video.video_output, "x"); }},
    };
    // SCOPED_TRACE labels any failure with the case's INI text, and load resets first so each case
    // starts from the defaults.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        load(c.ini);
        c.check(settings());
    }
    // Long strings are cut rather than rejected: 100 v's keep 63 and 300 s's keep 259, as the
    // Language case above keeps 7 of 10 letters.
    load("[Video]\nVideoOutput=" + std::string(100, 'v') + "\n[MIDI]\nSoundFont=" + std::string(300, 's'));
    EXPECT_EQ(settings().video.video_output, std::string(63, 'v'));
    EXPECT_EQ(settings().midi.sound_font, std::string(259, 's'));
}

TEST_F(SettingsTest, LanguageComesFromTheFileOrTheSystem) {
    struct Case { const char* stored; const char* lc_all; const char* lc_messages; const char* lang; const char* want; };
    // A non-empty Language in the file wins, whatever the environment says. Otherwise the first
    // non-empty one of LC_ALL, LC_MESSAGES and LANG decides: fr_FR, fr_CA and fr_BE give fr, while
    // de_DE, en_GB and no variable at all give en.
    const Case cases[] = {
        {"", nullptr, nullptr, "fr_FR.UTF-8", "fr"},
        {"", nullptr, nullptr, "en_GB.UTF-8", "en"},
        {"", "", "", "fr_CA", "fr"},                 // empty variables are skipped
        {"", "de_DE", nullptr, "fr_FR", "en"},       // the first one set decides
        {"", nullptr, "fr_BE", "en_US", "fr"},
        {"", nullptr, nullptr, nullptr, "en"},
        {"en", nullptr, nullptr, "fr_FR", "en"},
        {"de", nullptr, nullptr, "fr_FR", "de"},     // another stored code survives
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + "/" + (c.lang ? c.lang : "-"));
        // A null pointer in the case means the variable is unset; an empty string means it is set
        // but empty.
        auto set = [&](const char* name, const char* v) { v ? env_.set(name, v) : env_.unset(name); };
        set("LC_ALL", c.lc_all);
        set("LC_MESSAGES", c.lc_messages);
        set("LANG", c.lang);
        load(std::string("[General]\nLanguage=") + c.stored + "\n");
        EXPECT_EQ(settings().general.language, c.want);
    }
    // After a file with no Language, the language taken from LANG is what save_settings writes
    // back, so the detected value becomes the stored one.
    env_.set("LANG", "fr_FR.UTF-8");
    load("");
    set_language(settings().general.language);   // what start-up does with it
    EXPECT_EQ(language(), "fr");
    save_settings();
    EXPECT_EQ(key("General", "Language"), "fr");
}

TEST_F(SettingsTest, WrittenForms) {
    load("");
    Settings& s = settings();
    s.playback.volume_step = 0.034;
    s.playback.volume = 0.375;
    s.playback.pitch = 3.14159;
    s.playback.tempo = -12.34;
    s.playback.rate = 1.256;
    s.playback.shuffle = true;
    s.advanced.eq_mid_freq = 999.96;
    s.dsp.params[8 - kDspParamFirstId] = 0.5;
    s.dsp.params[11 - kDspParamFirstId] = 1.49;
    s.dsp.params[21 - kDspParamFirstId] = -20;
    save_settings();
    struct Case { const char* section; const char* key; const char* want; };
    // Each key's written form: VolumeStep and Volume as rounded whole percentages (0.034 gives 3,
    // 0.375 gives 38), Pitch and Tempo with one decimal, Rate with two (1.256 gives 1.26), EQ
    // frequencies with one (999.96 gives 1000.0), and DSP parameters with a per-parameter count of
    // decimals. Keys left alone keep their defaults, and YtdlpVersion is not written at all.
    const Case cases[] = {
        {"Playback", "VolumeStep", "3"},      {"Playback", "Volume", "38"},
        {"Playback", "Pitch", "3.1"},         {"Playback", "Tempo", "-12.3"},
        {"Playback", "Rate", "1.26"},         {"Playback", "Shuffle", "1"},
        {"Playback", "AutoAdvance", "1"},     {"Playback", "LoadFolder", "0"},
        {"Advanced", "EQBassFreq", "50.0"},   {"Advanced", "EQMidFreq", "1000.0"},
        {"Advanced", "EQTrebleFreq", "12000.0"},
        {"DSPParams", "DX8ReverbHFRatio", "0.500"}, {"DSPParams", "I3DL2DecayTime", "1.49"},
        {"DSPParams", "CompThreshold", "-20.00"},   {"DSPParams", "ReverbMix", "30.00"},
        {"DSPParams", "SpatialRearCenter", "1.00"}, {"DSPEffects", "SpatialAudio", "0"},
        {"Recording", "Template", "%Y-%m-%d_%H-%M-%S"}, {"Video", "VideoOutput", "gpu"},
        {"Movement", "Seek5s", "1"},          {"Movement", "CurrentSeek", "1"},
        {"Listening", "SleepFadeSeconds", "10"}, {"Listening", "SpeedAdjustedTime", "1"},
        {"Listening", "HighestTempo", "200"},
        {"Listening", "Loudness", "0"},       {"Listening", "LoudnessTarget", "-18"},
        {"YouTube", "YtdlpVersion", "<missing>"},
    };
    for (const Case& c : cases) EXPECT_EQ(key(c.section, c.key), c.want) << c.section << " " << c.key;
    // Fixed decimals never follow the process locale.
    EXPECT_EQ(read_file(settings_path()).find(','), std::string::npos);
}

TEST_F(SettingsTest, WhatSaveWritesReadsBackIdentically) {
    // The user copy exists before the load, so the load fills ytdlp_path with it, as the check
    // further down confirms.
    make_executable(user_ytdlp());
    load("");
    Settings& s = settings();
    s.general.language = "fr";
    // Aggregate initialisers fill fields in declaration order, so adding or reordering a field in
    // one of these structs shifts which value lands where.
    s.playback = {"Speakers (USB)", 250, true, true, 10, false, false, true, true, 0.05, false,
                  2.37, -4.5, 37.5, 1.75, true, false, 2, false, false, true};
    s.advanced = {1200, 40, 2, true, true, 80.5, 2500.0, 9000.0};
    s.soundtouch = {false, 64, true, 40, 15, 12, true, 0};
    s.speedy.nonlinear_speedup = false;
    s.signalsmith = {1, 440};
    s.effects = {2, {false, true, true, false}, 2, 1};
    s.midi = {"/usr/share/sounds/sf2/x.sf2", 256, true};
    s.youtube.api_key = "KEY-123";
    s.youtube.video_mode = true;
    s.downloads = {"/home/u/Podcasts", true};
    s.recording = {"/home/u/Rec", "rec_%H%M", 2, 320};
    s.speech = {true, false, false};
    s.movement.seek_units = {true, false, true, false, true, false, true, false, true, false, true, false};
    s.movement.chapter_seek = false;
    s.movement.current_seek = 8;
    s.listening = {25, false, 350, true, true, 900, 2, -20};
    for (int i = 0; i < kDspEffectCount; ++i) s.dsp.enabled[i] = i % 3 == 0;
    s.dsp.convolution_ir = "/home/u/ir/hall.wav";
    // i * 1.25 - 7 gives each parameter its own value with a fraction, such as -7 for index 0 and
    // 4.25 for index 9, so a value stored under the wrong key changes the result.
    for (int i = 0; i < kDspParamCount; ++i) s.dsp.params[i] = i * 1.25 - 7;
    s.dsp.params[8 - kDspParamFirstId] = 0.625;
    // Entries with inner spaces, leading and trailing spaces and non-ASCII bytes check that save
    // and load keep them byte for byte.
    s.recent_files = {"/m/c.mp3", "/m/b b.mp3", " /m/space.mp3 ", "/m/\xC3\xA9.flac"};
    s.video = {false, "x11"};
    // Copied before saving, since the reset and load below replace the live settings.
    const Settings saved = s;
    EXPECT_EQ(tl::testos::slashes(saved.youtube.ytdlp_path), user_ytdlp());

    save_settings();
    const std::string first = read_file(portable_ini());
    reset_settings();
    load_settings();
    load_effect_settings();
    // Besides operator==, a few fields are compared directly, and a second save must give a
    // byte-identical file, so saving is stable after a round trip.
    EXPECT_TRUE(settings() == saved);
    EXPECT_EQ(settings().playback.device_name, saved.playback.device_name);
    EXPECT_EQ(settings().recent_files, saved.recent_files);
    EXPECT_EQ(settings().dsp.params, saved.dsp.params);
    save_settings();
    EXPECT_EQ(read_file(portable_ini()), first);
}

TEST_F(SettingsTest, SaveKeepsForeignSectionsAndKeys) {
    // Mixes a comment, sections save_settings does not own and unknown keys with keys it does own,
    // to show the save rewrites only its own keys.
    const std::string original =
        "; my notes\n"
        "[Hotkeys]\nEnabled=1\nCount=1\nHotkey0=3,80,204\n\n"
        "[Playback]\nVolume=50\nSomethingNew=keep\n\n"
        "[Presets]\nCount=0\n\n"
        "[YouTube]\nYtdlpVersion=2023.03.04\nYtdlpPath=/stale/yt-dlp\n\n"
        "[RecentFiles]\nFile0=/a.mp3\nFile7=/old.mp3\n";
    load(original);
    EXPECT_DOUBLE_EQ(settings().playback.volume, 0.5);
    EXPECT_EQ(settings().youtube.ytdlp_path, "");   // the stored path is not used
    settings().recent_files = {"/new.mp3"};
    save_settings();
    IniDocument doc;
    ASSERT_TRUE(ini_load(portable_ini(), doc));
    // The leading comment stays the first line of the file.
    EXPECT_EQ(doc.lines.front(), "; my notes");
    EXPECT_EQ(ini_get_string(doc, "Hotkeys", "Hotkey0"), "3,80,204");
    EXPECT_EQ(ini_get_string(doc, "Playback", "SomethingNew"), "keep");
    EXPECT_EQ(ini_get_string(doc, "Presets", "Count"), "0");
    EXPECT_EQ(ini_get_string(doc, "YouTube", "YtdlpVersion"), "2023.03.04");
    // YtdlpPath is written back empty in place of the stale path, while YtdlpVersion is kept as it
    // stood.
    EXPECT_EQ(ini_get_string(doc, "YouTube", "YtdlpPath", "x"), "");
    // RecentFiles is rewritten as a whole: the old File7 is gone and only the new list remains.
    EXPECT_EQ(ini_get_section(doc, "RecentFiles"), (IniEntries{{"File0", "/new.mp3"}}));
}

TEST_F(SettingsTest, EffectSettingsAndRecentFilesLoadSeparately) {
    put_ini("[DSPEffects]\nReverb=1\nCompressor=1\nSpatialAudio=2\nConvolutionIR=/ir/room.wav\n"
            "[DSPParams]\nReverbMix=75.5\nEchoDelay=\nCompRatio=100000\nSpatialZ=-3\n"
            "[RecentFiles]\nFile0=/a.mp3\nFile1=\nFile2=/c.mp3\nFile9=/j.mp3\nFile10=/k.mp3\n");
    load_settings();
    // Not part of the settings load.
    EXPECT_FALSE(settings().dsp.enabled[0]);
    EXPECT_TRUE(settings().recent_files.empty());
    load_effect_settings();
    const auto& d = settings().dsp;
    // Three entries are true, one for each of the three non-zero keys, SpatialAudio=2 included.
    EXPECT_EQ(d.enabled, (std::array<bool, kDspEffectCount>{true, false, false, true, false, false, false, true}));
    EXPECT_EQ(d.convolution_ir, "/ir/room.wav");
    EXPECT_DOUBLE_EQ(d.params[4 - kDspParamFirstId], 75.5);
    EXPECT_DOUBLE_EQ(d.params[14 - kDspParamFirstId], 300);      // empty: built-in default
    EXPECT_DOUBLE_EQ(d.params[22 - kDspParamFirstId], 100000);   // the effect applies its range
    EXPECT_DOUBLE_EQ(d.params[37 - kDspParamFirstId], -3);
    EXPECT_DOUBLE_EQ(d.params[36 - kDspParamFirstId], 0);        // missing: built-in default
    // The empty File1 is skipped and the list closes up, and File10 is ignored, so only File0 to
    // File9 are read.
    EXPECT_EQ(settings().recent_files, (std::vector<std::string>{"/a.mp3", "/c.mp3", "/j.mp3"}));

    settings().recent_files.clear();
    for (int i = 0; i < 12; ++i) settings().recent_files.push_back("/r" + std::to_string(i) + ".mp3");
    save_settings();
    EXPECT_EQ(key("RecentFiles", "File9"), "/r9.mp3");
    // Twelve entries are saved as File0 to File9 only; the last two are dropped.
    EXPECT_EQ(key("RecentFiles", "File10"), "<missing>");
}

TEST_F(SettingsTest, InstalledAndPortableCopiesKeepSeparateSettings) {
    const std::string installed = root_ + "/installed-app";
    fs::create_directories(installed);
    // An installed.txt beside the executable marks the copy as installed.
    std::ofstream(installed + "/installed.txt") << "";

    // Portable copy first.
    load("");
    settings().playback.volume = 0.3;
    save_settings();
    EXPECT_EQ(key("Playback", "Volume"), "30");
    EXPECT_TRUE(fs::exists(portable_ini()));

    // The installed copy lives in the per-user folder, created at load.
    set_exe_folder_for_tests(installed);
    reset_settings();
    // The per-user folder does not exist until load_settings creates it.
    EXPECT_FALSE(fs::exists(root_ + "/config/Tunelark"));
    load_settings();
    EXPECT_TRUE(is_installed_copy());
    EXPECT_EQ(tl::testos::slashes(settings_path()), root_ + "/config/Tunelark/Tunelark.ini");
    EXPECT_TRUE(fs::is_directory(root_ + "/config/Tunelark"));
    // The installed copy reads nothing from the portable file, so its volume is the default 1.0.
    EXPECT_DOUBLE_EQ(settings().playback.volume, 1.0);
    settings().playback.volume = 0.8;
    save_settings();
    EXPECT_FALSE(fs::exists(installed + "/Tunelark.ini"));
    EXPECT_EQ(ini_read_string(root_ + "/config/Tunelark/Tunelark.ini", "Playback", "Volume"), "80");
    // Each copy's save reaches only its own file: 80 per user, 30 still beside the portable
    // executable.
    EXPECT_EQ(ini_read_string(portable_ini(), "Playback", "Volume"), "30");

    // Without XDG_CONFIG_HOME the folder is under the home folder; on Windows it is the roaming
    // AppData folder, whatever $HOME says.
    env_.unset("XDG_CONFIG_HOME");
    env_.set("HOME", root_ + "/home");
#ifdef _WIN32
    const std::string roaming = config_dir();
    ASSERT_GT(roaming.size(), 9u);
    EXPECT_EQ(roaming.substr(roaming.size() - 9), "\\Tunelark");
    EXPECT_EQ(tl::testos::slashes(roaming).find(root_), std::string::npos) << roaming;
#else
    EXPECT_EQ(config_dir(), root_ + "/home/.config/Tunelark");
#endif
}

#ifndef _WIN32
// Linux only: the XDG folder rules and the private runtime folder in /tmp.
TEST_F(SettingsTest, PerUserFoldersFollowTheXdgRules) {
    env_.set("HOME", root_ + "/home");
    // Each getter builds its folder on an absolute XDG variable and otherwise falls back to a
    // fixed path under HOME.
    struct Case { const char* var; std::string (*get)(); const char* fallback; };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", config_dir, "/home/.config/Tunelark"},
        {"XDG_DATA_HOME", data_dir, "/home/.local/share/Tunelark"},
        {"XDG_DATA_HOME", local_data_dir, "/home/.local/share/Tunelark"},   // nothing roams here
        {"XDG_STATE_HOME", state_dir, "/home/.local/state/Tunelark"},
        {"XDG_CACHE_HOME", cache_dir, "/home/.cache/Tunelark"},
    };
    for (const Case& c : cases) {
        env_.set(c.var, root_ + "/xdg");
        EXPECT_EQ(c.get(), root_ + "/xdg/Tunelark") << c.var;
        env_.set(c.var, "relative/path");   // only absolute values count
        EXPECT_EQ(c.get(), root_ + c.fallback) << c.var;
        env_.unset(c.var);
        EXPECT_EQ(c.get(), root_ + c.fallback) << c.var;
    }
    env_.set("XDG_RUNTIME_DIR", root_ + "/run");
    EXPECT_EQ(runtime_dir(), root_ + "/run");
    env_.unset("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR the folder is a per-uid one in /tmp, which must exist as a directory
    // with owner-only 0700 permissions.
    const std::string fallback = "/tmp/tunelark-" + std::to_string(::getuid());
    EXPECT_EQ(runtime_dir(), fallback);
    struct stat st;
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(make_dirs(root_ + "/a/b/c"));
    EXPECT_TRUE(folder_exists(root_ + "/a/b/c"));
    EXPECT_FALSE(file_exists(root_ + "/a/b/c"));
    // path_join puts exactly one slash between the parts and returns the second part alone when
    // the first is empty.
    EXPECT_EQ(path_join("/x/", "/y"), "/x/y");
    EXPECT_EQ(path_join("/x", "y"), "/x/y");
    EXPECT_EQ(path_join("", "y"), "y");
    EXPECT_EQ(path_join("/", "y"), "/y");
}
#endif  // !_WIN32

TEST_F(SettingsTest, AllowMultipleInstancesIsReadFromTheSettingsFileInForce) {
    const std::string per_user = root_ + "/config/Tunelark/Tunelark.ini";
    struct Case {
        const char* name;
        bool installed;
        const char* beside_exe;   // Tunelark.ini beside the executable (nullptr: none)
        const char* per_user;     // the per-user Tunelark.ini (nullptr: none)
        int expected;
    };
    // The value comes only from the file in force: the INI beside the executable for a portable
    // copy, the per-user INI for an installed one, and 0 when that file is absent. Section and key
    // names match case-insensitively, as the lower-case 'portable, on' case shows.
    const Case cases[] = {
        {"portable, no file", false, nullptr, nullptr, 0},
        {"portable, on", false, "[playback]\nallowmultipleinstances=1\n", nullptr, 1},
        {"portable, per-user file not in force", false, nullptr, "[Playback]\nAllowMultipleInstances=1\n", 0},
        {"installed, on per user", true, nullptr, "[Playback]\nAllowMultipleInstances=1\n", 1},
        {"installed, beside the exe not in force", true, "[Playback]\nAllowMultipleInstances=1\n",
         "[Playback]\nAllowMultipleInstances=0\n", 0},
        {"installed, no per-user file yet", true, "[Playback]\nAllowMultipleInstances=1\n", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both INI files and the marker are removed first, so no case sees another case's files.
        fs::remove_all(root_ + "/config");
        fs::remove(portable_ini());
        fs::remove(exe_ + "/installed.txt");
        if (c.installed) std::ofstream(exe_ + "/installed.txt") << "";
        if (c.beside_exe) put_ini(c.beside_exe);
        if (c.per_user) {
            fs::create_directories(fs::path(per_user).parent_path());
            std::ofstream(per_user) << c.per_user;
        }
        reset_settings();
        // Called straight after reset_settings, before any load, as a process that only passes its
        // files on would call it.
        EXPECT_EQ(read_allow_multiple_instances(), c.expected);
        // A process that only hands its files over leaves no folder behind.
        if (!c.per_user) {
            EXPECT_FALSE(fs::exists(root_ + "/config/Tunelark"));
        }
        // The same answer as the full load, which reads the same file.
        load_settings();
        EXPECT_EQ(settings().playback.allow_multiple_instances, c.expected != 0);
    }
}

#ifndef _WIN32
// Linux only: programs told apart by the execute bit, named without ".exe".
TEST_F(SettingsTest, YtDlpIsSearchedInOrder) {
    const std::string data = root_ + "/data/Tunelark/yt-dlp";
    const std::string lib = exe_ + "/lib/yt-dlp";
    const std::string beside = exe_ + "/yt-dlp";
    const std::string on_path = root_ + "/bin/yt-dlp";
    // Every step adds a candidate with higher priority than the last: PATH, then beside the
    // executable, then exe_/lib, then the data folder copy.
    EXPECT_EQ(search_yt_dlp(), "");
    make_executable(on_path);
    EXPECT_EQ(search_yt_dlp(), on_path);
    make_executable(beside, false);   // not executable: skipped
    EXPECT_EQ(search_yt_dlp(), on_path);
    make_executable(beside);
    EXPECT_EQ(search_yt_dlp(), beside);
    make_executable(lib);
    EXPECT_EQ(search_yt_dlp(), lib);
    fs::create_directories(data);     // a folder of that name does not count
    EXPECT_EQ(search_yt_dlp(), lib);
    fs::remove(data);
    make_executable(data);
    EXPECT_EQ(search_yt_dlp(), data);
    // A stored YtdlpPath is ignored; the load takes the search result instead.
    load("[YouTube]\nYtdlpPath=/somewhere/else\n");
    EXPECT_EQ(settings().youtube.ytdlp_path, data);
}
#endif  // !_WIN32

TEST_F(SettingsTest, StateSaveWithRememberStateOn) {
    // The stale Track5 must disappear once save_state rewrites the playlist.
    load("[Playlist]\nTrack0=/stale0.mp3\nTrack5=/stale5.mp3\n");
    settings().playback.remember_state = true;
    const std::vector<std::string> entries{"/m/a.mp3", "http://radio/x", "/m/c d.mp3"};
    save_state(entries, 1, 83.456);
    IniDocument doc;
    ASSERT_TRUE(ini_load(settings_path(), doc));
    EXPECT_EQ(ini_get_section(doc, "Playlist"),
              (IniEntries{{"Track0", "/m/a.mp3"}, {"Track1", "http://radio/x"}, {"Track2", "/m/c d.mp3"}}));
    // LastPosition is written with two decimals, so 83.456 is stored and read back as 83.46.
    EXPECT_EQ(ini_get_section(doc, "State"), (IniEntries{{"TrackCount", "3"}, {"CurrentTrack", "1"},
                                                         {"LastFile", "http://radio/x"}, {"LastPosition", "83.46"}}));
    SavedState st;
    ASSERT_TRUE(read_saved_state(st));
    EXPECT_EQ(st.entries, entries);
    EXPECT_EQ(st.current, 1);
    EXPECT_EQ(st.last_file, "http://radio/x");
    EXPECT_DOUBLE_EQ(st.last_position, 83.46);

    // No current entry.
    save_state({"/m/a.mp3"}, -1, 12.0);
    EXPECT_EQ(key("State", "CurrentTrack"), "-1");
    EXPECT_EQ(key("State", "LastFile"), "");
    EXPECT_EQ(key("State", "LastPosition"), "0");
    ASSERT_TRUE(read_saved_state(st));
    EXPECT_EQ(st.current, 0);
    EXPECT_EQ(st.last_file, "/m/a.mp3");
    EXPECT_DOUBLE_EQ(st.last_position, 0);

    // An empty playlist leaves nothing to restore.
    save_state({}, -1, 0);
    EXPECT_FALSE(read_saved_state(st));
}

TEST_F(SettingsTest, StateSaveWithRememberStateOff) {
    load("[Playback]\nRememberState=0\n[Playlist]\nTrack0=/a.mp3\n[State]\nTrackCount=1\nLastFile=/a.mp3\nLastPosition=5\n");
    SavedState st;
    // With RememberState=0 nothing is restored though the file holds a playlist, and save_state
    // writes an empty Playlist section and zeroed State keys instead of the entries given.
    EXPECT_FALSE(read_saved_state(st));
    save_state({"/x.mp3", "/y.mp3"}, 1, 42);
    IniDocument doc;
    ASSERT_TRUE(ini_load(settings_path(), doc));
    EXPECT_TRUE(ini_has_section(doc, "Playlist"));
    EXPECT_TRUE(ini_get_section(doc, "Playlist").empty());
    EXPECT_EQ(ini_get_section(doc, "State"), (IniEntries{{"TrackCount", "0"}, {"LastFile", ""},
                                                         {"LastPosition", "0"}, {"CurrentTrack", "0"}}));
}

TEST_F(SettingsTest, StateRestoreCases) {
    struct Case {
        const char* name;
        const char* ini;
        bool restores;
        std::vector<std::string> entries;
        int current;
        const char* location;
        double position;
    };
    // Restore rules: empty TrackN values are dropped and CurrentTrack counts in the shortened
    // list, a negative or too large index becomes 0, keys past TrackCount are ignored, TrackN
    // matches regardless of case but Track01 is not Track1, and LastFile alone is restored when no
    // tracks are found.
    const Case cases[] = {
        {"gap and bad index", "[State]\nTrackCount=3\nCurrentTrack=5\nLastPosition=9.5\n[Playlist]\nTrack0=/a\nTrack1=\nTrack2=/c\n",
         true, {"/a", "/c"}, 0, "/a", 9.5},
        {"index counts in the shortened list", "[State]\nTrackCount=3\nCurrentTrack=1\n[Playlist]\nTrack0=/a\nTrack1=\nTrack2=/c\n",
         true, {"/a", "/c"}, 1, "/c", 0},
        {"keys past TrackCount are ignored", "[State]\nTrackCount=2\n[Playlist]\ntrack0=/a\nTRACK1=/b\nTrack2=/c\nTrack01=/x\n",
         true, {"/a", "/b"}, 0, "/a", 0},
        {"negative index", "[State]\nTrackCount=1\nCurrentTrack=-1\n[Playlist]\nTrack0=/a\n", true, {"/a"}, 0, "/a", 0},
        {"last file alone", "[State]\nTrackCount=0\nLastFile=/only.mp3\nLastPosition=61.25\n", true, {"/only.mp3"}, 0,
         "/only.mp3", 61.25},
        {"tracks missing, last file", "[State]\nTrackCount=2\nLastFile=/l.mp3\n", true, {"/l.mp3"}, 0, "/l.mp3", 0},
        {"nothing", "[State]\nTrackCount=0\nLastFile=\n", false, {}, -1, "", 0},
        {"no sections", "", false, {}, -1, "", 0},
        {"huge count", "[State]\nTrackCount=2000000000\nCurrentTrack=1\n[Playlist]\nTrack0=/a\nTrack1999999999=/z\n",
         true, {"/a", "/z"}, 1, "/z", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(std::string("[Playback]\nRememberState=1\n") + c.ini);
        SavedState st;
        // 77 marks the output, so a failed read can be shown to leave it unchanged.
        st.current = 77;
        auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(read_saved_state(st), c.restores);
        // The five-second limit keeps a TrackCount of 2000000000 from making the read take time in
        // proportion to the count.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        if (!c.restores) {
            EXPECT_EQ(st.current, 77);   // untouched
            continue;
        }
        EXPECT_EQ(st.entries, c.entries);
        EXPECT_EQ(st.current, c.current);
        EXPECT_EQ(st.last_file, c.location);
        EXPECT_DOUBLE_EQ(st.last_position, c.position);
    }
}

}  // namespace
}  // namespace tl

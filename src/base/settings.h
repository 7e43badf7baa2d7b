// The user settings: one INI file read at start-up into the process-wide Settings record
// and written back as a whole (Options OK, a few toggles, shutdown). The same file holds the
// saved playlist and playback position ([Playlist], [State]), the recent files, and sections
// owned by other modules (hotkeys, presets), which a save leaves untouched.
//
// Where the file is, fixed at settings load:
//  - an installed copy (installed.txt beside the executable): <config dir>/Tunelark.ini,
//    the folder created when missing;
//  - otherwise (or when no per-user folder is known): Tunelark.ini beside the executable.
//
// The record, the fixed path and every function here belong to the GUI thread.
#pragma once

#include <array>
#include <string>
#include <vector>


namespace tl {

inline constexpr int kSeekUnitCount = 12;     // [Movement] Seek1s .. Seek10t
inline constexpr int kDspEffectCount = 8;     // [DSPEffects] ids 0..7
inline constexpr int kDspParamCount = 34;     // [DSPParams], effect parameter ids 4..37
inline constexpr int kDspParamFirstId = 4;
inline constexpr int kMaxRecentFiles = 10;

// One [DSPParams] key: effect parameter id, key name, built-in default, decimals written.
struct DspParamKey {
    int id;
    const char* name;
    double default_value;
    int decimals;
};
const std::array<DspParamKey, kDspParamCount>& dsp_param_keys();
// [DSPEffects] key names by effect id: Reverb, Echo, EQ, Compressor, StereoWidth,
// CenterCancel, Convolution, SpatialAudio.
const std::array<const char*, kDspEffectCount>& dsp_effect_keys();
// [Movement] key names by seek unit index: Seek1s, Seek5s, ... Seek10t.
const std::array<const char*, kSeekUnitCount>& seek_unit_keys();

struct Settings {
    struct General {
        std::string language;          // "en"/"fr" after load (a stored other code is kept)
        bool operator==(const General&) const = default;
    } general;

    struct Playback {
        std::string device_name;       // empty = system default output
        int rewind_on_pause_ms = 0;
        bool allow_amplify = false;    // volume may go up to 4.0
        bool remember_state = false;   // save and restore the playlist and position
        int remember_pos_minutes = 0;  // 0 = no resume positions
        bool bring_to_front = true;
        bool minimize_to_tray = true;
        bool load_folder = false;
        bool register_file_types = false;
        double volume_step = 0.02;     // fraction, 0.01..0.25 (key holds percent)
        bool show_title_in_window = true;
        double volume = 1.0;           // fraction, 0..1 (0..4 with allow_amplify) (key holds percent)
        double pitch = 0;              // semitones, -12..12
        double tempo = 0;              // percent, -75..200
        double rate = 1.0;             // factor, 0.25..4
        bool shuffle = false;
        bool auto_advance = true;
        int repeat_mode = 0;           // 0 off, 1 track, 2 all
        bool playlist_follow = true;
        bool check_for_updates = true;
        bool allow_multiple_instances = false;
        bool operator==(const Playback&) const = default;
    } playback;

    struct Advanced {
        int buffer_size_ms = 500;      // 100..5000
        int update_period_ms = 100;    // 5..500
        int tempo_algorithm = 0;       // 0 SoundTouch, 1 Speedy, 2 Signalsmith
        bool legacy_volume = false;
        bool disable_batch_delay = false;
        double eq_bass_freq = 50;      // Hz
        double eq_mid_freq = 1000;
        double eq_treble_freq = 12000;
        bool operator==(const Advanced&) const = default;
    } advanced;

    struct SoundTouch {
        bool anti_alias_filter = true;
        int aa_filter_length = 32;     // 8..128
        bool quick_algorithm = false;
        int sequence_ms = 82;          // 0..200
        int seek_window_ms = 28;       // 0..100
        int overlap_ms = 8;            // 0..50
        bool prevent_click = false;
        int algorithm = 1;             // 0..2
        bool operator==(const SoundTouch&) const = default;
    } soundtouch;

    struct Speedy {
        bool nonlinear_speedup = true;
        bool operator==(const Speedy&) const = default;
    } speedy;

    struct Signalsmith {
        int preset = 0;                // 0..1
        int tonality_limit = 0;        // Hz, 0..20000
        bool operator==(const Signalsmith&) const = default;
    } signalsmith;

    struct Effects {
        int reverb_algorithm = 0;      // 0..3
        // Which of volume (0), pitch (1), tempo (2), rate (3) are in the effect cycle
        // (keys Volume, Pitch, Tempo, Rate).
        std::array<bool, 4> in_cycle{true, false, false, false};
        int current_effect = 0;        // 0..3, always one in the cycle when any is
        int rate_step_mode = 0;        // 0 or 1
        bool operator==(const Effects&) const = default;
    } effects;

    struct Midi {
        std::string sound_font;        // empty = none
        int max_voices = 128;          // 1..1000
        bool sinc_interp = false;
        bool operator==(const Midi&) const = default;
    } midi;

    struct YouTube {
        std::string ytdlp_path;        // the stored one when executable, else searched at load; saved
        std::string api_key;
        bool video_mode = false;
        std::string api_url = "https://www.googleapis.com/youtube/v3/search";            // ApiUrl
        std::string release_url = "https://api.github.com/repos/yt-dlp/yt-dlp/releases/latest";   // ReleaseUrl
        int cache_limit_mb = 2048;     // CacheLimitMB; 0 = no limit
        bool operator==(const YouTube&) const = default;
    } youtube;

    struct Downloads {
        std::string path;
        bool organize_by_feed = false;
        bool operator==(const Downloads&) const = default;
    } downloads;

    struct Recording {
        std::string path;
        std::string name_template = "%Y-%m-%d_%H-%M-%S";   // key Template
        int format = 0;                // 0..3
        int bitrate = 192;             // kbps
        bool operator==(const Recording&) const = default;
    } recording;

    struct Speech {
        bool track_change = false;
        bool volume = true;
        bool effect = true;
        // Windows: speak with the system's own voice when no screen reader runs.
        bool system_voice = false;
        bool operator==(const Speech&) const = default;
    } speech;

    // [Listening]: the sleep timer's fade-out, the time left told at the playing speed, the
    // highest tempo of the speech stretchers, the speed kept per file, skip silence and even
    // loudness.
    struct Listening {
        int sleep_fade_seconds = 10;   // key SleepFadeSeconds, 0..60
        bool speed_time = true;        // key SpeedAdjustedTime
        int highest_tempo = 200;       // key HighestTempo, 200..400 (%): the Tempo row's top with kinds 1 and 2
        bool remember_speed = false;   // key RememberSpeed: a file's tempo and kind kept beside its position
        bool skip_silence = false;     // key SkipSilence: silences shortened before the stretcher
        int skip_silence_ms = 400;     // key SkipSilenceMs, 100..5000: the longest silence kept
        // Even loudness: 0 off, 1 track gain, 2 album gain, 3 automatic (album gain inside an
        // album played in order, else track gain); key Loudness.
        int loudness = 0;
        int loudness_target = -18;     // LUFS, -30..-5; key LoudnessTarget
        bool operator==(const Listening&) const = default;
    } listening;

    struct Movement {
        std::array<bool, kSeekUnitCount> seek_units{false, true, false, false, false, false,
                                                    false, false, false, false, false, false};
        bool chapter_seek = true;
        int current_seek = 1;          // 0..11 (12, the chapter unit, is never restored)
        bool operator==(const Movement&) const = default;
    } movement;

    // [DSPEffects] and [DSPParams], read by load_effect_settings. The effects module applies
    // these after that load (each value through its own range) and keeps them current, since
    // save_settings writes them as they stand here.
    struct Dsp {
        std::array<bool, kDspEffectCount> enabled{};
        std::string convolution_ir;    // impulse-response file; loaded by the effects module
        std::array<double, kDspParamCount> params = default_params();   // index = id - 4
        bool operator==(const Dsp&) const = default;
        static std::array<double, kDspParamCount> default_params();
    } dsp;

    // [RecentFiles] File0..File9, newest first.
    std::vector<std::string> recent_files;

    struct Video {
        bool hardware_decoding = true;
        std::string video_output = "gpu";
        bool operator==(const Video&) const = default;
    } video;

    bool operator==(const Settings&) const = default;
};

Settings& settings();
// The Tempo row's top (%) for a stretcher kind: 200 for SoundTouch (kind 0), the Highest tempo
// option for the speech stretchers (kinds 1 and 2).
double tempo_ceiling(const Settings& s, int kind);
// Back to the defaults and forgets the fixed file location (tests).
void reset_settings();

// The settings file: the one fixed by load_settings, else the location rule applied now.
std::string settings_path();

// Applies the location rule, reads every key except [DSPEffects], [DSPParams],
// [RecentFiles], [Playlist], [State], [Hotkeys] and [Presets], and searches yt-dlp. The
// interface language code is the stored one, else system_language(); start-up hands it to the
// string tables.
void load_settings();
// [DSPEffects] switches, ConvolutionIR, [DSPParams], then the recent files.
void load_effect_settings();
// Writes every key, including [DSPEffects], [DSPParams] and [RecentFiles], in one file
// replacement; other sections and unknown keys stay. Failures are silent.
void save_settings();

// "fr" when the first non-empty of LC_ALL, LC_MESSAGES and LANG starts with "fr" (any case),
// else "en".
std::string system_language();

// [Playback] AllowMultipleInstances of the settings file in force (the location rule above),
// default 0. Meant for before load_settings: it creates no folder.
int read_allow_multiple_instances();

// yt-dlp: <local data dir>/yt-dlp, <exe>/lib/yt-dlp, <exe>/yt-dlp, then the PATH; the first
// executable file found, else empty. On Windows each name ends in ".exe" (the per-user copy
// lies in local AppData, lib\yt-dlp.exe beside the program).
std::string search_yt_dlp();

// Saved playlist and position (only written at shutdown).
struct SavedState {
    std::vector<std::string> entries;
    int current = -1;
    std::string last_file;       // the location to open
    double last_position = 0;    // seconds; seek there when above 0 and the stream is not live
};
// With RememberState on: [Playlist] Track0.. = the entries, [State] TrackCount, CurrentTrack,
// and LastFile/LastPosition ("%.2f") of the current entry (empty and "0" when there is none).
// Off: LastFile empty, LastPosition, TrackCount and CurrentTrack "0". [Playlist] is emptied
// first in both cases.
void save_state(const std::vector<std::string>& entries, int current, double position_seconds);
// The saved playlist, its current index and the location to open. False (state untouched)
// when RememberState is off or nothing was saved. Empty entries are dropped; a current index
// outside the list becomes 0; with no entries, a saved LastFile alone becomes the list.
bool read_saved_state(SavedState& state);

}  // namespace tl

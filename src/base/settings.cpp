/*
 * Owns the program's single Settings record and the path of its ini file, and moves the record
 * between memory and that file. load_settings fixes the path by the location rule and reads each
 * section through Reader, which falls back to defaults and clamps; it then repairs choices that
 * depend on other values. load_effect_settings fills the DSP and recent-file parts from
 * settings_path(). save_settings and save_state first load the file's current contents, set their
 * own keys through Writer and save the result. read_saved_state rebuilds the playlist from the
 * State and Playlist sections.
 */
#include "base/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include "base/ini_file.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace tl {
namespace {

constexpr const char* kFileName = "Tunelark.ini";
// Passed as max_chars when a text key has no tighter cap.
constexpr size_t kNoLimit = 65535;

struct SettingsState {
    Settings values;
    // reset_settings clears it too; while it is empty, settings_path falls back to the location
    // rule.
    std::string path;   // fixed by load_settings; empty until then
};

SettingsState& state() {
    static SettingsState s;
    return s;
}

// ---- reading --------------------------------------------------------------------------------

// A decimal number at the start of the text, as a C decimal conversion reads it; 0 when the
// text does not start with one (and for NaN).
double parse_decimal(const std::string& text) {
    // Leading spaces and tabs are skipped; all-blank text gives 0.
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return 0;
    bool negative = false;
    // The sign is taken here and applied at the end, because from_chars accepts no leading '+';
    // "+2.5" thus gives 2.5.
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    // For example, "+-3" gives 0, not -3.
    if (i < text.size() && text[i] == '-') return 0;   // from_chars would take a second sign
    double v = 0;
    // The general format takes fixed and scientific forms, so "1.5e3" gives 1500; text after the
    // number is ignored, so "12dB" gives 12.
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument || std::isnan(v)) return 0;
    // On out-of-range, from_chars leaves v unchanged, so the matched digits are parsed again with
    // strtod.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, as strtod does.
        std::string digits(text.data() + i, r.ptr);
        v = std::strtod(digits.c_str(), nullptr);   // only digits, '.', 'e' here: locale-safe
        if (std::isnan(v)) return 0;
    }
    return negative ? -v : v;
}

// Reads typed values from one section of a loaded document with per-key defaults; the ranged
// overloads clamp, so integer("BufferSize", 500, 100, 5000) turns a stored 20 into 100.
struct Reader {
    const IniDocument& doc;
    const char* section;

    int integer(const char* key, int def) const { return ini_get_int(doc, section, key, def); }
    int integer(const char* key, int def, int lo, int hi) const { return std::clamp(integer(key, def), lo, hi); }
    // Any non-zero integer counts as true; the bool default is passed as 1 or 0.
    bool flag(const char* key, bool def) const { return integer(key, def ? 1 : 0) != 0; }
    std::string text(const char* key, const std::string& def = {}, size_t max_chars = kNoLimit) const {
        return ini_get_string(doc, section, key, def, max_chars);
    }
    // The default is given as text so it goes through the same parse as a stored value.
    double decimal(const char* key, const char* def) const { return parse_decimal(text(key, def)); }
    double decimal(const char* key, const char* def, double lo, double hi) const {
        return std::clamp(decimal(key, def), lo, hi);
    }
};

// ---- writing --------------------------------------------------------------------------------

std::string fixed(double v, int decimals) {
    // Fixed notation of the largest double needs about 310 digits plus the decimals, which fits
    // here; on failure "0" is written.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "0";
    return std::string(buf, r.ptr);
}

// Every value is stored as text: integers in decimal and flags as "1" or "0".
struct Writer {
    IniDocument& doc;
    const char* section;

    void text(const char* key, const std::string& value) const { ini_set_string(doc, section, key, value); }
    void integer(const char* key, long long value) const { text(key, std::to_string(value)); }
    void flag(const char* key, bool value) const { text(key, value ? "1" : "0"); }
    // For example, 12.345 with 1 decimal is written as "12.3".
    void decimal(const char* key, double value, int decimals) const { text(key, fixed(value, decimals)); }
};

bool executable_file(const std::string& path) { return is_executable_file(path); }

// The settings file by the location rule; `create_folder` makes the per-user folder of an
// installed copy when it is missing.
std::string location_rule(bool create_folder = true) {
    // An installed copy keeps its file in the per-user config folder when one is known; otherwise
    // the file sits beside the executable.
    if (is_installed_copy()) {
        std::string dir = config_dir();
        if (!dir.empty()) {
            if (create_folder) make_dirs(dir);
            return path_join(dir, kFileName);
        }
    }
    return path_join(exe_folder(), kFileName);
}

// Through settings_path, so before load_settings this follows the location rule.
void load_document(IniDocument& doc) { ini_load(settings_path(), doc); }

}  // namespace

// ---- tables -------------------------------------------------------------------------------------

const std::array<DspParamKey, kDspParamCount>& dsp_param_keys() {
    // Entry i holds the key under DSPParams, its default_value and the number of decimals
    // save_settings writes for dsp.params[i]; the order must match params.
    static const std::array<DspParamKey, kDspParamCount> table = {{
        {4, "ReverbMix", 30, 2},          {5, "ReverbRoom", 50, 2},        {6, "ReverbDamp", 50, 2},
        {7, "DX8ReverbTime", 1000, 2},    {8, "DX8ReverbHFRatio", 0.5, 3}, {9, "DX8ReverbMix", -10, 2},
        {10, "I3DL2Room", -1000, 2},      {11, "I3DL2DecayTime", 1.49, 2}, {12, "I3DL2Diffusion", 100, 2},
        {13, "I3DL2Density", 100, 2},     {14, "EchoDelay", 300, 2},       {15, "EchoFeedback", 40, 2},
        {16, "EchoMix", 30, 2},           {17, "EQPreamp", 0, 2},          {18, "EQBass", 0, 2},
        {19, "EQMid", 0, 2},              {20, "EQTreble", 0, 2},          {21, "CompThreshold", -20, 2},
        {22, "CompRatio", 4, 2},          {23, "CompAttack", 20, 2},       {24, "CompRelease", 200, 2},
        {25, "CompGain", 0, 2},           {26, "StereoWidth", 100, 2},     {27, "CenterCancel", 0, 2},
        {28, "ConvolutionMix", 50, 2},    {29, "ConvolutionGain", 0, 2},   {30, "SpatialBlend", 100, 2},
        {31, "SpatialWidth", 45, 2},      {32, "SpatialRotation", 0, 2},   {33, "SpatialMode", 0, 2},
        {34, "SpatialRearCenter", 1, 2},  {35, "SpatialX", 0, 2},          {36, "SpatialY", 0, 2},
        {37, "SpatialZ", 0, 2},
    }};
    return table;
}

const std::array<const char*, kDspEffectCount>& dsp_effect_keys() {
    // Entry i is the DSPEffects key for dsp.enabled[i].
    static const std::array<const char*, kDspEffectCount> table = {
        "Reverb", "Echo", "EQ", "Compressor", "StereoWidth", "CenterCancel", "Convolution", "SpatialAudio"};
    return table;
}

const std::array<const char*, kSeekUnitCount>& seek_unit_keys() {
    // Entry i is the Movement key for seek_units[i]; current_seek indexes this order.
    static const std::array<const char*, kSeekUnitCount> table = {
        "Seek1s", "Seek5s", "Seek10s", "Seek30s", "Seek1m", "Seek5m",
        "Seek10m", "Seek30m", "Seek1h", "Seek1t", "Seek5t", "Seek10t"};
    return table;
}

std::array<double, kDspParamCount> Settings::Dsp::default_params() {
    std::array<double, kDspParamCount> out{};
    // Defaults come from the key table, so the two cannot drift apart.
    for (int i = 0; i < kDspParamCount; ++i) out[i] = dsp_param_keys()[i].default_value;
    return out;
}

// ---- the record ---------------------------------------------------------------------------------

Settings& settings() { return state().values; }

double tempo_ceiling(const Settings& s, int kind) {
    // For example, with highest_tempo 300, kind 1 gives 300 and kind 0 gives 200.
    return kind == 1 || kind == 2 ? std::clamp(s.listening.highest_tempo, 200, 400) : 200.0;
}

void reset_settings() {
    // Clearing the path makes the next settings_path apply the location rule again.
    state().values = Settings{};
    state().path.clear();
}

std::string settings_path() {
    if (state().path.empty()) return location_rule();
    return state().path;
}

int read_allow_multiple_instances() {
    // Read before the settings are loaded, by a process that may only hand its files over and
    // end: the file in force, but no folder made for it.
    const std::string path = state().path.empty() ? location_rule(false) : state().path;
    return ini_read_int(path, "Playback", "AllowMultipleInstances", 0);
}

std::string search_yt_dlp() {
    // The search order is the local data folder, "lib" beside the executable, the executable's
    // folder, then each PATH entry in turn; the first executable found wins, and an empty result
    // means none was found.
    std::vector<std::string> candidates;
    std::string data = local_data_dir();
    if (!data.empty()) candidates.push_back(path_join(data, std::string("yt-dlp") + executable_suffix()));
    candidates.push_back(path_join(path_join(exe_folder(), "lib"), std::string("yt-dlp") + executable_suffix()));
    candidates.push_back(path_join(exe_folder(), std::string("yt-dlp") + executable_suffix()));
    for (const std::string& c : candidates)
        if (executable_file(c)) return c;
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string list = path;
    size_t pos = 0;
    while (true) {
        size_t colon = list.find(path_list_separator(), pos);
        std::string dir = list.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        // An empty PATH entry stands for the current folder.
        std::string candidate = path_join(dir.empty() ? "." : dir, std::string("yt-dlp") + executable_suffix());
        if (executable_file(candidate)) return candidate;
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return {};
}

std::string system_language() {
    // Only the first non-empty variable decides: "fr_CA.UTF-8" gives "fr" and "C" gives "en";
    // later variables are not consulted. For a one-letter value, v[1] is the terminating NUL.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return (v[0] == 'f' || v[0] == 'F') && (v[1] == 'r' || v[1] == 'R') ? "fr" : "en";
    }
    return "en";
}

void load_settings() {
    SettingsState& s = state();
    // The path is fixed here, so later saves and effect loads use this same file.
    s.path = location_rule();
    IniDocument doc;
    // The result is ignored: a missing or unreadable file leaves the document empty, and every
    // default applies.
    ini_load(s.path, doc);
    Settings& v = s.values;

    {
        Reader r{doc, "General"};
        v.general.language = r.text("Language", "", 7);
    }
    {
        Reader r{doc, "Playback"};
        auto& p = v.playback;
        p.device_name = r.text("DeviceName");
        // A negative stored value becomes 0.
        p.rewind_on_pause_ms = std::max(0, r.integer("RewindOnPauseMs", 0));
        p.allow_amplify = r.flag("AllowAmplify", false);
        p.remember_state = r.flag("RememberState", false);
        p.remember_pos_minutes = r.integer("RememberPosMinutes", 0);
        p.bring_to_front = r.flag("BringToFront", true);
        p.minimize_to_tray = r.flag("MinimizeToTray", true);
        p.load_folder = r.flag("LoadFolder", false);
        p.register_file_types = r.flag("RegisterFileTypes", false);
        // Stored as a percentage: 2 gives 0.02, and 50 is capped at 0.25.
        p.volume_step = std::clamp(r.integer("VolumeStep", 2) / 100.0, 0.01, 0.25);
        p.show_title_in_window = r.flag("ShowTitleInWindow", true);
        // AllowAmplify must be read first: a stored 150 gives 1.5 with amplification and 1.0
        // without it.
        p.volume = std::clamp(r.integer("Volume", 100) / 100.0, 0.0, p.allow_amplify ? 4.0 : 1.0);
        p.pitch = r.decimal("Pitch", "0", -12, 12);
        p.tempo = r.decimal("Tempo", "0", -75, 400);   // a speech stretcher may go past 200
        p.rate = r.decimal("Rate", "1.0", 0.25, 4.0);
        p.shuffle = r.flag("Shuffle", false);
        p.auto_advance = r.flag("AutoAdvance", true);
        p.repeat_mode = r.integer("RepeatMode", 0);
        // Values outside 0..2 fall back to 0.
        if (p.repeat_mode < 0 || p.repeat_mode > 2) p.repeat_mode = 0;
        p.playlist_follow = r.flag("PlaylistFollow", true);
        p.check_for_updates = r.flag("CheckForUpdates", true);
        p.allow_multiple_instances = r.flag("AllowMultipleInstances", false);
    }
    {
        Reader r{doc, "Advanced"};
        auto& a = v.advanced;
        a.buffer_size_ms = r.integer("BufferSize", 500, 100, 5000);
        a.update_period_ms = r.integer("UpdatePeriod", 100, 5, 500);
        a.tempo_algorithm = r.integer("TempoAlgorithm", 0);
        if (a.tempo_algorithm < 0 || a.tempo_algorithm > 2) a.tempo_algorithm = 0;
        a.legacy_volume = r.flag("LegacyVolume", false);
        a.disable_batch_delay = r.flag("DisableBatchDelay", false);
        // The EQ frequencies are read without clamping.
        a.eq_bass_freq = r.decimal("EQBassFreq", "50");
        a.eq_mid_freq = r.decimal("EQMidFreq", "1000");
        a.eq_treble_freq = r.decimal("EQTrebleFreq", "12000");
    }
    {
        Reader r{doc, "SoundTouch"};
        auto& t = v.soundtouch;
        t.anti_alias_filter = r.flag("AntiAliasFilter", true);
        t.aa_filter_length = r.integer("AAFilterLength", 32, 8, 128);
        t.quick_algorithm = r.flag("QuickAlgorithm", false);
        t.sequence_ms = r.integer("SequenceMs", 82, 0, 200);
        t.seek_window_ms = r.integer("SeekWindowMs", 28, 0, 100);
        t.overlap_ms = r.integer("OverlapMs", 8, 0, 50);
        t.prevent_click = r.flag("PreventClick", false);
        t.algorithm = r.integer("Algorithm", 1, 0, 2);
    }
    v.speedy.nonlinear_speedup = Reader{doc, "Speedy"}.flag("NonlinearSpeedup", true);
    {
        Reader r{doc, "Signalsmith"};
        v.signalsmith.preset = r.integer("Preset", 0, 0, 1);
        v.signalsmith.tonality_limit = r.integer("TonalityLimit", 0, 0, 20000);
    }
    {
        Reader r{doc, "Effects"};
        auto& e = v.effects;
        e.reverb_algorithm = r.integer("ReverbAlgorithm", 0, 0, 3);
        // The order is Volume, Pitch, Tempo, Rate, matching in_cycle[0..3] as save_settings writes
        // them.
        e.in_cycle = {r.flag("Volume", true), r.flag("Pitch", false), r.flag("Tempo", false), r.flag("Rate", false)};
        e.current_effect = r.integer("CurrentEffect", 0);
        // An out-of-range effect, or one not in the cycle, becomes the first effect in the cycle.
        // For example, with in_cycle {false, true, false, false} and a stored 0, the result is 1;
        // if no effect is in the cycle, the result is 0.
        if (e.current_effect < 0 || e.current_effect > 3 || !e.in_cycle[e.current_effect]) {
            auto first = std::find(e.in_cycle.begin(), e.in_cycle.end(), true);
            e.current_effect = first == e.in_cycle.end() ? 0 : static_cast<int>(first - e.in_cycle.begin());
        }
        e.rate_step_mode = r.integer("RateStepMode", 0);
        if (e.rate_step_mode != 0 && e.rate_step_mode != 1) e.rate_step_mode = 0;
    }
    {
        Reader r{doc, "MIDI"};
        v.midi.sound_font = r.text("SoundFont", "", 259);
        v.midi.max_voices = r.integer("MaxVoices", 128, 1, 1000);
        v.midi.sinc_interp = r.flag("SincInterp", false);
    }
    {
        Reader r{doc, "YouTube"};
        v.youtube.api_key = r.text("ApiKey", "", 511);
        v.youtube.video_mode = r.flag("VideoMode", false);
        std::string stored = r.text("YtdlpPath", "", 511);
        // A stored path is kept only while it is still executable; otherwise a fresh search runs,
        // and its result is what the next save writes.
        v.youtube.ytdlp_path = executable_file(stored) ? stored : search_yt_dlp();
        // The value already in the record serves as the default.
        v.youtube.api_url = r.text("ApiUrl", v.youtube.api_url.c_str(), 1023);
        v.youtube.release_url = r.text("ReleaseUrl", v.youtube.release_url.c_str(), 1023);
        v.youtube.cache_limit_mb = r.integer("CacheLimitMB", 2048, 0, 1 << 20);
    }
    {
        Reader r{doc, "Downloads"};
        v.downloads.path = r.text("Path", "", 511);
        v.downloads.organize_by_feed = r.flag("OrganizeByFeed", false);
    }
    {
        Reader r{doc, "Recording"};
        v.recording.path = r.text("Path", "", 511);
        v.recording.name_template = r.text("Template", "%Y-%m-%d_%H-%M-%S", 511);
        v.recording.format = r.integer("Format", 0, 0, 3);
        v.recording.bitrate = r.integer("Bitrate", 192);
    }
    {
        Reader r{doc, "Speech"};
        v.speech.track_change = r.flag("TrackChange", false);
        v.speech.volume = r.flag("Volume", true);
        v.speech.effect = r.flag("Effect", true);
        v.speech.system_voice = r.flag("SystemVoice", false);
    }
    {
        Reader r{doc, "Listening"};
        v.listening.sleep_fade_seconds = r.integer("SleepFadeSeconds", 10, 0, 60);
        v.listening.speed_time = r.flag("SpeedAdjustedTime", true);
        v.listening.highest_tempo = r.integer("HighestTempo", 200, 200, 400);
        v.listening.remember_speed = r.flag("RememberSpeed", false);
        v.listening.skip_silence = r.flag("SkipSilence", false);
        v.listening.skip_silence_ms = r.integer("SkipSilenceMs", 400, 100, 5000);
        v.listening.loudness = r.integer("Loudness", 0, 0, 3);
        v.listening.loudness_target = r.integer("LoudnessTarget", -18, -30, -5);
    }
    {
        Reader r{doc, "Movement"};
        auto& m = v.movement;
        // Per-unit defaults come from a default-constructed Movement.
        const Settings::Movement defaults;
        for (int i = 0; i < kSeekUnitCount; ++i) m.seek_units[i] = r.flag(seek_unit_keys()[i], defaults.seek_units[i]);
        m.chapter_seek = r.flag("ChapterSeek", true);
        m.current_seek = r.integer("CurrentSeek", 1);
        // The same repair as for the current effect, except that the fallback is 1 when no unit is
        // enabled.
        if (m.current_seek < 0 || m.current_seek >= kSeekUnitCount || !m.seek_units[m.current_seek]) {
            auto first = std::find(m.seek_units.begin(), m.seek_units.end(), true);
            m.current_seek = first == m.seek_units.end() ? 1 : static_cast<int>(first - m.seek_units.begin());
        }
    }
    {
        Reader r{doc, "Video"};
        v.video.hardware_decoding = r.flag("HardwareDecoding", true);
        v.video.video_output = r.text("VideoOutput", "gpu", 63);
    }

    // An empty language is derived from the environment; it reaches the file only at the next
    // save.
    if (v.general.language.empty()) v.general.language = system_language();
    // This runs after both sections are read because it needs both. For example, a stored tempo of
    // 350 with algorithm 0 becomes 200, while algorithm 1 with HighestTempo 400 keeps 350.
    v.playback.tempo = std::min(v.playback.tempo, tempo_ceiling(v, v.advanced.tempo_algorithm));
}

// Touches only dsp and recent_files and reads from settings_path().
void load_effect_settings() {
    IniDocument doc;
    load_document(doc);
    Settings::Dsp& d = state().values.dsp;
    {
        Reader r{doc, "DSPEffects"};
        for (int i = 0; i < kDspEffectCount; ++i) d.enabled[i] = r.flag(dsp_effect_keys()[i], false);
        d.convolution_ir = r.text("ConvolutionIR", "", 259);
    }
    {
        Reader r{doc, "DSPParams"};
        for (int i = 0; i < kDspParamCount; ++i) {
            const DspParamKey& k = dsp_param_keys()[i];
            std::string text = r.text(k.name);
            // A missing or empty parameter takes its table default; non-numeric text becomes 0,
            // and nothing is clamped.
            d.params[i] = text.empty() ? k.default_value : parse_decimal(text);
        }
    }
    {
        Reader r{doc, "RecentFiles"};
        auto& recent = state().values.recent_files;
        recent.clear();
        // Keys run from File0 to File<kMaxRecentFiles-1>; empty ones are skipped, so the list
        // closes gaps.
        for (int i = 0; i < kMaxRecentFiles; ++i) {
            std::string f = r.text(("File" + std::to_string(i)).c_str(), "", 259);
            if (!f.empty()) recent.push_back(std::move(f));
        }
    }
}

void save_settings() {
    std::string path = settings_path();
    IniDocument doc;
    // A file that does not exist yet is not an error: the document starts empty and ini_save
    // creates the file.
    if (!ini_load(path, doc) && file_exists(path)) return;   // unreadable: do not replace it
    const Settings& v = state().values;

    Writer{doc, "General"}.text("Language", v.general.language);
    {
        Writer w{doc, "Playback"};
        const auto& p = v.playback;
        w.text("DeviceName", p.device_name);
        w.integer("RewindOnPauseMs", p.rewind_on_pause_ms);
        w.flag("AllowAmplify", p.allow_amplify);
        w.flag("RememberState", p.remember_state);
        w.integer("RememberPosMinutes", p.remember_pos_minutes);
        w.flag("BringToFront", p.bring_to_front);
        w.flag("MinimizeToTray", p.minimize_to_tray);
        w.flag("LoadFolder", p.load_folder);
        w.flag("RegisterFileTypes", p.register_file_types);
        // Written back as percentages, rounded: 0.02 becomes 2.
        w.integer("VolumeStep", std::lround(p.volume_step * 100));
        w.flag("ShowTitleInWindow", p.show_title_in_window);
        w.integer("Volume", std::lround(p.volume * 100));
        w.decimal("Pitch", p.pitch, 1);
        w.decimal("Tempo", p.tempo, 1);
        w.decimal("Rate", p.rate, 2);
        w.flag("Shuffle", p.shuffle);
        w.flag("AutoAdvance", p.auto_advance);
        w.integer("RepeatMode", p.repeat_mode);
        w.flag("PlaylistFollow", p.playlist_follow);
        w.flag("CheckForUpdates", p.check_for_updates);
        w.flag("AllowMultipleInstances", p.allow_multiple_instances);
    }
    {
        Writer w{doc, "Advanced"};
        const auto& a = v.advanced;
        w.integer("BufferSize", a.buffer_size_ms);
        w.integer("UpdatePeriod", a.update_period_ms);
        w.integer("TempoAlgorithm", a.tempo_algorithm);
        w.flag("LegacyVolume", a.legacy_volume);
        w.flag("DisableBatchDelay", a.disable_batch_delay);
        w.decimal("EQBassFreq", a.eq_bass_freq, 1);
        w.decimal("EQMidFreq", a.eq_mid_freq, 1);
        w.decimal("EQTrebleFreq", a.eq_treble_freq, 1);
    }
    {
        Writer w{doc, "SoundTouch"};
        const auto& t = v.soundtouch;
        w.flag("AntiAliasFilter", t.anti_alias_filter);
        w.integer("AAFilterLength", t.aa_filter_length);
        w.flag("QuickAlgorithm", t.quick_algorithm);
        w.integer("SequenceMs", t.sequence_ms);
        w.integer("SeekWindowMs", t.seek_window_ms);
        w.integer("OverlapMs", t.overlap_ms);
        w.flag("PreventClick", t.prevent_click);
        w.integer("Algorithm", t.algorithm);
    }
    Writer{doc, "Speedy"}.flag("NonlinearSpeedup", v.speedy.nonlinear_speedup);
    {
        Writer w{doc, "Signalsmith"};
        w.integer("Preset", v.signalsmith.preset);
        w.integer("TonalityLimit", v.signalsmith.tonality_limit);
    }
    {
        Writer w{doc, "Effects"};
        const auto& e = v.effects;
        w.integer("ReverbAlgorithm", e.reverb_algorithm);
        w.flag("Volume", e.in_cycle[0]);
        w.flag("Pitch", e.in_cycle[1]);
        w.flag("Tempo", e.in_cycle[2]);
        w.flag("Rate", e.in_cycle[3]);
        w.integer("CurrentEffect", e.current_effect);
        w.integer("RateStepMode", e.rate_step_mode);
    }
    {
        Writer w{doc, "MIDI"};
        w.text("SoundFont", v.midi.sound_font);
        w.integer("MaxVoices", v.midi.max_voices);
        w.flag("SincInterp", v.midi.sinc_interp);
    }
    {
        Writer w{doc, "YouTube"};
        w.text("YtdlpPath", v.youtube.ytdlp_path);
        w.text("ApiKey", v.youtube.api_key);
        w.flag("VideoMode", v.youtube.video_mode);
        w.text("ApiUrl", v.youtube.api_url);
        w.text("ReleaseUrl", v.youtube.release_url);
        w.integer("CacheLimitMB", v.youtube.cache_limit_mb);
    }
    {
        Writer w{doc, "Downloads"};
        w.text("Path", v.downloads.path);
        w.flag("OrganizeByFeed", v.downloads.organize_by_feed);
    }
    {
        Writer w{doc, "Recording"};
        w.text("Path", v.recording.path);
        w.text("Template", v.recording.name_template);
        w.integer("Format", v.recording.format);
        w.integer("Bitrate", v.recording.bitrate);
    }
    {
        Writer w{doc, "Speech"};
        w.flag("TrackChange", v.speech.track_change);
        w.flag("Volume", v.speech.volume);
        w.flag("Effect", v.speech.effect);
        w.flag("SystemVoice", v.speech.system_voice);
    }
    {
        Writer w{doc, "Listening"};
        w.integer("SleepFadeSeconds", v.listening.sleep_fade_seconds);
        w.flag("SpeedAdjustedTime", v.listening.speed_time);
        w.integer("HighestTempo", v.listening.highest_tempo);
        w.flag("RememberSpeed", v.listening.remember_speed);
        w.flag("SkipSilence", v.listening.skip_silence);
        w.integer("SkipSilenceMs", v.listening.skip_silence_ms);
        w.integer("Loudness", v.listening.loudness);
        w.integer("LoudnessTarget", v.listening.loudness_target);
    }
    {
        Writer w{doc, "Movement"};
        for (int i = 0; i < kSeekUnitCount; ++i) w.flag(seek_unit_keys()[i], v.movement.seek_units[i]);
        w.flag("ChapterSeek", v.movement.chapter_seek);
        w.integer("CurrentSeek", v.movement.current_seek);
    }
    {
        Writer w{doc, "DSPEffects"};
        for (int i = 0; i < kDspEffectCount; ++i) w.flag(dsp_effect_keys()[i], v.dsp.enabled[i]);
        w.text("ConvolutionIR", v.dsp.convolution_ir);
    }
    {
        Writer w{doc, "DSPParams"};
        for (int i = 0; i < kDspParamCount; ++i)
            w.decimal(dsp_param_keys()[i].name, v.dsp.params[i], dsp_param_keys()[i].decimals);
    }
    {
        IniEntries recent;
        // At most kMaxRecentFiles entries are written, renumbered from File0, and the section is
        // set as a whole from this list.
        for (size_t i = 0; i < v.recent_files.size() && i < kMaxRecentFiles; ++i)
            recent.emplace_back("File" + std::to_string(i), v.recent_files[i]);
        ini_set_section(doc, "RecentFiles", recent);
    }
    {
        Writer w{doc, "Video"};
        w.flag("HardwareDecoding", v.video.hardware_decoding);
        w.text("VideoOutput", v.video.video_output);
    }
    // Any failure to save is ignored.
    ini_save(path, doc);
}

// ---- saved playlist and position -----------------------------------------------------------

void save_state(const std::vector<std::string>& entries, int current, double position_seconds) {
    std::string path = settings_path();
    IniDocument doc;
    if (!ini_load(path, doc) && file_exists(path)) return;
    Writer st{doc, "State"};
    // When remembering is on, the track list, count, current index, last file and position are
    // written; otherwise the playlist is emptied and the State keys are reset.
    if (state().values.playback.remember_state) {
        IniEntries tracks;
        for (size_t i = 0; i < entries.size(); ++i)
            tracks.emplace_back("Track" + std::to_string(i), entries[i]);
        st.integer("TrackCount", static_cast<long long>(entries.size()));
        ini_set_section(doc, "Playlist", tracks);
        st.integer("CurrentTrack", current);
        // A current index outside the list, such as -1, stores an empty LastFile and position "0".
        if (current >= 0 && current < static_cast<int>(entries.size())) {
            st.text("LastFile", entries[current]);
            st.decimal("LastPosition", position_seconds, 2);
        } else {
            st.text("LastFile", "");
            st.text("LastPosition", "0");
        }
    } else {
        ini_set_section(doc, "Playlist", {});
        st.text("LastFile", "");
        st.text("LastPosition", "0");
        st.text("TrackCount", "0");
        st.text("CurrentTrack", "0");
    }
    ini_save(path, doc);
}

// Returns false without reading when remembering is off; out is assigned only on success.
bool read_saved_state(SavedState& out) {
    if (!state().values.playback.remember_state) return false;
    IniDocument doc;
    load_document(doc);
    Reader st{doc, "State"};
    int count = st.integer("TrackCount", 0);
    int current = st.integer("CurrentTrack", 0);

    // Track<i> for i below TrackCount, in index order. Only the keys that exist are looked at,
    // so a huge TrackCount costs nothing.
    std::map<long long, std::string> tracks;
    for (const auto& [key, value] : ini_get_section(doc, "Playlist")) {
        // Needs "Track" in any letter case followed by at least one character.
        if (key.size() < 6 || !istarts_with(key, "Track")) continue;
        std::string digits = key.substr(5);
        // Only plain decimal digits are accepted, at most 10 and with no leading zero, so "Track0"
        // is kept but "Track01" is skipped, and stoll cannot overflow.
        if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos ||
            (digits.size() > 1 && digits[0] == '0'))
            continue;
        long long index = std::stoll(digits);
        // With TrackCount 3, only Track0 to Track2 are kept; a zero or negative count drops all
        // tracks.
        if (index >= count) continue;
        tracks.emplace(index, ini_get_string(doc, "Playlist", key, "", 2047));   // first of a name wins
    }
    SavedState result;
    // The map is ordered by index, and empty values are dropped, so Track0 "a", Track1 "" and
    // Track2 "c" give the entries a and c.
    for (auto& [index, value] : tracks)
        if (!value.empty()) result.entries.push_back(std::move(value));

    if (!result.entries.empty()) {
        // CurrentTrack indexes the list after empty values are dropped; out of range, it becomes
        // 0.
        if (current < 0 || current >= static_cast<int>(result.entries.size())) current = 0;
        result.current = current;
        result.last_file = result.entries[current];
    } else {
        // With no usable tracks, LastFile alone becomes a one-entry playlist; when it is empty
        // too, nothing is restored.
        std::string last = st.text("LastFile", "", 2047);
        if (last.empty()) return false;
        result.entries.push_back(last);
        result.current = 0;
        result.last_file = last;
    }
    // Non-numeric text gives position 0.
    result.last_position = parse_decimal(st.text("LastPosition", "0"));
    out = std::move(result);
    return true;
}

}  // namespace tl

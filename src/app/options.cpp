/*
 * Moves settings into and out of the Options dialog's values. options_from_settings copies the
 * in-memory Settings into an OptionsValues; store_options writes them back with range checks,
 * leaving out-of-range numbers at their previous setting, and returns an OptionsOutcome naming the
 * changes that need more than the record. apply_options runs store_options on settings(), then
 * acts on that outcome in order and saves the file. number_choice and number_field_problem serve
 * the dialog's number lists and typed fields, and the hooks that other modules install live in one
 * static OptionsHooks.
 */
#include "app/options.h"

#include <algorithm>
#include <cmath>

#include "audio/effect_table.h"
#include "base/text.h"
#include "base/view.h"
#include "effects/effect_cycle.h"
#include "i18n/strings.h"
#include "engine/engine.h"
#include "playback/loudness.h"
#include "playback/media.h"
#include "playback/transport.h"
#include "speech/speech.h"
#include "speech/speech_engines.h"
#include "storage/database.h"

namespace tl {
namespace {

OptionsHooks& hooks_state() {
    static OptionsHooks h;
    return h;
}

}  // namespace

// The insert position comes from lower_bound, which needs `fixed` sorted ascending, as every list
// here is. Example: fixed {1, 2, 5, 10} and stored 3 give {1, 2, 3, 5, 10} with selected 2; stored
// 5 is found, nothing is inserted and selected is 2.
NumberChoice number_choice(const std::vector<int>& fixed, int stored) {
    NumberChoice c;
    c.values = fixed;
    auto it = std::find(c.values.begin(), c.values.end(), stored);
    if (it == c.values.end()) it = c.values.insert(std::lower_bound(c.values.begin(), c.values.end(), stored), stored);
    c.selected = static_cast<int>(it - c.values.begin());
    return c;
}

const std::vector<int>& remember_minutes_items() {
    static const std::vector<int> v = {0, 5, 10, 20, 30, 45, 60};
    return v;
}
const std::vector<int>& volume_step_items() {
    static const std::vector<int> v = {1, 2, 5, 10, 15, 20, 25};
    return v;
}
const std::vector<int>& bitrate_items() {
    static const std::vector<int> v = {128, 160, 192, 224, 256, 320};
    return v;
}
const std::vector<int>& buffer_size_items() {
    static const std::vector<int> v = {100, 200, 300, 500, 1000, 2000};
    return v;
}
const std::vector<int>& update_period_items() {
    static const std::vector<int> v = {5, 10, 20, 50, 100, 200};
    return v;
}
std::string number_field_problem(const std::string& label, const std::string& text, int lo, int hi) {
    const std::string t = trim(text);
    // A sign is skipped only when something follows it, so "-" or "+" alone fails the digit test.
    // The 11-character cap keeps stoll within long long: at most a sign and ten digits. For
    // 0..200, "+42" passes while "12a", "", "-3" and "99999999999" get the message.
    std::size_t i = t.size() > 1 && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    bool whole = i < t.size() && t.size() <= 11;
    for (std::size_t k = i; whole && k < t.size(); ++k) whole = t[k] >= '0' && t[k] <= '9';
    if (whole) {
        const long long v = std::stoll(t);
        if (v >= lo && v <= hi) return {};
    }
    std::string name;
    // '&' marks the mnemonic letter and is dropped: "Se&quence (ms):" becomes "Sequence (ms):".
    for (char c : label)
        if (c != '&') name += c;
    // The colon and the space before it (a no-break space in French), never half a letter.
    for (bool cut = true; cut;) {
        // Each pass strips one trailing ':' or ' ', or both bytes of a no-break space together,
        // and passes repeat until none is left: "Sequence (ms):" ends as "Sequence (ms)".
        cut = false;
        if (!name.empty() && (name.back() == ':' || name.back() == ' ')) {
            name.pop_back();
            cut = true;
        } else if (name.size() >= 2 && name.compare(name.size() - 2, 2, "\xC2\xA0") == 0) {
            name.resize(name.size() - 2);
            cut = true;
        }
    }
    return format(tr("%s: enter a whole number from %d to %d.").c_str(), name.c_str(), lo, hi);
}

const std::vector<int>& aa_length_items() {
    static const std::vector<int> v = {8, 16, 32, 64, 128};
    return v;
}

OptionsValues options_from_settings(const Settings& s, const std::string& music_folder, int device_in_use) {
    OptionsValues v;
    const auto& p = s.playback;
    // The device shown is the one the caller says is in use, not one looked up from device_name.
    v.device_index = device_in_use;
    v.device_name = p.device_name;
    v.allow_amplify = p.allow_amplify;
    v.remember_state = p.remember_state;
    v.bring_to_front = p.bring_to_front;
    v.load_folder = p.load_folder;
    v.minimize_to_tray = p.minimize_to_tray;
    v.show_title_in_window = p.show_title_in_window;
    v.auto_advance = p.auto_advance;
    v.playlist_follow = p.playlist_follow;
    v.check_for_updates = p.check_for_updates;
    v.allow_multiple_instances = p.allow_multiple_instances;
    v.register_file_types = p.register_file_types;
    v.remember_pos_minutes = p.remember_pos_minutes;
    v.rewind_on_pause_ms = p.rewind_on_pause_ms;
    // The step is kept as a fraction: 0.05 may be 0.0499999; the nearest whole percent is meant.
    v.volume_step_percent = static_cast<int>(std::lround(p.volume_step * 100.0));
    // An empty language shows as "en", and store_options stores an empty choice as "en" too.
    v.language = s.general.language.empty() ? "en" : s.general.language;

    // An empty recording folder shows the music folder, so OK then stores that folder as the path.
    v.recording_path = s.recording.path.empty() ? music_folder : s.recording.path;
    v.recording_template = s.recording.name_template;
    v.recording_format = s.recording.format;
    v.recording_bitrate = s.recording.bitrate;
    v.downloads_path = s.downloads.path;
    v.organize_by_feed = s.downloads.organize_by_feed;
    v.speak_track_change = s.speech.track_change;
    v.speak_volume = s.speech.volume;
    v.speak_effect = s.speech.effect;
    v.speak_system_voice = s.speech.system_voice;
    v.sleep_fade_seconds = s.listening.sleep_fade_seconds;
    v.speed_time = s.listening.speed_time;
    v.highest_tempo = s.listening.highest_tempo;
    v.remember_speed = s.listening.remember_speed;
    v.skip_silence = s.listening.skip_silence;
    v.skip_silence_ms = s.listening.skip_silence_ms;
    v.loudness = s.listening.loudness;
    v.loudness_target = s.listening.loudness_target;
    v.seek_units = s.movement.seek_units;
    v.chapter_seek = s.movement.chapter_seek;

    v.in_cycle = s.effects.in_cycle;
    v.rate_step_mode = s.effects.rate_step_mode;
    v.reverb_algorithm = s.effects.reverb_algorithm;
    v.dsp_enabled = s.dsp.enabled;

    const auto& a = s.advanced;
    v.buffer_size_ms = a.buffer_size_ms;
    v.update_period_ms = a.update_period_ms;
    v.tempo_algorithm = a.tempo_algorithm;
    v.eq_bass_freq = a.eq_bass_freq;
    v.eq_mid_freq = a.eq_mid_freq;
    v.eq_treble_freq = a.eq_treble_freq;
    v.legacy_volume = a.legacy_volume;
    v.disable_batch_delay = a.disable_batch_delay;
    v.api_key = s.youtube.api_key;

    const auto& t = s.soundtouch;
    v.anti_alias_filter = t.anti_alias_filter;
    v.quick_algorithm = t.quick_algorithm;
    v.prevent_click = t.prevent_click;
    v.aa_filter_length = t.aa_filter_length;
    v.interpolation = t.algorithm;
    v.sequence_ms = t.sequence_ms;
    v.seek_window_ms = t.seek_window_ms;
    v.overlap_ms = t.overlap_ms;
    v.nonlinear_speedup = s.speedy.nonlinear_speedup;
    v.signalsmith_preset = s.signalsmith.preset;
    v.tonality_limit = s.signalsmith.tonality_limit;
    v.sound_font = s.midi.sound_font;
    v.max_voices = s.midi.max_voices;
    v.sinc_interp = s.midi.sinc_interp;
    return v;
}

OptionsOutcome store_options(const OptionsValues& v, Settings& s, int device_in_use) {
    OptionsOutcome out;
    auto& p = s.playback;
    // 1. The output device and the playback switches.
    out.device_changed = v.device_index != device_in_use;
    // The name is stored only when the index differs, so OK on the same device keeps the stored
    // name.
    if (out.device_changed) p.device_name = v.device_name;
    p.remember_state = v.remember_state;
    p.bring_to_front = v.bring_to_front;
    p.load_folder = v.load_folder;
    p.minimize_to_tray = v.minimize_to_tray;
    p.show_title_in_window = v.show_title_in_window;
    p.auto_advance = v.auto_advance;
    p.playlist_follow = v.playlist_follow;
    p.check_for_updates = v.check_for_updates;
    p.allow_multiple_instances = v.allow_multiple_instances;
    // 2. Rewind, downloads.
    p.rewind_on_pause_ms = std::max(0, v.rewind_on_pause_ms);
    s.downloads.path = v.downloads_path;
    s.downloads.organize_by_feed = v.organize_by_feed;
    // 3. Volume step (the range the settings load accepts) and remembered positions.
    if (v.volume_step_percent >= 1 && v.volume_step_percent <= 25) {
        // An untouched step keeps its exact stored fraction.
        if (std::lround(p.volume_step * 100.0) != v.volume_step_percent) p.volume_step = v.volume_step_percent / 100.0;
    }
    // A negative number of minutes keeps the previous setting.
    if (v.remember_pos_minutes >= 0) p.remember_pos_minutes = v.remember_pos_minutes;
    // 5. Amplification.
    p.allow_amplify = v.allow_amplify;
    // Only reported here: the stored volume stays above 1.0 until apply_options sets it to 1.0.
    out.volume_clamped = !p.allow_amplify && p.volume > 1.0;
    // 6. Seek units; the current one moves to the first enabled when it was switched off.
    s.movement.seek_units = v.seek_units;
    s.movement.chapter_seek = v.chapter_seek;
    int& seek = s.movement.current_seek;
    // An out-of-range current unit is left as it is, and with no unit enabled the current one
    // stays on its disabled unit.
    if (seek >= 0 && seek < kSeekUnitCount && !s.movement.seek_units[seek]) {
        auto first = std::find(s.movement.seek_units.begin(), s.movement.seek_units.end(), true);
        if (first != s.movement.seek_units.end()) seek = static_cast<int>(first - s.movement.seek_units.begin());
    }
    // 7. File types: only a change of the switch acts.
    if (v.register_file_types != p.register_file_types) out.file_types = v.register_file_types ? 1 : -1;
    p.register_file_types = v.register_file_types;
    // 8. The effect cycle; the current effect moves to the first in it when it left.
    auto& e = s.effects;
    e.in_cycle = v.in_cycle;
    if (v.rate_step_mode == 0 || v.rate_step_mode == 1) e.rate_step_mode = v.rate_step_mode;
    // current_effect is clamped to 0..3 only for the lookup; with nothing in the cycle it keeps
    // its value.
    if (!e.in_cycle[static_cast<size_t>(std::clamp(e.current_effect, 0, 3))]) {
        auto first = std::find(e.in_cycle.begin(), e.in_cycle.end(), true);
        if (first != e.in_cycle.end()) e.current_effect = static_cast<int>(first - e.in_cycle.begin());
    }
    // 9. Reverb algorithm and the DSP effects 1..7.
    if (v.reverb_algorithm >= 0 && v.reverb_algorithm <= 3) e.reverb_algorithm = v.reverb_algorithm;
    // The loop starts at 1, so entry 0 of dsp.enabled is not taken from the dialog.
    for (int i = 1; i < kDspEffectCount; ++i) s.dsp.enabled[static_cast<size_t>(i)] = v.dsp_enabled[static_cast<size_t>(i)];
    // 10, 11. Buffer, update period (the ranges the settings load accepts), algorithm, EQ.
    auto& a = s.advanced;
    if (v.buffer_size_ms >= 100 && v.buffer_size_ms <= 5000) a.buffer_size_ms = v.buffer_size_ms;
    if (v.update_period_ms >= 5 && v.update_period_ms <= 500) a.update_period_ms = v.update_period_ms;
    if (v.tempo_algorithm >= 0 && v.tempo_algorithm <= 2) a.tempo_algorithm = v.tempo_algorithm;
    if (v.eq_bass_freq >= 20 && v.eq_bass_freq <= 500) a.eq_bass_freq = v.eq_bass_freq;
    if (v.eq_mid_freq >= 200 && v.eq_mid_freq <= 5000) a.eq_mid_freq = v.eq_mid_freq;
    if (v.eq_treble_freq >= 2000 && v.eq_treble_freq <= 20000) a.eq_treble_freq = v.eq_treble_freq;
    // 12. Legacy volume, batch delay.
    out.legacy_volume_changed = v.legacy_volume != a.legacy_volume;
    a.legacy_volume = v.legacy_volume;
    a.disable_batch_delay = v.disable_batch_delay;
    // 13. API key, recording, speech.
    s.youtube.api_key = v.api_key.substr(0, 511);
    s.recording.path = v.recording_path;
    s.recording.name_template = v.recording_template;
    if (v.recording_format >= 0 && v.recording_format <= 3) s.recording.format = v.recording_format;
    if (v.recording_bitrate > 0) s.recording.bitrate = v.recording_bitrate;
    s.speech.track_change = v.speak_track_change;
    s.speech.volume = v.speak_volume;
    s.speech.effect = v.speak_effect;
    s.speech.system_voice = v.speak_system_voice;
    set_system_voice_enabled(s.speech.system_voice);
    if (v.sleep_fade_seconds >= 0 && v.sleep_fade_seconds <= 60) s.listening.sleep_fade_seconds = v.sleep_fade_seconds;
    s.listening.speed_time = v.speed_time;
    if (v.highest_tempo >= 200 && v.highest_tempo <= 400) s.listening.highest_tempo = v.highest_tempo;
    s.listening.remember_speed = v.remember_speed;
    s.listening.skip_silence = v.skip_silence;
    if (v.skip_silence_ms >= 100 && v.skip_silence_ms <= 5000) s.listening.skip_silence_ms = v.skip_silence_ms;
    // A copy taken before the loudness fields are written; an out-of-range value keeps the old one
    // and so does not count as a change.
    const Settings::Listening loud_before = s.listening;
    if (v.loudness >= 0 && v.loudness <= 3) s.listening.loudness = v.loudness;
    if (v.loudness_target >= -30 && v.loudness_target <= -5) s.listening.loudness_target = v.loudness_target;
    out.loudness_changed = s.listening.loudness != loud_before.loudness || s.listening.loudness_target != loud_before.loudness_target;
    // 14. SoundTouch, Speedy, Signalsmith.
    auto& t = s.soundtouch;
    t.anti_alias_filter = v.anti_alias_filter;
    t.quick_algorithm = v.quick_algorithm;
    t.prevent_click = v.prevent_click;
    if (v.aa_filter_length >= 8 && v.aa_filter_length <= 128) t.aa_filter_length = v.aa_filter_length;
    if (v.sequence_ms >= 0 && v.sequence_ms <= 200) t.sequence_ms = v.sequence_ms;
    if (v.seek_window_ms >= 0 && v.seek_window_ms <= 100) t.seek_window_ms = v.seek_window_ms;
    if (v.overlap_ms >= 0 && v.overlap_ms <= 50) t.overlap_ms = v.overlap_ms;
    if (v.interpolation >= 0 && v.interpolation <= 2) t.algorithm = v.interpolation;
    s.speedy.nonlinear_speedup = v.nonlinear_speedup;
    if (v.signalsmith_preset == 0 || v.signalsmith_preset == 1) s.signalsmith.preset = v.signalsmith_preset;
    if (v.tonality_limit >= 0 && v.tonality_limit <= 20000) s.signalsmith.tonality_limit = v.tonality_limit;
    // 15. MIDI.
    s.midi.sound_font = v.sound_font;
    if (v.max_voices >= 1 && v.max_voices <= 1000) s.midi.max_voices = v.max_voices;
    s.midi.sinc_interp = v.sinc_interp;
    // 16. Language.
    const std::string code = v.language.empty() ? "en" : v.language;
    // Compared against the stored code after an empty choice became "en".
    out.language_changed = code != s.general.language;
    s.general.language = code;
    return out;
}

OptionsHooks& options_hooks() { return hooks_state(); }

OptionsOutcome apply_options(const OptionsValues& v) {
    Settings& s = settings();
    // Read before store_options, which may move s.effects.current_effect to the first effect in
    // the cycle; that moved value is what the runtime current effect takes when its own effect
    // left the cycle.
    const int effect_before = effects_state().current;
    // The device index in use now, from playback(), decides whether the device changed.
    OptionsOutcome out = store_options(v, s, playback().device_index);
    title_changed();
    if (out.device_changed) reinitialize_output(v.device_index);
    if (out.volume_clamped) set_volume(1.0);
    // Skipped when the switch did not change or no hook is installed.
    if (out.file_types != 0 && hooks_state().register_file_types) hooks_state().register_file_types(out.file_types > 0);
    // The effect keys act on a parameter of the cycle: one that left it gives way to the first.
    if (effect_before >= 0 && effect_before <= 3 && !s.effects.in_cycle[static_cast<size_t>(effect_before)])
        effects_state().current = s.effects.current_effect;
    // The buffer and update period reach the engine on every OK, changed or not.
    engine::set_config(engine::Config::Buffer, s.advanced.buffer_size_ms);
    engine::set_config(engine::Config::UpdatePeriod, s.advanced.update_period_ms);
    if (out.legacy_volume_changed) update_gain();
    apply_skip_silence();
    // A lower Highest tempo takes the tempo down with it at once.
    if (effect_value(kEffectTempo) > tempo_maximum()) set_effect_value(kEffectTempo, tempo_maximum());
    if (out.loudness_changed) loudness_settings_changed();
    if (out.language_changed) set_language(s.general.language);
    // Saved last, after every action, so the file holds all that was stored.
    save_settings();
    return out;
}

void reset_library_order() {
    // Both manual orders are reset before the single spoken confirmation.
    reset_radio_favorite_order();
    reset_podcast_order();
    speak(tr("Order reset to alphabetical"), true);
}

}  // namespace tl

// The Options dialog's values without the dialog: what each page shows when it opens (read from
// the in-memory Settings), the items of its lists, and what OK stores and does, in order. The
// dialog (app/ui/options_dialog) only moves these values in and out of its controls.
//
// Everything here runs on the GUI thread.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "base/settings.h"

namespace tl {

// A list of numbers shown as a combo: the fixed items plus, when the stored value is none of
// them, that value as an extra item in its numeric place, so that OK keeps what the user did
// not touch. `selected` indexes `values`.
struct NumberChoice {
    std::vector<int> values;
    int selected = 0;
};
NumberChoice number_choice(const std::vector<int>& fixed, int stored);

// The fixed items of each number list.
const std::vector<int>& remember_minutes_items();   // 0 (Off), 5 .. 60
const std::vector<int>& volume_step_items();        // percent 1 .. 25
const std::vector<int>& bitrate_items();            // kbps 128 .. 320
const std::vector<int>& buffer_size_items();        // ms 100 .. 2000
const std::vector<int>& update_period_items();      // ms 5 .. 200
const std::vector<int>& aa_length_items();          // 8 .. 128

// A number field's text as typed, checked against its range: "" when it is a whole number from
// lo to hi, else what the user is told ("Sequence (ms): enter a whole number from 0 to 200.",
// the label without its "&" and colon).
std::string number_field_problem(const std::string& label, const std::string& text, int lo, int hi);

// The bitrate applies to MP3 (1) and OGG Vorbis (2) only.
inline bool bitrate_enabled(int format) { return format == 1 || format == 2; }

// Everything the pages edit, as the controls hold it. Numbers typed into fields are kept as
// typed (range checks happen on OK); list choices hold the value of the chosen item.
struct OptionsValues {
    // Playback: the chosen output device, as the engine numbers it (-1 = the system default)
    // and its name.
    int device_index = -1;
    std::string device_name;
    bool allow_amplify = false, remember_state = false, bring_to_front = true, load_folder = false,
         minimize_to_tray = true, show_title_in_window = true, auto_advance = true, playlist_follow = true,
         check_for_updates = true, allow_multiple_instances = false, register_file_types = false;
    int remember_pos_minutes = 0;
    int rewind_on_pause_ms = 0;
    int volume_step_percent = 2;
    std::string language = "en";
    // Recording
    std::string recording_path, recording_template;
    int recording_format = 0, recording_bitrate = 192;
    // Downloads
    std::string downloads_path;
    bool organize_by_feed = false;
    // Speech
    bool speak_track_change = false, speak_volume = true, speak_effect = true;
    bool speak_system_voice = false;   // Windows only
    // Listening: the sleep timer's fade-out (seconds, 0..60) and the time left at the playing speed.
    int sleep_fade_seconds = 10;
    bool speed_time = true;
    int highest_tempo = 200;   // %, 200..400: the Tempo row's top with the speech stretchers
    bool remember_speed = false;
    bool skip_silence = false;
    int skip_silence_ms = 400;   // 100..5000
    // Even loudness: 0 off, 1 track, 2 album, 3 automatic; the target in LUFS (-30..-5).
    int loudness = 0;
    int loudness_target = -18;
    // Movement
    std::array<bool, kSeekUnitCount> seek_units{};
    bool chapter_seek = true;
    // Effects: the four cycle switches (volume, pitch, tempo, rate), the rate step, the reverb
    // algorithm and the DSP effect switches 1..7 (index = effect id; 0 is the reverb's own).
    std::array<bool, 4> in_cycle{};
    int rate_step_mode = 0, reverb_algorithm = 0;
    std::array<bool, kDspEffectCount> dsp_enabled{};
    // Advanced
    int buffer_size_ms = 500, update_period_ms = 100, tempo_algorithm = 0;
    double eq_bass_freq = 50, eq_mid_freq = 1000, eq_treble_freq = 12000;
    bool legacy_volume = false, disable_batch_delay = false;
    // YouTube
    std::string api_key;
    // SoundTouch, Speedy, Signalsmith, MIDI
    bool anti_alias_filter = true, quick_algorithm = false, prevent_click = false;
    int aa_filter_length = 32, interpolation = 1, sequence_ms = 82, seek_window_ms = 28, overlap_ms = 8;
    bool nonlinear_speedup = true;
    int signalsmith_preset = 0, tonality_limit = 0;
    std::string sound_font;
    int max_voices = 128;
    bool sinc_interp = false;
};

// The values the dialog opens with. An empty recording folder shows `music_folder`. The device
// is the one in use, `device_in_use`.
OptionsValues options_from_settings(const Settings& s, const std::string& music_folder, int device_in_use = -1);

// What storing changed that needs more than the settings record.
struct OptionsOutcome {
    bool device_changed = false;       // reopen the output on the new device
    bool volume_clamped = false;       // amplification went off above 100 %: volume back to 100 %
    int file_types = 0;                // +1 register all, -1 unregister all, 0 neither
    bool legacy_volume_changed = false;
    bool language_changed = false;
    bool loudness_changed = false;     // the gain of what plays is chosen again
};

// OK's checks and stores, in order, into `s`: out-of-range numbers keep the previous setting (a
// negative rewind becomes 0); the current seek unit and the current effect move to the first
// enabled one when theirs was switched off. Nothing outside `s` is touched.
// The device counts as changed when its index differs from `device_in_use`.
OptionsOutcome store_options(const OptionsValues& v, Settings& s, int device_in_use = -1);

// The Global Hotkeys page's list, kept by the hotkey module. Each member acts at once and saves
// the hotkeys itself, whether the dialog then ends with OK or Cancel.
struct HotkeyPage {
    std::function<bool()> enabled;
    std::function<void(bool on)> set_enabled;
    std::function<std::vector<std::string>()> lines;   // "Ctrl+Shift+P - Play/Pause", ...
    std::function<void()> add;                          // each opens the assign dialog
    std::function<void(int row)> edit;
    std::function<void(int row)> remove;
};

// What the dialog and OK use beyond the settings, installed by the modules that own it;
// empty = skipped.
struct OptionsHooks {
    // Opens the dialog (the front end).
    std::function<void()> show_dialog;
    // Register (true) or unregister (false) every supported file type, off the GUI thread.
    std::function<void(bool on)> register_file_types;
    HotkeyPage hotkeys;
};
OptionsHooks& options_hooks();

// OK: store_options into settings(), then the actions in order (window title, output device,
// volume, file types, current effect, engine buffer, gain stage, loudness, language) and the settings
// file is saved. The caller shows the language box when language_changed.
OptionsOutcome apply_options(const OptionsValues& v);

// "Reset station/podcast order": both manual orders back to alphabetical, said at once.
void reset_library_order();

}  // namespace tl

/*
 * 3D audio state lives in one function-static SpatialState: a renderer initialised for one sample
 * rate, plus the channel and DSP handles of its current attachment. apply_spatial readies the
 * renderer for the output's rate and attaches spatial_procedure to the channel, which then calls
 * the renderer's process() on the mixing thread; remove_spatial detaches it. The effect values
 * 30..37 are read into SpatialSettings whenever the renderer is configured, and
 * spatial_value_changed passes a single change on and re-renders. A failed initialisation leaves a
 * translated text in the state, shows it in a box and switches 3D audio off.
 */
#include "effects/spatial.h"

#include <string>
#include <vector>

#include "audio/effect_table.h"
#include "base/settings.h"
#include "base/ui_services.h"
#include "effects/dsp_switches.h"
#include "i18n/strings.h"
#include "playback/media.h"
#include "speech/speech.h"

namespace tl {
namespace {

// Row ids in the effect table for "3D Blend" through "3D Listener Z".
constexpr int kBlendId = 30;
constexpr int kWidthId = 31;
constexpr int kRotationId = 32;
constexpr int kModeId = 33;
constexpr int kRearId = 34;
constexpr int kListenerXId = 35;
constexpr int kListenerYId = 36;
constexpr int kListenerZId = 37;

SpatialState& state() {
    static SpatialState s;   // GUI thread; the renderer's own fields say which thread owns them
    return s;
}

// A reference into the settings, so assigning false here switches 3D audio off in the settings
// record itself.
bool& switched_on() { return settings().dsp.enabled[kSpatialGroup]; }

// Mixing thread. Only stereo streams are rendered; others pass.
void spatial_procedure(engine::Handle, engine::Handle, float* samples, int frames, int chans, void* user) {
    // Mono and multichannel blocks are left as they are.
    if (chans != 2) return;
    // user is the renderer's address, given when the procedure was attached.
    static_cast<SpatialRenderer*>(user)->process(samples, frames);
}

// A translated text with "%s" and "%d" placeholders, filled in order, so that no translated
// text is handed to printf.
std::string fill(const std::string& pattern, const std::vector<std::string>& args) {
    // Each %s or %d takes the next argument as text: "error %d: %s" with {"5", "x.sofa"} gives
    // "error 5: x.sofa". "%%" gives "%", and a placeholder with no argument left is copied as it
    // stands.
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char c = pattern[i + 1];
            if (c == '%') {
                out += '%';
                ++i;
                continue;
            }
            if ((c == 's' || c == 'd') && next < args.size()) {
                out += args[next++];
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

bool has_hrtf_extension(const std::string& path) {
    const std::string ext = ".hrtf";
    // Compares the last five characters with ".hrtf", folding ASCII capitals, so "voice.HRTF"
    // matches and the bare "hrtf" (too short) does not.
    if (path.size() < ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i) {
        char c = path[path.size() - ext.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ext[i]) return false;
    }
    return true;
}

// The file's extension picks between the wording for the program's own HRTF format and the wording
// for SOFA files.
std::string failure_text(HrtfStatus status, int code, int rate, const std::string& path) {
    switch (status) {
        case HrtfStatus::FileMissing:
            // Tunelark's own file comes with the program (lib\default.hrtf on Windows); a SOFA file
            // with libmysofa's data package.
            if (has_hrtf_extension(path))
                return fill(tr("HRTF file not found: %s. The HRTF data file (lib\\default.hrtf) is missing; reinstalling Tunelark "
                               "puts it back."),
                            {path});
            return fill(tr("HRTF file not found: %s. Make sure the libmysofa data files are installed."), {path});
        case HrtfStatus::Unreadable:
            if (has_hrtf_extension(path))
                return fill(tr("HRTF file could not be read (error %d): %s. The file may be damaged or not an HRTF data file."),
                            {std::to_string(code), path});
            return fill(tr("HRTF file could not be read (error %d): %s. The file may be damaged or not a SOFA file."),
                        {std::to_string(code), path});
        case HrtfStatus::UnsupportedRate:
            return fill(tr("HRTF creation failed (sample rate %d Hz). The audio format may be unsupported."), {std::to_string(rate)});
        case HrtfStatus::NoMemory:
            return tr("HRTF creation failed: out of memory.");
        case HrtfStatus::Ok:
            break;
    }
    // Ok yields an empty text; spatial_init calls this only after a failure.
    return {};
}

void rerender(engine::Handle channel) {
    // What is already rendered ahead is rendered again, so that a change is heard at once.
    if (channel) engine::channel_requeue(channel);
}

}  // namespace

SpatialState& spatial_state() { return state(); }

void reset_spatial() {
    // Detaching first means the mixing thread no longer calls the renderer by the time it is
    // released.
    remove_spatial();
    SpatialState& s = state();
    s.renderer.release();
    s.renderer.set_blend(1.0f);
    s.sofa_path = default_hrtf_path();
    s.error.clear();
}

SpatialSettings spatial_settings_from_values() {
    SpatialSettings s;
    // Values at or above 0.5 count as on: a mode value of 1 selects Surround, 0 Binaural.
    s.mode = effect_value(kModeId) >= 0.5 ? SpatialMode::Surround : SpatialMode::Binaural;
    s.rear_speaker = effect_value(kRearId) >= 0.5;
    s.width = effect_value(kWidthId);
    s.rotation = effect_value(kRotationId);
    s.listener_x = effect_value(kListenerXId);
    s.listener_y = effect_value(kListenerYId);
    s.listener_z = effect_value(kListenerZId);
    return s;
}

bool spatial_init(int rate) {
    SpatialState& s = state();
    s.error.clear();
    // A renderer ready for another rate is initialised again, so a 48000 Hz stream after a 44100
    // Hz one rebuilds it.
    if (s.renderer.ready() && s.renderer.rate() == rate) return true;
    int code = 0;
    const HrtfStatus status = s.renderer.init(s.sofa_path, rate, spatial_settings_from_values(), code);
    if (status == HrtfStatus::Ok) return true;
    // The text is kept so that apply_spatial can show it and the attach hook can tell a failure
    // apart from a stream that was not taken.
    s.error = failure_text(status, code, rate, s.sofa_path);
    return false;
}

const std::string& spatial_error() { return state().error; }

void spatial_set_mode(int mode) {
    // Only the mode changes; the other settings stay as the renderer holds them.
    SpatialSettings settings = state().renderer.settings();
    settings.mode = mode >= 1 ? SpatialMode::Surround : SpatialMode::Binaural;
    state().renderer.configure(settings);
}

bool apply_spatial(engine::Handle output) {
    SpatialState& s = state();
    // Off, or no output stream: nothing is attached.
    if (!switched_on() || !output) return false;
    if (s.dsp && s.channel == output) return true;
    s.dsp = s.channel = 0;   // attached to a stream that is gone
    engine::ChannelInfo info;
    // The renderer needs the stream's sample rate before it can start.
    if (!engine::channel_get_info(output, info)) return false;
    if (!spatial_init(info.freq)) {
        // The switch goes off before the box appears, so later streams do not try again.
        switched_on() = false;
        if (!s.error.empty()) ui().message_box(s.error, tr("3D Audio Error"), MessageIcon::Error);
        return false;
    }
    // The renderer restarts for the new stream and then takes the current values; a "3D Blend" of
    // 75 (percent) becomes a blend of 0.75.
    s.renderer.restart();
    s.renderer.configure(spatial_settings_from_values());
    s.renderer.set_blend(static_cast<float>(effect_value(kBlendId) / 100.0));
    s.dsp = engine::channel_set_dsp(output, spatial_procedure, &s.renderer, kSpatialPriority);
    // A zero handle means the attachment failed.
    if (!s.dsp) {
        switched_on() = false;   // the stream is gone
        return false;
    }
    // channel is set only on success, so dsp and channel are either both zero or both set.
    s.channel = output;
    rerender(output);
    return true;
}

void remove_spatial() {
    SpatialState& s = state();
    // channel_remove_dsp needs both handles; nothing is done when the procedure is not attached.
    if (s.dsp) engine::channel_remove_dsp(s.channel, s.dsp);
    s.dsp = s.channel = 0;
}

void spatial_value_changed(int id) {
    SpatialState& s = state();
    // Blend changes only the mix, and mode goes through spatial_set_mode. Ids 31, 32 and 34..37
    // reconfigure from all values, and any other id returns without re-rendering.
    if (id == kBlendId) {
        s.renderer.set_blend(static_cast<float>(effect_value(kBlendId) / 100.0));
    } else if (id == kModeId) {
        spatial_set_mode(effect_value(kModeId) >= 0.5 ? 1 : 0);
    } else if (id > kBlendId && id <= kListenerZId) {
        s.renderer.configure(spatial_settings_from_values());
    } else {
        return;
    }
    if (s.dsp) rerender(s.channel);
}

void toggle_spatial() {
    // Off: a current attachment is removed and re-rendered, so the dry sound is heard at once. On
    // with no output: the switch only waits for the next stream.
    const bool on = !switched_on();
    switched_on() = on;
    const engine::Handle output = playback().output;
    if (!on) {
        if (state().dsp) {
            remove_spatial();
            rerender(output);
        }
    } else if (output && !apply_spatial(output) && !state().error.empty()) {
        return;   // the error box said why; the switch is off again
    }
    // The spoken text follows the switch as it ends up, so an attachment that failed and turned it
    // off says "3D Audio disabled".
    speak(tr(switched_on() ? "3D Audio enabled" : "3D Audio disabled"), true);
}

void install_spatial_hooks() {
    SpatialStage& stage = spatial_stage();
    // A stream the renderer does not take (mono) just passes; only a failure to start turns the
    // switch off (the error box has said why).
    stage.attach = [](engine::Handle output) { return apply_spatial(output) || spatial_error().empty(); };
    // Only one attachment exists, so detaching ignores which stream ended.
    stage.detach = [](engine::Handle) { remove_spatial(); };
    // Value changes reach the renderer whether or not it is attached; re-rendering happens only
    // while it is attached.
    stage.update = [](int id) { spatial_value_changed(id); };
}

}  // namespace tl

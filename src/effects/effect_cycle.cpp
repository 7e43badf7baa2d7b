/*
 * Lets the user step through a chosen cycle of effect parameters, change the selected one and hear
 * its new value spoken. The selected parameter lives in one static EffectsState, fixed on first
 * use by current(). Every change goes through set_effect_value, which stores the value through its
 * table row and then routes it: volume to the gain stage, pitch and tempo to the tempo processor,
 * rate to the stream frequency, and anything else to update_dsp_parameter. effect_command maps
 * command ids to these actions and passes any other id on to effect_switch_command.
 */
#include "effects/effect_cycle.h"

#include <algorithm>
#include <string>

#include "audio/effect_table.h"
#include "audio/tempo_processor.h"
#include "effects/dsp_switches.h"
#include "base/settings.h"
#include "effects/spatial.h"
#include "i18n/strings.h"
#include "engine/engine.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/resume.h"
#include "playback/transport.h"
#include "speech/speech.h"

namespace tl {
namespace {

// In semitone mode the rate is multiplied or divided by this: 1.0 becomes 1.0594631 one step up.
constexpr double kSemitone = 1.0594631;

EffectsState& state() {
    static EffectsState s;
    return s;
}

bool live_loaded() { return playback().output != 0 && playback().live; }

// Null when no processor exists or it is not ready; callers then skip it, and the value stays
// stored.
TempoProcessor* ready_processor() {
    TempoProcessor* tp = existing_tempo_processor();
    return tp && tp->isReady() ? tp : nullptr;
}

bool in_cycle(const std::vector<int>& cycle, int id) { return std::find(cycle.begin(), cycle.end(), id) != cycle.end(); }

// The first use fixes the starting parameter.
int& current() {
    // A negative value means unset. Volume is preferred when it is in the cycle or the cycle is
    // empty; otherwise the first entry is used.
    int& c = state().current;
    if (c < 0) {
        std::vector<int> cycle = effect_cycle();
        c = (cycle.empty() || in_cycle(cycle, kEffectVolume)) ? kEffectVolume : cycle.front();
    }
    return c;
}

// The preamble of every key that changes a value: the cycle must not be empty, and the current
// parameter becomes the first of the cycle when it is not in it. Tempo and rate are refused on
// a live stream. Returns the row to act on, or nullptr.
const EffectRow* target_row() {
    std::vector<int> cycle = effect_cycle();
    if (cycle.empty()) return nullptr;
    int& c = current();
    // A parameter removed from the cycle is replaced by the first one, so the key acts on
    // something in the cycle.
    if (!in_cycle(cycle, c)) c = cycle.front();
    if (live_loaded() && (c == kEffectTempo || c == kEffectRate)) {
        speak(tr("Not available for live streams"), true);
        return nullptr;
    }
    return effect_row(c);
}

void select_by(int direction) {
    std::vector<int> cycle = effect_cycle();
    if (cycle.empty()) {
        speak(tr("No parameters available"), true);
        return;
    }
    int& c = current();
    auto it = std::find(cycle.begin(), cycle.end(), c);
    if (it == cycle.end()) {
        c = cycle.front();
    } else {
        const int last = static_cast<int>(cycle.size()) - 1;
        // Held at the ends rather than wrapped: +1 on the last entry stays there, and it is still
        // announced.
        const int pos = std::clamp(static_cast<int>(it - cycle.begin()) + direction, 0, last);
        c = cycle[static_cast<size_t>(pos)];
    }
    announce_effect();
}

void set_and_announce(const EffectRow& row, double value) {
    set_effect_value(row.id, value);
    announce_effect();
}

}  // namespace

void set_effect_value(int id, double value) {
    // When the table refuses the value, nothing is routed.
    if (!store_effect_value(id, value)) return;
    PlaybackState& p = playback();
    switch (id) {
        case kEffectVolume:
            update_gain();
            break;
        case kEffectPitch:
            if (p.output) {
                if (TempoProcessor* tp = ready_processor()) tp->setPitch(static_cast<float>(value));
            }
            break;
        case kEffectTempo:
            if (p.output && !p.live) {
                if (TempoProcessor* tp = ready_processor()) tp->setTempo(static_cast<float>(value));
                // A speed kept per file is kept at once, not only when the file is left.
                if (playlist_index_valid(playlist().current)) remember_speed(playlist().entries[static_cast<size_t>(playlist().current)]);
            }
            break;
        case kEffectRate:
            if (p.output && !p.live) {
                // The new frequency is the value times the source rate: 1.5 at 44100 gives 66150.
                engine::channel_set_attribute(p.output, engine::Attrib::Freq, static_cast<float>(value) * p.source_rate);
            }
            break;
        default:
            update_dsp_parameter(id);   // the running DSP effect or the spatial stage
            break;
    }
}

EffectsState& effects_state() { return state(); }
void reset_effects_state() { state() = EffectsState{}; }

void effects_startup() {
    // The saved DSP parameters were read unchecked; each goes through its row's range.
    for (int id = kDspParamFirstId; id < kEffectRowCount; ++id) set_effect_value(id, effect_value(id));
    // Runs after the stored values have passed through their ranges, so the effects start from
    // checked values.
    dsp_effects_startup();
    // Forced unset and fixed again so that the start follows the cycle just loaded.
    state().current = -1;
    current();
}

int current_effect_id() { return current(); }

void select_previous_effect() { select_by(-1); }
void select_next_effect() { select_by(+1); }

void adjust_effect(int direction) {
    const EffectRow* row = target_row();
    if (!row) return;
    const double d = direction < 0 ? -1.0 : 1.0;
    const double top = effect_maximum(*row);
    double v = effect_value(row->id);
    if (row->id == kEffectRate && settings().effects.rate_step_mode == 1) {
        // Multiplying keeps equal ratios per step; the result is still held to the row's range.
        v = d > 0 ? v * kSemitone : v / kSemitone;
        v = std::clamp(v, row->min, top);
    } else {
        const double step = row->id == kEffectVolume ? settings().playback.volume_step : row->step;
        v += d * step;
        // A value past either end comes back by one span, so the rotation wraps instead of
        // stopping.
        if (row->id == kEffect3dRotation) {
            const double span = top - row->min;
            while (v > top) v -= span;
            while (v < row->min) v += span;
        } else if (row->id == kEffect3dMode || row->id == kEffect3dRearSpeaker) {
            // Stepping past either end toggles between 0 and 1.
            const double span = top - row->min + step;
            while (v > top) v -= span;
            while (v < row->min) v += span;
        } else {
            v = std::clamp(v, row->min, top);
        }
    }
    set_and_announce(*row, v);
}

void reset_effect() {
    if (const EffectRow* row = target_row()) set_and_announce(*row, row->def);
}

void effect_to_minimum() {
    if (const EffectRow* row = target_row()) set_and_announce(*row, row->min);
}

void effect_to_maximum() {
    if (const EffectRow* row = target_row()) set_and_announce(*row, effect_maximum(*row));
}

void toggle_stream_effect(int id) {
    // Commands 240..243 arrive as id - 240; this check keeps any other id out.
    if (id < kEffectVolume || id > kEffectRate) return;
    current();   // the starting parameter is fixed before the cycle changes
    bool& flag = settings().effects.in_cycle[static_cast<size_t>(id)];
    flag = !flag;
    speak(std::string(effect_row(id)->name) + (flag ? " enabled" : " disabled"), true);
}

void announce_effect() {
    // Nothing is spoken when effect announcements are off in the settings.
    if (!settings().speech.effect) return;
    speak(effect_text(current()), true);
}

bool effect_command(int id) {
    switch (id) {
        case 230: select_previous_effect(); return true;
        case 231: select_next_effect(); return true;
        case 232: adjust_effect(+1); return true;
        case 233: adjust_effect(-1); return true;
        case 234: reset_effect(); return true;
        case 235: effect_to_minimum(); return true;
        case 236: effect_to_maximum(); return true;
        case 240:
        case 241:
        case 242:
        case 243: toggle_stream_effect(id - 240); return true;
        default: return effect_switch_command(id);
    }
}

}  // namespace tl

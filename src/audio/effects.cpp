/*
 * Drives the effect keys. A current parameter id, held in a static EffectsState, moves through
 * effect_cycle(), and its value is stepped, reset or sent to an end, then stored, applied and
 * spoken. set_effect_value clamps and writes the setting. For volume, pitch, tempo and rate it
 * also pushes the change to the playing stream at once; the other ids are picked up from the
 * settings by the DSP and 3D code. Every key that changes a value goes through target_row, which
 * brings the current id back into the cycle and refuses tempo and rate on a live stream.
 * effects_startup re-clamps the saved DSP values and fixes the starting parameter.
 */
#include "audio/effects.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/settings.h"
#include "audio/tempo_processor.h"
#include "i18n/strings.h"
#include "playback/engine/engine.h"
#include "playback/media.h"
#include "playback/transport.h"
#include "speech/speech.h"

namespace tl {
namespace {

// clang-format off
constexpr std::array<EffectRow, kEffectRowCount> kRows = {{
    {0,  "Volume",          "%",          0,      4,     0.02, 1,     -1},
    {1,  "Pitch",           " semitones", -12,    12,    1,    0,     -1},
    {2,  "Tempo",           "%",          -75,    200,   5,    0,     -1},
    {3,  "Rate",            "x",          0.25,   4,     0.01, 1,     -1},
    {4,  "Reverb Mix",      "%",          0,      100,   5,    30,    0},
    {5,  "Reverb Room",     "%",          0,      100,   5,    50,    0},
    {6,  "Reverb Damp",     "%",          0,      100,   5,    50,    0},
    {7,  "DX8 Reverb Time", "ms",         1,      3000,  100,  1000,  0},
    {8,  "DX8 HF Ratio",    "",           0.001,  0.999, 0.1,  0.5,   0},
    {9,  "DX8 Reverb Mix",  "dB",         -96,    0,     3,    -10,   0},
    {10, "I3DL2 Room",      "mB",         -10000, 0,     500,  -1000, 0},
    {11, "I3DL2 Decay",     "s",          0.1,    20,    0.5,  1.49,  0},
    {12, "I3DL2 Diffusion", "%",          0,      100,   5,    100,   0},
    {13, "I3DL2 Density",   "%",          0,      100,   5,    100,   0},
    {14, "Echo Delay",      "ms",         10,     2000,  50,   300,   1},
    {15, "Echo Feedback",   "%",          0,      90,    5,    40,    1},
    {16, "Echo Mix",        "%",          0,      100,   5,    30,    1},
    {17, "EQ Preamp",       "dB",         -15,    0,     1,    0,     2},
    {18, "EQ Bass",         "dB",         -15,    15,    1,    0,     2},
    {19, "EQ Mid",          "dB",         -15,    15,    1,    0,     2},
    {20, "EQ Treble",       "dB",         -15,    15,    1,    0,     2},
    {21, "Comp Threshold",  "dB",         -60,    0,     3,    -20,   3},
    {22, "Comp Ratio",      ":1",         1,      20,    1,    4,     3},
    {23, "Comp Attack",     "ms",         0.01,   500,   10,   20,    3},
    {24, "Comp Release",    "ms",         10,     2000,  50,   200,   3},
    {25, "Comp Gain",       "dB",         -20,    20,    1,    0,     3},
    {26, "Stereo Width",    "%",          0,      200,   10,   100,   4},
    {27, "Center Cancel",   "%",          -100,   100,   10,   0,     5},
    {28, "Conv Mix",        "%",          0,      100,   5,    50,    6},
    {29, "Conv Gain",       "dB",         -20,    20,    1,    0,     6},
    {30, "3D Blend",        "%",          0,      100,   5,    100,   7},
    {31, "3D Width",        " deg",       15,     90,    5,    45,    7},
    {32, "3D Rotation",     " deg",       -180,   180,   5,    0,     7},
    {33, "3D Mode",         "",           0,      1,     1,    0,     7},
    {34, "3D Rear Speaker", "",           0,      1,     1,    1,     7},
    {35, "3D Listener X",   "",           -50,    50,    1,    0,     7},
    {36, "3D Listener Y",   "",           -50,    50,    1,    0,     7},
    {37, "3D Listener Z",   "",           -50,    50,    1,    0,     7},
}};
// clang-format on

constexpr double kSemitone = 1.0594631;

// A function-local static, built on first use. reset_effects_state overwrites it with a
// default-constructed one.
EffectsState& state() {
    static EffectsState s;
    return s;
}

// The stored value of an id (one home per id: the playback settings or the DSP parameters).
double* value_slot(int id) {
    Settings& s = settings();
    switch (id) {
        case kEffectVolume: return &s.playback.volume;
        case kEffectPitch: return &s.playback.pitch;
        case kEffectTempo: return &s.playback.tempo;
        case kEffectRate: return &s.playback.rate;
        default: break;
    }
    if (id >= kDspParamFirstId && id < kDspParamFirstId + kDspParamCount) return &s.dsp.params[static_cast<size_t>(id - kDspParamFirstId)];
    return nullptr;
}

// The maximum in force: Volume goes to 4 only with AllowAmplify.
double max_of(const EffectRow& row) {
    // Only Volume has a maximum that depends on settings. Every other row, Tempo included, uses
    // its table maximum here.
    if (row.id == kEffectVolume) return settings().playback.allow_amplify ? 4.0 : 1.0;
    return row.max;
}

// A stream counts as live only while an output channel exists and playback marks it live.
bool live_loaded() { return playback().output != 0 && playback().live; }

// A processor that exists but is not ready counts as none, so pitch and tempo changes are stored
// but not applied until a later set.
TempoProcessor* ready_processor() {
    TempoProcessor* tp = existing_tempo_processor();
    return tp && tp->isReady() ? tp : nullptr;
}

bool in_cycle(const std::vector<int>& cycle, int id) { return std::find(cycle.begin(), cycle.end(), id) != cycle.end(); }

// The first use fixes the starting parameter.
int& current() {
    // A negative id means not yet chosen; effects_startup sets -1 to force this. Volume is chosen
    // when the cycle is empty or contains it, otherwise the first cycle entry. Example: cycle {4,
    // 5, 6} gives 4.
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
    // The current id drops out of the cycle when its effect is switched off or the reverb kind
    // changes; it then silently becomes the first entry.
    if (!in_cycle(cycle, c)) c = cycle.front();
    // The refusal happens after the current id is fixed, so the key leaves current on Tempo or
    // Rate.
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
    // Moves one place within the cycle, clamped at both ends with no wrap: +1 on the last entry
    // stays there. The result is announced even when it did not move.
    auto it = std::find(cycle.begin(), cycle.end(), c);
    if (it == cycle.end()) {
        c = cycle.front();
    } else {
        const int last = static_cast<int>(cycle.size()) - 1;
        const int pos = std::clamp(static_cast<int>(it - cycle.begin()) + direction, 0, last);
        c = cycle[static_cast<size_t>(pos)];
    }
    announce_effect();
}

void set_and_announce(const EffectRow& row, double value) {
    // announce_effect speaks current(), which target_row has already made equal to row.id.
    set_effect_value(row.id, value);
    announce_effect();
}

}  // namespace

const std::array<EffectRow, kEffectRowCount>& effect_rows() { return kRows; }

const EffectRow* effect_row(int id) {
    if (id < 0 || id >= kEffectRowCount) return nullptr;
    return &kRows[static_cast<size_t>(id)];
}

double effect_value(int id) {
    const double* slot = value_slot(id);
    return slot ? *slot : 0.0;
}

void set_effect_value(int id, double value) {
    const EffectRow* row = effect_row(id);
    double* slot = value_slot(id);
    if (!row || !slot) return;
    // The clamp uses max_of, so Volume above 1 is cut back unless amplification is allowed.
    value = std::clamp(value, row->min, max_of(*row));
    *slot = value;
    PlaybackState& p = playback();
    // Volume always recomputes the gain. Pitch is applied whenever there is an output, live
    // streams included. Tempo and rate are skipped on live streams but still stored.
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
            }
            break;
        case kEffectRate:
            if (p.output && !p.live) {
                // The channel frequency is the rate times the source rate: 1.5 at 44100 Hz gives
                // 66150.
                engine::channel_set_attribute(p.output, engine::Attrib::Freq, static_cast<float>(value) * p.source_rate);
            }
            break;
        default:
            break;   // the DSP effects and the 3D audio read their parameters from here
    }
}

std::vector<int> effect_cycle() {
    const Settings& s = settings();
    std::vector<int> cycle;
    // Same selection as the table's rules: stream rows by their in_cycle flag, reverb rows by the
    // reverb_algorithm kind, other groups by dsp.enabled, all in id order.
    for (const EffectRow& row : kRows) {
        if (row.group == -1) {
            if (s.effects.in_cycle[static_cast<size_t>(row.id)]) cycle.push_back(row.id);
        } else if (row.group == 0) {
            const int kind = s.effects.reverb_algorithm;
            const bool of_kind = (kind == 1 && row.id >= 4 && row.id <= 6) || (kind == 2 && row.id >= 7 && row.id <= 9) ||
                                 (kind == 3 && row.id >= 10 && row.id <= 13);
            if (of_kind) cycle.push_back(row.id);
        } else if (row.group < kDspEffectCount && s.dsp.enabled[static_cast<size_t>(row.group)]) {
            cycle.push_back(row.id);
        }
    }
    return cycle;
}

EffectsState& effects_state() { return state(); }
void reset_effects_state() { state() = EffectsState{}; }

void effects_startup() {
    // The saved DSP parameters were read unchecked; each goes through its row's range.
    for (int id = kDspParamFirstId; id < kEffectRowCount; ++id) set_effect_value(id, effect_value(id));
    // Resetting to -1 makes current() choose the starting parameter from the cycle as it is now.
    state().current = -1;
    current();
}

int current_effect_id() { return current(); }

void select_previous_effect() { select_by(-1); }
void select_next_effect() { select_by(+1); }

void adjust_effect(int direction) {
    const EffectRow* row = target_row();
    if (!row) return;
    // Only the sign of `direction` matters; each call moves one step.
    const double d = direction < 0 ? -1.0 : 1.0;
    const double top = max_of(*row);
    double v = effect_value(row->id);
    if (row->id == kEffectRate && settings().effects.rate_step_mode == 1) {
        // With rate_step_mode 1, Rate is multiplied or divided by one semitone ratio: 1.0 goes to
        // about 1.0595 up or 0.9439 down.
        v = d > 0 ? v * kSemitone : v / kSemitone;
        v = std::clamp(v, row->min, top);
    } else {
        // Volume's step comes from the volume_step setting; every other row uses its table step.
        const double step = row->id == kEffectVolume ? settings().playback.volume_step : row->step;
        v += d * step;
        if (row->id == kEffect3dRotation) {
            // Rotation wraps over a 360-degree span: 180 + 5 gives 185, which wraps to -175.
            const double span = top - row->min;
            while (v > top) v -= span;
            while (v < row->min) v += span;
        } else if (row->id == kEffect3dMode || row->id == kEffect3dRearSpeaker) {
            // Stepping past either end toggles between 0 and 1.
            const double span = top - row->min + step;
            while (v > top) v -= span;
            while (v < row->min) v += span;
        } else {
            // Rows without a wrap rule stop at their ends.
            v = std::clamp(v, row->min, top);
        }
    }
    set_and_announce(*row, v);
}

void reset_effect() {
    // Resets to the table default, which is then clamped like any other value.
    if (const EffectRow* row = target_row()) set_and_announce(*row, row->def);
}

void effect_to_minimum() {
    if (const EffectRow* row = target_row()) set_and_announce(*row, row->min);
}

void effect_to_maximum() {
    // For Volume this is 1 or 4, depending on allow_amplify.
    if (const EffectRow* row = target_row()) set_and_announce(*row, max_of(*row));
}

void toggle_stream_effect(int id) {
    // Only ids 0..3 (Volume, Pitch, Tempo, Rate) can be toggled in the cycle.
    if (id < kEffectVolume || id > kEffectRate) return;
    current();   // the starting parameter is fixed before the cycle changes
    bool& flag = settings().effects.in_cycle[static_cast<size_t>(id)];
    flag = !flag;
    // The untranslated row name is joined with the English "enabled" or "disabled".
    speak(std::string(kRows[static_cast<size_t>(id)].name) + (flag ? " enabled" : " disabled"), true);
}

std::string effect_text(int id) {
    const EffectRow* row = effect_row(id);
    if (!row) return {};
    const double v = effect_value(id);
    char buf[64];
    switch (id) {
        case kEffectVolume:
            std::snprintf(buf, sizeof buf, "%s %d%s", row->name, static_cast<int>(v * 100.0 + 0.5), row->unit);
            break;
        case kEffectPitch:
        case kEffectEqBass:
        case kEffectEqMid:
        case kEffectEqTreble:
            std::snprintf(buf, sizeof buf, "%s %+.0f%s", row->name, v, row->unit);
            break;
        case kEffectRate:
            std::snprintf(buf, sizeof buf, "%s %.2f%s", row->name, v, row->unit);
            break;
        case kEffect3dMode:
            std::snprintf(buf, sizeof buf, "3D Mode: %s", v >= 0.5 ? "5.1 Surround" : "Binaural");
            break;
        case kEffect3dRearSpeaker:
            std::snprintf(buf, sizeof buf, "3D Rear Speaker: %s", v >= 0.5 ? "On" : "Off");
            break;
        default:
            std::snprintf(buf, sizeof buf, "%s %.0f%s", row->name, v, row->unit);
            break;
    }
    return buf;
}

void announce_effect() {
    // With effect speech off, selection and value changes stay silent, while target_row's and
    // select_by's refusal messages are still spoken.
    if (!settings().speech.effect) return;
    speak(effect_text(current()), true);
}

bool effect_command(int id) {
    // Commands 230..236 map to select previous and next, adjust up and down, reset, minimum and
    // maximum. Commands 240..243 toggle stream ids 0..3, and false tells the caller that the id is
    // not an effect command.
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
        default: return false;
    }
}

}  // namespace tl

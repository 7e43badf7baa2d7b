/*
 * Holds the parameter table and the GUI-thread functions over it. Each id reaches its one stored
 * double through value_slot, and effect_value and store_effect_value read and write through that
 * slot. Stores are clamped between the row's minimum and the maximum in force, which may depend on
 * settings or on the tempo processor. effect_cycle builds the list of steppable ids from the
 * settings' switches, and effect_text formats the spoken text. Nothing here applies a value to
 * what is playing; storing only writes the setting.
 */
#include "audio/effect_table.h"

#include <algorithm>
#include <cstdio>

#include "audio/tempo_processor.h"
#include "base/settings.h"

namespace tl {
namespace {

// clang-format off
constexpr std::array<EffectRow, kEffectRowCount> kRows = {{
    {0,  "Volume",          "%",          0,      4,     0.02, 1,     -1},
    {1,  "Pitch",           " semitones", -12,    12,    1,    0,     -1},
    {2,  "Tempo",           "%",          -75,    400,   5,    0,     -1},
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

// The stored value of an id (one home per id: the playback settings or the DSP parameters).
double* value_slot(int id) {
    // Ids 0..3 resolve through the switch to the playback fields. Any other id in the DSP range
    // indexes dsp.params by its offset from kDspParamFirstId, and everything else gives nullptr.
    Settings& s = settings();
    switch (id) {
        case kEffectVolume: return &s.playback.volume;
        case kEffectPitch: return &s.playback.pitch;
        case kEffectTempo: return &s.playback.tempo;
        case kEffectRate: return &s.playback.rate;
        default: break;
    }
    // The range check comes before the subtraction, so the size_t cast never sees a negative
    // offset.
    if (id >= kDspParamFirstId && id < kDspParamFirstId + kDspParamCount) return &s.dsp.params[static_cast<size_t>(id - kDspParamFirstId)];
    return nullptr;
}

}  // namespace

const std::array<EffectRow, kEffectRowCount>& effect_rows() { return kRows; }

const EffectRow* effect_row(int id) {
    // Indexing by id relies on row i carrying id i, which the table keeps: its id column runs
    // 0..37 in order.
    if (id < 0 || id >= kEffectRowCount) return nullptr;
    return &kRows[static_cast<size_t>(id)];
}

double effect_maximum(const EffectRow& row) {
    // Volume's top is read from allow_amplify on every call, so switching that setting changes
    // later clamps. A value already stored above 1 is not lowered here.
    if (row.id == kEffectVolume) return settings().playback.allow_amplify ? 4.0 : 1.0;
    if (row.id == kEffectTempo) return tempo_maximum();
    return row.max;
}

double tempo_maximum() {
    // The kind of the stretcher that exists now wins over the configured tempo_algorithm, which is
    // used only when there is no processor.
    const TempoProcessor* tp = existing_tempo_processor();
    return tempo_ceiling(settings(), tp ? tp->kind() : settings().advanced.tempo_algorithm);
}

double effect_value(int id) {
    // An id without a slot reads as 0.0 rather than failing.
    const double* slot = value_slot(id);
    return slot ? *slot : 0.0;
}

// `value` is a reference so the caller gets back the clamped number it should announce or apply.
bool store_effect_value(int id, double& value) {
    const EffectRow* row = effect_row(id);
    double* slot = value_slot(id);
    if (!row || !slot) return false;
    // Example: Volume 1.3 without allow_amplify is clamped to 1.0, which is both stored and
    // written back into `value`.
    value = std::clamp(value, row->min, effect_maximum(*row));
    *slot = value;
    return true;
}

std::vector<int> effect_cycle() {
    const Settings& s = settings();
    std::vector<int> cycle;
    // Walking kRows in order keeps the cycle in id order. Stream rows (group -1) are included only
    // when their in_cycle flag, indexed by id, is set. Reverb rows are included only for the
    // reverb_algorithm kind, and any kind other than 1..3 excludes them all. Other groups follow
    // dsp.enabled indexed by group.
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

std::string effect_text(int id) {
    const EffectRow* row = effect_row(id);
    if (!row) return {};
    const double v = effect_value(id);
    char buf[64];
    // Volume is spoken as a rounded percent (0.875 gives 88). Pitch and the EQ bands are signed
    // whole numbers ("+3"), and Rate has two decimals. The two 3D switches read as words, split at
    // 0.5, and the rest are rounded with no decimals. snprintf truncates anything past 64 bytes.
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

}  // namespace tl

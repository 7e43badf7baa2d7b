// The effect parameter table and the effect cycle: every adjustable sound parameter (volume,
// pitch, tempo, rate, the DSP effects' and the 3D audio's parameters) is one row, and the
// keys "[" "]" Up Down Backspace Ctrl+Home Ctrl+End act on the current parameter of the cycle.
//
// The values have one home: ids 0..3 are settings().playback.volume, pitch, tempo and rate;
// ids 4..37 are settings().dsp.params[id - 4]. Everything here runs on the GUI thread.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tl {

inline constexpr int kEffectRowCount = 38;

// Row ids with a rule of their own.
enum EffectId : int {
    kEffectVolume = 0,
    kEffectPitch = 1,
    kEffectTempo = 2,
    kEffectRate = 3,
    kEffectEqBass = 18,
    kEffectEqMid = 19,
    kEffectEqTreble = 20,
    kEffect3dRotation = 32,
    kEffect3dMode = 33,
    kEffect3dRearSpeaker = 34,
};

// Groups: -1 stream parameter, 0 reverb, 1 echo, 2 EQ, 3 compressor, 4 stereo width,
// 5 centre cancel, 6 convolution, 7 3D audio.
struct EffectRow {
    int id;
    const char* name;   // spoken as it is (not translated)
    const char* unit;   // "" when none
    double min;
    double max;
    double step;
    double def;
    int group;
};

const std::array<EffectRow, kEffectRowCount>& effect_rows();
// The row of an id, or nullptr.
const EffectRow* effect_row(int id);

// The current value (0 for an id without a row).
double effect_value(int id);
// Clamps (Volume's maximum is 4 with AllowAmplify, else 1), stores and applies: 0 the player
// volume (gain stage or legacy VOL attribute), 1 the processor's pitch, 2 its tempo (not on a
// live stream), 3 the output's rate (not on a live stream). 4..37 are stored; the DSP effects
// and the 3D audio read them.
void set_effect_value(int id, double value);

// The ids now in the cycle, in id order: the stream parameters switched into it, the rows of
// the reverb kind in use ([Effects] ReverbAlgorithm 1 Freeverb 4-6, 2 DX8 7-9, 3 I3DL2 10-13),
// and the rows of the DSP effects switched on ([DSPEffects], groups 1..7).
std::vector<int> effect_cycle();

// The parameter the keys act on.
struct EffectsState {
    int current = -1;   // -1 until the first use: then 0, or the first of the cycle without Volume
};
EffectsState& effects_state();
// Tests: forget the current parameter.
void reset_effects_state();
// At start-up, after the settings are loaded: Volume, or the first of the cycle when Volume is
// not in it. Not saved.
void effects_startup();
int current_effect_id();

void select_previous_effect();   // 230 "["
void select_next_effect();       // 231 "]"
void adjust_effect(int direction);   // 232 Up (+1), 233 Down (-1)
void reset_effect();             // 234 Backspace
void effect_to_minimum();        // 235 Ctrl+Home
void effect_to_maximum();        // 236 Ctrl+End
// 240..243 Ctrl+1..Ctrl+4: Volume, Pitch, Tempo, Rate in or out of the cycle.
void toggle_stream_effect(int id);
// Speaks the current parameter and its value (when [Speech] Effect is on).
void announce_effect();
// The spoken text of a parameter at its current value.
std::string effect_text(int id);

// Runs 230..236 and 240..243; false for any other id.
bool effect_command(int id);

}  // namespace tl

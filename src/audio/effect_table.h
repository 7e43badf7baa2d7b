// The effect parameter table: every adjustable sound parameter (volume, pitch, tempo, rate, the
// DSP effects' and the 3D audio's parameters) is one row with its name, unit, range, step and
// default, and its value has one home: ids 0..3 are settings().playback.volume, pitch, tempo
// and rate; ids 4..37 are settings().dsp.params[id - 4]. GUI thread; the DSP code on the mixing
// thread reads its own copies of the values, never these.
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
// The maximum in force: Volume's is 4 with AllowAmplify, else 1; Tempo's is tempo_maximum().
double effect_maximum(const EffectRow& row);
// The Tempo row's top for the stretcher in use (the one playing, else the configured kind): 200 %
// with SoundTouch, the Highest tempo option (up to 400 %) with the speech stretchers.
double tempo_maximum();
// Clamps `value` into the row's range and stores it in its home; false (nothing stored) for an
// id without a row. Applying it to what plays is the effect keys' business (effects/).
bool store_effect_value(int id, double& value);

// The ids now in the cycle, in id order: the stream parameters switched into it, the rows of
// the reverb kind in use ([Effects] ReverbAlgorithm 1 Freeverb 4-6, 2 DX8 7-9, 3 I3DL2 10-13),
// and the rows of the DSP effects switched on ([DSPEffects], groups 1..7).
std::vector<int> effect_cycle();

// The spoken text of a parameter at its current value.
std::string effect_text(int id);

}  // namespace tl

// The effect cycle: the keys "[" "]" Up Down Backspace Ctrl+Home Ctrl+End act on the current
// parameter of the cycle (audio/effect_table.h has the rows and their values), and a changed
// value is applied to what plays at once. Everything here runs on the GUI thread.
#pragma once

#include "audio/effect_table.h"

namespace tl {

// Clamps (Volume's maximum is 4 with AllowAmplify, else 1), stores and applies: 0 the player
// volume (gain stage or legacy VOL attribute), 1 the processor's pitch, 2 its tempo (not on a
// live stream), 3 the output's rate (not on a live stream). 4..37 are stored; the DSP effects
// and the 3D audio read them.
void set_effect_value(int id, double value);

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

// Runs 230..236, 240..243 and 251 (Ctrl+=, 3D audio); false for any other id.
bool effect_command(int id);

}  // namespace tl

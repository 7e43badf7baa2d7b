// The DSP effects of the output stream: switching them on and off, attaching them to the stream
// that plays, and handing changed parameters to them.
//
// Each switched-on effect is one DSP procedure on the output stream at priority 0, attached in
// this order: reverb (of the kind in use), echo, EQ preamp and its three bands, compressor,
// stereo width, centre cancel, convolution, then the spatial stage (kSpatialPriority). Among
// equal priorities the engine runs the newest first. The volume (gain stage) is attached by
// playback after them, at the lowest priority, so that it always runs last.
//
// Everything here runs on the GUI thread; the procedures themselves run on the engine's mixing
// thread and read their parameters through the processors' atomics (audio/dsp_effects.h).
#pragma once

#include <functional>
#include <string>

#include "engine/engine.h"

namespace tl {

// Effect groups, as in the effect parameter table.
enum EffectGroup : int {
    kGroupReverb = 0,
    kGroupEcho = 1,
    kGroupEq = 2,
    kGroupCompressor = 3,
    kGroupStereoWidth = 4,
    kGroupCenterCancel = 5,
    kGroupConvolution = 6,
    kGroupSpatial = 7,
};

inline constexpr int kEffectPriority = 0;
inline constexpr int kSpatialPriority = 0;

// The 3D audio stage lives in its own module, which installs these at start-up. attach returns
// false when the stage cannot run (its error is its own business; the switch then goes off);
// update gets the ids 30..37 when their values change. Empty members: no 3D stage.
struct SpatialStage {
    std::function<bool(engine::Handle output)> attach;
    std::function<void(engine::Handle output)> detach;
    std::function<void(int id)> update;
};
SpatialStage& spatial_stage();

// Attaches every switched-on effect not yet attached to the output stream that plays (nothing
// without one).
void apply_effects();
// The same on a given output stream (the command-line renderer's).
void apply_effects_on(engine::Handle output);
// Detaches every effect (the gain stage included when `with_gain` is set: the stream is about
// to be freed) and forgets the handles.
void remove_effects(bool with_gain = true);
// Groups 1..7: stores the switch, attaches or detaches on the playing stream.
void set_effect_switch(int group, bool on);
bool effect_switch(int group);
// 0 off, 1 Freeverb, 2 DX8 Reverb, 3 I3DL2 Reverb (held to 0..3).
void set_reverb_kind(int kind);
int reverb_kind();
// Loads an impulse-response file for the convolution (its first two channels). False, with
// the impulse in use kept, when the file cannot be read, is empty or holds more than 100 MiB
// of samples. A playing convolution switches to the new impulse at its next block.
bool load_impulse_response(const std::string& path);
// The impulse loaded: its partitions of 1024 frames (0 when none) and its channels.
int impulse_partitions();
int impulse_channels();
// Ids 4..29: hands the current value to the running effect it belongs to; 30..37 go to the
// spatial stage.
void update_dsp_parameter(int id);
// Whether a group's procedure is attached now (the EQ: its preamp).
bool effect_attached(int group);
// The centre of an attached EQ band (0 bass, 1 mid, 2 treble), or 0.
double eq_band_centre(int band);

// 244 Ctrl+5: next reverb kind, "Reverb: <kind>"; 245..249 Ctrl+6..Ctrl+0, 252 Ctrl+-, 251
// Ctrl+=: a switch on or off, "<Group> enabled/disabled". False for any other id.
bool effect_switch_command(int id);
// The spoken name of a reverb kind ("Off", "Freeverb", "DX8 Reverb", "I3DL2 Reverb").
const char* reverb_kind_name(int kind);

// At start-up, after the settings are read: the saved impulse response.
void dsp_effects_startup();
// Tests: detach and forget everything (the impulse too); the spatial stage stays.
void reset_dsp_effects();
// Start-up: every new output stream gets the switched-on effects, and gives them back before it
// is freed (media loading's output hooks).
void install_effect_hooks();

}  // namespace tl

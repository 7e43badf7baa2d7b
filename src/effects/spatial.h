// 3D audio on the output stream: the binaural renderer (audio/spatial_renderer.h) attached as a
// DSP procedure, shaped by the effect parameters 30..37 ("3D Blend" .. "3D Listener Z") and
// switched by effect switch 7 ([DSPEffects] SpatialAudio).
//
// Everything here runs on the GUI thread except the DSP procedure, which runs on the engine's
// mixing thread and only calls the renderer's process() (it never blocks, allocates or logs).
#pragma once

#include <string>

#include "audio/hrtf_path.h"
#include "audio/spatial_renderer.h"
#include "engine/engine.h"

namespace tl {

inline constexpr int kSpatialGroup = 7;

// GUI thread, every field (the renderer says which of its own fields the mixing thread uses).
struct SpatialState {
    SpatialRenderer renderer;                 // one per process; ready for one rate at a time
    std::string sofa_path = default_hrtf_path();   // the HRTF file (SOFA or .hrtf)
    std::string error;                        // the last initialisation failure, as shown
    engine::Handle channel = 0;               // the stream the procedure is attached to
    engine::Handle dsp = 0;                   // 0 when not attached
};
SpatialState& spatial_state();
// Tests: detach, release the renderer, back to the default file.
void reset_spatial();

// The renderer's settings from the current effect values.
SpatialSettings spatial_settings_from_values();

// Makes the renderer ready for `rate` (a no-op when it already is). On failure spatial_error()
// holds the text for the "3D Audio Error" box.
bool spatial_init(int rate);
const std::string& spatial_error();
// "3D Mode": 0 Binaural, 1 5.1 Surround; the layout changes on the next block, without reloading.
void spatial_set_mode(int mode);

// With 3D audio switched on and not yet attached to `output`, readies the renderer for the
// stream's rate and attaches it (priority 0). On failure the error box shows and the switch
// goes off. True when attached.
bool apply_spatial(engine::Handle output);
// Detaches the procedure, if attached. The renderer stays ready for the next stream.
void remove_spatial();
// A value of ids 30..37 changed: the running renderer follows at once.
void spatial_value_changed(int id);
// Ctrl+=: switches 3D audio on or off for what plays now and for the next streams, and speaks
// "3D Audio enabled" or "3D Audio disabled".
void toggle_spatial();

// Start-up: new output streams get 3D audio when it is switched on.
void install_spatial_hooks();

}  // namespace tl

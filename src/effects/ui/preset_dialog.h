// The dialog "Save Effect Preset": asks the name of a new preset.
#pragma once

namespace tl {

// Installs the dialog into preset_dialogs() (effects/presets.h).
void install_preset_dialogs();

}  // namespace tl

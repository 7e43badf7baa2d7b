// Effect presets: named snapshots of the sound setup except the volume (pitch, tempo, rate, the
// stream parameters in the effect cycle, the reverb kind, the DSP switches and every effect
// value), kept in the settings file: [Presets] Count, Name0.. and one section "Preset_<name>"
// each. The key P opens a menu to load, delete or save them. GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/ui_services.h"

namespace tl {

inline constexpr size_t kPresetNameMax = 127;
inline constexpr int kPresetMenuMax = 100;

// The names in list order (empty names skipped).
std::vector<std::string> preset_names();
// False (nothing changed) when the preset has no section with a Pitch key; else applies it
// and says "Loaded preset <name>".
bool load_preset(const std::string& name);
// Writes the current setup under the cleaned name (see clean_preset_name) and adds the name to
// the list when new; says "Saved preset <name>". False for a name empty after cleaning.
bool save_preset(const std::string& name);
// Removes the preset's section and its list entries; says "Deleted preset <name>" when it was
// listed. False when it was not.
bool delete_preset(const std::string& name);
// At most 127 characters, surrounding spaces and tabs removed, line ends, "=", "[" and "]" made
// "_".
std::string clean_preset_name(const std::string& typed);

// The pop-up menu of P: one item per preset (7000 + i), a separator, the submenu "&Delete
// preset" (7100 + i) or the disabled "(No presets saved)", a separator and "&Save current as new
// preset..." (7200).
std::vector<PopupItem> presets_menu();

// The dialog asking the name of a new preset; installed by the front end. True with the typed
// text on OK.
struct PresetDialogs {
    std::function<bool(std::string& name)> ask_name;
};
PresetDialogs& preset_dialogs();

// 238 opens the menu and runs the choice; 7000..7099 load, 7100..7199 delete, 7200 save.
bool preset_command(int id);

}  // namespace tl

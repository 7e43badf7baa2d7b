/*
 * Named effect presets live in the settings file. Every operation here loads that file afresh into
 * an IniDocument, and save and delete write it back whole. A list section holds Count and Name0,
 * Name1, … in order, and each preset has its own section of keys. load_preset reads those keys,
 * clamps the stream values and pushes each parameter through set_effect_value and the DSP switch
 * setters, so the change is heard at once. Menu command ids stand for positions in the list as it
 * is read when the command runs. The name dialog is reached only through the function object a
 * front end stores in the PresetDialogs record.
 */
#include "effects/presets.h"

#include <algorithm>
#include <cstdlib>

#include "audio/effect_table.h"
#include "base/command_ids.h"
#include "base/ini_file.h"
#include "base/settings.h"
#include "base/text.h"
#include "effects/dsp_switches.h"
#include "effects/effect_cycle.h"
#include "i18n/strings.h"
#include "speech/speech.h"

namespace tl {
namespace {

// Section holding Count and the NameN keys that give the presets their order.
const char* const kList = "Presets";

// A name "Calm" gives the section "Preset_Calm"; clean_preset_name keeps "[" and "]" out of saved
// names, so the section header stays intact.
std::string section_of(const std::string& name) { return "Preset_" + name; }

// The number in a value, or `def` when the text holds none.
double number_or(const std::string& text, double def) {
    // strtod parses the longest numeric prefix, so "2.5dB" gives 2.5, while "abc" leaves end at
    // the start and gives def.
    const char* s = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    return end == s ? def : v;
}

std::vector<std::string> names_in(const IniDocument& doc) {
    std::vector<std::string> names;
    // A missing Count gives 0 and so an empty list. Empty names are dropped, so positions in the
    // returned list, and the menu ids built from them, can differ from the N of the NameN keys.
    const int count = ini_get_int(doc, kList, "Count", 0);
    for (int i = 0; i < count; ++i) {
        std::string n = ini_get_string(doc, kList, "Name" + std::to_string(i), "", kPresetNameMax);
        if (!n.empty()) names.push_back(n);
    }
    return names;
}

void write_list(IniDocument& doc, const std::vector<std::string>& names) {
    // Every NameN key of the old count is removed first, so shrinking the list from 3 names to 2
    // leaves no stale Name2 behind.
    const int old_count = ini_get_int(doc, kList, "Count", 0);
    for (int i = 0; i < old_count; ++i) ini_remove_key(doc, kList, "Name" + std::to_string(i));
    ini_set_string(doc, kList, "Count", std::to_string(names.size()));
    for (size_t i = 0; i < names.size(); ++i) ini_set_string(doc, kList, "Name" + std::to_string(i), names[i]);
}

PresetDialogs& dialogs() {
    // Function-local static, built on first use and shared by preset_dialogs() and
    // preset_command().
    static PresetDialogs d;   // GUI thread
    return d;
}

}  // namespace

PresetDialogs& preset_dialogs() { return dialogs(); }

std::string clean_preset_name(const std::string& typed) {
    // The cut counts bytes, not characters. If byte 127 is the second byte of a two-byte UTF-8
    // character, the loop below also drops its lead byte, and the name ends at 126 bytes.
    std::string name = typed.substr(0, std::min(typed.size(), kPresetNameMax));
    // Cut on a character boundary: a UTF-8 sequence is not split.
    while (!name.empty() && name.size() < typed.size() && (static_cast<unsigned char>(typed[name.size()]) & 0xC0) == 0x80)
        name.pop_back();
    // Trimming comes after the cut, so a name made only of spaces and tabs becomes empty, which
    // save_preset refuses.
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    // These characters would end an INI line, split key from value or look like a section header;
    // "a=b" becomes "a_b".
    for (char& c : name)
        if (c == '\n' || c == '\r' || c == '=' || c == '[' || c == ']') c = '_';
    return name;
}

std::vector<std::string> preset_names() {
    IniDocument doc;
    ini_load(settings_path(), doc);
    return names_in(doc);
}

bool load_preset(const std::string& name) {
    IniDocument doc;
    ini_load(settings_path(), doc);
    const std::string section = section_of(name);
    // save_preset always writes Pitch, so a section without it counts as no preset, and nothing is
    // changed.
    if (!ini_has_key(doc, section, "Pitch")) return false;
    // A missing key and a value with no number both fall back to def, which for most keys below is
    // the current value, so that setting stays as it is.
    auto read = [&](const std::string& key, double def) {
        return ini_has_key(doc, section, key) ? number_or(ini_get_string(doc, section, key), def) : def;
    };
    Settings& s = settings();
    // A preset edited by hand, or saved with a speech stretcher's higher tempo, comes back in range.
    s.playback.pitch = std::clamp(read("Pitch", 0), -12.0, 12.0);
    s.playback.tempo = std::clamp(read("Tempo", 0), -75.0, tempo_maximum());
    s.playback.rate = std::clamp(read("Rate", 1), 0.25, 4.0);
    // Cycle membership of the four stream parameters changes only where the preset has the key.
    for (size_t i = 0; i < 4; ++i) {
        const std::string key = "StreamEnabled" + std::to_string(i);
        if (ini_has_key(doc, section, key)) s.effects.in_cycle[i] = ini_get_int(doc, section, key, 0) != 0;
    }
    // A stored kind outside 0..3 is clamped, and the double is truncated to int, so 2.7 gives 2.
    set_reverb_kind(static_cast<int>(std::clamp(read("ReverbAlgorithm", reverb_kind()), 0.0, 3.0)));
    for (int g = 1; g < kDspEffectCount; ++g) {
        const std::string key = "DSPEnabled" + std::to_string(g);
        // An absent key sets the switch to its current state, leaving it unchanged.
        const bool on = ini_has_key(doc, section, key) ? ini_get_int(doc, section, key, 0) != 0 : effect_switch(g);
        set_effect_switch(g, on);
    }
    // Ids start at 1, so Volume (id 0) is never touched by a preset; set_effect_value clamps,
    // stores and applies each value.
    for (int id = 1; id < kEffectRowCount; ++id) set_effect_value(id, read("Param" + std::to_string(id), effect_value(id)));
    speak(format(tr("Loaded preset %s").c_str(), name.c_str()), true);
    return true;
}

bool save_preset(const std::string& typed) {
    const std::string name = clean_preset_name(typed);
    // A name empty after cleaning returns false before the file is read.
    if (name.empty()) return false;
    IniDocument doc;
    ini_load(settings_path(), doc);
    const std::string section = section_of(name);
    const Settings& s = settings();
    // Values are written with fixed decimals: 4 for the stream values and 6 for the effect
    // parameters, so a pitch of -3.5 is stored as "-3.5000".
    for (size_t i = 0; i < 4; ++i) ini_set_string(doc, section, "StreamEnabled" + std::to_string(i), s.effects.in_cycle[i] ? "1" : "0");
    ini_set_string(doc, section, "Pitch", format("%.4f", s.playback.pitch));
    ini_set_string(doc, section, "Tempo", format("%.4f", s.playback.tempo));
    ini_set_string(doc, section, "Rate", format("%.4f", s.playback.rate));
    ini_set_string(doc, section, "ReverbAlgorithm", format("%d", reverb_kind()));
    for (int g = 0; g < kDspEffectCount; ++g) ini_set_string(doc, section, "DSPEnabled" + std::to_string(g), effect_switch(g) ? "1" : "0");
    for (int id = 1; id < kEffectRowCount; ++id) ini_set_string(doc, section, "Param" + std::to_string(id), format("%.6f", effect_value(id)));
    // A name already listed keeps its list position; only its section is rewritten, so saving
    // under an existing name replaces that preset.
    std::vector<std::string> names = names_in(doc);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
        write_list(doc, names);
    }
    ini_save(settings_path(), doc);
    speak(tr("Saved preset") + " " + name, true);
    return true;
}

bool delete_preset(const std::string& name) {
    IniDocument doc;
    ini_load(settings_path(), doc);
    // The section is removed even when the name is not listed, and the file is saved either way;
    // only the result and the spoken text depend on the list.
    ini_remove_section(doc, section_of(name));
    std::vector<std::string> names = names_in(doc);
    const size_t before = names.size();
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    const bool removed = names.size() != before;
    if (removed) write_list(doc, names);
    ini_save(settings_path(), doc);
    if (removed) speak(format(tr("Deleted preset %s").c_str(), name.c_str()), true);
    return removed;
}

std::vector<PopupItem> presets_menu() {
    std::vector<std::string> names = preset_names();
    // Only the first kPresetMenuMax names get items, matching the 100-wide id ranges that
    // preset_command accepts.
    if (names.size() > static_cast<size_t>(kPresetMenuMax)) names.resize(kPresetMenuMax);
    std::vector<PopupItem> items;
    PopupItem separator;
    separator.separator = true;
    for (size_t i = 0; i < names.size(); ++i) {
        // The id encodes the position: the third preset loads with kCmdPresetLoadFirst + 2.
        PopupItem item{kCmdPresetLoadFirst + static_cast<int>(i), names[i]};
        item.plain = true;
        items.push_back(item);
    }
    // The separator follows the load items only when there are any, so an empty list opens with
    // the disabled "(No presets saved)" item.
    if (!items.empty()) items.push_back(separator);
    if (names.empty()) {
        PopupItem none{0, tr("(No presets saved)")};
        none.plain = true;
        none.disabled = true;
        items.push_back(none);
    } else {
        PopupItem sub{0, tr("&Delete preset")};
        sub.plain = true;
        for (size_t i = 0; i < names.size(); ++i) {
            PopupItem item{kCmdPresetDeleteFirst + static_cast<int>(i), names[i]};
            item.plain = true;
            sub.submenu.push_back(item);
        }
        items.push_back(sub);
    }
    items.push_back(separator);
    PopupItem save{kCmdPresetSave, tr("&Save current as new preset...")};
    save.plain = true;
    items.push_back(save);
    return items;
}

bool preset_command(int id) {
    if (id == kCmdPresetsMenu) {
        // A result of 0 means nothing was chosen; any other id is run through this same function.
        const int chosen = ui().popup_menu(tr("Effect presets"), presets_menu());
        if (chosen) preset_command(chosen);
        return true;
    }
    if (id >= kCmdPresetLoadFirst && id < kCmdPresetLoadFirst + kPresetMenuMax) {
        // The list is read again when the command runs. An id whose position no longer exists, for
        // example after a delete, does nothing but still counts as handled.
        const std::vector<std::string> names = preset_names();
        const size_t i = static_cast<size_t>(id - kCmdPresetLoadFirst);
        if (i < names.size()) load_preset(names[i]);
        return true;
    }
    if (id >= kCmdPresetDeleteFirst && id < kCmdPresetDeleteFirst + kPresetMenuMax) {
        const std::vector<std::string> names = preset_names();
        const size_t i = static_cast<size_t>(id - kCmdPresetDeleteFirst);
        if (i < names.size()) delete_preset(names[i]);
        return true;
    }
    if (id == kCmdPresetSave) {
        std::string typed;
        // Without an installed dialog, or on Cancel, nothing is saved.
        if (dialogs().ask_name && dialogs().ask_name(typed)) save_preset(typed);
        return true;
    }
    return false;
}

}  // namespace tl

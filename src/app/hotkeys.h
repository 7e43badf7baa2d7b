// Global hotkeys: the user's bindings of key combinations to a fixed list of 39 actions, which
// work while another program has the focus, and the four media keys, which always do.
//
// A binding is stored as modifier bits and a virtual-key code (platform/virtual_keys.h): Alt 1,
// Ctrl 2, Shift 4, Win 8. [Hotkeys] in the settings file holds Enabled ("1"/"0"), Count and
// Hotkey0 .. Hotkey<Count-1>, each "MODIFIERS,KEY,ACTION" in decimal.
//
// How the Options dialog's Global Hotkeys tab uses this module (all on the GUI thread):
//   - list lines:  for each r in hotkeys().records: hotkey_line(r)
//   - Add...:      a dialog gives (modifiers, key, action); hotkey_add() appends, re-grabs, saves
//   - Edit...:     hotkey_edit(index, modifiers, key, action)
//   - Remove:      hotkey_remove(index) returns the line to select next (-1 when none is left)
//   - the Enable box: hotkeys_set_enabled(on)
// Each of them saves [Hotkeys] at once, so the change stays when the dialog is cancelled. A
// combination another program holds is told to the user ("Ctrl+Shift+P is in use by another
// program", spoken and in a box); the binding stays in the list.
//
// Grabbing goes through the grab functions of HotkeyState (the X11 grabs of
// platform/global_keys.h by default; tests put fakes there). Everything here belongs to the GUI
// thread; the key thread only posts kMsgHotkey (base/message_queue.h) with the id.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "platform/virtual_keys.h"   // hotkey_text

namespace tl {

inline constexpr int kHotkeyActionCount = 41;
inline constexpr int kHotkeyEntryMaxChars = 63;

struct HotkeyAction {
    const char* name;   // as the dialogs show it (not translated)
    int command;        // posted like a menu command
};
// The 39 actions in their fixed order; a record's action is an index into this table.
const std::array<HotkeyAction, kHotkeyActionCount>& hotkey_actions();

struct HotkeyRecord {
    int id = 0;              // unique per run, from HotkeyState::next_id
    unsigned modifiers = 0;  // HotkeyModifier bits
    unsigned key = 0;        // virtual-key code
    int action = 0;          // 0..38
    bool operator==(const HotkeyRecord&) const = default;
};

// Ids of the media keys (grabbed without modifiers, always, whatever Enabled says).
inline constexpr int kMediaKeyIdFirst = 0x7F00;
struct MediaKey {
    int id;
    unsigned key;   // virtual-key code
    int command;
};
const std::array<MediaKey, 4>& media_keys();

struct HotkeyState {
    std::vector<HotkeyRecord> records;   // the user's order
    bool enabled = true;
    int next_id = 1;
    std::vector<int> grabbed;            // ids grabbed now (records and media keys)
    // Grab one combination for `id`; false when another program holds it (or the key cannot
    // be typed on this keyboard). Ungrab lets go of everything grabbed for `id`.
    std::function<bool(int id, unsigned modifiers, unsigned key)> grab;
    std::function<void(int id)> ungrab;
};
HotkeyState& hotkeys();
// Empty list, enabled, ids from 1, the X11 grabs (tests).
void reset_hotkeys();

// "MODIFIERS,KEY,ACTION": three decimal fields, nothing else, the action 0..38. False for
// anything else ("x,1,2", four fields, "2,80,39").
bool parse_hotkey_entry(const std::string& text, HotkeyRecord& out);
std::string format_hotkey_entry(const HotkeyRecord& r);

// Reads [Hotkeys] from the document: Enabled (default 1) and Count entries; malformed entries
// are dropped. Each record loaded takes the next id.
void load_hotkeys(const IniDocument& doc);
// Reads [Hotkeys] from the settings file.
void load_hotkeys();
// Writes Enabled, Count and Hotkey0.. into the document; higher keys left from a longer list
// stay (Count makes them unread).
void store_hotkeys(IniDocument& doc);
// Writes [Hotkeys] into the settings file.
void save_hotkeys();

// False for a combination that would take a key away from typing in every other program: no
// Ctrl, Alt or Win, and a key that is not a function, media, volume or Pause key (a plain "P",
// "Shift+5", an arrow). Such records stay in the list but are never grabbed.
bool hotkey_may_be_global(unsigned modifiers, unsigned key);
// hotkey_text + " - " + action name: one line of the Options list.
std::string hotkey_line(const HotkeyRecord& r);

// Grabs the media keys, then every record when enabled. Returns the records whose grab
// failed (the media keys fail silently: desktops hold them and forward them over MPRIS).
std::vector<HotkeyRecord> register_hotkeys();
// Lets go of the media keys and every record.
void unregister_hotkeys();
// Start-up: register_hotkeys(), and when some combinations are taken one spoken message
// naming them all.
void register_hotkeys_at_startup();

// The Options list operations (see the top of this file). Indexes are list positions.
void hotkey_add(unsigned modifiers, unsigned key, int action);
void hotkey_edit(size_t index, unsigned modifiers, unsigned key, int action);
int hotkey_remove(size_t index);
void hotkeys_set_enabled(bool on);

// The command of a grabbed id: a media key's, or the first record's with that id; 0 for an
// unknown id. The key thread posts kMsgHotkey with the id; the GUI thread runs this command.
int hotkey_command(int id);

}  // namespace tl

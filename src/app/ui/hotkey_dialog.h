// The Assign Global Hotkey dialog: the action (the 39 names of app/hotkeys.h, in table order) and
// a read-only "Hotkey" field that takes the next key press with its modifiers and shows its
// text. The caption is "Edit Global Hotkey" or "Add Global Hotkey".
//
// The Options dialog's Global Hotkeys tab uses it:
//   HotkeyRecord r;                                   // Add: no key, action 0
//   if (assign_global_hotkey(parent, false, r)) hotkey_add(r.modifiers, r.key, r.action);
//   HotkeyRecord r = hotkeys().records[i];            // Edit
//   if (assign_global_hotkey(parent, true, r)) hotkey_edit(i, r.modifiers, r.key, r.action);
#pragma once

#include "app/hotkeys.h"

class wxWindow;

namespace tl {

// Modal. OK refuses a missing key ("Please enter a hotkey.") and a key without Ctrl, Alt or
// Shift, and stays open; on an accepted OK the record's modifiers, key and action are replaced
// and true is returned. Cancel and Escape change nothing.
bool assign_global_hotkey(wxWindow* parent, bool editing, HotkeyRecord& record);

}  // namespace tl

// Keyboard help (F1): every command of the key table with its key, in the current language,
// narrowed down as the user types; the chosen command runs once the window is closed. The list
// and the filter live here; the window (app/ui/keyboard_help_dialog) only shows them.
// GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/commands.h"

namespace tl {

struct HelpRow {
    int command = 0;
    std::string name;   // "Sleep timer", "Open", ...
    std::string key;    // "S", "Ctrl+O", "Ctrl+Shift+E", "Space", ...
};

// A key of the table as the user reads it: the modifiers (Ctrl, Shift, Alt) then the key, with
// the names of Space, the arrows, Backspace, comma and period in the current language.
std::string key_display_name(int mods, int key);
// The name of a command in the current language: its menu text without the mnemonic, the key
// and the closing dots, or its own name for the commands the menus do not hold; "" for none.
std::string command_display_name(int command);

// One row per command of the key table, in the table's order, with the first key that gives it.
std::vector<HelpRow> keyboard_help_rows();
// The rows whose "name, key" holds every word of `filter` (case does not matter); all of them
// for a filter of blanks.
std::vector<HelpRow> filter_help_rows(const std::vector<HelpRow>& rows, const std::string& filter);
// What the list shows and a screen reader reads of a row: "name, key".
std::string help_row_text(const HelpRow& row);

// The window, installed by the front end: shows the rows and returns the command chosen with
// Enter, or 0 when it was closed without one. Tests replace it.
struct KeyboardHelpHooks {
    std::function<int()> show;
};
KeyboardHelpHooks& keyboard_help_hooks();
// The keyboard help command: shows the window, then runs the chosen command as its key would.
void show_keyboard_help();

}  // namespace tl

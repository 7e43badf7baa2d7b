// The main window's command set: command ids, the menu bar and the key table. The wx front end
// renders the menus from menu_bar_model() and routes every key press through find_accelerator().
#pragma once

#include <string>
#include <vector>

#include "base/command_ids.h"

namespace tl {

// Menu bar model. Texts are the English keys; the front end passes them through tr.
struct MenuItemDef {
    enum Kind { Item, Check, Separator, RecentFiles } kind = Item;
    int id = 0;
    std::string text;
};
struct MenuDef {
    std::string title;
    std::vector<MenuItemDef> items;
};
const std::vector<MenuDef>& menu_bar_model();

// True when the part of the player that carries the command out exists; the menu shows the
// others greyed, and their keys do nothing.
bool command_available(int id);

// Keys. Letters are upper-case ASCII, digits and punctuation their ASCII character.
enum KeyModifier : int { kModNone = 0, kModCtrl = 1, kModShift = 2, kModAlt = 4 };
enum SpecialKey : int {
    kKeySpace = ' ', kKeyLeft = 0x101, kKeyRight, kKeyUp, kKeyDown, kKeyHome, kKeyEnd, kKeyBack, kKeyF11, kKeyF1,
};
struct Accelerator {
    int mods = kModNone;
    int key = 0;
    int command = 0;
};
// In stored order; the first row that matches wins.
const std::vector<Accelerator>& accelerator_table();
// The command of a key press, or 0 when no row matches.
int find_accelerator(int mods, int key);

// The recent-files submenu: "(Empty)" greyed (id 0), or "&N name" items 6000 + i.
std::vector<MenuItemDef> recent_files_menu();

}  // namespace tl

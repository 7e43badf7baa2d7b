// Key codes of stored hotkeys. A hotkey is kept as modifier bits and a virtual-key code (the
// numbers below), so settings files written anywhere stay valid; on X11 each code stands for
// one keysym (virtual_keys_linux.cpp), on Windows the code is the system's own. The names are
// the same everywhere (virtual_keys.cpp).
#pragma once

#include <string>

namespace tl {

// Modifier bits of a stored hotkey.
enum HotkeyModifier : unsigned {
    kHotkeyAlt = 1,
    kHotkeyCtrl = 2,
    kHotkeyShift = 4,
    kHotkeyWin = 8,
};

// Virtual-key codes with a meaning of their own (letters and digits are their ASCII
// upper-case character: 'A' = 0x41, '0' = 0x30).
enum VirtualKey : unsigned {
    kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkPause = 0x13, kVkEscape = 0x1B,
    kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
    kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkSnapshot = 0x2C,
    kVkInsert = 0x2D, kVkDelete = 0x2E, kVkApps = 0x5D,
    kVkNumpad0 = 0x60, kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D, kVkDecimal = 0x6E,
    kVkDivide = 0x6F, kVkF1 = 0x70, kVkF24 = 0x87, kVkNumLock = 0x90, kVkScroll = 0x91,
    kVkVolumeMute = 0xAD, kVkVolumeDown = 0xAE, kVkVolumeUp = 0xAF,
    kVkMediaNextTrack = 0xB0, kVkMediaPrevTrack = 0xB1, kVkMediaStop = 0xB2, kVkMediaPlayPause = 0xB3,
    kVkOem1 = 0xBA, kVkOemPlus = 0xBB, kVkOemComma = 0xBC, kVkOemMinus = 0xBD, kVkOemPeriod = 0xBE,
    kVkOem2 = 0xBF, kVkOem3 = 0xC0, kVkOem4 = 0xDB, kVkOem5 = 0xDC, kVkOem6 = 0xDD, kVkOem7 = 0xDE,
};

inline bool is_vk_letter(unsigned vk) { return vk >= 'A' && vk <= 'Z'; }
inline bool is_vk_digit(unsigned vk) { return vk >= '0' && vk <= '9'; }
inline bool is_vk_keypad_digit(unsigned vk) { return vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9; }
inline bool is_vk_function_key(unsigned vk) { return vk >= kVkF1 && vk <= kVkF24; }

// The system's key code of a virtual-key code, as global_keys_grab takes it: the X keysym (0
// when the code has none here); on Windows the code itself (0 outside 1..254).
unsigned long vk_to_keysym(unsigned vk);
// The virtual-key code of a key code of the system: of an X keysym (either case of a letter;
// 0 when none); on Windows the code itself.
unsigned keysym_to_vk(unsigned long keysym);
// The key's name as a hotkey list shows it ("P", "F5", "Page Up", "Num 4", ","); empty when
// the code has no name here.
std::string vk_name(unsigned vk);
// A hotkey as the Options list shows it: "Ctrl+", "Alt+", "Shift+", "Win+" (in this order) and
// the key's name, or "0x%02X" for a code without one.
std::string hotkey_text(unsigned modifiers, unsigned key);

}  // namespace tl

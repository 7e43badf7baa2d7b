/*
 * Turns stored virtual-key codes into the names shown in hotkey lists. vk_name works out letters,
 * digits, keypad digits and function keys from their code ranges, then falls back to a linear
 * search of the fixed table. hotkey_text puts the modifier words in front of that name and uses a
 * hex code when there is no name.
 */
#include "platform/virtual_keys.h"

#include <cstdio>

namespace tl {
namespace {

// One row of the fixed name table: a virtual-key code and its display text.
struct KeyName {
    unsigned vk;
    const char* name;
};

// Keys with a fixed name; letters, digits, the keypad digits and F1..F24 are computed below.
constexpr KeyName kNames[] = {
    {kVkBack, "Backspace"},
    {kVkTab, "Tab"},
    {kVkReturn, "Enter"},
    {kVkPause, "Pause"},
    {kVkEscape, "Esc"},
    {kVkSpace, "Space"},
    {kVkPrior, "Page Up"},
    {kVkNext, "Page Down"},
    {kVkEnd, "End"},
    {kVkHome, "Home"},
    {kVkLeft, "Left"},
    {kVkUp, "Up"},
    {kVkRight, "Right"},
    {kVkDown, "Down"},
    {kVkSnapshot, "Print Screen"},
    {kVkInsert, "Insert"},
    {kVkDelete, "Delete"},
    {kVkApps, "Application"},
    {kVkMultiply, "Num *"},
    {kVkAdd, "Num +"},
    {kVkSubtract, "Num -"},
    {kVkDecimal, "Num Del"},
    {kVkDivide, "Num /"},
    {kVkNumLock, "Num Lock"},
    {kVkScroll, "Scroll Lock"},
    {kVkVolumeMute, "Mute"},
    {kVkVolumeDown, "Volume Down"},
    {kVkVolumeUp, "Volume Up"},
    {kVkMediaNextTrack, "Next Track"},
    {kVkMediaPrevTrack, "Previous Track"},
    {kVkMediaStop, "Stop"},
    {kVkMediaPlayPause, "Play/Pause"},
    {kVkOem1, ";"},
    {kVkOemPlus, "="},
    {kVkOemComma, ","},
    {kVkOemMinus, "-"},
    {kVkOemPeriod, "."},
    {kVkOem2, "/"},
    {kVkOem3, "`"},
    {kVkOem4, "["},
    {kVkOem5, "\\"},
    {kVkOem6, "]"},
    {kVkOem7, "'"},
};

}  // namespace

std::string vk_name(unsigned vk) {
    if (is_vk_letter(vk) || is_vk_digit(vk)) return std::string(1, static_cast<char>(vk));
    // Keypad digits count up from kVkNumpad0, so 0x64 gives "Num 4".
    if (is_vk_keypad_digit(vk)) return "Num " + std::to_string(vk - kVkNumpad0);
    // F1 is 0x70, so 0x74 gives "F5".
    if (is_vk_function_key(vk)) return "F" + std::to_string(vk - kVkF1 + 1);
    for (const KeyName& row : kNames)
        if (row.vk == vk) return row.name;
    return {};
}

std::string hotkey_text(unsigned modifiers, unsigned key) {
    std::string text;
    if (modifiers & kHotkeyCtrl) text += "Ctrl+";
    if (modifiers & kHotkeyAlt) text += "Alt+";
    if (modifiers & kHotkeyShift) text += "Shift+";
    if (modifiers & kHotkeyWin) text += "Win+";
    std::string name = vk_name(key);
    // A code with no name, such as 0x07, shows as "0x07", so every hotkey still gets visible text.
    if (name.empty()) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%02X", key);
        name = code;
    }
    return text + name;
}

}  // namespace tl

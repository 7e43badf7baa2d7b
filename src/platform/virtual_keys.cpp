#include "platform/virtual_keys.h"

#include <cstdio>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>


namespace tl {
namespace {

struct KeyRow {
    unsigned vk;
    unsigned long keysym;
    const char* name;
};

// Keys with a fixed name; letters, digits, the keypad digits and F1..F24 are computed below.
constexpr KeyRow kKeys[] = {
    {kVkBack, XK_BackSpace, "Backspace"},
    {kVkTab, XK_Tab, "Tab"},
    {kVkReturn, XK_Return, "Enter"},
    {kVkPause, XK_Pause, "Pause"},
    {kVkEscape, XK_Escape, "Esc"},
    {kVkSpace, XK_space, "Space"},
    {kVkPrior, XK_Prior, "Page Up"},
    {kVkNext, XK_Next, "Page Down"},
    {kVkEnd, XK_End, "End"},
    {kVkHome, XK_Home, "Home"},
    {kVkLeft, XK_Left, "Left"},
    {kVkUp, XK_Up, "Up"},
    {kVkRight, XK_Right, "Right"},
    {kVkDown, XK_Down, "Down"},
    {kVkSnapshot, XK_Print, "Print Screen"},
    {kVkInsert, XK_Insert, "Insert"},
    {kVkDelete, XK_Delete, "Delete"},
    {kVkApps, XK_Menu, "Application"},
    {kVkMultiply, XK_KP_Multiply, "Num *"},
    {kVkAdd, XK_KP_Add, "Num +"},
    {kVkSubtract, XK_KP_Subtract, "Num -"},
    {kVkDecimal, XK_KP_Decimal, "Num Del"},
    {kVkDivide, XK_KP_Divide, "Num /"},
    {kVkNumLock, XK_Num_Lock, "Num Lock"},
    {kVkScroll, XK_Scroll_Lock, "Scroll Lock"},
    {kVkVolumeMute, XF86XK_AudioMute, "Mute"},
    {kVkVolumeDown, XF86XK_AudioLowerVolume, "Volume Down"},
    {kVkVolumeUp, XF86XK_AudioRaiseVolume, "Volume Up"},
    {kVkMediaNextTrack, XF86XK_AudioNext, "Next Track"},
    {kVkMediaPrevTrack, XF86XK_AudioPrev, "Previous Track"},
    {kVkMediaStop, XF86XK_AudioStop, "Stop"},
    {kVkMediaPlayPause, XF86XK_AudioPlay, "Play/Pause"},
    {kVkOem1, XK_semicolon, ";"},
    {kVkOemPlus, XK_equal, "="},
    {kVkOemComma, XK_comma, ","},
    {kVkOemMinus, XK_minus, "-"},
    {kVkOemPeriod, XK_period, "."},
    {kVkOem2, XK_slash, "/"},
    {kVkOem3, XK_grave, "`"},
    {kVkOem4, XK_bracketleft, "["},
    {kVkOem5, XK_backslash, "\\"},
    {kVkOem6, XK_bracketright, "]"},
    {kVkOem7, XK_apostrophe, "'"},
};

bool is_letter(unsigned vk) { return vk >= 'A' && vk <= 'Z'; }
bool is_digit(unsigned vk) { return vk >= '0' && vk <= '9'; }
bool is_keypad_digit(unsigned vk) { return vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9; }
bool is_function_key(unsigned vk) { return vk >= kVkF1 && vk <= kVkF24; }

}  // namespace

unsigned long vk_to_keysym(unsigned vk) {
    if (is_letter(vk)) return XK_a + (vk - 'A');   // grabs find the key by its unshifted symbol
    if (is_digit(vk)) return XK_0 + (vk - '0');
    if (is_keypad_digit(vk)) return XK_KP_0 + (vk - kVkNumpad0);
    if (is_function_key(vk)) return XK_F1 + (vk - kVkF1);
    for (const KeyRow& row : kKeys)
        if (row.vk == vk) return row.keysym;
    return 0;
}

unsigned keysym_to_vk(unsigned long keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return 'A' + static_cast<unsigned>(keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z) return 'A' + static_cast<unsigned>(keysym - XK_A);
    if (keysym >= XK_0 && keysym <= XK_9) return '0' + static_cast<unsigned>(keysym - XK_0);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return kVkNumpad0 + static_cast<unsigned>(keysym - XK_KP_0);
    if (keysym >= XK_F1 && keysym <= XK_F24) return kVkF1 + static_cast<unsigned>(keysym - XK_F1);
    // The keypad with NumLock off gives the editing keys' keypad twins.
    switch (keysym) {
        case XK_KP_Enter: return kVkReturn;
        case XK_ISO_Left_Tab: return kVkTab;
        default: break;
    }
    for (const KeyRow& row : kKeys)
        if (row.keysym == keysym) return row.vk;
    return 0;
}

std::string vk_name(unsigned vk) {
    if (is_letter(vk) || is_digit(vk)) return std::string(1, static_cast<char>(vk));
    if (is_keypad_digit(vk)) return "Num " + std::to_string(vk - kVkNumpad0);
    if (is_function_key(vk)) return "F" + std::to_string(vk - kVkF1 + 1);
    for (const KeyRow& row : kKeys)
        if (row.vk == vk) return row.name;
    return {};
}

}  // namespace tl

std::string tl::hotkey_text(unsigned modifiers, unsigned key) {
    std::string text;
    if (modifiers & kHotkeyCtrl) text += "Ctrl+";
    if (modifiers & kHotkeyAlt) text += "Alt+";
    if (modifiers & kHotkeyShift) text += "Shift+";
    if (modifiers & kHotkeyWin) text += "Win+";
    std::string name = vk_name(key);
    if (name.empty()) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%02X", key);
        name = code;
    }
    return text + name;
}

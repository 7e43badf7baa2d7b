/*
 * Maps the portable virtual-key codes to X keysyms and back. Both directions work out the
 * contiguous ranges (letters, digits, keypad digits, F1..F24) by offset and use the shared
 * kKeysyms table for the rest. keysym_to_vk also folds upper-case letters and two alias keysyms
 * onto the same codes, so the reverse mapping is many-to-one, while vk_to_keysym gives a single
 * keysym per code.
 */
#include "platform/virtual_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace tl {
namespace {

// A table row pairing a stored virtual-key code with the keysym it stands for on X11.
struct KeySym {
    unsigned vk;
    unsigned long keysym;
};

// Keys with a fixed keysym; letters, digits, the keypad digits and F1..F24 are computed below.
constexpr KeySym kKeysyms[] = {
    {kVkBack, XK_BackSpace},
    {kVkTab, XK_Tab},
    {kVkReturn, XK_Return},
    {kVkPause, XK_Pause},
    {kVkEscape, XK_Escape},
    {kVkSpace, XK_space},
    {kVkPrior, XK_Prior},
    {kVkNext, XK_Next},
    {kVkEnd, XK_End},
    {kVkHome, XK_Home},
    {kVkLeft, XK_Left},
    {kVkUp, XK_Up},
    {kVkRight, XK_Right},
    {kVkDown, XK_Down},
    {kVkSnapshot, XK_Print},
    {kVkInsert, XK_Insert},
    {kVkDelete, XK_Delete},
    {kVkApps, XK_Menu},
    {kVkMultiply, XK_KP_Multiply},
    {kVkAdd, XK_KP_Add},
    {kVkSubtract, XK_KP_Subtract},
    {kVkDecimal, XK_KP_Decimal},
    {kVkDivide, XK_KP_Divide},
    {kVkNumLock, XK_Num_Lock},
    {kVkScroll, XK_Scroll_Lock},
    {kVkVolumeMute, XF86XK_AudioMute},
    {kVkVolumeDown, XF86XK_AudioLowerVolume},
    {kVkVolumeUp, XF86XK_AudioRaiseVolume},
    {kVkMediaNextTrack, XF86XK_AudioNext},
    {kVkMediaPrevTrack, XF86XK_AudioPrev},
    {kVkMediaStop, XF86XK_AudioStop},
    {kVkMediaPlayPause, XF86XK_AudioPlay},
    {kVkOem1, XK_semicolon},
    {kVkOemPlus, XK_equal},
    {kVkOemComma, XK_comma},
    {kVkOemMinus, XK_minus},
    {kVkOemPeriod, XK_period},
    {kVkOem2, XK_slash},
    {kVkOem3, XK_grave},
    {kVkOem4, XK_bracketleft},
    {kVkOem5, XK_backslash},
    {kVkOem6, XK_bracketright},
    {kVkOem7, XK_apostrophe},
};

}  // namespace

unsigned long vk_to_keysym(unsigned vk) {
    // Letters map to the lower-case keysym: 'C' (0x43) gives XK_a + 2, which is XK_c.
    if (is_vk_letter(vk)) return XK_a + (vk - 'A');   // grabs find the key by its unshifted symbol
    if (is_vk_digit(vk)) return XK_0 + (vk - '0');
    if (is_vk_keypad_digit(vk)) return XK_KP_0 + (vk - kVkNumpad0);
    if (is_vk_function_key(vk)) return XK_F1 + (vk - kVkF1);
    for (const KeySym& row : kKeysyms)
        if (row.vk == vk) return row.keysym;
    return 0;
}

unsigned keysym_to_vk(unsigned long keysym) {
    // Both cases of a letter give the same upper-case code, so XK_c and XK_C both read back as
    // 'C'.
    if (keysym >= XK_a && keysym <= XK_z) return 'A' + static_cast<unsigned>(keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z) return 'A' + static_cast<unsigned>(keysym - XK_A);
    if (keysym >= XK_0 && keysym <= XK_9) return '0' + static_cast<unsigned>(keysym - XK_0);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return kVkNumpad0 + static_cast<unsigned>(keysym - XK_KP_0);
    if (keysym >= XK_F1 && keysym <= XK_F24) return kVkF1 + static_cast<unsigned>(keysym - XK_F1);
    // The keypad with NumLock off gives the editing keys' keypad twins.
    switch (keysym) {
        case XK_KP_Enter: return kVkReturn;
        // Shift+Tab can arrive as XK_ISO_Left_Tab; mapping it here stores it as Tab.
        case XK_ISO_Left_Tab: return kVkTab;
        default: break;
    }
    // Reached only after the computed ranges; the first matching row wins, and any keysym that is
    // neither computed nor listed gives 0.
    for (const KeySym& row : kKeysyms)
        if (row.keysym == keysym) return row.vk;
    return 0;
}

}  // namespace tl

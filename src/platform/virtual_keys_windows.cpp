// On Windows the system names keys by their virtual-key codes, so the "keysym" of a code is the
// code itself: what global_keys_grab takes there, and what a key event carries.
#include "platform/virtual_keys.h"

namespace tl {

unsigned long vk_to_keysym(unsigned vk) { return vk >= 0x01 && vk <= 0xFE ? vk : 0; }

unsigned keysym_to_vk(unsigned long keysym) {
    return keysym >= 0x01 && keysym <= 0xFE ? static_cast<unsigned>(keysym) : 0;
}

}  // namespace tl

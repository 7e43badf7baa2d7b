// System-wide key combinations on X11: passive grabs on the root window, through a connection
// to the display of its own, served by a thread of its own (no toolkit involved).
//
// Each combination is grabbed four times, with and without NumLock (Mod2) and CapsLock (Lock),
// so that it fires whatever state those locks are in. Alt is Mod1, Win is Mod4. A combination
// that another client holds already is refused by the X server (BadAccess); the error is caught
// and the grab reports it.
//
// On Windows the same functions register hotkeys (RegisterHotKey, MOD_NOREPEAT) for a hidden
// window of the key thread: `keysym` is then the virtual-key code (vk_to_keysym gives it as
// is), the display name is not used, a combination another program registered is Taken, and
// x_modifier_mask gives the system's modifier bits, which are ours.
//
// global_keys_start/stop and grab/ungrab are for one thread (the GUI thread); the key callback
// runs on the key thread and must only post.
#pragma once

#include <functional>
#include <string>

namespace tl {

enum class GrabResult {
    Grabbed,
    Taken,       // another client holds the combination
    NoKey,       // no key of this keyboard gives the keysym
    NoDisplay,   // global_keys_start has not succeeded
};

// Opens the display (`display_name`, or $DISPLAY when empty) and starts the key thread, which
// calls on_key(id) for every press of a grabbed combination. False when the display cannot be
// opened. A second start while running returns true and keeps the first callback.
bool global_keys_start(std::function<void(int id)> on_key, const std::string& display_name = {});
// Releases every grab, ends the thread, closes the connection.
void global_keys_stop();
bool global_keys_running();

// Grabs `keysym` with the modifiers (HotkeyModifier bits of platform/virtual_keys.h) for `id`.
// Several combinations may share an id.
GrabResult global_keys_grab(int id, unsigned modifiers, unsigned long keysym);
// Releases every combination grabbed for `id`.
void global_keys_ungrab(int id);

// The X modifier mask of HotkeyModifier bits.
unsigned x_modifier_mask(unsigned modifiers);

}  // namespace tl

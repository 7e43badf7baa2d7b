// The Keyboard help window of F1 (the list and its filter are app/keyboard_help).
#pragma once

namespace tl {

// Installs the window as keyboard_help_hooks().show.
void install_keyboard_help_dialog();

}  // namespace tl

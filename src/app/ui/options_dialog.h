// The Options dialog (Ctrl+comma): thirteen pages of settings, modal to the main window.
#pragma once

namespace tl {

// Puts the dialog behind options_hooks().show_dialog.
void install_options_dialog();

}  // namespace tl

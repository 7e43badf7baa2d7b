// The update download's progress dialog and the desktop pieces the updater asks for.
#pragma once

namespace tl {

// Fills update_ui() (update/updater.h).
void install_update_dialog();

}  // namespace tl

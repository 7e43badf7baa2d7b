// The notification-area (tray) icon of the main window: tip "Tunelark", the program's icon, a
// menu with Restore, Play/Pause, Stop, Previous, Next and Exit; double-click restores.
#pragma once

class wxFrame;

namespace tl {

// Hides the frame to the tray, adding the icon the first time (it stays until tray_remove).
// False when the desktop has no notification area: the frame is minimised instead.
bool tray_hide_frame(wxFrame* frame);
// Removes the icon (shutdown).
void tray_remove();

}  // namespace tl

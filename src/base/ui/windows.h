// The front end's windows, as the dialogs of every folder need them for their owner. The main
// frame registers itself here; nothing else includes it. GUI thread only.
#pragma once

class wxWindow;

namespace tl {

// The main window: set by the front end when it is created, cleared when it is destroyed.
void set_main_window(wxWindow* window);
wxWindow* main_window();   // nullptr before creation and after destruction
// The owner of a dialog that belongs to whatever the user is in: the program's active window,
// else the main window.
wxWindow* active_or_main_window();

}  // namespace tl

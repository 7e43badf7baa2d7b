// The wx main window: a 500 x 150 frame with the menu bar, the three-part status bar and the
// hidden video host, and the UI services that the core logic calls.
#pragma once

class wxFrame;
class wxWindow;

namespace tl {

// Creates the main window (not shown yet) and installs the UI services on it.
wxFrame* create_main_frame();
wxFrame* main_frame();       // nullptr before creation and after destruction
wxWindow* video_host();      // the child in which video is drawn (hidden until video plays)
// Builds the menu bar again in the language now in force.
void rebuild_menu_bar();

}  // namespace tl

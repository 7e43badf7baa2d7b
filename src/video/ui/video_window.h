// The video host: the child of the main window libmpv draws into, its mouse handling
// (double click for fullscreen, the right-click menu, the pointer hidden in fullscreen), the
// main window's size while a video shows, and fullscreen itself.
#pragma once

class wxFrame;
class wxWindow;

namespace tl {

// Creates the host (hidden) in `frame` and installs the player's window hooks. GUI thread.
wxWindow* create_video_host(wxFrame* frame);

}  // namespace tl

// Closing the main window when asked from outside the window itself: the Exit command (which a
// stop signal posts too) and the end of the desktop session.
//
// The close runs the same shutdown as Alt+F4. A request that arrives while a modal dialog, a
// message box or a pop-up menu runs its own event loop on top of the main one first cancels
// those, and the window closes once the GUI thread is back in the main loop, so no code still
// waiting for a dialog runs on after the shutdown. Everything here runs on the GUI thread.
#pragma once

class wxApp;
class wxFrame;

namespace tl {

// Closes `frame` now, or cancels what runs on top of the main loop and closes it right after.
void request_main_window_close(wxFrame* frame);

// The toolkit's end-session request (wxEVT_END_SESSION) closes the main window as above; the
// question before it (wxEVT_QUERY_END_SESSION) is always answered yes. The GTK port of wx 3.2
// sends neither: there the end of an X session arrives through platform/session_end.h, and a
// session that simply ends its processes sends SIGTERM. The binding serves toolkit builds that do.
void bind_session_end(wxApp* app);

}  // namespace tl

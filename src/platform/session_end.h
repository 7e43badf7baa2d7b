// The end of the desktop session as a request to stop in order.
//
// X desktop sessions (GNOME, KDE Plasma, Xfce, MATE and others, also for X11 clients under
// Wayland) tell their clients about the end of the session through the X session management
// protocol: the session manager named by $SESSION_MANAGER first asks each client to save itself
// for a shutdown, then tells it to die. The toolkit passes none of this on, so the player takes
// part itself: it registers as a client that is never to be restarted, answers the save request
// at once (its settings are saved when it stops) and takes "die" as the request to stop, which
// the callback given to session_end_watch() passes on to the GUI thread. A logout the user
// cancels changes nothing.
//
// On Windows the session's end arrives as WM_QUERYENDSESSION / WM_ENDSESSION at the GUI window,
// which handles it; session_end_watch() there always returns false.
//
// Threads: session_end_watch() and session_end_unwatch() belong to one thread (the GUI thread in
// the player); a watcher thread owns the connection in between and runs the callback.
#pragma once

#include <functional>

namespace tl {

// Registers with the session manager and starts the watcher thread. False when there is none
// ($SESSION_MANAGER unset) or it cannot be reached; true at once when a watch already runs.
bool session_end_watch(std::function<void()> on_session_end);
// Ends the watcher thread and leaves the session (the manager sees the client go). Safe to call
// when no watch runs.
void session_end_unwatch();
bool session_end_watching();

}  // namespace tl

// On Windows the end of the session reaches the program's top-level windows as
// WM_QUERYENDSESSION and WM_ENDSESSION, which the GUI window handles itself; there is no session
// manager to register with, so no watch runs here.
#include "platform/session_end.h"

namespace tl {

bool session_end_watch(std::function<void()>) { return false; }

void session_end_unwatch() {}

bool session_end_watching() { return false; }

}  // namespace tl

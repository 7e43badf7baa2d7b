// What the main window shows of the player's state: its title and its status bar. The modules
// below the main window never touch either; they tell this point that what one of them shows
// has changed, and the main window logic, installed as the listener, refreshes it at once.
// GUI thread only.
#pragma once

#include <functional>

namespace tl {

enum ViewPart : unsigned {
    kViewTitle = 1,
    kViewStatus = 2,
};

// `parts` is a combination of ViewPart bits; with no listener installed nothing happens.
void view_changed(unsigned parts);
inline void title_changed() { view_changed(kViewTitle); }
inline void status_changed() { view_changed(kViewStatus); }

// The main window logic installs itself; an empty function removes the listener (tests).
void set_view_listener(std::function<void(unsigned parts)> listener);

}  // namespace tl

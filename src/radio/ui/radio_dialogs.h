// The radio's windows: the Internet Radio dialog (Ctrl+R) with its Favorites and Search tabs,
// the Add/Edit Station dialog, the menu that chooses between a station's streams, and the
// clipboard. install_radio_dialogs() puts them behind the hooks of radio/favorites.h.
#pragma once

namespace tl {

void install_radio_dialogs();

}  // namespace tl

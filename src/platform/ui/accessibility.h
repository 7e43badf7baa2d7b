// Accessible names on the native GTK widgets. The toolkit build has no accessibility layer of
// its own, so names that a screen reader should hear are set on the widget's ATK object.
#pragma once

#include <string>

class wxWindow;
class wxMenuItem;

namespace tl {

// Sets the accessible name of the window's native widget (no-op when it has none).
void set_accessible_name(wxWindow* window, const std::string& name);
// Shows a key beside a menu item, where screen readers announce it with the item, without
// making it an accelerator of the toolkit (the command table handles every key itself).
// `key` is a key name as the toolkit knows it ("x", "space", "Left", "F11", "comma") and `ctrl`,
// `shift`, `alt` its modifiers.
void show_menu_key(wxMenuItem* item, const std::string& key, bool ctrl, bool shift, bool alt);
// The accessible name now set on the window's native widget ("" when none).
std::string accessible_name(wxWindow* window);

}  // namespace tl

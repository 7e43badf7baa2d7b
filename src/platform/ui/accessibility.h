// Accessible names on the native GTK widgets. The toolkit build has no accessibility layer of
// its own, so names that a screen reader should hear are set on the widget's ATK object.
#pragma once

#include <string>

class wxWindow;

namespace tl {

// Sets the accessible name of the window's native widget (no-op when it has none).
void set_accessible_name(wxWindow* window, const std::string& name);
// The accessible name now set on the window's native widget ("" when none).
std::string accessible_name(wxWindow* window);

}  // namespace tl

/*
 * Holds the main window as a plain, non-owning pointer in a function-local static, written by
 * set_main_window and read by both lookups.
 */
#include "base/ui/windows.h"

#include <wx/window.h>

namespace tl {
namespace {

wxWindow*& main_slot() {
    static wxWindow* w = nullptr;
    return w;
}

}  // namespace

void set_main_window(wxWindow* window) { main_slot() = window; }

wxWindow* main_window() { return main_slot(); }

wxWindow* active_or_main_window() {
    wxWindow* active = wxGetActiveWindow();
    return active ? active : main_slot();
}

}  // namespace tl

// What every modal dialog needs for a screen reader: the dialog role, its help line as the
// description read after its name, and the focus back where it was (the main window's) when it
// closes, whether or not a window manager gives it back. GUI thread only.
#pragma once

#include <string>

#include <wx/weakref.h>
#include <wx/window.h>

namespace tl {

// Lives on the stack around ShowModal(): construct it once the dialog is built, before it is
// shown; its end gives the focus back.
class ModalDialogAccess {
public:
    explicit ModalDialogAccess(wxWindow* dialog, const std::string& help = {});
    ~ModalDialogAccess();
    ModalDialogAccess(const ModalDialogAccess&) = delete;
    ModalDialogAccess& operator=(const ModalDialogAccess&) = delete;

private:
    wxWeakRef<wxWindow> dialog_;
    wxWeakRef<wxWindow> previous_;   // had the focus before the dialog (outside it)
};

}  // namespace tl

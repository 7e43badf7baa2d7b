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
// Shows the labels of the window's buttons and check boxes that end in three dots with the
// ellipsis character instead, in what is drawn and in what a screen reader is given (which
// would otherwise say "dot dot dot"). The string tables keep their three dots.
void show_ellipses(wxWindow* window);

// Closes a dialog that stays open beside the main window: hides it and gives the focus back to
// the main window. The window itself is destroyed only when the next one closes (or with the
// main window): a screen reader asks a closed window about its last events a moment later, and
// one gone by then makes it lose track and announce the main window twice.
void close_modeless_dialog(wxWindow* dialog);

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

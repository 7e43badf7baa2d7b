#include "base/ui/dialogs.h"

#include <wx/toplevel.h>

#include "base/ui/windows.h"
#include "platform/ui/accessibility.h"

namespace tl {

ModalDialogAccess::ModalDialogAccess(wxWindow* dialog, const std::string& help) : dialog_(dialog) {
    // The dialog's own controls may have the focus already (set while it was built): those do
    // not count, the focus goes back to the main window then.
    wxWindow* focus = wxWindow::FindFocus();
    if (focus && wxGetTopLevelParent(focus) != dialog) previous_ = focus;
    set_accessible_role(dialog, AccessibleRole::dialog);
    if (!help.empty()) set_accessible_description(dialog, help);
}

ModalDialogAccess::~ModalDialogAccess() {
    wxWindow* target = previous_.get();
    if (!target || (dialog_ && wxGetTopLevelParent(target) == dialog_.get())) target = main_window();
    if (!target) return;
    if (wxWindow* top = wxGetTopLevelParent(target)) top->Raise();
    target->SetFocus();
}

}  // namespace tl

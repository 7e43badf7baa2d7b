#include "base/ui/dialogs.h"

#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "base/text.h"
#include "base/ui/windows.h"
#include "platform/ui/accessibility.h"

namespace tl {
namespace {

// The modeless dialog closed last, kept hidden until the next one closes. GUI thread.
wxWeakRef<wxWindow>& closed_dialog() {
    static wxWeakRef<wxWindow> dialog;
    return dialog;
}

bool ends_in_three_dots(const std::string& text) { return ellipsis_label(text) != text; }

// The texts shown in the window that say `help`, related to `dialog` as its description.
void relate_help_line(wxWindow* window, wxWindow* dialog, const std::string& help) {
    if (auto* text = wxDynamicCast(window, wxStaticText); text && text->GetLabelText().utf8_string() == help)
        relate_description(text, dialog);
    for (wxWindow* child : window->GetChildren()) relate_help_line(child, dialog, help);
}

}  // namespace

void show_ellipses(wxWindow* window) {
    if (!window) return;
    if (wxDynamicCast(window, wxAnyButton) || wxDynamicCast(window, wxCheckBox) || wxDynamicCast(window, wxRadioButton)) {
        const std::string label = window->GetLabel().utf8_string();
        if (ends_in_three_dots(label)) window->SetLabel(wxString::FromUTF8(ellipsis_label(label)));
        const std::string name = accessible_name(window);
        if (ends_in_three_dots(name)) set_accessible_name(window, ellipsis_label(name));
    }
    for (wxWindow* child : window->GetChildren()) show_ellipses(child);
}

void close_modeless_dialog(wxWindow* dialog) {
    if (!dialog) return;
    if (wxWindow* previous = closed_dialog().get(); previous && previous != dialog) previous->Destroy();
    closed_dialog() = dialog;
    dialog->Hide();
    if (wxWindow* main = main_window()) {
        main->Raise();
        main->SetFocus();
    }
}

ModalDialogAccess::ModalDialogAccess(wxWindow* dialog, const std::string& help) : dialog_(dialog) {
    // The dialog's own controls may have the focus already (set while it was built): those do
    // not count, the focus goes back to the main window then.
    wxWindow* focus = wxWindow::FindFocus();
    if (focus && wxGetTopLevelParent(focus) != dialog) previous_ = focus;
    set_accessible_role(dialog, AccessibleRole::dialog);
    if (!help.empty()) {
        set_accessible_description(dialog, help);
        // The help line shown in the dialog is that description, read once: left loose, a screen
        // reader may read it among the dialog's texts and then again as its description.
        relate_help_line(dialog, dialog, help);
    }
    show_ellipses(dialog);
}

ModalDialogAccess::~ModalDialogAccess() {
    wxWindow* target = previous_.get();
    if (!target || (dialog_ && wxGetTopLevelParent(target) == dialog_.get())) target = main_window();
    if (!target) return;
    if (wxWindow* top = wxGetTopLevelParent(target)) top->Raise();
    target->SetFocus();
}

}  // namespace tl

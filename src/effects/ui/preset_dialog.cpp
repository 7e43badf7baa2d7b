/*
 * Builds a modal wxWidgets dialog that asks for a preset's name and hands the typed text back as
 * UTF-8. install_preset_dialogs stores that function in preset_dialogs(), and preset_command calls
 * it from there for the menu's Save item.
 */
#include "effects/ui/preset_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "effects/presets.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"

namespace tl {
namespace {

// Translated texts are UTF-8, so they are converted explicitly to keep non-ASCII letters intact.
wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

// Label "Preset &name:", its edit box (focus, at most 127 characters), OK and Cancel.
bool ask_preset_name(std::string& name) {
    wxDialog dialog(main_window(), wxID_ANY, wx_text(tr("Save Effect Preset")));
    // Controls created with new belong to the dialog, and the sizer does too once it is set, so
    // all of them go with the dialog when this function returns.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const std::string label = tr("Preset &name:");
    auto* caption = new wxStaticText(&dialog, wxID_ANY, wx_text(label));
    auto* edit = new wxTextCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
    // The limit matches kPresetNameMax; clean_preset_name still cuts the result to that many
    // bytes.
    edit->SetMaxLength(kPresetNameMax);
    name_control(edit, label);
    sizer->Add(caption, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    sizer->Add(edit, 0, wxEXPAND | wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(&dialog, wxID_OK, wx_text(tr("OK")));
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, wx_text(tr("Cancel")));
    name_control(ok, tr("OK"));
    name_control(cancel, tr("Cancel"));
    // Enter confirms the dialog.
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, 10);
    buttons->Add(cancel, 0);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    dialog.SetSizerAndFit(sizer);
    // Escape acts as Cancel, so ShowModal returns wxID_CANCEL.
    dialog.SetEscapeId(wxID_CANCEL);
    dialog.CentreOnParent();
    // The toolkit focuses the default button when the dialog appears; the edit box takes it.
    dialog.CallAfter([edit] { edit->SetFocus(); });
    ModalDialogAccess access(&dialog);
    // Any result but OK, Escape included, leaves name unchanged.
    if (dialog.ShowModal() != wxID_OK) return false;
    name = std::string(edit->GetValue().utf8_str());
    return true;
}

}  // namespace

void install_preset_dialogs() { preset_dialogs().ask_name = ask_preset_name; }

}  // namespace tl

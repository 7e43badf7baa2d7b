#include "announce/ui/tag_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "announce/track_info.h"
#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"

namespace tl {
namespace {

wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }


void show_tag_dialog(const std::string& caption, const std::string& value) {
    wxWindow* parent = active_or_main_window();
    // The caption is the field's English name on purpose.
    wxDialog dialog(parent, wxID_ANY, wx_text(caption), wxDefaultPosition, wxSize(420, 220),
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* text = new wxTextCtrl(&dialog, wxID_ANY, wx_text(value), wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY);
    name_text_box(text, caption);
    auto* ok = new wxButton(&dialog, wxID_OK, wx_text(tr("BTN_OK")));
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, wx_text(tr("BTN_CANCEL")));
    set_accessible_name(ok, tr("BTN_OK"));
    set_accessible_name(cancel, tr("BTN_CANCEL"));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxRIGHT, 6);
    buttons->Add(cancel, 0);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(text, 1, wxEXPAND | wxALL, 8);
    column->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    dialog.SetSizer(column);
    dialog.SetEscapeId(wxID_CANCEL);

    // Enter and Escape close from the text box as well (a multi-line box would keep Enter).
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !e.HasAnyModifiers()) {
            dialog.EndModal(wxID_OK);
            return;
        }
        if (key == WXK_ESCAPE) {
            dialog.EndModal(wxID_CANCEL);
            return;
        }
        e.Skip();
    });
    // The focus starts in the text with all of it selected; set again once the dialog is shown,
    // because showing it moves the focus to its first control and the caret to the start.
    auto focus_text = [text] {
        text->SetFocus();
        text->SetSelection(-1, -1);
    };
    dialog.Bind(wxEVT_INIT_DIALOG, [focus_text](wxInitDialogEvent& e) {
        focus_text();
        e.Skip();
    });
    dialog.CallAfter(focus_text);
    ModalDialogAccess access(&dialog);
    dialog.ShowModal();
}

}  // namespace

void install_info_dialogs() { info_dialogs().show_tag = show_tag_dialog; }

}  // namespace tl

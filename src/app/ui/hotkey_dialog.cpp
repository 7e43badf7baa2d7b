/*
 * Shows a modal dialog in which the user picks an action and presses a key combination for a
 * global hotkey. A HotkeyField catches key-down events on a read-only text control, keeps the
 * modifier bits and the key, and shows their text. OK accepts only a key that has at least one of
 * Ctrl, Alt or Shift. Only then are the chosen action, modifiers and key written into the caller's
 * record; Cancel leaves the record as it was.
 */
#include "app/ui/hotkey_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "base/ui/dialogs.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/native_widgets.h"
#include "platform/virtual_keys.h"

namespace tl {
namespace {

wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

// Pressing a modifier by itself never sets a hotkey; modifiers are read from the Down flags of the
// next non-modifier key.
bool is_modifier_key(int code) {
    return code == WXK_SHIFT || code == WXK_CONTROL || code == WXK_ALT || code == WXK_WINDOWS_LEFT ||
           code == WXK_WINDOWS_RIGHT || code == WXK_RAW_CONTROL;
}

// The field that takes the next key press.
struct HotkeyField {
    wxTextCtrl* text = nullptr;
    unsigned modifiers = 0;
    unsigned key = 0;

    // A key of 0 means nothing is assigned, so the field shows empty whatever the modifier bits
    // hold.
    void show() { text->ChangeValue(key ? wx_text(hotkey_text(modifiers, key)) : wxString()); }

    void on_key(wxKeyEvent& e) {
        const int code = e.GetKeyCode();
        const bool plain = !e.ControlDown() && !e.AltDown() && !e.ShiftDown();
        // Tab moves on, Escape and Enter belong to the dialog; Backspace and Delete clear.
        if ((code == WXK_TAB && !e.ControlDown() && !e.AltDown()) || (plain && (code == WXK_ESCAPE || code == WXK_RETURN || code == WXK_NUMPAD_ENTER))) {
            e.Skip();
            return;
        }
        // Only plain Backspace or Delete clear the field; with a modifier held they fall through
        // and become the hotkey, for example Ctrl+Delete.
        if (plain && (code == WXK_BACK || code == WXK_DELETE)) {
            modifiers = 0;
            key = 0;
            show();
            return;
        }
        if (is_modifier_key(code)) return;
        // A press that maps to no virtual key (0) is ignored, and the field keeps its previous
        // hotkey.
        const unsigned vk = unshifted_virtual_key(e);
        if (vk == 0) return;
        // Modifiers are replaced, not merged: pressing Ctrl+Shift+F and then Alt+G leaves only Alt
        // with G.
        modifiers = (e.ControlDown() ? unsigned{kHotkeyCtrl} : 0u) | (e.AltDown() ? unsigned{kHotkeyAlt} : 0u) |
                    (e.ShiftDown() ? unsigned{kHotkeyShift} : 0u);
        key = vk;
        show();
    }
};

}  // namespace

bool assign_global_hotkey(wxWindow* parent, bool editing, HotkeyRecord& record) {
    wxDialog dialog(parent, wxID_ANY, wx_text(tr(editing ? "Edit Global Hotkey" : "Add Global Hotkey")));
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    const std::string action_label = tr("&Action:");
    auto* action_caption = new wxStaticText(&dialog, wxID_ANY, wx_text(action_label));
    auto* actions = new wxChoice(&dialog, wxID_ANY);
    for (const HotkeyAction& a : hotkey_actions()) actions->Append(wxString::FromUTF8(a.name));
    // A record whose action is out of range, such as -1, starts on the first action.
    actions->SetSelection(record.action >= 0 && record.action < kHotkeyActionCount ? record.action : 0);
    name_control(actions, action_label);
    sizer->Add(action_caption, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    sizer->Add(actions, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    const std::string hotkey_label = tr("&Hotkey:");
    auto* hotkey_caption = new wxStaticText(&dialog, wxID_ANY, wx_text(hotkey_label));
    HotkeyField field;
    field.text = new wxTextCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(260, -1),
                                wxTE_READONLY | wxWANTS_CHARS);
    // The control offers Shift, Ctrl and Alt: a stored Win bit is not shown or kept.
    field.modifiers = record.modifiers & (kHotkeyCtrl | kHotkeyAlt | kHotkeyShift);
    field.key = record.key;
    field.show();
    name_control(field.text, hotkey_label);
    // Captures the stack-local field by reference; it stays alive because ShowModal returns before
    // this function ends.
    field.text->Bind(wxEVT_KEY_DOWN, [&field](wxKeyEvent& e) { field.on_key(e); });
    field.text->Bind(wxEVT_CHAR, [](wxKeyEvent& e) {
        // Typed characters never reach the read-only text; navigation keys go on.
        const int code = e.GetKeyCode();
        if (code == WXK_TAB || code == WXK_ESCAPE || code == WXK_RETURN) e.Skip();
    });
    sizer->Add(hotkey_caption, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    sizer->Add(field.text, 0, wxEXPAND | wxALL, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(&dialog, wxID_OK, wx_text(tr("OK")));
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, wx_text(tr("Cancel")));
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, 10);
    buttons->Add(cancel, 0);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    dialog.SetSizerAndFit(sizer);
    dialog.SetEscapeId(wxID_CANCEL);
    dialog.CentreOnParent();

    // The checks run in order (missing key first, then missing modifier), and each returns focus
    // to the hotkey field so that the next press re-enters it.
    ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        if (field.key == 0) {
            wxMessageBox(wx_text(tr("Please enter a hotkey.")), wx_text(tr("Error")), wxOK | wxICON_WARNING, &dialog);
            field.text->SetFocus();
            return;
        }
        if ((field.modifiers & (kHotkeyCtrl | kHotkeyAlt | kHotkeyShift)) == 0) {
            wxMessageBox(wx_text(tr("Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift).")),
                         wx_text(tr("Error")), wxOK | wxICON_WARNING, &dialog);
            field.text->SetFocus();
            return;
        }
        dialog.EndModal(wxID_OK);
    });

    // Runs after the modal loop starts, so focus lands on the hotkey field rather than the action
    // list.
    dialog.CallAfter([&field] { field.text->SetFocus(); });
    ModalDialogAccess access(&dialog);
    // Cancel or Escape returns false before anything is written into the record.
    if (dialog.ShowModal() != wxID_OK) return false;
    record.action = actions->GetSelection();
    record.modifiers = field.modifiers;
    record.key = field.key;
    return true;
}

}  // namespace tl

// The Keyboard help window: a filter field and the list of commands ("name, key"). Typing in the
// field narrows the list; Up and Down in the field move through the list; Enter (in the field or
// the list) or a double-click closes the window and runs the selected command; Escape closes.
#include "app/ui/keyboard_help_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <vector>

#include "app/keyboard_help.h"
#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"

namespace tl {
namespace {

// The help rows and the translated strings are UTF-8. FromUTF8 on c_str() reads only up to the
// first NUL byte.
wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }

// The event lambdas below capture this state by reference. It lives on show_keyboard_help_dialog's
// stack, so it is valid only while ShowModal runs.
struct HelpDialog {
    wxDialog* dialog = nullptr;
    wxTextCtrl* filter = nullptr;
    wxListBox* list = nullptr;
    // all is the full list from keyboard_help_rows. shown is the filtered subset, and its indexes
    // match the list box rows one to one, so a selection index is also an index into shown.
    std::vector<HelpRow> all, shown;
    // The command of the row taken with Enter or a double-click. It stays 0 when the window closes
    // any other way, and it is what show_keyboard_help_dialog returns.
    int chosen = 0;

    // This filters from all again on every call, never from the previous result, so deleting
    // characters widens the list again. Freeze and Thaw keep the list from redrawing after each
    // Append.
    void fill() {
        shown = filter_help_rows(all, filter->GetValue().ToStdString(wxConvUTF8));
        list->Freeze();
        list->Clear();
        for (const HelpRow& r : shown) list->Append(wx_text(help_row_text(r)));
        // Selecting the first match means Enter always has a row to run whenever anything matches.
        if (!shown.empty()) list->SetSelection(0);
        list->Thaw();
        // This is called after the refill so that the screen reader's description fits the current
        // contents, including the empty case.
        describe_list(list, tr("&Commands:"), tr("No matching command"));
    }

    void choose() {
        const int row = list->GetSelection();
        // If nothing is selected, or the index is past shown, nothing happens and the window stays
        // open.
        if (row == wxNOT_FOUND || row >= static_cast<int>(shown.size())) return;
        chosen = shown[static_cast<size_t>(row)].command;
        dialog->EndModal(wxID_OK);
    }

    void move(int by) {
        if (shown.empty()) return;
        int row = list->GetSelection();
        // With no selection the move starts at row 0. Otherwise it clamps, so Up on row 0 and Down
        // on the last row stay put. For example, with 5 rows and row 4 selected, Down gives
        // clamp(5, 0, 4) = 4.
        row = row == wxNOT_FOUND ? 0 : std::clamp(row + by, 0, static_cast<int>(shown.size()) - 1);
        list->SetSelection(row);
    }

    void on_key(wxKeyEvent& e) {
        // Up and Down are taken over only while the filter field has the focus. In the list they
        // fall through to Skip, and the list box moves itself.
        const bool in_filter = wxWindow::FindFocus() == filter;
        // Any modifier lets the key pass, so that Shift+Up, for example, still does its usual work
        // in the text field.
        const bool plain = !e.ControlDown() && !e.AltDown() && !e.ShiftDown();
        switch (e.GetKeyCode()) {
            case WXK_ESCAPE:
                dialog->EndModal(wxID_CANCEL);
                return;
            case WXK_RETURN:
            case WXK_NUMPAD_ENTER:
                choose();
                return;
            case WXK_UP:
            case WXK_DOWN:
                if (in_filter && plain) {
                    move(e.GetKeyCode() == WXK_UP ? -1 : 1);
                    return;
                }
                break;
            default:
                break;
        }
        // Keys not handled above go on to the focused control, which is how typed characters reach
        // the filter field.
        e.Skip();
    }
};

int show_keyboard_help_dialog() {
    HelpDialog d;
    wxDialog dialog(active_or_main_window(), wxID_ANY, wx_text(tr("Keyboard help")), wxDefaultPosition,
                    wxSize(460, 420), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    d.dialog = &dialog;
    const std::string filter_label = tr("&Filter:");
    const std::string list_label = tr("&Commands:");
    auto* filter_caption = new wxStaticText(&dialog, wxID_ANY, wx_text(filter_label));
    d.filter = new wxTextCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize);
    auto* list_caption = new wxStaticText(&dialog, wxID_ANY, wx_text(list_label));
    d.list = new wxListBox(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    auto* close = new wxButton(&dialog, wxID_CANCEL, wx_text(tr("Close")));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(filter_caption, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(d.filter, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(list_caption, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(d.list, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(close, 0, wxALIGN_RIGHT | wxALL, 8);
    dialog.SetSizer(sizer);
    dialog.SetMinSize(wxSize(300, 240));

    name_control(d.filter, filter_label);
    name_control(d.list, list_label);
    name_control(close, tr("Close"));

    // The rows are loaded and shown before the text handler is bound, so the first fill does not
    // depend on a text event.
    d.all = keyboard_help_rows();
    d.fill();
    d.filter->Bind(wxEVT_TEXT, [&d](wxCommandEvent&) { d.fill(); });
    d.list->Bind(wxEVT_LISTBOX_DCLICK, [&d](wxCommandEvent&) { d.choose(); });
    // A char hook on the dialog sees each key before the focused control does, so Escape and Enter
    // work from both the field and the list.
    dialog.Bind(wxEVT_CHAR_HOOK, [&d](wxKeyEvent& e) { d.on_key(e); });
    close->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_CANCEL); });

    d.filter->SetFocus();
    // The focus is set again once the modal loop runs, in case showing the dialog moved it away
    // from the field.
    dialog.CallAfter([&d] { d.filter->SetFocus(); });
    {
        ModalDialogAccess access(&dialog);
        dialog.ShowModal();
    }
    return d.chosen;
}

}  // namespace

// After this, the core opens the window through the hook and runs the returned command, if it is
// not 0.
void install_keyboard_help_dialog() { keyboard_help_hooks().show = show_keyboard_help_dialog; }

}  // namespace tl

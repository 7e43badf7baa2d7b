/*
 * Builds the radio's small modal windows and its clipboard access with wxWidgets. station_dialog
 * runs the Add/Edit Station form, and choose_from_menu pops up a numbered menu of stream labels
 * next to a list's selected row. copy_to_clipboard writes text to the clipboard.
 * results_list_for_menus is a process-wide slot that the Internet Radio dialog fills while it is
 * open, which tells the stream menu where to appear.
 */
#include "radio/ui/radio_ui.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/native_widgets.h"
#include "radio/favorites.h"

namespace tl::radio_ui {
bool station_dialog(wxWindow* owner, bool editing, std::string& name, std::string& url) {
    const std::string title = editing ? tr("Edit Station") : tr("Add Radio Station");
    wxDialog dialog(owner ? owner : main_window(), wxID_ANY, wx_text(title));
    const std::string name_label = tr("Station &name:");
    const std::string url_label = tr("Stream &URL:");
    const std::string hint_text = tr("(e.g., http://stream.example.com:8000/radio.mp3)");
    auto* name_caption = new wxStaticText(&dialog, wxID_ANY, wx_text(name_label));
    auto* name_edit = new wxTextCtrl(&dialog, 861, wx_text(name), wxDefaultPosition, wxSize(380, -1));
    auto* url_caption = new wxStaticText(&dialog, wxID_ANY, wx_text(url_label));
    auto* url_edit = new wxTextCtrl(&dialog, 862, wx_text(url), wxDefaultPosition, wxSize(380, -1));
    auto* hint = new wxStaticText(&dialog, wxID_ANY, wx_text(hint_text));
    // Editing allows longer texts than adding: 511 and 4095 characters instead of 255 and 511.
    name_edit->SetMaxLength(editing ? 511 : 255);
    url_edit->SetMaxLength(editing ? 4095 : 511);
    auto* ok = new wxButton(&dialog, wxID_OK, wx_text(tr("OK")));
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, wx_text(tr("Cancel")));
    ok->SetDefault();

    name_control(name_caption, name_label);
    name_control(name_edit, name_label);
    name_control(url_caption, url_label);
    name_control(url_edit, url_label);
    name_control(hint, hint_text);
    name_control(ok, tr("OK"));
    name_control(cancel, tr("Cancel"));

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(name_caption, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    sizer->Add(name_edit, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(url_caption, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    sizer->Add(url_edit, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(hint, 0, wxALL, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok, 0, wxRIGHT, 10);
    buttons->Add(cancel, 0);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    dialog.SetSizerAndFit(sizer);
    dialog.SetEscapeId(wxID_CANCEL);
    dialog.CentreOnParent();

    // The edit role only hands the texts back. The add role stores them through store_new_station
    // and keeps the dialog open, with focus on the field at fault, until the station is stored.
    ok->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        const std::string typed_name = utf8_text(name_edit->GetValue());
        const std::string typed_url = utf8_text(url_edit->GetValue());
        if (editing) {
            name = typed_name;
            url = typed_url;
            dialog.EndModal(wxID_OK);
            return;
        }
        switch (store_new_station(typed_name, typed_url)) {
            case NewStation::Stored: dialog.EndModal(wxID_OK); break;
            case NewStation::NeedName: name_edit->SetFocus(); break;
            case NewStation::NeedUrl: url_edit->SetFocus(); break;
            case NewStation::Failed: break;   // the dialog stays open
        }
    });
    // The toolkit gives the first focus to the default button; the name field takes it back.
    dialog.CallAfter([name_edit, editing] {
        name_edit->SetFocus();
        if (editing) name_edit->SelectAll();
        else name_edit->SetInsertionPointEnd();
    });
    ModalDialogAccess access(&dialog);
    return dialog.ShowModal() == wxID_OK;
}

int choose_from_menu(wxListBox* list, const std::vector<std::string>& labels) {
    if (labels.empty()) return -1;
    wxMenu menu;
    name_menu(&menu, tr("Streams"));
    // Item ids are the index plus 1, so chosen - 1 below is the label's index.
    for (size_t i = 0; i < labels.size(); ++i) menu.Append(static_cast<int>(i) + 1, wx_text(labels[i]));
    // Opened from the keyboard, the menu starts on its first item: Down goes to the second.
    select_first_item_when_opened(&menu);
    int chosen = wxID_NONE;
    if (list && list->IsShownOnScreen()) {
        // Just below the selected row.
        const int row = std::max(0, list->GetSelection());
        const int top = std::max(0, list->GetTopItem());
        const int per_page = std::max(1, list->GetCountPerPage());
        // Row height is estimated as the client height divided by the visible row count. For
        // example, 200 px showing 10 rows gives 20; with row 5 selected and row 3 at the top, y =
        // (5 - 3 + 1) * 20 = 60, just under row 5.
        const int row_height = std::max(1, list->GetClientSize().GetHeight() / per_page);
        // y is clamped to the list's client height, so a selection scrolled out of view still
        // places the menu inside the list.
        const int y = std::min(list->GetClientSize().GetHeight(), (row - top + 1) * row_height);
        chosen = list->GetPopupMenuSelectionFromUser(menu, wxPoint(row_height, std::max(0, y)));
    } else if (wxWindow* owner = active_or_main_window()) {
        chosen = owner->GetPopupMenuSelectionFromUser(menu);
    } else {
        return 0;   // no window for a menu: the first stream
    }
    // Anything outside 1 to labels.size(), including wxID_NONE on dismissal, counts as dismissed.
    if (chosen == wxID_NONE || chosen < 1 || chosen > static_cast<int>(labels.size())) return -1;
    return chosen - 1;
}

bool copy_to_clipboard(const std::string& text) {
    if (!wxTheClipboard->Open()) return false;
    // SetData takes ownership of the new data object.
    const bool stored = wxTheClipboard->SetData(new wxTextDataObject(wx_text(text)));
    wxTheClipboard->Flush();   // the text stays available after the player ends
    wxTheClipboard->Close();
    return stored;
}

wxListBox*& results_list_for_menus() {
    // A function-local static, so the slot exists before its first use; returning a reference lets
    // callers both read and assign it.
    static wxListBox* list = nullptr;
    return list;
}

}  // namespace tl::radio_ui

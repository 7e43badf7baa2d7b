// The YouTube dialog: an entry for a search or a pasted link, the results, "&Load More",
// "&Download" and "Close". It stays open beside the main window; Enter in the entry searches,
// Enter or a double click on a result plays it, Escape closes. What each action does is in
// youtube/youtube.h; this file only shows it. GUI thread only.
#include "youtube/ui/youtube_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"
#include "youtube/youtube.h"

namespace tl {
namespace {

// Window ids of the controls; Close uses wxID_CANCEL instead.
constexpr int kIdEntry = 751, kIdList = 752, kIdLoadMore = 753, kIdDownload = 754, kIdCancelDownload = 755;

inline wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
// Back to UTF-8; a null buffer from a failed conversion gives an empty string.
inline std::string utf8_text(const wxString& text) {
    wxScopedCharBuffer buf = text.ToUTF8();
    return buf.data() ? std::string(buf.data(), buf.length()) : std::string();
}

// The open dialog's controls; the struct is allocated by show_youtube_dialog and deleted by
// close_dialog, while the widgets are children of the wxDialog.
struct YoutubeDialog {
    wxDialog* dialog = nullptr;
    wxTextCtrl* entry = nullptr;
    wxListBox* list = nullptr;
    wxButton* load_more = nullptr;
};

// The open dialog, or nullptr. GUI thread.
YoutubeDialog*& open_dialog() {
    static YoutubeDialog* d = nullptr;
    return d;
}

// -1 when no dialog is open or nothing is selected, the value the youtube_* actions ignore as no
// row.
int selected_row() {
    YoutubeDialog* d = open_dialog();
    if (!d) return -1;
    int row = d->list->GetSelection();
    return row == wxNOT_FOUND ? -1 : row;
}

// Rebuilds every row from youtube_dialog() state, selects the first row and enables Load More only
// while a next-page token exists; does nothing when the dialog is closed.
void refill_list() {
    YoutubeDialog* d = open_dialog();
    if (!d) return;
    const YoutubeDialogState& s = youtube_dialog();
    wxArrayString rows;
    for (const YouTubeResult& r : s.results) rows.Add(wx_text(result_line_text(r)));
    d->list->Set(rows);
    if (!rows.empty()) d->list->SetSelection(0);
    d->load_more->Enable(!s.next_token.empty());
    describe_list(d->list, tr("&Results:"), tr("No results"));
}

wxButton* button(wxWindow* parent, int id, const std::string& text) {
    auto* b = new wxButton(parent, id, wx_text(text));
    name_control(b, text);
    return b;
}

void close_dialog() {
    YoutubeDialog* d = open_dialog();
    if (!d) return;
    // The pointer is cleared before anything is closed, so a re-entrant call to close_dialog finds
    // nullptr and returns instead of deleting twice.
    open_dialog() = nullptr;
    wxDialog* dialog = d->dialog;
    delete d;
    close_modeless_dialog(dialog);
}

void show_youtube_dialog() {
    // A second request raises the existing dialog instead of building another.
    if (open_dialog()) {
        open_dialog()->dialog->Raise();
        return;
    }
    auto* d = new YoutubeDialog;
    // Parented to the main window and resizable, 525 by 455 at first and no smaller than 400 by
    // 300 below.
    d->dialog = new wxDialog(main_window(), wxID_ANY, wx_text(tr("YouTube")), wxDefaultPosition, wxSize(525, 455),
                             wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    wxDialog* dialog = d->dialog;
    auto* entry_label = new wxStaticText(dialog, wxID_ANY, wx_text(tr("&Search or paste URL:")));
    d->entry = new wxTextCtrl(dialog, kIdEntry, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    name_control(d->entry, tr("&Search or paste URL:"));
    auto* list_label = new wxStaticText(dialog, wxID_ANY, wx_text(tr("&Results:")));
    d->list = new wxListBox(dialog, kIdList, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    name_control(d->list, tr("&Results:"));
    d->load_more = button(dialog, kIdLoadMore, tr("&Load More"));
    auto* download = button(dialog, kIdDownload, tr("&Download"));
    auto* close = button(dialog, wxID_CANCEL, tr("Close"));
    auto* cancel_download = button(dialog, kIdCancelDownload, tr("Cancel Do&wnload"));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(d->load_more, 0, wxRIGHT, 7);
    buttons->Add(download, 0);
    buttons->AddStretchSpacer(1);
    buttons->Add(close, 0, wxRIGHT, 7);
    buttons->Add(cancel_download, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(entry_label, 0, wxLEFT | wxRIGHT | wxTOP, 7);
    sizer->Add(d->entry, 0, wxEXPAND | wxALL, 7);
    sizer->Add(list_label, 0, wxLEFT | wxRIGHT, 7);
    sizer->Add(d->list, 1, wxEXPAND | wxALL, 7);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    dialog->SetSizer(sizer);
    dialog->SetMinSize(wxSize(400, 300));
    set_accessible_role(dialog, AccessibleRole::dialog);
    show_ellipses(dialog);

    // Published before refill_list, which reads open_dialog() and would otherwise return without
    // filling the list.
    open_dialog() = d;
    youtube_dialog().results.clear();   // a new dialog starts empty
    youtube_dialog().next_token.clear();
    refill_list();

    // Enter reaches this handler because of wxTE_PROCESS_ENTER; the whole text goes to
    // youtube_entry_action, which chooses between search, playlist and video link.
    d->entry->Bind(wxEVT_TEXT_ENTER, [d](wxCommandEvent&) { youtube_entry_action(utf8_text(d->entry->GetValue())); });
    d->list->Bind(wxEVT_LISTBOX_DCLICK, [](wxCommandEvent&) { youtube_play_selected(selected_row()); });
    d->list->Bind(wxEVT_LISTBOX, [](wxCommandEvent&) { youtube_selection_changed(selected_row()); });
    // false marks a user request, which the automatic-load guard in youtube_load_more does not
    // block.
    d->load_more->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { youtube_load_more(false, selected_row()); });
    download->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { youtube_download(selected_row()); });
    close->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { close_dialog(); });
    cancel_download->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { youtube_cancel_download(); });
    dialog->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) { close_dialog(); });
    // Escape closes from any control, Enter plays only while the list has focus, and every other
    // key goes on through Skip so the entry still gets its Enter.
    dialog->Bind(wxEVT_CHAR_HOOK, [d](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (key == WXK_ESCAPE) {
            close_dialog();
            return;
        }
        if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && wxWindow::FindFocus() == d->list) {
            youtube_play_selected(selected_row());
            return;
        }
        e.Skip();
    });

    dialog->Show();
    dialog->Raise();
    d->entry->SetFocus();
    // Focus is set again once queued events have run; the check covers a dialog closed in between.
    dialog->CallAfter([] {
        if (open_dialog()) open_dialog()->entry->SetFocus();
    });
}

}  // namespace

void install_youtube_dialog() {
    YoutubeDialogHooks& h = youtube_dialog_hooks();
    h.open = show_youtube_dialog;
    // These hooks let youtube.cpp drive the dialog; each one does nothing when the dialog is
    // closed.
    h.is_open = [] { return open_dialog() != nullptr; };
    h.raise = [] {
        if (open_dialog()) {
            open_dialog()->dialog->Raise();
            open_dialog()->entry->SetFocus();
        }
    };
    h.refill = refill_list;
    h.select = [](int index) {
        YoutubeDialog* d = open_dialog();
        // Out-of-range indices are ignored, such as a row that no longer exists after the list was
        // rebuilt.
        if (d && index >= 0 && index < static_cast<int>(d->list->GetCount())) d->list->SetSelection(index);
    };
}

}  // namespace tl

// The Bookmarks dialog: a filter ("Current file" / "All bookmarks"), the list of bookmarks
// (newest first) and Close. Enter or a double-click jumps to the selected bookmark and closes,
// Delete removes it, Escape closes.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <optional>

#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "i18n/ui/translate.h"
#include "library/bookmarks.h"
#include "library/ui/dialog_support.h"
#include "library/ui/library_dialogs.h"
#include "platform/ui/accessibility.h"

namespace tl {
namespace {

using storage_ui::wx_text;

// Window ids of the list and the filter choice inside this dialog.
constexpr int kIdList = 811;
constexpr int kIdFilter = 812;

// State of one open Bookmarks dialog. It lives on the stack of show_bookmarks_dialog, so its raw
// pointers, and the lambdas that capture it by reference, are valid only while that function runs.
struct BookmarksDialog {
    wxDialog* dialog = nullptr;
    wxChoice* filter = nullptr;
    wxListBox* list = nullptr;
    BookmarkView view;
    std::optional<BookmarkRecord> jump;   // chosen with Enter or a double-click

    // Rebuilds the list box from view.visible so that row i matches visible[i], which choose_jump
    // and remove_selected rely on. The first row is selected when there is one, and describe_list
    // receives the text for an empty list.
    void fill() {
        list->Clear();
        for (const BookmarkRecord& b : view.visible) list->Append(wx_text(b.display));
        if (!view.visible.empty()) list->SetSelection(0);
        describe_list(list, tr("Bookmarks"), tr("No bookmarks"));
    }

    // Only records the choice and ends the modal loop with wxID_OK; the jump itself runs in
    // show_bookmarks_dialog after ShowModal returns.
    void choose_jump() {
        int row = list->GetSelection();
        // With no selection, or a row beyond the view, the dialog stays open and nothing is
        // chosen.
        if (row == wxNOT_FOUND || row >= static_cast<int>(view.visible.size())) return;
        jump = view.visible[static_cast<size_t>(row)];
        dialog->EndModal(wxID_OK);
    }

    // Deletes the row from the view first, then from the list box, so that row i still matches
    // visible[i]. The row returned by delete_bookmark_row is selected next, and -1 (the list is
    // now empty) leaves nothing selected.
    void remove_selected() {
        int row = list->GetSelection();
        if (row == wxNOT_FOUND) return;
        int next = delete_bookmark_row(view, row);
        list->Delete(static_cast<unsigned>(row));
        if (next >= 0) list->SetSelection(next);
        describe_list(list, tr("Bookmarks"), tr("No bookmarks"));
    }

    // Escape closes the dialog from any control. Enter and Delete act only when the list has
    // focus, so on the filter or the Close button these keys keep their usual meaning.
    void on_key(wxKeyEvent& e) {
        const bool in_list = wxWindow::FindFocus() == list;
        switch (e.GetKeyCode()) {
            case WXK_ESCAPE:
                dialog->EndModal(wxID_CANCEL);
                return;
            case WXK_RETURN:
            case WXK_NUMPAD_ENTER:
                if (in_list) {
                    choose_jump();
                    return;
                }
                break;
            case WXK_DELETE:
            case WXK_NUMPAD_DELETE:
                if (in_list) {
                    remove_selected();
                    return;
                }
                break;
            default:
                break;
        }
        // Unhandled keys, and Enter or Delete outside the list, go on to the focused control.
        e.Skip();
    }
};

}  // namespace

// Builds the dialog on the stack, runs it modally over the main window, and performs the chosen
// jump after it has closed.
void show_bookmarks_dialog() {
    BookmarksDialog d;
    wxDialog dialog(main_window(), wxID_ANY, "Bookmarks", wxDefaultPosition, wxSize(420, 320),
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    d.dialog = &dialog;
    auto* label = new wxStaticText(&dialog, wxID_ANY, "&Show:");
    d.filter = new wxChoice(&dialog, kIdFilter);
    auto* hint = new wxStaticText(&dialog, wxID_ANY, "Enter = jump, Delete = remove, Escape = close");
    d.list = new wxListBox(&dialog, kIdList, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    auto* close = new wxButton(&dialog, wxID_CANCEL, "Close");
    // Called once every control exists, before the layout and the accessible names are set.
    translate_dialog(&dialog);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    top->Add(d.filter, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(hint, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 12);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(top, 0, wxEXPAND | wxALL, 7);
    sizer->Add(d.list, 1, wxEXPAND | wxLEFT | wxRIGHT, 7);
    sizer->Add(close, 0, wxALIGN_RIGHT | wxALL, 7);
    dialog.SetSizer(sizer);
    dialog.SetMinSize(wxSize(300, 200));

    name_control(label, tr("&Show:"));
    name_control(d.filter, tr("&Show:"));
    name_control(hint, tr("Enter = jump, Delete = remove, Escape = close"));
    name_control(d.list, tr("Bookmarks"));
    name_control(close, tr("Close"));

    // The view is read before the filter's choices are added, so the first selection can follow
    // view.show_all: 0 for Current file, 1 for All bookmarks.
    d.view = open_bookmark_view();
    d.filter->Append(wx_text(tr("Current file")));
    d.filter->Append(wx_text(tr("All bookmarks")));
    d.filter->SetSelection(d.view.show_all ? 1 : 0);
    d.fill();

    // Changing the filter refills visible for the new choice (index 1 means all bookmarks),
    // rebuilds the list and moves focus back to it.
    d.filter->Bind(wxEVT_CHOICE, [&d](wxCommandEvent&) {
        filter_bookmark_view(d.view, d.filter->GetSelection() == 1);
        d.fill();
        d.list->SetFocus();
    });
    d.list->Bind(wxEVT_LISTBOX_DCLICK, [&d](wxCommandEvent&) { d.choose_jump(); });
    // wxEVT_CHAR_HOOK reaches the dialog before the focused control sees the key, so on_key
    // handles Enter, Delete and Escape first.
    dialog.Bind(wxEVT_CHAR_HOOK, [&d](wxKeyEvent& e) { d.on_key(e); });
    close->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_CANCEL); });

    d.list->SetFocus();
    // Focus is set a second time once the event loop is running, in case showing the modal dialog
    // moved it.
    dialog.CallAfter([&d] { d.list->SetFocus(); });
    {
        // The inner scope ends access as soon as ShowModal returns, before the jump below runs.
        ModalDialogAccess access(&dialog, tr("Enter = jump, Delete = remove, Escape = close"));
        dialog.ShowModal();
    }
    // The jump runs once the dialog is gone, so that anything it reports belongs to the main window.
    if (d.jump) jump_to_bookmark(*d.jump);
}

}  // namespace tl

// The Song History dialog: the titles captured from streams, newest first, with their times;
// Copy (or Ctrl+C in the list) puts the selected title on the clipboard, Clear empties the
// history after asking, Escape or Close closes.
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "i18n/ui/translate.h"
#include "library/bookmarks.h"
#include "library/song_history.h"
#include "library/ui/dialog_support.h"
#include "library/ui/library_dialogs.h"
#include "platform/ui/accessibility.h"
#include "speech/speech.h"

namespace tl {
namespace {

using storage_ui::wx_text;

// Window ids of the list and the two buttons inside this dialog.
constexpr int kIdList = 992;
constexpr int kIdCopy = 993;
constexpr int kIdClear = 994;

// State of one open Song History dialog, kept on the stack of show_song_history_dialog. The
// pointers, and the lambdas' references to it, are valid only while that function runs.
struct SongHistoryDialog {
    wxDialog* dialog = nullptr;
    wxListBox* list = nullptr;
    std::vector<SongHistoryEntry> entries;   // as read at the last fill; row i is entries[i]

    // Reads the history again on each call, so entries and the list rows stay one to one. The
    // first row is selected when there is one.
    void fill() {
        entries = list_song_history();
        list->Clear();
        for (const SongHistoryEntry& e : entries) list->Append(wx_text(song_history_row(e)));
        if (!entries.empty()) list->SetSelection(0);
        describe_list(list, tr("Song History"), tr("No songs"));
    }

    // Copies only the title of the selected entry, without the time. A missing selection, an empty
    // title or a clipboard that cannot be opened does nothing and says nothing.
    void copy() {
        int row = list->GetSelection();
        if (row == wxNOT_FOUND || row >= static_cast<int>(entries.size())) return;
        const std::string& title = entries[static_cast<size_t>(row)].title;
        if (title.empty()) return;
        if (!wxTheClipboard->Open()) return;
        bool stored = wxTheClipboard->SetData(new wxTextDataObject(wx_text(title)));
        wxTheClipboard->Flush();   // the text stays available after the player ends
        wxTheClipboard->Close();
        // "Song copied" is spoken only when SetData succeeded.
        if (stored) speak(tr("Song copied"), true);
    }

    // After No, the list stays as it was. Focus returns to the list either way.
    void clear() {
        if (confirm_clear_song_history()) fill();
        list->SetFocus();
    }

    // Escape closes the dialog from any control. Ctrl+C counts only in the list and only with Ctrl
    // alone, so Ctrl+Shift+C goes on to the control.
    void on_key(wxKeyEvent& e) {
        const bool in_list = wxWindow::FindFocus() == list;
        if (e.GetKeyCode() == WXK_ESCAPE) {
            dialog->EndModal(wxID_CANCEL);
            return;
        }
        // Ctrl+C copies; its character never reaches the list's type-ahead search.
        if (in_list && e.GetModifiers() == wxMOD_CONTROL && (e.GetKeyCode() == 'C' || e.GetKeyCode() == 'c')) {
            copy();
            return;
        }
        // All other keys go on to the focused control.
        e.Skip();
    }
};

}  // namespace

// Builds the dialog on the stack and runs it modally over the main window; nothing else happens
// after it closes.
void show_song_history_dialog() {
    SongHistoryDialog d;
    wxDialog dialog(main_window(), wxID_ANY, "Song History", wxDefaultPosition, wxSize(520, 360),
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    d.dialog = &dialog;
    // One English text serves the label, and its translation names both the label and the list for
    // accessibility.
    const char* label_text = "Recent songs captured from stream metadata (Ctrl+C to copy):";
    auto* label = new wxStaticText(&dialog, wxID_ANY, label_text);
    d.list = new wxListBox(&dialog, kIdList, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    auto* copy = new wxButton(&dialog, kIdCopy, "&Copy");
    auto* clear = new wxButton(&dialog, kIdClear, "C&lear");
    auto* close = new wxButton(&dialog, wxID_CANCEL, "Close");
    close->SetDefault();
    translate_dialog(&dialog);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(copy, 0, wxRIGHT, 5);
    buttons->Add(clear, 0);
    buttons->AddStretchSpacer(1);
    buttons->Add(close, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(label, 0, wxALL, 7);
    sizer->Add(d.list, 1, wxEXPAND | wxLEFT | wxRIGHT, 7);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 7);
    dialog.SetSizer(sizer);
    dialog.SetMinSize(wxSize(300, 200));

    name_control(label, tr(label_text));
    name_control(d.list, tr(label_text));
    name_control(copy, tr("&Copy"));
    name_control(clear, tr("C&lear"));
    name_control(close, tr("Close"));

    // The list is filled before the handlers are bound and before the modal loop starts.
    d.fill();
    copy->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.copy(); });
    clear->Bind(wxEVT_BUTTON, [&d](wxCommandEvent&) { d.clear(); });
    close->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_CANCEL); });
    dialog.Bind(wxEVT_CHAR_HOOK, [&d](wxKeyEvent& e) { d.on_key(e); });

    d.list->SetFocus();
    // Focus is set a second time once the event loop is running, in case showing the dialog moved
    // it.
    dialog.CallAfter([&d] { d.list->SetFocus(); });
    // access lives until the function returns, so it covers the whole modal loop.
    ModalDialogAccess access(&dialog, tr(label_text));
    dialog.ShowModal();
}

// Points both hooks of library_dialogs() at show_bookmarks_dialog and show_song_history_dialog.
// Calling it again just sets them again.
void install_library_dialogs() {
    LibraryDialogs& dialogs = library_dialogs();
    dialogs.bookmarks = show_bookmarks_dialog;
    dialogs.song_history = show_song_history_dialog;
}

}  // namespace tl

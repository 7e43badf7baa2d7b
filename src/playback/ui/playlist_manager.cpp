// The playlist manager (Ctrl+P): the Playlist as a list of "N. name" lines, several selectable.
// Enter or a double-click plays the caret line and closes, Delete removes the selection, Ctrl+A
// selects everything, Ctrl+V pastes files or URLs from the clipboard, Alt+Up and Alt+Down move
// the selection, Escape closes. While it is open it follows playback (PlaylistFollow).
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "i18n/ui/translate.h"
#include "platform/ui/accessibility.h"
#include "playback/navigation.h"
#include "playback/playlist.h"
#include "playback/playlist_edit.h"
#include "playback/playlist_file.h"
#include "playback/transport.h"
#include "playback/ui/playlist_dialogs.h"
#include "speech/speech.h"

namespace tl {
namespace {

// Decodes using the explicit byte count, so the whole string is converted rather than stopping at
// an embedded NUL.
wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
std::string utf8(const wxString& s) {
    // An empty std::string is returned when the conversion yields no buffer, so std::string is
    // never built from a null pointer.
    wxScopedCharBuffer buf = s.utf8_str();
    return buf.data() ? std::string(buf.data(), buf.length()) : std::string();
}

// Shown untranslated in the static text, which translate_dialog() then handles; tr(kHelp) is used
// for that text's accessible name and for the modal dialog's description.
constexpr const char* kHelp =
    "Alt+Up/Down: Move  |  Delete: Remove  |  Enter: Play  |  Ctrl+V: Paste  |  Esc: Close";

// Holds non-owning pointers for the life of one show_playlist_manager() call; the dialog owns the
// list box. List rows match Playlist entry indexes because fill() rebuilds every line from
// playlist().entries.
struct Manager {
    wxDialog* dialog = nullptr;
    wxListBox* list = nullptr;

    // Copies the list box's selected rows in the order GetSelections() returns them.
    std::vector<int> selection() const {
        wxArrayInt rows;
        list->GetSelections(rows);
        return std::vector<int>(rows.begin(), rows.end());
    }

    // The caret line when it is selected, else the first selected line; -1 without a selection.
    int caret() const {
        std::vector<int> rows = selection();
        if (rows.empty()) return -1;
        const int at = list_caret(list);
        for (int r : rows)
            if (r == at) return at;
        return rows.front();
    }

    // Rebuilds all lines, then restores the caret and the selected rows from `sel`, skipping rows
    // out of range, such as a caret past the end after a removal. Freeze and Thaw keep the control
    // from repainting while it is refilled.
    void fill(const ListSelection& sel) {
        const Playlist& p = playlist();
        wxArrayString lines;
        lines.reserve(p.entries.size());
        for (size_t i = 0; i < p.entries.size(); ++i) lines.Add(wx_text(playlist_line(static_cast<int>(i), p.entries[i])));
        list->Freeze();
        list->Set(lines);
        const int count = static_cast<int>(lines.size());
        if (sel.caret >= 0 && sel.caret < count) set_list_caret(list, sel.caret);
        for (int row : sel.selected)
            if (row >= 0 && row < count) list->SetSelection(row);
        list->Thaw();
        describe_list(list, tr("Playlist Manager"), tr("Playlist is empty."));
    }

    // Preselects the playing entry; without a valid current index, a default ListSelection goes to
    // fill().
    void select_current() {
        ListSelection sel;
        if (playlist_index_valid(playlist().current)) {
            sel.caret = playlist().current;
            sel.selected = {sel.caret};
        }
        fill(sel);
    }

    // Moves only the caret to the playing entry and leaves the selection alone; it does nothing
    // when PlaylistFollow is off.
    void follow() {
        if (!settings().playback.playlist_follow || !playlist_index_valid(playlist().current)) return;
        set_list_caret(list, playlist().current);
    }

    // Does nothing with no selection (caret() gives -1) or an index the playlist rejects;
    // otherwise plays that entry and closes with wxID_OK.
    void play_caret() {
        int row = caret();
        if (row < 0 || !playlist_index_valid(row)) return;
        play_item(row, true);
        dialog->EndModal(wxID_OK);
    }

    void remove() {
        ListSelection after;
        // remove_entries() gives the count removed and the selection to restore; zero means no
        // refill and no announcement.
        int n = remove_entries(playlist(), selection(), after);
        if (n == 0) return;
        fill(after);
        speak(std::to_string(n) + " " + tr("removed"), true);
    }

    // The result tells on_key() whether the key was used; when nothing moved, for example Alt+Up
    // on the first line, the key goes on to default handling.
    bool move(bool down) {
        ListSelection after;
        bool moved = down ? move_entries_down(playlist(), selection(), after)
                          : move_entries_up(playlist(), selection(), after);
        if (moved) fill(after);
        return moved;
    }

    void paste() {
        std::vector<std::string> items = read_clipboard_items();
        if (items.empty()) return;
        ListSelection after;
        // The paste position is caret(), which is -1 when nothing is selected.
        int n = paste_entries(playlist(), caret(), items, after);
        fill(after);
        speak(std::to_string(n) + " " + tr("files pasted"), true);
    }

    void select_all() {
        // With wxLB_EXTENDED, each SetSelection() call adds its row to the selection.
        for (unsigned i = 0; i < list->GetCount(); ++i) list->SetSelection(static_cast<int>(i));
    }

    // An empty playlist gets a message and no file chooser. Filter index 1 is the M3U8 entry, so
    // its bool asks save_playlist_as() for that format.
    void save() {
        if (playlist().entries.empty()) {
            ui().message_box(tr("Playlist is empty."), tr("Save Playlist"), MessageIcon::Information);
            return;
        }
        wxFileDialog chooser(dialog, wx_text(tr("Save Playlist")), wxEmptyString, "playlist.m3u",
                             "M3U Playlist (*.m3u)|*.m3u|M3U8 Playlist (*.m3u8)|*.m3u8|All Files (*.*)|*",
                             wxFD_SAVE);
        if (chooser.ShowModal() != wxID_OK) return;
        // The chooser asked about the name as typed; the extension it lacks is added before the
        // question about an existing file.
        save_playlist_as(utf8(chooser.GetPath()), chooser.GetFilterIndex() == 1);
        list->SetFocus();
    }

    // Runs from wxEVT_CHAR_HOOK, so it sees keys before the focused control. Escape closes from
    // anywhere; the other keys act only while the list has focus and only with exactly the
    // modifiers checked, so Shift+Delete, for example, falls through to Skip().
    void on_key(wxKeyEvent& e) {
        const bool in_list = wxWindow::FindFocus() == list;
        const int key = e.GetKeyCode();
        const int mods = e.GetModifiers();
        if (key == WXK_ESCAPE) {
            dialog->EndModal(wxID_CANCEL);
            return;
        }
        if (in_list) {
            if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && mods == wxMOD_NONE) {
                play_caret();
                return;
            }
            if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && mods == wxMOD_NONE) {
                remove();
                return;
            }
            if (mods == wxMOD_CONTROL && (key == 'A' || key == 'a')) {
                select_all();
                return;
            }
            if (mods == wxMOD_CONTROL && (key == 'V' || key == 'v')) {
                paste();
                return;
            }
            if (mods == wxMOD_ALT && (key == WXK_UP || key == WXK_NUMPAD_UP) && move(false)) return;
            if (mods == wxMOD_ALT && (key == WXK_DOWN || key == WXK_NUMPAD_DOWN) && move(true)) return;
        }
        e.Skip();
    }
};

// Lets follow_current reach the Manager, which lives on show_playlist_manager()'s stack, and
// blocks a second manager from opening.
Manager* g_open = nullptr;   // the open playlist manager (GUI thread), nullptr when closed

// Returns at once if a manager is open. The dialog and Manager live on the stack; the lambdas
// capture `m` by reference, which holds because ShowModal() blocks until the dialog closes.
void show_playlist_manager() {
    if (g_open) return;
    wxDialog dialog(main_window(), wxID_ANY, "Playlist Manager", wxDefaultPosition, wxSize(460, 340),
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    Manager m;
    m.dialog = &dialog;
    // wxLB_EXTENDED allows range and multiple selection with Shift and Ctrl.
    m.list = new wxListBox(&dialog, 931, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_EXTENDED);
    auto* save = new wxButton(&dialog, 932, "&Save...");
    auto* help = new wxStaticText(&dialog, wxID_ANY, kHelp);
    translate_dialog(&dialog);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m.list, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 7);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(save, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    bottom->Add(help, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(bottom, 0, wxEXPAND | wxALL, 7);
    dialog.SetSizer(sizer);
    dialog.SetMinSize(wxSize(350, 200));

    name_control(m.list, tr("Playlist Manager"));
    name_control(save, tr("&Save..."));
    name_control(help, tr(kHelp));

    m.select_current();
    m.list->Bind(wxEVT_LISTBOX_DCLICK, [&m](wxCommandEvent&) { m.play_caret(); });
    dialog.Bind(wxEVT_CHAR_HOOK, [&m](wxKeyEvent& e) { m.on_key(e); });
    save->Bind(wxEVT_BUTTON, [&m](wxCommandEvent&) { m.save(); });

    // g_open is set before the hook is installed, and both are cleared only after ShowModal()
    // returns, so the hook never reaches a Manager that has gone.
    g_open = &m;
    transport_hooks().follow_current = [] {
        if (g_open) g_open->follow();
    };
    m.list->SetFocus();
    // Focus is set now and again once queued events run, when the modal loop has started.
    dialog.CallAfter([&m] { m.list->SetFocus(); });
    {
        // The access scope ends when ShowModal() returns, before the follow hook is removed.
        ModalDialogAccess access(&dialog, tr(kHelp));
        dialog.ShowModal();
    }
    transport_hooks().follow_current = nullptr;
    g_open = nullptr;
}

// Reads the raw bytes of one clipboard format. It gives an empty string when the clipboard cannot
// be opened, the format is missing, or the data is empty; each path that opens the clipboard also
// closes it.
std::string clipboard_format(const wxDataFormat& format) {
    std::string out;
    if (!wxTheClipboard->Open()) return out;
    if (wxTheClipboard->IsSupported(format)) {
        wxCustomDataObject data(format);
        if (wxTheClipboard->GetData(data) && data.GetSize() > 0)
            out.assign(static_cast<const char*>(data.GetData()), data.GetSize());
    }
    wxTheClipboard->Close();
    return out;
}

std::string clipboard_uri_list() { return clipboard_format(wxDataFormat("text/uri-list")); }

// Windows's list of copied files. GTK offers its file list as text/uri-list itself, read above
// with the program's own rules, so nothing is read twice there.
std::vector<std::string> clipboard_files() {
    std::vector<std::string> out;
    if (!wxTheClipboard->Open()) return out;
    // Files are read only when no text/uri-list is offered, so clipboard_uri_list() and this never
    // both return the same list.
    if (!wxTheClipboard->IsSupported(wxDataFormat("text/uri-list")) && wxTheClipboard->IsSupported(wxDF_FILENAME)) {
        wxFileDataObject data;
        if (wxTheClipboard->GetData(data))
            for (const wxString& name : data.GetFilenames()) out.push_back(utf8(name));
    }
    wxTheClipboard->Close();
    return out;
}

// Accepts Unicode or plain text and returns it as UTF-8; an empty string means none could be read.
std::string clipboard_text() {
    std::string out;
    if (!wxTheClipboard->Open()) return out;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) out = utf8(data.GetText());
    }
    wxTheClipboard->Close();
    return out;
}

}  // namespace

// Connects the manager dialog and the three clipboard readers to the hooks that other code calls.
void install_playlist_manager() {
    playlist_dialogs().manage_playlist = show_playlist_manager;
    clipboard_source().uri_list = clipboard_uri_list;
    clipboard_source().files = clipboard_files;
    clipboard_source().text = clipboard_text;
}

}  // namespace tl

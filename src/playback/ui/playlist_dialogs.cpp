#include "playback/ui/playlist_dialogs.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "base/ui/dialogs.h"
#include "base/ui/windows.h"
#include "i18n/strings.h"
#include "platform/ui/accessibility.h"
#include "playback/navigation.h"
#include "playback/seek.h"

namespace tl {
namespace {

wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.c_str()); }
std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

// A label's text as a screen reader should say it: without the mnemonic marker.
std::string without_mnemonic(const std::string& label) {
    std::string out;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '&') {
            if (i + 1 < label.size() && label[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += label[i];
    }
    return out;
}

// A modal dialog with one labelled edit box, OK and Cancel. Enter is OK, Escape is Cancel; the
// edit box has the focus with its text selected. True with the text on OK.
bool ask_text(const std::string& title_key, const std::string& label_key, const std::string& initial,
              unsigned long max_length, std::string& entered) {
    wxDialog dialog(main_window(), wxID_ANY, wx_text(tr(title_key)));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const std::string label = tr(label_key);
    auto* caption = new wxStaticText(&dialog, wxID_ANY, wx_text(label));
    auto* edit = new wxTextCtrl(&dialog, wxID_ANY, wx_text(initial), wxDefaultPosition, wxSize(360, -1));
    edit->SetMaxLength(max_length);
    set_accessible_name(edit, without_mnemonic(label));
    sizer->Add(caption, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    sizer->Add(edit, 0, wxEXPAND | wxALL, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(&dialog, wxID_OK, wx_text(tr("OK")));
    auto* cancel = new wxButton(&dialog, wxID_CANCEL, wx_text(tr("Cancel")));
    set_accessible_name(ok, without_mnemonic(tr("OK")));
    set_accessible_name(cancel, without_mnemonic(tr("Cancel")));
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, 10);
    buttons->Add(cancel, 0);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    dialog.SetSizerAndFit(sizer);
    dialog.SetEscapeId(wxID_CANCEL);
    dialog.CentreOnParent();

    // The toolkit gives the first focus to the default button when the dialog appears; the
    // edit box takes it back once the dialog is up.
    dialog.CallAfter([edit] {
        edit->SetFocus();
        edit->SelectAll();
    });
    ModalDialogAccess access(&dialog);
    if (dialog.ShowModal() != wxID_OK) return false;
    entered = utf8(edit->GetValue());
    return true;
}

// Clipboard text that starts with http:// or https://, else "".
std::string clipboard_url() {
    std::string text;
    if (!wxTheClipboard->Open()) return text;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) text = utf8(data.GetText());
    }
    wxTheClipboard->Close();
    if (istarts_with(text, "http://") || istarts_with(text, "https://")) return text;
    return {};
}

std::vector<std::string> choose_files() {
    wxString wildcard;
    for (const FileFilter& f : open_file_filters()) {
        if (!wildcard.empty()) wildcard += "|";
        wildcard += wx_text(tr(f.name)) + "|" + wxString::FromUTF8(f.patterns);
    }
    wxFileDialog dialog(main_window(), wxFileSelectorPromptStr, wxEmptyString, wxEmptyString, wildcard,
                        wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    dialog.SetFilterIndex(0);
    std::vector<std::string> chosen;
    if (dialog.ShowModal() != wxID_OK) return chosen;
    wxArrayString paths;
    dialog.GetPaths(paths);
    for (const wxString& p : paths) chosen.push_back(utf8(p));
    return chosen;
}

std::string choose_folder() {
    // No button for making a new folder: the chosen one must exist.
    wxDirDialog dialog(main_window(), wx_text(tr("Select folder to add to playlist")), wxEmptyString,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return {};
    return utf8(dialog.GetPath());
}

std::string ask_url() {
    std::string entered;
    if (!ask_text("Open URL", "Enter stream &URL (http/https):", clipboard_url(), 2047, entered)) return {};
    return entered;
}

bool ask_jump_time(const std::string& initial, std::string& entered) {
    return ask_text("Jump to Time", "Enter &time (mm:ss or hh:mm:ss):", initial, 63, entered);
}

}  // namespace

void install_playlist_dialogs() {
    PlaylistDialogs& d = playlist_dialogs();
    d.choose_files = choose_files;
    d.choose_folder = choose_folder;
    d.ask_url = ask_url;
    seek_dialogs().jump_to_time = ask_jump_time;
    install_playlist_manager();
}

}  // namespace tl

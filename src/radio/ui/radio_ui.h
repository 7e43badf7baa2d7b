// Small helpers shared by the radio's windows. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

class wxWindow;
class wxListBox;

namespace tl::radio_ui {

inline wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
inline std::string utf8_text(const wxString& text) {
    wxScopedCharBuffer buf = text.ToUTF8();
    return buf.data() ? std::string(buf.data(), buf.length()) : std::string();
}


// The Add/Edit Station dialog. Add role (`editing` false): the URL pre-filled, OK stores the
// station (messages through the UI services) and closes only once it is stored. Edit role:
// OK hands back both texts. True on OK.
bool station_dialog(wxWindow* owner, bool editing, std::string& name, std::string& url);

// A menu of the labels at the selected row of `list` (keyboard users have no pointer position;
// without a list, at the mouse): the index chosen, or -1 when it was dismissed.
int choose_from_menu(wxListBox* list, const std::vector<std::string>& labels);

// Puts the text on the clipboard, kept after the player ends; true when stored.
bool copy_to_clipboard(const std::string& text);

// The results list of the open Internet Radio dialog (nullptr when none), where stream menus
// open.
wxListBox*& results_list_for_menus();

}  // namespace tl::radio_ui

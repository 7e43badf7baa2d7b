// Small helpers shared by the library's dialogs.
#pragma once

#include <string>

#include <wx/string.h>

class wxWindow;

namespace tl::storage_ui {

inline wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
inline std::string utf8_text(const wxString& text) {
    wxScopedCharBuffer buf = text.ToUTF8();
    return buf.data() ? std::string(buf.data(), buf.length()) : std::string();
}

// Names a control for screen readers: its label text without the mnemonic "&". A list box's
// inner list (the widget that takes the focus) gets the name too.
void name_control(wxWindow* control, const std::string& label);

}  // namespace tl::storage_ui

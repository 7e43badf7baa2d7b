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


}  // namespace tl::storage_ui

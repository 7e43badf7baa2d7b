#include "i18n/ui/translate.h"

#include <wx/menu.h>
#include <wx/textentry.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <string>

#include "i18n/strings.h"

namespace tl {
namespace {

// Longest texts looked up, in characters; longer texts stay as they are.
constexpr size_t kMenuTextLimit = 255;
constexpr size_t kControlTextLimit = 511;

// The translation of a text, or false when it is empty, too long, unknown or already right.
bool translated(const wxString& current, size_t limit, wxString& out) {
    if (current.empty() || current.length() > limit) return false;
    wxScopedCharBuffer utf8 = current.ToUTF8();
    if (!utf8.data() || utf8.length() == 0) return false;
    std::string text = tr(std::string_view(utf8.data(), utf8.length()));
    if (text.empty()) return false;
    wxString candidate = wxString::FromUTF8(text.data(), text.size());
    if (candidate.empty() || candidate == current) return false;
    out = candidate;
    return true;
}

// A menu item's text is looked up whole ("&Open...\tCtrl+O"). The toolkit drops accelerators
// it refuses (a lone Left, Home, ...) from the text, so a text without one is also matched
// against the one key that adds an accelerator to it. Only the part before the tab is taken
// from the translation: the accelerator stays as the toolkit read it, since it parses that
// part and shows it in its own words.
void translate_item(wxMenuItem* item) {
    const wxString current = item->GetItemLabel();
    if (current.empty() || current.length() > kMenuTextLimit) return;
    wxScopedCharBuffer utf8 = current.ToUTF8();
    if (!utf8.data() || utf8.length() == 0) return;
    const std::string key(utf8.data(), utf8.length());
    const size_t tab = key.find('\t');
    std::string text = tr(key);
    if (text == key && tab == std::string::npos) {
        std::string longer = menu_key_for(key);
        if (longer.empty()) return;
        text = tr(longer);
    }
    text = text.substr(0, text.find('\t'));
    if (text.empty()) return;
    if (tab != std::string::npos) text += key.substr(tab);
    wxString label = wxString::FromUTF8(text.data(), text.size());
    if (!label.empty() && label != current) item->SetItemLabel(label);
}

}  // namespace

void translate_menu(wxMenuBar* bar) {
    if (!bar) return;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        wxString text;
        if (translated(bar->GetMenuLabel(i), kMenuTextLimit, text)) bar->SetMenuLabel(i, text);
        translate_menu(bar->GetMenu(i));
    }
}

void translate_menu(wxMenu* menu) {
    if (!menu) return;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (!item) continue;
        if (!item->IsSeparator()) translate_item(item);
        if (wxMenu* sub = item->GetSubMenu()) translate_menu(sub);
    }
}

void translate_dialog(wxWindow* window) {
    if (!window) return;
    for (wxWindow* child : window->GetChildren()) {
        if (!child || child->IsTopLevel() || dynamic_cast<wxTextEntry*>(child)) continue;
        wxString text;
        if (translated(child->GetLabel(), kControlTextLimit, text)) child->SetLabel(text);
    }
    wxString text;
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) {
        if (translated(top->GetTitle(), kControlTextLimit, text)) top->SetTitle(text);
    } else if (translated(window->GetLabel(), kControlTextLimit, text)) {
        window->SetLabel(text);
    }
}

}  // namespace tl

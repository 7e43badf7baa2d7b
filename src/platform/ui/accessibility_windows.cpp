#include "platform/ui/accessibility.h"

#include <windows.h>
#include <wx/access.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/menuitem.h>
#include <wx/window.h>

#include <cctype>
#include <map>

namespace tl {
namespace {

wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }

// What we tell screen readers of a window beyond what its native control says by itself (a
// button or a check box already reads its label). Everything not set here is the system's
// own answer for the control.
class Described : public wxAccessible {
public:
    explicit Described(wxWindow* window) : wxAccessible(window) {}

    bool has_name = false;
    std::string name;
    std::string description;
    int role = -1;   // a wxAccRole, -1 the control's own

    wxAccStatus GetName(int child, wxString* out) override {
        if (child != wxACC_SELF || !has_name) return wxACC_NOT_IMPLEMENTED;
        *out = wx_text(name);
        return wxACC_OK;
    }
    wxAccStatus GetDescription(int child, wxString* out) override {
        if (child != wxACC_SELF || description.empty()) return wxACC_NOT_IMPLEMENTED;
        *out = wx_text(description);
        return wxACC_OK;
    }
    wxAccStatus GetRole(int child, wxAccRole* out) override {
        if (child != wxACC_SELF || role < 0) return wxACC_NOT_IMPLEMENTED;
        *out = static_cast<wxAccRole>(role);
        return wxACC_OK;
    }
};

Described* described(wxWindow* window) {
    if (!window) return nullptr;
    if (auto* d = dynamic_cast<Described*>(window->GetAccessible())) return d;
    auto* d = new Described(window);
    window->SetAccessible(d);   // the window owns it
    return d;
}

// A key as Windows menus show it: "Ctrl+Shift+Left", "Space", "F11", ",".
std::string menu_key_text(const std::string& key, bool ctrl, bool shift, bool alt) {
    static const std::map<std::string, std::string> names = {
        {"space", "Space"},      {"comma", ","},      {"period", "."},      {"Return", "Enter"},
        {"Prior", "PgUp"},       {"Next", "PgDn"},    {"Page_Up", "PgUp"},  {"Page_Down", "PgDn"},
        {"BackSpace", "Backspace"}, {"minus", "-"},   {"plus", "+"},        {"equal", "="},
        {"slash", "/"},          {"backslash", "\\"}, {"bracketleft", "["}, {"bracketright", "]"},
        {"semicolon", ";"},      {"apostrophe", "'"}, {"grave", "`"},       {"Escape", "Esc"},
        {"Delete", "Del"},       {"Insert", "Ins"},   {"KP_Add", "Num +"},  {"KP_Subtract", "Num -"},
        {"KP_Multiply", "Num *"}, {"KP_Divide", "Num /"}, {"KP_Enter", "Num Enter"}};
    std::string text;
    if (ctrl) text += "Ctrl+";
    if (shift) text += "Shift+";
    if (alt) text += "Alt+";
    const auto named = names.find(key);
    if (named != names.end()) text += named->second;
    else if (key.size() == 1) text += static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    else text += key;
    return text;
}

}  // namespace

void set_accessible_name(wxWindow* window, const std::string& name) {
    if (Described* d = described(window)) {
        d->has_name = true;
        d->name = name;
    }
}

std::string accessible_name(wxWindow* window) {
    auto* d = window ? dynamic_cast<Described*>(window->GetAccessible()) : nullptr;
    return d && d->has_name ? d->name : std::string();
}

void name_text_box(wxWindow* text, const std::string& name) { set_accessible_name(text, name); }

void name_control(wxWindow* control, const std::string& label) {
    if (!control) return;
    set_accessible_name(control, spoken_label(label));
}

void name_menu(wxMenu*, const std::string&) {
    // A pop-up menu is announced as a menu, then its focused item: nothing to add.
}

void show_menu_key(wxMenuItem* item, const std::string& key, bool ctrl, bool shift, bool alt) {
    wxMenu* menu = item ? item->GetMenu() : nullptr;
    HMENU handle = menu ? static_cast<HMENU>(menu->GetHMenu()) : nullptr;
    if (!handle) return;
    // The text after a tab is what the menu shows at the right; set on the native item only, so
    // that the toolkit makes no accelerator of it (the command table handles every key itself).
    const std::wstring text = (item->GetItemLabel() + "\t" + wx_text(menu_key_text(key, ctrl, shift, alt))).ToStdWstring();
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = const_cast<wchar_t*>(text.c_str());
    SetMenuItemInfoW(handle, static_cast<UINT>(item->GetId()), FALSE, &info);
}

void focus_without_selecting(wxWindow*) {
    // A Windows edit field selects its text when the keyboard moves there, and screen readers
    // read its label and value all the same.
}

void set_accessible_role(wxWindow* window, AccessibleRole role) {
    if (Described* d = described(window))
        d->role = role == AccessibleRole::dialog ? wxROLE_SYSTEM_DIALOG : wxROLE_SYSTEM_STATUSBAR;
}

void set_accessible_description(wxWindow* window, const std::string& description) {
    if (Described* d = described(window)) d->description = description;
}

void relate_description(wxWindow* text, wxWindow* window) {
    if (!text || !window) return;
    set_accessible_description(window, text->GetLabel().utf8_string());
}

void describe_list(wxWindow* list_box, const std::string&, const std::string& empty_text) {
    auto* list = wxDynamicCast(list_box, wxListBox);
    if (!list) return;
    set_accessible_description(list, list->IsEmpty() ? empty_text : std::string());
}

int list_caret(wxWindow* list_box) {
    if (!list_box) return -1;
    const LRESULT row = SendMessageW(list_box->GetHWND(), LB_GETCARETINDEX, 0, 0);
    auto* list = wxDynamicCast(list_box, wxListBox);
    // An empty list answers 0 as well.
    if (row == LB_ERR || (list && static_cast<unsigned>(row) >= list->GetCount())) return -1;
    return static_cast<int>(row);
}

void set_list_caret(wxWindow* list_box, int row) {
    auto* list = wxDynamicCast(list_box, wxListBox);
    if (!list || row < 0 || static_cast<unsigned>(row) >= list->GetCount()) return;
    if (list->HasMultipleSelection()) list->DeselectAll();
    list->SetSelection(row);
    SendMessageW(list->GetHWND(), LB_SETCARETINDEX, static_cast<WPARAM>(row), FALSE);
    list->EnsureVisible(row);
}

}  // namespace tl

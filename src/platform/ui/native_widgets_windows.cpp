#include "platform/ui/native_widgets.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/icon.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/window.h>
// After wx, which brings in the sockets' header first as Windows wants it.
#include <windows.h>

#include <algorithm>

namespace tl {
namespace {

// The system's dialogs of this thread that are on screen (message boxes and file choosers are
// all of the dialog class "#32770").
std::vector<HWND> system_dialogs() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            wchar_t class_name[16] = {};
            GetClassNameW(window, class_name, 16);
            if (IsWindowVisible(window) && lstrcmpW(class_name, L"#32770") == 0)
                reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

bool menu_open() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetCurrentThreadId(), &info) &&
           (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE));
}

}  // namespace

void forget_minimised(wxTopLevelWindow* window) {
    // A hidden window only keeps the state, and is shown in the one it has then.
    if (window && !window->IsShown() && window->IsIconized()) window->Iconize(false);
}

unsigned unshifted_virtual_key(const wxKeyEvent& e) {
    // The raw code of a key press is the system's virtual-key code, the same with or without Shift.
    const unsigned vk = e.GetRawKeyCode();
    return vk > 0 && vk < 255 ? vk : 0;
}

bool in_nested_loop() {
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    if (active && wxTheApp && active != wxTheApp->GetMainLoop()) return true;
    return menu_open() || !system_dialogs().empty();
}

void cancel_nested_loops() {
    std::vector<HWND> ended;
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext()) {
        wxDialog* dialog = wxDynamicCast(node->GetData(), wxDialog);
        if (dialog && dialog->IsModal()) {
            ended.push_back(dialog->GetHWND());
            dialog->EndModal(wxID_CANCEL);
        }
    }
    if (menu_open()) EndMenu();
    for (HWND window : system_dialogs())
        if (std::find(ended.begin(), ended.end(), window) == ended.end())
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void move_list_caret_keeping_selection(wxWindow* list_box, int row) {
    if (!list_box || row < 0) return;
    // In a list box of several selections the caret moves alone.
    SendMessageW(list_box->GetHWND(), LB_SETCARETINDEX, static_cast<WPARAM>(row), FALSE);
}

std::uint64_t native_surface(wxWindow* window) {
    return window ? static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window->GetHWND())) : 0;
}

bool system_closes_on_alt_f4() { return true; }

// Windows selects a pop-up menu's first item by itself when the keyboard opened it.
void select_first_item_when_opened(wxMenu*) {}

// The toolkit's own notification-area icon is the system's.
void prepare_toolkit() {}

wxIcon program_icon() {
    // The first icon of the resources (tunelark.rc), the one Explorer shows for the executable.
    wxIcon icon("tunelark", wxBITMAP_TYPE_ICO_RESOURCE, ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON));
    if (!icon.IsOk()) icon.CreateFromHICON(::LoadIconW(nullptr, MAKEINTRESOURCEW(32512)));  // IDI_APPLICATION
    return icon;
}

bool show_status_notifier(const std::vector<TrayMenuItem>&, int, std::function<void(int)>) { return false; }
void remove_status_notifier() {}

}  // namespace tl

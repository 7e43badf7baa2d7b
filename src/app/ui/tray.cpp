#include "app/ui/tray.h"

#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include "base/command_ids.h"
#include "base/message_queue.h"

namespace tl {
namespace {

class TrayIcon : public wxTaskBarIcon {
public:
    TrayIcon() {
        Bind(wxEVT_TASKBAR_LEFT_DCLICK, [](wxTaskBarIconEvent&) { post_command(kCmdTrayRestore); });
        Bind(wxEVT_MENU, [](wxCommandEvent& e) { post_command(e.GetId()); });
    }

protected:
    // The texts are used as they stand, in every language.
    wxMenu* CreatePopupMenu() override {
        auto* menu = new wxMenu;
        menu->Append(kCmdTrayRestore, "&Restore");
        menu->AppendSeparator();
        menu->Append(kCmdPlayPause, "&Play/Pause");
        menu->Append(kCmdStop, "&Stop");
        menu->Append(kCmdPrevious, "P&revious");
        menu->Append(kCmdNext, "&Next");
        menu->AppendSeparator();
        menu->Append(kCmdTrayExit, "E&xit");
        return menu;
    }
};

TrayIcon* g_icon = nullptr;   // GUI thread

wxIcon program_icon() {
    wxIcon icon = wxArtProvider::GetIcon("tunelark", wxART_OTHER, wxSize(48, 48));
    if (!icon.IsOk()) icon = wxArtProvider::GetIcon(wxART_EXECUTABLE_FILE, wxART_OTHER, wxSize(48, 48));
    return icon;
}

}  // namespace

bool tray_hide_frame(wxFrame* frame) {
    if (!frame) return false;
    if (!wxTaskBarIcon::IsAvailable()) {
        frame->Iconize(true);
        return false;
    }
    if (!g_icon) {
        g_icon = new TrayIcon;
        if (!g_icon->SetIcon(program_icon(), "Tunelark")) {
            g_icon->Destroy();
            g_icon = nullptr;
            frame->Iconize(true);
            return false;
        }
    }
    frame->Hide();
    return true;
}

void tray_remove() {
    if (!g_icon) return;
    g_icon->RemoveIcon();
    g_icon->Destroy();
    g_icon = nullptr;
}

}  // namespace tl

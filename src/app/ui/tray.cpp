/*
 * Hides the main frame to the notification area, first through a status-notifier indicator built
 * from the same menu table and otherwise through a wxTaskBarIcon created once and kept in g_icon.
 * Both paths turn menu picks and double-clicks into posted commands, so the work happens later
 * through the message queue. When neither can be shown, the frame is minimised and false is
 * returned. tray_remove tears down both.
 */
#include "app/ui/tray.h"

#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <vector>

#include "base/command_ids.h"
#include "base/message_queue.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/native_widgets.h"

namespace tl {
namespace {

// Declared ahead because TrayIcon's menu reads the table, which is defined below the class.
const std::vector<TrayMenuItem>& tray_items();

class TrayIcon : public wxTaskBarIcon {
public:
    TrayIcon() {
        Bind(wxEVT_TASKBAR_LEFT_DCLICK, [](wxTaskBarIconEvent&) { post_command(kCmdTrayRestore); });
        // Every menu entry's id is a command id, so the picked id is posted unchanged.
        Bind(wxEVT_MENU, [](wxCommandEvent& e) { post_command(e.GetId()); });
    }

protected:
    // The texts are used as they stand, in every language.
    wxMenu* CreatePopupMenu() override {
        auto* menu = new wxMenu;
        name_menu(menu, "Tunelark");
        for (const TrayMenuItem& item : tray_items()) {
            // An entry with null text becomes a separator, so the {0, nullptr} pairs split the
            // groups.
            if (item.text) menu->Append(item.command, item.text);
            else menu->AppendSeparator();
        }
        return menu;
    }
};

TrayIcon* g_icon = nullptr;   // GUI thread

// The menu of the tray, also where the desktop shows it through another protocol. The texts are
// used as they stand, in every language.
const std::vector<TrayMenuItem>& tray_items() {
    static const std::vector<TrayMenuItem> items = {
        {kCmdTrayRestore, "&Restore"}, {0, nullptr},        {kCmdPlayPause, "&Play/Pause"}, {kCmdStop, "&Stop"},
        {kCmdPrevious, "P&revious"},   {kCmdNext, "&Next"}, {0, nullptr},                   {kCmdTrayExit, "E&xit"}};
    return items;
}

bool show_indicator() {
    return show_status_notifier(tray_items(), kCmdTrayRestore, [](int command) { post_command(command); });
}

}  // namespace

bool tray_hide_frame(wxFrame* frame) {
    if (!frame) return false;
    // The indicator is tried on every call, and while it succeeds the wx icon is never created.
    if (show_indicator()) {
        frame->Hide();
        return true;
    }
    if (!wxTaskBarIcon::IsAvailable()) {
        frame->Iconize(true);
        return false;
    }
    if (!g_icon) {
        g_icon = new TrayIcon;
        // If the icon cannot be set, it is discarded so a later call tries again, and the frame is
        // minimised.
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
    remove_status_notifier();
    if (!g_icon) return;
    g_icon->RemoveIcon();
    g_icon->Destroy();
    // Clearing the pointer lets the next tray_hide_frame build a fresh icon.
    g_icon = nullptr;
}

}  // namespace tl

#include "app/ui/tray.h"

#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <gio/gio.h>
#include <gtk/gtk.h>
#ifdef TL_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

#include <cstdlib>

#include "base/command_ids.h"
#include "base/message_queue.h"
#include "platform/ui/accessibility.h"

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
        name_menu(menu, "Tunelark");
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

#ifdef TL_HAVE_APPINDICATOR
// Desktops without an XEmbed tray (GNOME with its extension, KDE Plasma) show items of the
// StatusNotifier protocol: the same menu through an application indicator.
AppIndicator* g_indicator = nullptr;   // GUI thread

bool status_notifier_watcher_running() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

void on_indicator_item(GtkMenuItem*, gpointer command) { post_command(GPOINTER_TO_INT(command)); }

bool show_indicator() {
    if (g_indicator) return true;
    if (!status_notifier_watcher_running()) return false;
    g_indicator = app_indicator_new("tunelark", "tunelark", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(g_indicator, "Tunelark");
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* restore = nullptr;
    const struct {
        int command;
        const char* text;
    } items[] = {{kCmdTrayRestore, "_Restore"}, {0, nullptr},      {kCmdPlayPause, "_Play/Pause"},
                 {kCmdStop, "_Stop"},           {kCmdPrevious, "P_revious"}, {kCmdNext, "_Next"},
                 {0, nullptr},                  {kCmdTrayExit, "E_xit"}};
    for (const auto& item : items) {
        GtkWidget* w = item.text ? gtk_menu_item_new_with_mnemonic(item.text) : gtk_separator_menu_item_new();
        if (item.text)
            g_signal_connect(w, "activate", G_CALLBACK(on_indicator_item), GINT_TO_POINTER(item.command));
        if (item.command == kCmdTrayRestore) restore = w;
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(g_indicator, GTK_MENU(menu));
    app_indicator_set_secondary_activate_target(g_indicator, restore);   // the middle click restores
    app_indicator_set_status(g_indicator, APP_INDICATOR_STATUS_ACTIVE);
    return true;
}
#else
bool show_indicator() { return false; }
#endif

wxIcon program_icon() {
    wxIcon icon = wxArtProvider::GetIcon("tunelark", wxART_OTHER, wxSize(48, 48));
    if (!icon.IsOk()) icon = wxArtProvider::GetIcon(wxART_EXECUTABLE_FILE, wxART_OTHER, wxSize(48, 48));
    return icon;
}

}  // namespace

bool tray_hide_frame(wxFrame* frame) {
    if (!frame) return false;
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
#ifdef TL_HAVE_APPINDICATOR
    if (g_indicator) {
        app_indicator_set_status(g_indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(g_indicator);
        g_indicator = nullptr;
    }
#endif
    if (!g_icon) return;
    g_icon->RemoveIcon();
    g_icon->Destroy();
    g_icon = nullptr;
}

}  // namespace tl

/*
 * GTK side of the native widget helpers: each takes a wx window or menu, reaches its GTK widget
 * through GetHandle, GetConnectWidget or m_menu, and does nothing when any step gives null. Key
 * presses are mapped to virtual keys through the display's keymap, modal loops are ended in two
 * passes (wx dialogs first, then GTK's own top levels), and list carets move with the selection
 * saved and put back. When built with an application indicator, a tray menu is shown over the
 * StatusNotifier protocol through one indicator and one command callback kept in globals for the
 * GUI thread.
 */
#include "platform/ui/native_widgets.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <wx/artprov.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/window.h>
#ifdef TL_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/virtual_keys.h"

namespace tl {

void forget_minimised(wxTopLevelWindow* window) {
    // GTK maps a window hidden while minimised minimised again.
    if (GtkWidget* widget = window ? window->GetHandle() : nullptr) gtk_window_deiconify(GTK_WINDOW(widget));
}

unsigned unshifted_virtual_key(const wxKeyEvent& e) {
    guint keyval = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    // The event's raw key flags are handed over as the hardware keycode and translated with no
    // modifiers in group 0, which gives the unshifted symbol.
    if (keymap && gdk_keymap_translate_keyboard_state(keymap, e.GetRawKeyFlags(), static_cast<GdkModifierType>(0), 0,
                                                      &keyval, nullptr, nullptr, nullptr)) {
        if (unsigned vk = keysym_to_vk(keyval)) return vk;
    }
    // A symbol the table does not map, or a failed translation, falls back to the event's own raw
    // key code.
    return keysym_to_vk(e.GetRawKeyCode());
}

// The main loop's own dispatch is depth 1; a deeper dispatch means a nested loop is running the
// callback.
bool in_nested_loop() { return g_main_depth() > 1; }

void cancel_nested_loops() {
    std::vector<GtkWidget*> ended;
    for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node; node = node->GetNext()) {
        wxDialog* dialog = wxDynamicCast(node->GetData(), wxDialog);
        if (dialog && dialog->IsModal()) {
            // The GTK handles of dialogs ended here are kept so the second pass does not send them
            // a second answer while they are still visible.
            ended.push_back(dialog->GetHandle());
            dialog->EndModal(wxID_CANCEL);
        }
    }
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        // A shown pop-up menu is a top level whose child is the menu shell; cancelling it closes
        // the menu.
        if (child && GTK_IS_MENU_SHELL(child)) {
            gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
            continue;
        }
        const bool already_ended = std::find(ended.begin(), ended.end(), GTK_WIDGET(window)) != ended.end();
        if (!already_ended && GTK_IS_DIALOG(window) && gtk_window_get_modal(window))
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
    }
    // Frees only the list; the windows stay owned by GTK.
    g_list_free(windows);
}

void move_list_caret_keeping_selection(wxWindow* list_box, int row) {
    GtkWidget* inner = list_box ? list_box->GetConnectWidget() : nullptr;
    if (!inner || !GTK_IS_TREE_VIEW(inner) || row < 0) return;
    GtkTreeView* view = GTK_TREE_VIEW(inner);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
    GtkTreeModel* model = gtk_tree_view_get_model(view);
    const int count = model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
    // The selection is recorded row by row first, e.g. rows 0 and 2 selected before the caret
    // moves to row 4.
    std::vector<bool> selected(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r) {
        GtkTreePath* p = gtk_tree_path_new_from_indices(r, -1);
        selected[static_cast<size_t>(r)] = gtk_tree_selection_path_is_selected(selection, p);
        gtk_tree_path_free(p);
    }
    // Setting the cursor selects its row: the selection is put back as it was.
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
    gtk_tree_path_free(path);
    // Continuing the example: rows 0 and 2 are selected again and row 4, selected by the cursor,
    // is unselected.
    for (int r = 0; r < count; ++r) {
        GtkTreePath* p = gtk_tree_path_new_from_indices(r, -1);
        const bool want = selected[static_cast<size_t>(r)];
        if (want && !gtk_tree_selection_path_is_selected(selection, p)) gtk_tree_selection_select_path(selection, p);
        if (!want && gtk_tree_selection_path_is_selected(selection, p)) gtk_tree_selection_unselect_path(selection, p);
        gtk_tree_path_free(p);
    }
}

std::uint64_t native_surface(wxWindow* window) {
    GtkWidget* widget = window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    if (!widget) return 0;
    // A real (native) X11 window, so that another library can draw into it.
    gtk_widget_realize(widget);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    // Under Wayland there is no X11 window, so 0 is returned.
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return 0;
    // Gives this widget an X window of its own instead of drawing into its parent's.
    if (!gdk_window_ensure_native(gdk_window)) return 0;
    return static_cast<std::uint64_t>(GDK_WINDOW_XID(gdk_window));
}

bool system_closes_on_alt_f4() { return false; }

void select_first_item_when_opened(wxMenu* menu) {
    if (!menu) return;
    // The menu is captured by pointer, so the binding assumes the menu outlives its open events.
    menu->Bind(wxEVT_MENU_OPEN, [menu](wxMenuEvent& e) {
        if (menu->m_menu && GTK_IS_MENU_SHELL(menu->m_menu))
            gtk_menu_shell_select_first(GTK_MENU_SHELL(menu->m_menu), TRUE);
        // Lets wx and other handlers see the open event as well.
        e.Skip();
    });
}

void prepare_toolkit() {
    // (libmpv draws video with GL contexts of its own, not GDK's.)
    setenv("GDK_GL", "disable", 0);
}

wxIcon program_icon() {
    // Looked up through wx's art providers at 48 by 48; the generic executable icon is the
    // fallback.
    wxIcon icon = wxArtProvider::GetIcon("tunelark", wxART_OTHER, wxSize(48, 48));
    if (!icon.IsOk()) icon = wxArtProvider::GetIcon(wxART_EXECUTABLE_FILE, wxART_OTHER, wxSize(48, 48));
    return icon;
}

#ifdef TL_HAVE_APPINDICATOR
namespace {

// Desktops without an XEmbed tray (GNOME with its extension, KDE Plasma) show items of the
// StatusNotifier protocol: the same menu through an application indicator.
AppIndicator* g_indicator = nullptr;            // GUI thread
// Called by each indicator menu item with its command; replaced on each successful
// show_status_notifier.
std::function<void(int)> g_indicator_command;   // GUI thread

// True only when a session bus exists and some client owns the StatusNotifierWatcher name; the
// reply is awaited at most 1000 ms.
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
    // No reply (a timeout or an error) counts as not owned.
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

// The command travels in the signal's user pointer as an integer packed with GINT_TO_POINTER.
void on_indicator_item(GtkMenuItem*, gpointer command) {
    if (g_indicator_command) g_indicator_command(GPOINTER_TO_INT(command));
}

// "&Restore" as GTK writes mnemonics: "_Restore".
std::string gtk_mnemonic(const char* text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '&', '_');
    return out;
}

}  // namespace

bool show_status_notifier(const std::vector<TrayMenuItem>& items, int restore_command,
                          std::function<void(int)> on_command) {
    // An indicator already shown is kept as it was: neither the items nor the callback are
    // replaced.
    if (g_indicator) return true;
    if (!status_notifier_watcher_running()) return false;
    g_indicator_command = std::move(on_command);
    g_indicator = app_indicator_new("tunelark", "tunelark", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(g_indicator, "Tunelark");
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* restore = nullptr;
    for (const TrayMenuItem& item : items) {
        // An item without text becomes a separator and gets no handler.
        GtkWidget* w = item.text ? gtk_menu_item_new_with_mnemonic(gtk_mnemonic(item.text).c_str())
                                 : gtk_separator_menu_item_new();
        if (item.text)
            g_signal_connect(w, "activate", G_CALLBACK(on_indicator_item), GINT_TO_POINTER(item.command));
        // The item whose command equals restore_command (the last one when several do) is the
        // middle-click target; none when no item matches.
        if (item.command == restore_command) restore = w;
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(g_indicator, GTK_MENU(menu));
    app_indicator_set_secondary_activate_target(g_indicator, restore);   // the middle click restores
    app_indicator_set_status(g_indicator, APP_INDICATOR_STATUS_ACTIVE);
    return true;
}

void remove_status_notifier() {
    if (!g_indicator) return;
    // Made passive before the last reference is dropped so the tray entry goes away; a later show
    // builds a new indicator and menu.
    app_indicator_set_status(g_indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(g_indicator);
    g_indicator = nullptr;
}
#else
// Without indicator support, the toolkit's own tray icon is always used.
bool show_status_notifier(const std::vector<TrayMenuItem>&, int, std::function<void(int)>) { return false; }
void remove_status_notifier() {}
#endif

}  // namespace tl

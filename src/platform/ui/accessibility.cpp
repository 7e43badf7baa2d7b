#include "platform/ui/accessibility.h"

#include <gtk/gtk.h>
#include <wx/menuitem.h>
#include <wx/window.h>

namespace tl {

void set_accessible_name(wxWindow* window, const std::string& name) {
    if (!window) return;
    GtkWidget* widget = window->GetHandle();
    if (!widget) return;
    AtkObject* object = gtk_widget_get_accessible(widget);
    if (object) atk_object_set_name(object, name.c_str());
}

std::string accessible_name(wxWindow* window) {
    if (!window) return {};
    GtkWidget* widget = window->GetHandle();
    if (!widget) return {};
    AtkObject* object = gtk_widget_get_accessible(widget);
    const char* name = object ? atk_object_get_name(object) : nullptr;
    return name ? name : "";
}

void show_menu_key(wxMenuItem* item, const std::string& key, bool ctrl, bool shift, bool alt) {
    GtkWidget* widget = item ? item->GetMenuItem() : nullptr;
    if (!widget || !GTK_IS_BIN(widget)) return;
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
    guint keyval = gdk_keyval_from_name(key.c_str());
    if (!label || !GTK_IS_ACCEL_LABEL(label) || keyval == GDK_KEY_VoidSymbol) return;
    auto mods = static_cast<GdkModifierType>((ctrl ? GDK_CONTROL_MASK : 0) | (shift ? GDK_SHIFT_MASK : 0) |
                                             (alt ? GDK_MOD1_MASK : 0));
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval, mods);
}

}  // namespace tl

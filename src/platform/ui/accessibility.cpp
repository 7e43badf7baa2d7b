#include "platform/ui/accessibility.h"

#include <gtk/gtk.h>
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

}  // namespace tl

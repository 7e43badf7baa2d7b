/*
 * Gives a control an accessible name made from its label with the mnemonic ampersands removed.
 * When GTK connects events to an inner widget, that widget gets the same name.
 */
#include "library/ui/dialog_support.h"

#include <gtk/gtk.h>
#include <wx/window.h>

#include "platform/ui/accessibility.h"

namespace tl::storage_ui {

void name_control(wxWindow* control, const std::string& label) {
    if (!control) return;
    std::string name;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '&') {
            // A single & is dropped and "&&" keeps one &, so "C&lear" gives "Clear" and "A && B"
            // gives "A & B".
            if (i + 1 < label.size() && label[i + 1] == '&') name += '&', ++i;
            continue;
        }
        name += label[i];
    }
    set_accessible_name(control, name);
    GtkWidget* inner = control->GetConnectWidget();
    if (inner && inner != control->GetHandle()) {
        if (AtkObject* object = gtk_widget_get_accessible(inner)) atk_object_set_name(object, name.c_str());
    }
}

}  // namespace tl::storage_ui

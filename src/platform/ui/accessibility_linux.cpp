#include "platform/ui/accessibility.h"

#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/menuitem.h>
#include <wx/window.h>

#include <vector>

namespace tl {

// The same as focus_without_selecting() for a native entry widget (a GtkEntry; anything else
// is left alone).
void focus_entry_without_selecting(GtkWidget* entry);

namespace {

// A combo box takes the focus on its inner toggle button, which the toolkit leaves unnamed.
void name_toggle_buttons(GtkWidget* widget, gpointer name) {
    if (GTK_IS_TOGGLE_BUTTON(widget)) {
        if (AtkObject* object = gtk_widget_get_accessible(widget))
            atk_object_set_name(object, static_cast<const char*>(name));
    }
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), name_toggle_buttons, name);
}

// While an entry takes the focus from a grab (the keyboard's way: Tab, a mnemonic, a dialog's
// first focus), the toolkit's setting to select an entry's text on focus is off; it is put back
// once the grab is done. The setting is read during the grab only, so no other entry sees the
// change. GUI thread only.
constexpr const char* kSavedSelectOnFocus = "tl-select-on-focus";

void before_grab(GtkWidget* widget, gpointer) {
    GtkSettings* settings = gtk_widget_get_settings(widget);
    gboolean select = FALSE;
    g_object_get(settings, "gtk-entry-select-on-focus", &select, nullptr);
    g_object_set_data(G_OBJECT(widget), kSavedSelectOnFocus, GINT_TO_POINTER(select ? 2 : 1));
    if (select) g_object_set(settings, "gtk-entry-select-on-focus", FALSE, nullptr);
}

// Once the focus events have gone out, the text is selected after all, so that typing still
// replaces a field's value as it does in every other program; the screen reader has read the
// label by then.
gboolean select_after_focus(gpointer data) {
    GtkWidget* widget = static_cast<GtkWidget*>(data);
    if (gtk_widget_has_focus(widget)) gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
    g_object_unref(widget);
    return G_SOURCE_REMOVE;
}

void after_grab(GtkWidget* widget, gpointer) {
    const int saved = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kSavedSelectOnFocus));
    g_object_set_data(G_OBJECT(widget), kSavedSelectOnFocus, nullptr);
    if (saved != 2) return;
    g_object_set(gtk_widget_get_settings(widget), "gtk-entry-select-on-focus", TRUE, nullptr);
    // A click places the caret where it lands, as the toolkit's own focus does.
    if (GdkEvent* event = gtk_get_current_event()) {
        const bool click = event->type == GDK_BUTTON_PRESS;
        gdk_event_free(event);
        if (click) return;
    }
    g_object_ref(widget);
    g_timeout_add(150, select_after_focus, widget);
}

// The text entries inside a widget (a date or time picker built of several widgets).
void collect_entries(GtkWidget* widget, gpointer out) {
    if (GTK_IS_ENTRY(widget)) static_cast<std::vector<GtkWidget*>*>(out)->push_back(widget);
    else if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect_entries, out);
}

}  // namespace

void name_menu(wxMenu* menu, const std::string& label) {
    GtkWidget* widget = menu ? menu->m_menu : nullptr;
    AtkObject* object = widget ? gtk_widget_get_accessible(widget) : nullptr;
    if (object) atk_object_set_name(object, spoken_label(label).c_str());
}

void focus_without_selecting(wxWindow* control) {
    focus_entry_without_selecting(control ? control->GetConnectWidget() : nullptr);
}

void focus_entry_without_selecting(GtkWidget* widget) {
    if (!widget || !GTK_IS_ENTRY(widget)) return;
    static const char* kDone = "tl-focus-without-selecting";
    if (g_object_get_data(G_OBJECT(widget), kDone)) return;
    g_object_set_data(G_OBJECT(widget), kDone, GINT_TO_POINTER(1));
    // "grab-focus" runs its class handler last: ours comes before it and after it.
    g_signal_connect(widget, "grab-focus", G_CALLBACK(before_grab), nullptr);
    g_signal_connect_after(widget, "grab-focus", G_CALLBACK(after_grab), nullptr);
}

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

void set_accessible_role(wxWindow* window, AccessibleRole role) {
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    AtkObject* object = widget ? gtk_widget_get_accessible(widget) : nullptr;
    if (!object) return;
    atk_object_set_role(object, role == AccessibleRole::dialog ? ATK_ROLE_DIALOG : ATK_ROLE_STATUSBAR);
}

void set_accessible_description(wxWindow* window, const std::string& description) {
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    AtkObject* object = widget ? gtk_widget_get_accessible(widget) : nullptr;
    if (object) atk_object_set_description(object, description.c_str());
}

void relate_description(wxWindow* text, wxWindow* window) {
    GtkWidget* from = text ? text->GetHandle() : nullptr;
    GtkWidget* to = window ? window->GetHandle() : nullptr;
    AtkObject* from_object = from ? gtk_widget_get_accessible(from) : nullptr;
    AtkObject* to_object = to ? gtk_widget_get_accessible(to) : nullptr;
    if (from_object && to_object) atk_object_add_relationship(from_object, ATK_RELATION_DESCRIPTION_FOR, to_object);
}

void describe_list(wxWindow* list_box, const std::string& column, const std::string& empty_text) {
    GtkWidget* inner = list_box ? list_box->GetConnectWidget() : nullptr;
    if (!inner || !GTK_IS_TREE_VIEW(inner)) return;
    GtkTreeView* view = GTK_TREE_VIEW(inner);
    for (guint i = 0; GtkTreeViewColumn* c = gtk_tree_view_get_column(view, static_cast<gint>(i)); ++i) {
        gtk_tree_view_column_set_title(c, column.c_str());
        // The header itself stays hidden: a header row is noise for a sighted user of a plain list.
    }
    GtkTreeModel* model = gtk_tree_view_get_model(view);
    const bool empty = !model || gtk_tree_model_iter_n_children(model, nullptr) == 0;
    if (AtkObject* object = gtk_widget_get_accessible(inner))
        atk_object_set_description(object, empty ? empty_text.c_str() : "");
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

void name_text_box(wxWindow* text, const std::string& name) {
    set_accessible_name(text, name);
    // A multi-line box is a text view inside a scrolled window: the screen reader lands on the
    // text view.
    GtkWidget* inner = text ? text->GetConnectWidget() : nullptr;
    if (AtkObject* object = inner ? gtk_widget_get_accessible(inner) : nullptr) atk_object_set_name(object, name.c_str());
}

void name_control(wxWindow* control, const std::string& label) {
    if (!control) return;
    const std::string name = spoken_label(label);
    set_accessible_name(control, name);
    GtkWidget* inner = control->GetConnectWidget();
    if (inner && inner != control->GetHandle()) {
        if (AtkObject* object = gtk_widget_get_accessible(inner)) atk_object_set_name(object, name.c_str());
    }
    GtkWidget* handle = control->GetHandle();
    if (handle && GTK_IS_CONTAINER(handle) && !GTK_IS_TOGGLE_BUTTON(handle))
        gtk_container_forall(GTK_CONTAINER(handle), name_toggle_buttons, const_cast<char*>(name.c_str()));
    if (inner && GTK_IS_ENTRY(inner)) focus_without_selecting(control);
    // A control built of several widgets around a text entry (a date or a time picker) takes the
    // focus on that entry, which the toolkit leaves unnamed. The panels around it become unnamed
    // fillers: a screen reader reads the panels around the focus too (naming an unnamed one after
    // the text beside it), and would say the label twice.
    if (handle && GTK_IS_CONTAINER(handle) && !GTK_IS_NOTEBOOK(handle) && !GTK_IS_ENTRY(handle)) {
        std::vector<GtkWidget*> entries;
        gtk_container_forall(GTK_CONTAINER(handle), collect_entries, &entries);
        for (GtkWidget* entry : entries) {
            if (AtkObject* object = gtk_widget_get_accessible(entry)) atk_object_set_name(object, name.c_str());
            focus_entry_without_selecting(entry);
        }
        for (GtkWidget* around : {handle, inner}) {
            AtkObject* object = around && !entries.empty() ? gtk_widget_get_accessible(around) : nullptr;
            if (object && atk_object_get_role(object) == ATK_ROLE_PANEL) {
                atk_object_set_name(object, "");
                atk_object_set_role(object, ATK_ROLE_FILLER);
            }
        }
    }
}

}  // namespace tl

namespace tl {

int list_caret(wxWindow* list_box) {
    GtkWidget* inner = list_box ? list_box->GetConnectWidget() : nullptr;
    if (!inner || !GTK_IS_TREE_VIEW(inner)) return -1;
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(GTK_TREE_VIEW(inner), &path, nullptr);
    if (!path) return -1;
    int row = gtk_tree_path_get_depth(path) > 0 ? gtk_tree_path_get_indices(path)[0] : -1;
    gtk_tree_path_free(path);
    return row;
}

void set_list_caret(wxWindow* list_box, int row) {
    GtkWidget* inner = list_box ? list_box->GetConnectWidget() : nullptr;
    if (!inner || !GTK_IS_TREE_VIEW(inner) || row < 0) return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(inner), path, nullptr, FALSE);
    gtk_tree_path_free(path);
}

}  // namespace tl

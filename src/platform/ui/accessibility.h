// What screen readers hear of our windows: accessible names, roles and descriptions. On Linux
// they are set on the native GTK widget's ATK object (the toolkit build has no accessibility
// layer of its own); on Windows through the toolkit's accessibility objects, over the native
// controls that already carry their label (accessibility_linux.cpp, accessibility_windows.cpp).
#pragma once

#include <string>

class wxWindow;
class wxMenu;
class wxMenuItem;

namespace tl {

// Sets the accessible name of the window's native widget (no-op when it has none).
void set_accessible_name(wxWindow* window, const std::string& name);
// The accessible name of a multi-line text box, also on the part of it that takes the focus.
void name_text_box(wxWindow* text, const std::string& name);
// Names a control for screen readers after its label without the mnemonic "&" ("&&" stays one
// "&"): the control, its inner widget that takes the focus (a list box's list), the inner
// toggle button of a combo box and the text entries inside a date or time picker. A notebook is named after its pages are added: its accessible
// object, made here, reports each page added as a change of selection, which a screen reader
// takes for the focus even before the dialog is shown (and then never announces the dialog).
void name_control(wxWindow* control, const std::string& label);
// Shows a key beside a menu item, where screen readers announce it with the item, without
// making it an accelerator of the toolkit (the command table handles every key itself).
// `key` is a key name as the toolkit knows it ("x", "space", "Left", "F11", "comma") and `ctrl`,
// `shift`, `alt` its modifiers.
void show_menu_key(wxMenuItem* item, const std::string& key, bool ctrl, bool shift, bool alt);
// Names a pop-up menu for screen readers, which otherwise announce it as just "menu": `label`
// without its mnemonic "&" and without a key shown after a tab. Call before the menu is shown.
void name_menu(wxMenu* menu, const std::string& label);
// A label as a screen reader should hear it: without the mnemonic "&" ("&&" stays one "&") and
// without the key shown after a tab.
std::string spoken_label(const std::string& label);
// Keeps the text of a text field (an entry, a spin button) unselected while the keyboard moves
// the focus there, and selects it a moment later, so typing still replaces the value. A
// selection made during the focus change reaches a screen reader as events of its own in
// between the focus events, and it then reads "0 selected" instead of the field's label and
// value. name_control() does this for every text field it
// names, the entries inside a date or time picker included.
void focus_without_selecting(wxWindow* control);
// The accessible name now set on the window's native widget ("" when none).
std::string accessible_name(wxWindow* window);

// Roles a screen reader needs that the toolkit does not give our widgets by itself.
enum class AccessibleRole { dialog, status_bar };
// Sets the role of the window's native widget (no-op when it has none).
void set_accessible_role(wxWindow* window, AccessibleRole role);
// Sets the accessible description: what a screen reader reads after a dialog's name.
void set_accessible_description(wxWindow* window, const std::string& description);
// Relates a text shown in a window to that window as its description (a dialog's help line):
// a screen reader then reads it once, as the window's description, and no longer also as one of
// the window's loose texts.
void relate_description(wxWindow* text, wxWindow* window);
// Names the column of a one-column list box (its header as the screen reader reads it) and
// describes the list with `empty_text` while it has no rows, so that an empty list says what
// is empty. Call again after the rows change.
void describe_list(wxWindow* list_box, const std::string& column, const std::string& empty_text);

// The caret (focused) row of a list box, which a screen reader announces and which need not be
// selected; -1 when none. Setting it selects that row alone, as a click would, and scrolls to it.
int list_caret(wxWindow* list_box);
void set_list_caret(wxWindow* list_box, int row);

}  // namespace tl

// Run-time translation of menus and dialogs: the texts are built in English and looked up
// through tr() here, so the windows are made in one language only.
#pragma once

class wxMenu;
class wxMenuBar;
class wxWindow;

namespace tl {

// Every menu title of the bar, then every item of every menu (submenus included): the whole
// item text, mnemonic and accelerator included ("&Open...\tCtrl+O"), is the key; an item whose
// accelerator the toolkit dropped ("Seek &Backward" for "...\tLeft") finds its key by the
// text before the tab. The item takes the translated text before the tab and keeps its own
// accelerator; it changes only when that differs.
void translate_menu(wxMenuBar* bar);
void translate_menu(wxMenu* menu);

// The label of each direct child control, then the window's own title. Text entries (edit and
// combo boxes) are left alone; list, combo and tab contents are translated by the code that
// fills them.
void translate_dialog(wxWindow* window);

}  // namespace tl

// What the dialogs need of the toolkit's native widgets beyond wx's own interface, one
// implementation per system (native_widgets_linux.cpp on GTK, native_widgets_windows.cpp on
// Win32). GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class wxIcon;
class wxKeyEvent;
class wxMenu;
class wxTopLevelWindow;
class wxWindow;

namespace tl {

// Before the toolkit starts (main thread, once): on Linux GTK is asked not to open OpenGL, which
// it would do only to choose window visuals, loading the system's GL drivers (over 50 MB
// resident, most of it the LLVM library) that nothing of the player draws with. A GDK_GL set by
// the user is kept. Nothing on Windows.
void prepare_toolkit();

// A hidden window forgets that it was minimised before it is shown again (otherwise it would
// come back minimised).
void forget_minimised(wxTopLevelWindow* window);

// The virtual-key code of a key press, from the key's unshifted symbol (so Shift+1 is the key
// "1", not "!"); 0 for keys the table does not know.
unsigned unshifted_virtual_key(const wxKeyEvent& e);

// True while a nested event loop (a modal dialog, a message box, a pop-up menu) runs on top of
// the main one.
bool in_nested_loop();
// Ends every modal loop in sight: the toolkit's own modal dialogs with Cancel, the system's
// dialogs (message boxes, file choosers) with their cancel answer, and open menus.
void cancel_nested_loops();

// Moves the keyboard row (the caret) of a multi-selection list box, keeping the selection as
// it was; the row is scrolled into view.
void move_list_caret_keeping_selection(wxWindow* list_box, int row);

// The native window a video library can draw into (an X11 window id, a window handle); 0 when
// the window has none.
std::uint64_t native_surface(wxWindow* window);

// A pop-up menu opened from the keyboard starts on its first item (Down then goes to the
// second), as the system's own menus do.
void select_first_item_when_opened(wxMenu* menu);

// True where the system itself closes a window on Alt+F4 (Windows): an accelerator of the
// toolkit for it would take the key from the system, and the Alt key let go afterwards would
// then open the menu bar.
bool system_closes_on_alt_f4();

// The program's icon for its windows and the tray: the icon theme's "tunelark" on Linux, the
// executable's own icon resource on Windows; the system's program icon when neither is found.
wxIcon program_icon();

// The tray menu's items, in order; a command of 0 is a separator. Texts carry "&" mnemonics.
struct TrayMenuItem {
    int command = 0;
    const char* text = nullptr;
};
// Where the desktop shows the tray through another protocol than the toolkit's own icon (the
// StatusNotifier items of some Linux desktops): shows it with these items, each calling
// on_command with its command; false when there is no such place, and the toolkit's icon is used.
bool show_status_notifier(const std::vector<TrayMenuItem>& items, int restore_command,
                          std::function<void(int)> on_command);
void remove_status_notifier();

}  // namespace tl

// The small set of things the core asks of the user interface. The wx front end installs
// its own; tests install a recording fake (tests/support/fake_ui.h). Only the GUI thread calls
// these, except where a member says otherwise.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tl {

enum class MessageIcon { Information, Warning, Error, Question };

struct PopupItem {
    int id = 0;
    std::string text;
    bool checked = false;
    bool plain = false;       // an ordinary item rather than one with a check mark
    bool separator = false;   // a separator line (the other fields unused)
    bool disabled = false;    // shown greyed, cannot be chosen
    std::vector<PopupItem> submenu{};   // not empty: the item opens this submenu
};

struct UiServices {
    // Modal message box owned by the program's active window (or the main window).
    std::function<void(const std::string& text, const std::string& title, MessageIcon icon)> message_box;
    // Yes/No question box; true for Yes.
    std::function<bool(const std::string& text, const std::string& title)> ask_yes_no;
    std::function<void(const std::string& title)> set_window_title;
    // Status bar part 0..2.
    std::function<void(int part, const std::string& text)> set_status_text;
    // Main-window timers: (re)start with a period in ms, or kill. Ticks arrive at
    // on_timer() of the main window logic.
    std::function<void(int id, int period_ms)> start_timer;
    std::function<void(int id)> kill_timer;
    // Wakes the GUI thread so that it drains the message queue (base/message_queue.h).
    // Any thread may call this; it must not block.
    std::function<void()> wake;
    // Gives the main window its normal size of 500 x 150 (size only).
    std::function<void()> reset_window_size;
    // Brings the main window to the foreground, restoring it when minimised or hidden.
    std::function<void()> bring_to_front;
    // Shows the tray icon (once; it stays until shutdown) and hides the main window. False when
    // the desktop has no notification area: the window is then minimised instead.
    std::function<bool()> hide_to_tray;
    // True while the main window is shown (not hidden to the tray).
    std::function<bool()> main_window_shown;
    // Destroys the main window (full shutdown).
    std::function<void()> close_main_window;
    // Sets or clears the check mark of a menu item.
    std::function<void(int id, bool checked)> set_menu_check;
    // Opens a document with the desktop's default application; false when that failed.
    std::function<bool(const std::string& path)> open_document;
    // Shows a pop-up menu at the mouse and waits for the choice: the chosen id, or 0. The main
    // window is shown for the time of the menu when it is hidden. `title` is the menu's name
    // for a screen reader (a label; "&" marks a mnemonic); it is not drawn.
    std::function<int(const std::string& title, const std::vector<PopupItem>& items)> popup_menu;
};

// The services in force; every member has a harmless default until a front end installs its own.
UiServices& ui();
void install_ui(UiServices services);
void reset_ui();

}  // namespace tl

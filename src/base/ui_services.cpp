/*
 * Keeps the process-wide UiServices in a function-local static that starts with do-nothing
 * defaults, so core code may call any member before a front end is installed. install_ui merges a
 * caller's set over fresh defaults; reset_ui returns to the defaults alone.
 */
#include "base/ui_services.h"

namespace tl {
namespace {

UiServices make_defaults() {
    UiServices s;
    // The defaults answer in the negative: ask_yes_no, hide_to_tray and open_document return
    // false, popup_menu returns 0 (no choice), while main_window_shown returns true.
    s.message_box = [](const std::string&, const std::string&, MessageIcon) {};
    s.ask_yes_no = [](const std::string&, const std::string&) { return false; };
    s.set_window_title = [](const std::string&) {};
    s.set_status_text = [](int, const std::string&) {};
    s.start_timer = [](int, int) {};
    s.kill_timer = [](int) {};
    s.wake = [] {};
    s.reset_window_size = [] {};
    s.bring_to_front = [] {};
    s.hide_to_tray = [] { return false; };
    s.main_window_shown = [] { return true; };
    s.close_main_window = [] {};
    s.set_menu_check = [](int, bool) {};
    s.open_document = [](const std::string&) { return false; };
    s.popup_menu = [](const std::string&, const std::vector<PopupItem>&) { return 0; };
    return s;
}

UiServices& current() {
    static UiServices services = make_defaults();
    return services;
}

}  // namespace

UiServices& ui() { return current(); }

void install_ui(UiServices services) {
    UiServices defaults = make_defaults();
    // Keep a default for every member the front end leaves empty.
    auto keep = [](auto& member, auto& fallback) {
        if (!member) member = std::move(fallback);
    };
    keep(services.message_box, defaults.message_box);
    keep(services.ask_yes_no, defaults.ask_yes_no);
    keep(services.set_window_title, defaults.set_window_title);
    keep(services.set_status_text, defaults.set_status_text);
    keep(services.start_timer, defaults.start_timer);
    keep(services.kill_timer, defaults.kill_timer);
    keep(services.wake, defaults.wake);
    keep(services.reset_window_size, defaults.reset_window_size);
    keep(services.bring_to_front, defaults.bring_to_front);
    keep(services.hide_to_tray, defaults.hide_to_tray);
    keep(services.main_window_shown, defaults.main_window_shown);
    keep(services.close_main_window, defaults.close_main_window);
    keep(services.set_menu_check, defaults.set_menu_check);
    keep(services.open_document, defaults.open_document);
    keep(services.popup_menu, defaults.popup_menu);
    current() = std::move(services);
}

// Replaces the whole set, members passed to install_ui included.
void reset_ui() { current() = make_defaults(); }

}  // namespace tl

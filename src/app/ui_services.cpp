/*
 * Holds one process-wide table of front-end callbacks. It starts as no-op defaults, so code can
 * call ui() before or without a front end. install_ui swaps in a new table and fills each empty
 * member with its default, so callers never invoke an empty std::function. reset_ui puts all the
 * defaults back.
 */
#include "app/ui_services.h"

namespace tl {
namespace {

// The queries answer in the negative by default: ask_yes_no returns false, open_document returns
// false and popup_menu returns 0.
UiServices make_defaults() {
    UiServices s;
    s.message_box = [](const std::string&, const std::string&, MessageIcon) {};
    s.ask_yes_no = [](const std::string&, const std::string&) { return false; };
    s.set_window_title = [](const std::string&) {};
    s.set_status_text = [](int, const std::string&) {};
    s.start_timer = [](int, int) {};
    s.kill_timer = [](int) {};
    s.wake = [] {};
    s.reset_window_size = [] {};
    s.bring_to_front = [] {};
    s.close_main_window = [] {};
    s.set_menu_check = [](int, bool) {};
    s.open_document = [](const std::string&) { return false; };
    s.popup_menu = [](const std::vector<PopupItem>&) { return 0; };
    return s;
}

UiServices& current() {
    // A function-local static is built on first use, so it is ready even when called during other
    // static initialisation.
    static UiServices services = make_defaults();
    return services;
}

}  // namespace

// The reference allows direct member assignment, which skips the default filling done by
// install_ui.
UiServices& ui() { return current(); }

void install_ui(UiServices services) {
    UiServices defaults = make_defaults();
    // Keep a default for every member the front end leaves empty.
    if (!services.message_box) services.message_box = defaults.message_box;
    if (!services.ask_yes_no) services.ask_yes_no = defaults.ask_yes_no;
    if (!services.set_window_title) services.set_window_title = defaults.set_window_title;
    if (!services.set_status_text) services.set_status_text = defaults.set_status_text;
    if (!services.start_timer) services.start_timer = defaults.start_timer;
    if (!services.kill_timer) services.kill_timer = defaults.kill_timer;
    if (!services.wake) services.wake = defaults.wake;
    if (!services.reset_window_size) services.reset_window_size = defaults.reset_window_size;
    if (!services.bring_to_front) services.bring_to_front = defaults.bring_to_front;
    if (!services.close_main_window) services.close_main_window = defaults.close_main_window;
    if (!services.set_menu_check) services.set_menu_check = defaults.set_menu_check;
    if (!services.open_document) services.open_document = defaults.open_document;
    if (!services.popup_menu) services.popup_menu = defaults.popup_menu;
    // The table is moved in only after every gap is filled, so it is never left with an empty
    // member.
    current() = std::move(services);
}

void reset_ui() { current() = make_defaults(); }

}  // namespace tl

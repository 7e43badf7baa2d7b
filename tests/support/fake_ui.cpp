/*
 * Keeps one process-wide FakeUi record and installs UI callbacks that write every call into it, so
 * tests can inspect titles, message boxes, questions, status text and timers afterward.
 */
#include "support/fake_ui.h"

namespace tl::test {

FakeUi& fake_ui() {
    static FakeUi record;
    return record;
}

// Every field is reset before installing, so calls from an earlier test do not show up in the
// next.
FakeUi& install_fake_ui() {
    FakeUi& r = fake_ui();
    r.boxes.clear();
    r.questions.clear();
    r.answer_yes = false;
    r.titles.clear();
    r.status.clear();
    r.running_timers.clear();
    r.timer_starts.clear();
    r.timer_kills.clear();
    r.reset_size_calls = 0;
    r.bring_to_front_calls = 0;
    r.close_calls = 0;
    r.wakes = 0;

    UiServices s;
    // The callbacks capture the function-local static by reference, which lives for the rest of
    // the program.
    s.message_box = [&r](const std::string& text, const std::string& title, MessageIcon icon) {
        r.boxes.push_back({text, title, icon});
    };
    s.ask_yes_no = [&r](const std::string& text, const std::string&) {
        r.questions.push_back(text);
        return r.answer_yes;
    };
    s.set_window_title = [&r](const std::string& title) { r.titles.push_back(title); };
    s.set_status_text = [&r](int part, const std::string& text) { r.status[part] = text; };
    s.start_timer = [&r](int id, int period) {
        // Restarting a running id replaces its period in running_timers but adds a second entry to
        // timer_starts.
        r.running_timers[id] = period;
        r.timer_starts.emplace_back(id, period);
    };
    s.kill_timer = [&r](int id) {
        // Killing an id that is not running still records it in timer_kills.
        r.running_timers.erase(id);
        r.timer_kills.push_back(id);
    };
    s.wake = [&r] { ++r.wakes; };
    s.reset_window_size = [&r] { ++r.reset_size_calls; };
    s.bring_to_front = [&r] { ++r.bring_to_front_calls; };
    s.close_main_window = [&r] { ++r.close_calls; };
    install_ui(std::move(s));
    return r;
}

}  // namespace tl::test

// A recording stand-in for the UI services: installs itself with install_fake_ui() and keeps
// every call the core makes, so tests can check what the user would have seen.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/ui_services.h"

namespace tl::test {

struct FakeUi {
    struct Box {
        std::string text;
        std::string title;
        MessageIcon icon;
    };
    std::vector<Box> boxes;
    std::vector<std::string> questions;
    bool answer_yes = false;                 // what ask_yes_no answers
    std::vector<std::string> titles;         // every title set, in order
    std::map<int, std::string> status;       // last text of each status bar part
    std::map<int, int> running_timers;       // id -> period of the timers now running
    std::vector<std::pair<int, int>> timer_starts;   // (id, period) in call order
    std::vector<int> timer_kills;
    int reset_size_calls = 0;
    int bring_to_front_calls = 0;
    int close_calls = 0;
    std::atomic<int> wakes{0};               // any thread

    std::string last_title() const { return titles.empty() ? std::string() : titles.back(); }
    bool timer_running(int id) const { return running_timers.count(id) != 0; }
    int timer_period(int id) const {
        auto it = running_timers.find(id);
        return it == running_timers.end() ? -1 : it->second;
    }
};

// Resets the record, installs the fake as the UI services and returns the record.
FakeUi& install_fake_ui();
FakeUi& fake_ui();

}  // namespace tl::test

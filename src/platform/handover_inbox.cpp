/*
 * Holds records handed over by a second start until the GUI thread has handled them.
 * deliver_to_inbox stores an entry under a fresh id, calls notify with that id and waits on
 * `changed`. handover_dispatch, given that id on the GUI thread, copies the entry out, runs the
 * receiver and then marks the entry done or erases it.
 */
#include "platform/handover_inbox.h"

#include <chrono>

#include "platform/single_instance.h"

namespace tl {

HandoverInbox& handover_inbox() {
    static HandoverInbox inbox;
    return inbox;
}

bool deliver_to_inbox(int marking, std::string path) {
    HandoverInbox& in = handover_inbox();
    std::intptr_t id;
    {
        std::lock_guard<std::mutex> guard(in.lock);
        if (in.stopping) return false;
        id = in.next_id++;
        in.entries[id] = InboxEntry{marking, std::move(path), false, true};
    }
    if (in.notify) in.notify(id);
    std::unique_lock<std::mutex> guard(in.lock);
    // Wakes early when stopping begins, the entry is gone or it is done; otherwise gives up after
    // kHandOverGuiWaitMs.
    in.changed.wait_for(guard, std::chrono::milliseconds(kHandOverGuiWaitMs), [&] {
        auto it = in.entries.find(id);
        return in.stopping || it == in.entries.end() || it->second.done;
    });
    auto it = in.entries.find(id);
    // Whichever side finishes last erases the entry: here if it is done, otherwise clearing
    // `waiting` leaves that to handover_dispatch.
    if (it != in.entries.end()) {
        if (it->second.done) in.entries.erase(it);
        else it->second.waiting = false;   // the GUI thread may still take it later
    }
    return !in.stopping;
}

bool handover_dispatch(std::intptr_t id, const std::function<void(int marking, const std::string& path)>& receive) {
    HandoverInbox& in = handover_inbox();
    int marking;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(in.lock);
        auto it = in.entries.find(id);
        if (it == in.entries.end() || it->second.done) return false;
        marking = it->second.marking;
        path = it->second.path;
    }
    // Runs without the lock, so the listener can time out meanwhile.
    if (receive) receive(marking, path);
    {
        std::lock_guard<std::mutex> guard(in.lock);
        auto it = in.entries.find(id);
        if (it != in.entries.end()) {
            // A listener still waiting erases the entry itself once it sees done.
            if (it->second.waiting) it->second.done = true;
            else in.entries.erase(it);
        }
    }
    in.changed.notify_all();
    return true;
}

}  // namespace tl

// The inbox both systems' hand-over listeners share: a record handed over by a second start
// waits in it until the GUI thread has handled it, or until the listener stops waiting.
//
// Threads: the listener thread stores a record and waits; the GUI thread takes it in
// handover_dispatch(). Every field but `notify` is guarded by `lock`.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tl {

struct InboxEntry {
    int marking = 0;
    std::string path;
    bool done = false;       // the GUI thread has handled it
    bool waiting = true;     // the listener still waits for it
};

struct HandoverInbox {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::intptr_t, InboxEntry> entries;   // --- protected by lock
    std::intptr_t next_id = 1;                     // --- protected by lock
    bool stopping = false;                         // --- protected by lock
    std::function<void(std::intptr_t)> notify;     // set before the listener starts; called on it
};

HandoverInbox& handover_inbox();

// Stores the record, tells the GUI thread (notify) and waits until it has been handled or the
// GUI thread's time is up. False when the listener is being stopped.
bool deliver_to_inbox(int marking, std::string path);

}  // namespace tl

/*
 * Holds one process-wide FIFO of Messages under a mutex, plus an atomic flag recording that a GUI
 * wake-up is already outstanding. post_message pushes a message and calls ui().wake() only when it
 * flips the flag from false to true. drain_messages pops one message at a time and calls dispatch
 * outside the lock, so a handler may post more messages, and these are handled in the same drain.
 */
#include "base/message_queue.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "base/ui_services.h"

namespace tl {
namespace {

struct Queue {
    std::mutex lock;
    std::deque<Message> items;       // --- protected by lock
    std::atomic<bool> wake_pending{false};
};

Queue& queue() {
    static Queue q;
    return q;
}

}  // namespace

void post_message(int msg, std::intptr_t wparam, std::intptr_t lparam) {
    Queue& q = queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.items.push_back(Message{msg, wparam, lparam});
    }
    if (!q.wake_pending.exchange(true)) ui().wake();
}

int drain_messages(const std::function<void(const Message&)>& dispatch) {
    Queue& q = queue();
    // The flag is cleared before popping, so a post that races with this drain still requests a
    // fresh wake-up.
    q.wake_pending.store(false);
    int handled = 0;
    for (;;) {
        Message m;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            if (q.items.empty()) break;
            m = q.items.front();
            q.items.pop_front();
        }
        dispatch(m);
        ++handled;
    }
    return handled;
}

void clear_messages() {
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.items.clear();
    q.wake_pending.store(false);
}

int pending_message_count() {
    Queue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    return static_cast<int>(q.items.size());
}

}  // namespace tl

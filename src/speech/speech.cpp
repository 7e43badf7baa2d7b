#include "speech/speech.h"

#include <chrono>
#include <deque>
#include <mutex>

#include "app/message_queue.h"

namespace tl {
namespace {

struct QueueItem {
    std::string text;
    bool interrupt = false;
};

struct SpeechQueue {
    std::mutex lock;
    std::deque<QueueItem> items;   // --- protected by lock
    bool enabled = false;          // --- protected by lock
};

// GUI thread only.
struct Bridge {
    std::vector<SpeechEngine> engines;
    bool engines_set = false;
    int current = -1;
    bool auto_detect = true;
    std::chrono::steady_clock::time_point last_reprobe{};
};

SpeechQueue& queue() {
    static SpeechQueue q;
    return q;
}

Bridge& bridge() {
    static Bridge b;
    return b;
}

std::vector<SpeechEngine>& engines() {
    Bridge& b = bridge();
    if (!b.engines_set) {
        b.engines = platform_speech_engines();
        b.engines_set = true;
    }
    return b.engines;
}

// Runs one request on the current engine, probing and handing over as needed.
bool bridge_request(const std::function<bool(SpeechEngine&)>& op) {
    Bridge& b = bridge();
    std::vector<SpeechEngine>& list = engines();
    for (;;) {
        if (b.current < 0) {
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i].detect && list[i].detect()) {
                    b.current = static_cast<int>(i);
                    break;
                }
            }
            if (b.current < 0) return false;
        }
        SpeechEngine& e = list[static_cast<size_t>(b.current)];
        if (op(e) || (e.detect && e.detect())) break;
        if (e.release) e.release();
        b.current = -1;
    }
    auto now = std::chrono::steady_clock::now();
    if (b.auto_detect && now - b.last_reprobe >= std::chrono::milliseconds(10000)) {
        b.last_reprobe = now;
        b.current = -1;
    }
    return true;
}

}  // namespace

void speak(const std::string& text, bool interrupt) {
    SpeechQueue& q = queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        if (!q.enabled) return;
        q.items.push_back(QueueItem{text, interrupt});
    }
    post_message(kMsgSpeechFlush, 0, 0);
}

void speech_startup() {
    SpeechQueue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.enabled = true;
}

void speech_flush() {
    SpeechQueue& q = queue();
    std::string joined;
    bool interrupt = false;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        if (!q.enabled || q.items.empty()) return;
        interrupt = q.items.front().interrupt;
        for (size_t i = 0; i < q.items.size(); ++i) {
            if (i) joined += ", ";
            joined += q.items[i].text;
        }
        q.items.clear();
    }
    if (joined.empty()) return;
    if (interrupt) bridge_request([](SpeechEngine& e) { return e.stop && e.stop(); });
    bridge_request([&](SpeechEngine& e) { return e.say && e.say(joined, interrupt); });
}

void speech_shutdown() {
    SpeechQueue& q = queue();
    bool was_enabled;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        was_enabled = q.enabled;
    }
    if (was_enabled) bridge_request([](SpeechEngine& e) { return e.stop && e.stop(); });
    std::lock_guard<std::mutex> guard(q.lock);
    q.enabled = false;
    q.items.clear();
}

void set_speech_engines(std::vector<SpeechEngine> list) {
    Bridge& b = bridge();
    b.engines = std::move(list);
    b.engines_set = true;
    b.current = -1;
    b.last_reprobe = {};
}

std::string current_speech_engine() {
    Bridge& b = bridge();
    if (b.current < 0 || b.current >= static_cast<int>(b.engines.size())) return {};
    return b.engines[static_cast<size_t>(b.current)].name;
}

// Until the platform engines exist, nothing is running.
std::vector<SpeechEngine> platform_speech_engines() { return {}; }

}  // namespace tl

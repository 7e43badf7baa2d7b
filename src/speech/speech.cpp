#include "speech/speech.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "base/message_queue.h"

namespace tl {
namespace {

constexpr std::int64_t kReprobeMs = 10000;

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
    int current = -1;              // index into engines, -1 none
    int last_used = -1;            // the engine that took the last request
    bool auto_detect = true;
    std::int64_t last_reprobe = 0; // milliseconds of the clock below
    std::function<std::int64_t()> clock;
};

SpeechQueue& queue() {
    static SpeechQueue q;
    return q;
}

Bridge& bridge() {
    static Bridge b;
    return b;
}

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t now_ms() {
    Bridge& b = bridge();
    return b.clock ? b.clock() : steady_ms();
}

std::vector<SpeechEngine>& engines() {
    Bridge& b = bridge();
    if (!b.engines_set) {
        b.engines = platform_speech_engines();
        b.engines_set = true;
    }
    return b.engines;
}

bool detects(const SpeechEngine& e) { return e.detect && e.detect(); }

// Walks the table from the start; the first running engine becomes the current one.
bool probe() {
    Bridge& b = bridge();
    std::vector<SpeechEngine>& list = engines();
    for (size_t i = 0; i < list.size(); ++i) {
        if (detects(list[i])) {
            b.current = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// Runs one request (speak or stop) on the current engine, probing first when there is none.
// An engine that fails and no longer detects is released and the next running one takes the
// same request; one that fails but still detects counts as having done it.
bool bridge_request(const std::function<bool(SpeechEngine&)>& op) {
    Bridge& b = bridge();
    std::vector<SpeechEngine>& list = engines();
    // Each hand-over drops an engine that stopped detecting; the bound only guards against an
    // engine that keeps flickering between running and not running.
    for (size_t attempt = 0;; ++attempt) {
        if (attempt > list.size() || (b.current < 0 && !probe())) {
            b.last_used = -1;
            return false;
        }
        SpeechEngine& e = list[static_cast<size_t>(b.current)];
        if (op(e) || detects(e)) break;
        if (e.release) e.release();
        b.current = -1;
    }
    b.last_used = b.current;
    const std::int64_t now = now_ms();
    if (b.auto_detect && now - b.last_reprobe >= kReprobeMs) {
        // Forget the engine without releasing it: the next request probes the whole table,
        // so a screen reader started meanwhile earlier in the table wins.
        b.last_reprobe = now;
        b.current = -1;
    }
    return true;
}

bool bridge_speak(const std::string& text, bool interrupt) {
    return bridge_request([&](SpeechEngine& e) { return e.say && e.say(text, interrupt); });
}

bool bridge_stop() {
    return bridge_request([](SpeechEngine& e) { return e.stop && e.stop(); });
}

void release_all(std::vector<SpeechEngine>& list) {
    for (SpeechEngine& e : list)
        if (e.release) e.release();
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
        // The oldest item's flag governs the whole utterance.
        interrupt = q.items.front().interrupt;
        for (size_t i = 0; i < q.items.size(); ++i) {
            if (i) joined += ", ";
            joined += q.items[i].text;
        }
        q.items.clear();
    }
    if (joined.empty()) return;
    if (interrupt) bridge_stop();
    bridge_speak(joined, interrupt);
}

void speech_shutdown() {
    SpeechQueue& q = queue();
    bool was_enabled;
    {
        // Cleared first so that nothing more is queued while the engine is being stopped.
        std::lock_guard<std::mutex> guard(q.lock);
        was_enabled = q.enabled;
        q.enabled = false;
    }
    if (was_enabled) bridge_stop();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.items.clear();
    }
    Bridge& b = bridge();
    if (b.engines_set) release_all(b.engines);
    b.current = -1;
}

void set_speech_engines(std::vector<SpeechEngine> list) {
    Bridge& b = bridge();
    if (b.engines_set) release_all(b.engines);
    b.engines = std::move(list);
    b.engines_set = true;
    b.current = -1;
    b.last_used = -1;
    b.last_reprobe = 0;
}

std::string current_speech_engine() {
    Bridge& b = bridge();
    if (b.current < 0 || b.current >= static_cast<int>(b.engines.size())) return {};
    return b.engines[static_cast<size_t>(b.current)].name;
}

std::string last_speech_engine() {
    Bridge& b = bridge();
    if (b.last_used < 0 || b.last_used >= static_cast<int>(b.engines.size())) return {};
    return b.engines[static_cast<size_t>(b.last_used)].name;
}

bool wait_speech_done(int timeout_ms) {
    Bridge& b = bridge();
    if (b.last_used < 0 || b.last_used >= static_cast<int>(b.engines.size())) return true;
    const SpeechEngine& e = b.engines[static_cast<size_t>(b.last_used)];
    if (!e.busy) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (e.busy()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void set_speech_clock(std::function<std::int64_t()> clock) { bridge().clock = std::move(clock); }

void reset_speech() {
    SpeechQueue& q = queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.enabled = false;
        q.items.clear();
    }
    set_speech_engines(platform_speech_engines());
    Bridge& b = bridge();
    b.auto_detect = true;
    b.clock = nullptr;
}

}  // namespace tl

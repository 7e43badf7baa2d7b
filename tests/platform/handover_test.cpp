// Windows: the per-user instance lock and the hand-over of paths by WM_COPYDATA, with the same
// threading contract as the socket hand-over (platform/single_instance.h).
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/windows_wide.h"
#endif

namespace tl {
namespace {

#ifdef _WIN32

// The fixture plays the GUI thread. The listener's callback only queues the id it is given, and
// pump_until later passes each queued id to handover_dispatch, so the test decides when a record
// counts as handled.
class HandOverWindows : public ::testing::Test {
protected:
    // The folder name carries this process's id, so test runs going on at the same time never
    // share a lock or a listener.
    void SetUp() override { folder_ = path_join(runtime_dir(), "tl-handover-test-" + std::to_string(::GetCurrentProcessId())); }
    void TearDown() override {
        // The listener is stopped before the lock is released, so a test that fails midway leaves
        // neither behind for the next test.
        handover_stop();
        instance_lock_release();
    }
    void notify(std::intptr_t id) {
        std::lock_guard<std::mutex> g(lock_);
        posted_.push_back(id);
    }
    std::intptr_t next_posted() {
        std::lock_guard<std::mutex> g(lock_);
        // An empty queue yields 0, and pump_until reads 0 as nothing to dispatch.
        if (posted_.empty()) return 0;
        std::intptr_t id = posted_.front();
        posted_.pop_front();
        return id;
    }
    size_t posted_count() {
        std::lock_guard<std::mutex> g(lock_);
        return posted_.size();
    }
    // Plays the GUI thread until `done`.
    void pump_until(const std::atomic<bool>& done) {
        // The twenty-second limit keeps a sender that never returns from hanging the test; the
        // loop then ends with done still false.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < limit) {
            if (std::intptr_t id = next_posted()) {
                EXPECT_TRUE(handover_dispatch(id, [&](int marking, const std::string& path) {
                    received_.emplace_back(marking, path);
                }));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string folder_;
    std::mutex lock_;
    std::deque<std::intptr_t> posted_;
    std::vector<std::pair<int, std::string>> received_;
};

TEST_F(HandOverWindows, LockIsHeldUntilReleased) {
    EXPECT_FALSE(instance_lock_held());
    ASSERT_TRUE(instance_lock_acquire(folder_));
    EXPECT_TRUE(instance_lock_held());
    EXPECT_TRUE(instance_lock_acquire(folder_));   // ours already
    instance_lock_release();
    EXPECT_FALSE(instance_lock_held());
    EXPECT_TRUE(instance_lock_acquire(folder_));   // free again
}

TEST_F(HandOverWindows, PathsArriveInOrderWithMarkingsAfterTheGuiThreadHandledThem) {
    // Before handover_listen nobody answers, so even an empty list of paths fails.
    EXPECT_FALSE(handover_send(folder_, {}));   // nobody listens
    ASSERT_TRUE(handover_listen(folder_, [this](std::intptr_t id) { notify(id); }));
    EXPECT_TRUE(handover_send(folder_, {}));    // the running player is found
    // A different folder names a different instance, and no listener is found there.
    EXPECT_FALSE(handover_send(folder_ + "-other", {"C:\\a.mp3"}));
    // The second path is UTF-8 with accented letters and a four-byte character, which must arrive
    // byte for byte.
    const std::vector<std::string> paths = {"C:\\music\\a b.mp3", "C:\\music\\\xC3\xBCn\xC3\xAF\xF0\x9F\x8E\xB5.flac",
                                            "\\\\server\\share\\c.ogg"};
    std::atomic<bool> done{false};
    bool sent = false;
    size_t handled_when_sender_returned = 0;
    std::thread sender([&] {
        sent = handover_send(folder_, paths);
        done = true;
    });
    pump_until(done);
    // Counted before the join: all three records must already be handled when handover_send
    // returns, because the sender waits for the GUI thread to handle them.
    handled_when_sender_returned = received_.size();
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(handled_when_sender_returned, 3u);
    ASSERT_EQ(received_.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The first path arrives with marking 1 and every later one with marking 2.
        EXPECT_EQ(received_[i].first, i == 0 ? 1 : 2);
        EXPECT_EQ(received_[i].second, paths[i]);
    }
}

TEST_F(HandOverWindows, StopReleasesASenderWhoseRecordIsNeverHandled) {
    ASSERT_TRUE(handover_listen(folder_, [this](std::intptr_t id) { notify(id); }));
    std::atomic<bool> done{false};
    bool sent = true;
    std::thread sender([&] {
        sent = handover_send(folder_, {"C:\\a.mp3", "C:\\b.mp3"});
        done = true;
    });
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until the listener has posted one id and then never dispatches it, so the sender stays
    // blocked on a record nobody handles.
    while (posted_count() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(posted_count(), 1u);
    // The stop must free that sender with a failure. The id posted before the stop no longer
    // dispatches, and later sends find nobody listening.
    handover_stop();
    sender.join();
    EXPECT_FALSE(sent);
    EXPECT_FALSE(handover_dispatch(next_posted(), [](int, const std::string&) { FAIL(); }));
    EXPECT_FALSE(handover_send(folder_, {"C:\\a.mp3"}));
}

#endif

}  // namespace
}  // namespace tl

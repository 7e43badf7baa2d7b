// Linux only: the desktop session manager protocol (X11 ICE/SM).
#ifndef _WIN32

#include "platform/session_end.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "support/session_manager.h"

namespace tl {
namespace {

// The test session manager in a process of its own, named in $SESSION_MANAGER.
class SessionEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("SESSION_MANAGER");
        had_address_ = old != nullptr;
        if (old) old_address_ = old;
        ASSERT_TRUE(manager_.start());
        ::setenv("SESSION_MANAGER", manager_.address().c_str(), 1);
    }
    void TearDown() override {
        session_end_unwatch();
        manager_.stop();
        if (had_address_) ::setenv("SESSION_MANAGER", old_address_.c_str(), 1);
        else ::unsetenv("SESSION_MANAGER");
    }

    std::string next_event() { return manager_.next_event(); }

    // The callback given to the watch: counts calls and notes the thread.
    std::function<void()> recorder() {
        return [this] {
            std::lock_guard<std::mutex> guard(lock_);
            ++calls_;
            thread_ = std::this_thread::get_id();
            changed_.notify_all();
        };
    }
    bool wait_for_calls(int count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return calls_ >= count; });
    }
    int calls() {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }

    test::SessionManagerProcess manager_;
    bool had_address_ = false;
    std::string old_address_;
    std::mutex lock_;
    std::condition_variable changed_;
    int calls_ = 0;                 // --- protected by lock_
    std::thread::id thread_;        // --- protected by lock_
};

TEST_F(SessionEndTest, WithoutASessionManagerThereIsNothingToWatch) {
    ::unsetenv("SESSION_MANAGER");
    EXPECT_FALSE(session_end_watch(recorder()));
    EXPECT_FALSE(session_end_watching());
    // Addresses that lead nowhere are tried in a child process: after a failed connection
    // libICE refuses every later one in the same process.
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    const std::string addresses[] = {
        "local/" + std::string(host) + ":/tmp/no-such-folder/tl-ice-0",   // nobody listens
        "local/elsewhere.example:/tmp/tl-ice-0",                          // another machine's
    };
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("SESSION_MANAGER", address.c_str(), 1);
            const bool watching = session_end_watch([] {});
            ::_exit(watching || session_end_watching() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(calls(), 0);
}

TEST_F(SessionEndTest, TheEndOfTheSessionAsksToStopFromTheWatcherThread) {
    ASSERT_TRUE(session_end_watch(recorder()));
    EXPECT_TRUE(session_end_watching());
    EXPECT_EQ(next_event(), "registered");
    EXPECT_EQ(next_event(), "restart-style 3");   // never restarted with the next session
    manager_.send(SIGUSR1);
    EXPECT_EQ(next_event(), "save-yourself-done");
    EXPECT_EQ(next_event(), "die");
    ASSERT_TRUE(wait_for_calls(1));
    {
        std::lock_guard<std::mutex> guard(lock_);
        EXPECT_NE(thread_, std::this_thread::get_id());
    }
    // The stop ends the watch, and the manager sees the client leave.
    session_end_unwatch();
    EXPECT_FALSE(session_end_watching());
    EXPECT_EQ(next_event(), "closed");
    EXPECT_EQ(calls(), 1);
}

TEST_F(SessionEndTest, ACancelledLogoutChangesNothing) {
    ASSERT_TRUE(session_end_watch(recorder()));
    EXPECT_EQ(next_event(), "registered");
    EXPECT_EQ(next_event(), "restart-style 3");
    manager_.send(SIGUSR2);
    EXPECT_EQ(next_event(), "save-yourself-done");
    EXPECT_EQ(next_event(), "cancelled");
    // The next logout goes through; the cancelled one asked nothing of the player.
    manager_.send(SIGUSR1);
    EXPECT_EQ(next_event(), "save-yourself-done");
    EXPECT_EQ(next_event(), "die");
    ASSERT_TRUE(wait_for_calls(1));
    session_end_unwatch();
    EXPECT_EQ(calls(), 1);
}

TEST_F(SessionEndTest, AManagerThatGoesAwayOnlyEndsTheWatch) {
    ASSERT_TRUE(session_end_watch(recorder()));
    EXPECT_EQ(next_event(), "registered");
    EXPECT_EQ(next_event(), "restart-style 3");
    manager_.stop();
    // libICE would end the process on the broken connection, or a write to it would raise
    // SIGPIPE: neither may happen.
    session_end_unwatch();
    EXPECT_FALSE(session_end_watching());
    EXPECT_EQ(calls(), 0);
}

}  // namespace
}  // namespace tl

#endif  // !_WIN32

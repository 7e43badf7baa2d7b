// Linux only: Unix signals (SIGTERM, SIGINT) and their handlers.
#ifndef _WIN32

#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tl {
namespace {

// The action a signal has now: SIG_DFL, SIG_IGN or a handler.
void (*action_of(int signal))(int) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

class StopSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A test run started as a script's background job inherits SIGINT ignored.
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
    }
    void TearDown() override {
        stop_signals_unwatch();
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
    }

    // The callback: notes the signal and the thread it ran on.
    std::function<void(int)> recorder() {
        return [this](int signal) {
            std::lock_guard<std::mutex> guard(lock_);
            seen_.push_back(signal);
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }
    // Waits (with a generous limit against a hang) until `count` signals were seen.
    bool wait_for(size_t count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return seen_.size() >= count; });
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int> seen_;                  // --- protected by lock_
    std::vector<std::thread::id> threads_;   // --- protected by lock_
};

TEST_F(StopSignalsTest, EachSignalReachesTheCallbackOnTheWatcherThreadOnce) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const int other = sig == SIGTERM ? SIGINT : SIGTERM;
        {
            std::lock_guard<std::mutex> guard(lock_);
            seen_.clear();
            threads_.clear();
        }
        ASSERT_TRUE(stop_signals_watch(recorder()));
        EXPECT_TRUE(stop_signals_watching());
        EXPECT_NE(action_of(sig), SIG_DFL);
        ASSERT_EQ(::raise(sig), 0);   // the process lives on
        ASSERT_TRUE(wait_for(1));
        {
            std::lock_guard<std::mutex> guard(lock_);
            EXPECT_EQ(seen_, std::vector<int>{sig});
            EXPECT_NE(threads_[0], std::this_thread::get_id());
        }
        // A second signal of the kind would end the process; the other kind is still watched.
        EXPECT_EQ(action_of(sig), SIG_DFL);
        EXPECT_NE(action_of(other), SIG_DFL);
        stop_signals_unwatch();
        EXPECT_FALSE(stop_signals_watching());
        EXPECT_EQ(action_of(SIGTERM), SIG_DFL);
        EXPECT_EQ(action_of(SIGINT), SIG_DFL);
    }
}

TEST_F(StopSignalsTest, AnIgnoredSignalStaysIgnored) {
    ::signal(SIGINT, SIG_IGN);
    ASSERT_TRUE(stop_signals_watch(recorder()));
    EXPECT_EQ(action_of(SIGINT), SIG_IGN);
    EXPECT_NE(action_of(SIGTERM), SIG_DFL);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(wait_for(1));
    stop_signals_unwatch();
    std::lock_guard<std::mutex> guard(lock_);
    EXPECT_EQ(seen_, std::vector<int>{SIGTERM});
    EXPECT_EQ(action_of(SIGINT), SIG_IGN);
}

TEST_F(StopSignalsTest, ASecondSignalEndsAProcessWhoseStopHangs) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) ::_exit(2);
        // The callback never gets the process to end: the orderly stop "hangs".
        stop_signals_watch([&](int) {
            const char byte = 1;
            (void)!::write(pipe_fds[1], &byte, 1);
        });
        ::raise(SIGTERM);
        char byte;
        if (::read(pipe_fds[0], &byte, 1) != 1) ::_exit(3);
        ::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace tl

#endif  // !_WIN32

#include "platform/single_instance.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/message_queue.h"

#include "support/test_os.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

// What the player does with a stored record: post it to the GUI thread.
void post_hand_over(std::intptr_t id) { post_message(kMsgHandOver, 0, id); }

struct Received {
    int marking;
    std::string path;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short: socket paths are limited to 107 bytes.
        root_ = tl::testos::make_temp_folder(tl::testos::temp_root() + "/tl-si-XXXXXX");
        ASSERT_FALSE(root_.empty());
        folder_ = root_ + "/tunelark";
        clear_messages();
    }
    void TearDown() override {
        handover_stop();
        instance_lock_release();
        clear_messages();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Plays the GUI thread: handles hand-over messages until `done` or a time limit.
    void pump_until(const std::atomic<bool>& done) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < limit) {
            drain_messages([&](const Message& m) {
                ASSERT_EQ(m.msg, kMsgHandOver);
                EXPECT_TRUE(handover_dispatch(m.lparam, [&](int marking, const std::string& path) {
                    received_.push_back({marking, path});
                }));
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

#ifndef _WIN32
    // Runs `body` in a child process and returns its exit code.
    static int in_child(const std::function<int()>& body) {
        pid_t pid = ::fork();
        if (pid == 0) ::_exit(body());
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
#endif

    std::string root_, folder_;
    std::vector<Received> received_;
};

#ifndef _WIN32
// Linux only: the other process is a fork, the lock an flock.
TEST_F(SingleInstanceTest, LockIsExclusiveAcrossProcessesAndFreedOnRelease) {
    ASSERT_TRUE(instance_lock_acquire(folder_));
    EXPECT_TRUE(instance_lock_held());
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
    // Another process sees the lock as taken (a fresh open file, as a new process has).
    auto other_process_can_lock = [&] {
        return in_child([&] {
            int fd = ::open((folder_ + "/instance.lock").c_str(), O_RDWR);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        });
    };
    EXPECT_EQ(other_process_can_lock(), 0);
    instance_lock_release();
    EXPECT_FALSE(instance_lock_held());
    EXPECT_EQ(other_process_can_lock(), 1);
}

TEST_F(SingleInstanceTest, LockOfAKilledProcessIsFreeAgain) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        char ok = instance_lock_acquire(folder_) ? 1 : 0;
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    EXPECT_FALSE(instance_lock_acquire(folder_));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(instance_lock_acquire(folder_));
    ::close(ready[0]);
    ::close(ready[1]);
}
#endif  // !_WIN32

TEST_F(SingleInstanceTest, HandOverArrivesInOrderWithMarkingsAndWaitsForTheGuiThread) {
    ASSERT_TRUE(handover_listen(folder_, post_hand_over));
    const std::vector<std::string> paths = {"/music/a b.mp3", "/music/ünïcode.flac", "/music/c.ogg"};
    std::atomic<bool> done{false};
    bool sent = false;
    size_t handled_when_sender_returned = 0;
    std::thread sender([&] {
        sent = handover_send(folder_, paths);
        done = true;
    });
    pump_until(done);
    handled_when_sender_returned = received_.size();
    sender.join();
    ASSERT_TRUE(sent);
    // The sender only returns after the GUI thread handled the last record.
    EXPECT_EQ(handled_when_sender_returned, 3u);
    ASSERT_EQ(received_.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(received_[i].path, paths[i]);
        EXPECT_EQ(received_[i].marking, i == 0 ? 1 : 2);
    }
}

#ifndef _WIN32
// Linux only: the other processes are forks.
TEST_F(SingleInstanceTest, SenderInAnotherProcessAndSeveralSendersInTurn) {
    ASSERT_TRUE(handover_listen(folder_, post_hand_over));
    std::atomic<bool> done{false};
    int exit_a = -1, exit_b = -1;
    std::thread children([&] {
        exit_a = in_child([&] { return handover_send(folder_, {"/x/one.wav"}) ? 0 : 1; });
        exit_b = in_child([&] { return handover_send(folder_, {"/x/two.wav", "/x/three.wav"}) ? 0 : 1; });
        done = true;
    });
    pump_until(done);
    children.join();
    EXPECT_EQ(exit_a, 0);
    EXPECT_EQ(exit_b, 0);
    ASSERT_EQ(received_.size(), 3u);
    EXPECT_EQ(received_[0].path, "/x/one.wav");
    EXPECT_EQ(received_[0].marking, 1);
    EXPECT_EQ(received_[1].path, "/x/two.wav");
    EXPECT_EQ(received_[1].marking, 1);
    EXPECT_EQ(received_[2].path, "/x/three.wav");
    EXPECT_EQ(received_[2].marking, 2);
}
#endif  // !_WIN32

TEST_F(SingleInstanceTest, EmptyHandOverOnlyFindsTheRunningPlayer) {
    EXPECT_FALSE(handover_send(folder_, {}));
    ASSERT_TRUE(handover_listen(folder_, post_hand_over));
    EXPECT_TRUE(handover_send(folder_, {}));
    EXPECT_EQ(pending_message_count(), 0);
}

TEST_F(SingleInstanceTest, MissingSocketFailsAtOnce) {
    EXPECT_FALSE(handover_send(folder_, {"/a.mp3"}));
    EXPECT_FALSE(handover_send(root_ + "/no/such/folder", {"/a.mp3"}));
    EXPECT_EQ(pending_message_count(), 0);
}

#ifndef _WIN32
// Linux only: a Unix socket file left behind.
TEST_F(SingleInstanceTest, StaleSocketIsRefusedThenReplaced) {
    fs::create_directories(folder_);
    std::string path = folder_ + "/handover.sock";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);   // the file stays, nobody listens: what a killed player leaves behind
    ASSERT_TRUE(fs::exists(path));
    EXPECT_FALSE(handover_send(folder_, {"/a.mp3"}));

    ASSERT_TRUE(handover_listen(folder_, post_hand_over));
    std::atomic<bool> done{false};
    bool sent = false;
    std::thread sender([&] {
        sent = handover_send(folder_, {"/a.mp3"});
        done = true;
    });
    pump_until(done);
    sender.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].path, "/a.mp3");

    handover_stop();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(handover_send(folder_, {"/a.mp3"}));
}

// Linux only from here: the hand-over socket is a Unix socket file, talked to here directly.
// A client of the hand-over socket that connects and then stalls: it says nothing, sends half a
// record header, or announces a long path and trickles it one byte at a time. It keeps at it
// until the receiver drops the connection or `give_up` passes.
class StalledClient {
public:
    enum class Kind { Silent, HalfHeader, Trickle };

    // `first_path`: a complete record sent (and acknowledged) before the stall begins.
    StalledClient(const std::string& folder, Kind kind, std::string first_path = {})
        : kind_(kind), first_path_(std::move(first_path)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = folder + "/handover.sock";
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (connected_) thread_ = std::thread([this] { run(); });
    }
    ~StalledClient() {
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    bool connected() const { return connected_; }
    // The complete first record was acknowledged and the stall has begun.
    const std::atomic<bool>& stalling() const { return stalling_; }
    // Ended: dropped by the receiver (true) or gave up (false).
    const std::atomic<bool>& finished() const { return finished_; }
    bool dropped() const { return dropped_; }

    static constexpr auto give_up = std::chrono::seconds(40);

private:
    bool send_bytes(const void* data, size_t size) {
        return ::send(fd_, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }
    // Waits up to `ms` for the receiver; true when it closed the connection.
    bool receiver_closed(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char byte;
        return ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
    }
    void run() {
        auto end = std::chrono::steady_clock::now() + give_up;
        if (!first_path_.empty()) {
            std::uint32_t header[2] = {1u, static_cast<std::uint32_t>(first_path_.size())};
            char ack = 0;
            if (!send_bytes(header, sizeof header) || !send_bytes(first_path_.data(), first_path_.size()) ||
                ::recv(fd_, &ack, 1, 0) != 1) {
                dropped_ = true;
                finished_ = true;
                return;
            }
        }
        if (kind_ == Kind::HalfHeader) {
            const std::uint32_t marking = 2;
            send_bytes(&marking, sizeof marking);
        } else if (kind_ == Kind::Trickle) {
            std::uint32_t header[2] = {2u, 60000u};
            send_bytes(header, sizeof header);
        }
        stalling_ = true;
        while (std::chrono::steady_clock::now() < end) {
            if (kind_ == Kind::Trickle && !send_bytes("x", 1)) {
                dropped_ = true;
                break;
            }
            if (receiver_closed(100)) {
                dropped_ = true;
                break;
            }
        }
        finished_ = true;
    }

    Kind kind_;
    std::string first_path_;
    int fd_ = -1;
    bool connected_ = false;
    std::atomic<bool> stalling_{false}, finished_{false};
    bool dropped_ = false;   // written by the client's thread before `finished_`
    std::thread thread_;
};

TEST_F(SingleInstanceTest, AStalledClientDoesNotHoldUpTheNextSender) {
    ASSERT_TRUE(handover_listen(folder_, post_hand_over));
    const struct {
        const char* name;
        StalledClient::Kind kind;
    } cases[] = {
        {"silent", StalledClient::Kind::Silent},
        {"half a header", StalledClient::Kind::HalfHeader},
        {"trickling a long path", StalledClient::Kind::Trickle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received_.clear();
        StalledClient stalled(folder_, c.kind);
        ASSERT_TRUE(stalled.connected());
        while (!stalled.stalling()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The stalled client came first; the next sender still gets through.
        std::atomic<bool> done{false};
        bool sent = false;
        std::thread sender([&] {
            sent = handover_send(folder_, {"/after/the/stall.mp3"});
            done = true;
        });
        pump_until(done);
        sender.join();
        EXPECT_TRUE(sent);
        ASSERT_EQ(received_.size(), 1u);
        EXPECT_EQ(received_[0].path, "/after/the/stall.mp3");
        // The receiver gave up on the stalled client rather than the client giving up.
        while (!stalled.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(stalled.dropped());
    }
}

TEST_F(SingleInstanceTest, StopDoesNotWaitForAClientInTheMiddleOfARecord) {
    ASSERT_TRUE(handover_listen(folder_, post_hand_over));
    for (StalledClient::Kind kind : {StalledClient::Kind::Silent, StalledClient::Kind::Trickle}) {
        // The first record is handled, so the listener is certainly serving this client when
        // the stall begins.
        StalledClient stalled(folder_, kind, "/first.mp3");
        ASSERT_TRUE(stalled.connected());
        received_.clear();
        pump_until(stalled.stalling());
        ASSERT_EQ(received_.size(), 1u);
        handover_stop();
        // Stopping returned while the client still stalls (or after the receiver dropped it),
        // not because the client gave up.
        EXPECT_TRUE(!stalled.finished() || stalled.dropped());
        EXPECT_FALSE(fs::exists(folder_ + "/handover.sock"));
        ASSERT_TRUE(handover_listen(folder_, post_hand_over));
    }
}

#endif  // !_WIN32

TEST_F(SingleInstanceTest, StopReleasesASenderWhoseRecordIsNeverHandled) {
    ASSERT_TRUE(handover_listen(folder_, post_hand_over));
    std::atomic<bool> done{false};
    bool sent = true;
    std::thread sender([&] {
        sent = handover_send(folder_, {"/a.mp3", "/b.mp3"});
        done = true;
    });
    // Nobody drains: wait until the first record is posted, then shut down.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pending_message_count() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(pending_message_count(), 1);
    handover_stop();
    sender.join();
    EXPECT_FALSE(sent);
    // The posted message refers to a dropped record.
    drain_messages([&](const Message& m) {
        EXPECT_FALSE(handover_dispatch(m.lparam, [](int, const std::string&) { FAIL(); }));
    });
}

}  // namespace
}  // namespace tl

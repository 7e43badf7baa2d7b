/*
 * Keeps one player per user on Linux: an exclusive flock on a lock file in the private instance
 * folder marks the holder, and a Unix stream socket beside it lets a later process hand its paths
 * over. The sender writes each path as two 32-bit words (marking 1 for index 0, 2 after, then the
 * byte length) followed by the bytes, and waits for a one-byte acknowledgement before the next.
 * One listener thread serves each accepted connection to its end before accepting another, passing
 * records to the inbox through deliver_to_inbox. handover_stop sets the inbox's stopping flag,
 * wakes the thread through a pipe, joins it and removes the socket.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/handover_inbox.h"
#include "platform/paths.h"

namespace tl {
namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "handover.sock";
// Records longer than this are never sent: the sender skips such a path, and a receiver reading a
// larger length drops the connection without acknowledging.
constexpr std::uint32_t kMaxPathBytes = 1u << 16;
constexpr int kSenderAckWaitMs = kHandOverGuiWaitMs + 5000;

struct InstanceState {
    // While this is 0 or more the flock is held, and instance_lock_acquire returns true at once.
    int lock_fd = -1;                            // GUI thread

    int listen_fd = -1;                          // owned by whoever starts/stops the listener
    // Written once by handover_stop; its read end turning readable ends the polls in both
    // listen_loop and read_before.
    int wake_pipe[2] = {-1, -1};
    std::string socket_path;
    std::thread listener;
};

InstanceState& state() {
    static InstanceState s;
    return s;
}

bool make_private_folder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return false;
    ::chmod(folder.c_str(), 0700);
    return true;
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // sun_path must keep a terminating zero, which the memset supplies, so a path filling all of
    // sun_path is refused.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

void set_receive_timeout(int fd, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    // For example 12500 ms gives 12 s and 500000 µs; the same limit is applied to sends.
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 means the peer closed before all bytes came.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Receiver side: reads `size` bytes before `deadline`. False when the client closes, errs or is
// too slow, and at once when the listener is being stopped (the wake pipe turns readable).
bool read_before(int fd, void* data, size_t size, std::chrono::steady_clock::time_point deadline) {
    InstanceState& s = state();
    char* p = static_cast<char*>(data);
    while (size > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {s.wake_pipe[0], POLLIN, 0}};
        // duration_cast rounds down, so one extra millisecond keeps poll from waking just short of
        // the deadline and spinning.
        int n = ::poll(fds, 2, static_cast<int>(left.count()) + 1);
        if (n < 0 && errno == EINTR) continue;
        // The wake pipe wins even when data arrived in the same poll.
        if (n < 0 || fds[1].revents) return false;
        if (n == 0) continue;   // the deadline check above ends it
        // MSG_DONTWAIT keeps a readiness report that proves empty from blocking; EAGAIN loops back
        // to poll.
        ssize_t got = ::recv(fd, p, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return false;
        p += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// One connection. Each record must arrive whole within kHandOverReadDeadlineMs of the previous
// acknowledgement (of the connection for the first), so a client that stalls only delays the
// next one briefly; stopping the listener ends the wait at once.
void serve_connection(int fd) {
    for (;;) {
        // One deadline covers both the header and the path bytes of this record.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverReadDeadlineMs);
        std::uint32_t header[2];
        if (!read_before(fd, header, sizeof header, deadline)) return;
        std::uint32_t marking = header[0], length = header[1];
        if (length > kMaxPathBytes) return;
        std::string path(length, '\0');
        if (length > 0 && !read_before(fd, path.data(), length, deadline)) return;
        // A refused delivery closes the connection unacknowledged, so the sender's read_all fails
        // and handover_send returns false.
        if (!deliver_to_inbox(static_cast<int>(marking), std::move(path))) return;
        // Never blocks: a client that leaves its acknowledgements unread is dropped.
        const char ack = 1;
        if (::send(fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return;
    }
}

void listen_loop() {
    InstanceState& s = state();
    for (;;) {
        pollfd fds[2] = {{s.listen_fd, POLLIN, 0}, {s.wake_pipe[0], POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) {
            // An error or hang-up on the listening socket ends the thread.
            if (fds[0].revents) return;
            continue;
        }
        int client = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        serve_connection(client);
        ::close(client);
        std::lock_guard<std::mutex> guard(handover_inbox().lock);
        // Checked after every connection because handover_stop sets the flag before writing the
        // wake byte.
        if (handover_inbox().stopping) return;
    }
}

}  // namespace

std::string instance_folder() { return path_join(runtime_dir(), "tunelark"); }

bool instance_lock_acquire(const std::string& folder) {
    InstanceState& s = state();
    if (s.lock_fd >= 0) return true;
    if (!make_private_folder(folder)) return false;
    std::string path = (std::filesystem::path(folder) / kLockName).string();
    // The file's contents are unused; the lock belongs to the open descriptor, so a process that
    // dies frees it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    for (;;) {
        // LOCK_NB makes a second process fail at once with EWOULDBLOCK instead of waiting for the
        // holder.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        ::close(fd);
        return false;
    }
    s.lock_fd = fd;
    return true;
}

void instance_lock_release() {
    InstanceState& s = state();
    if (s.lock_fd < 0) return;
    ::flock(s.lock_fd, LOCK_UN);
    ::close(s.lock_fd);
    s.lock_fd = -1;
}

bool instance_lock_held() { return state().lock_fd >= 0; }

bool handover_send(const std::string& folder, const std::vector<std::string>& paths) {
    sockaddr_un addr;
    // With no listener, connect fails and the caller learns it must become the player itself.
    if (!fill_address((std::filesystem::path(folder) / kSocketName).string(), addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        ::close(fd);
        return false;
    }
    set_receive_timeout(fd, kSenderAckWaitMs);
    bool ok = true;
    for (size_t i = 0; i < paths.size() && ok; ++i) {
        const std::string& path = paths[i];
        if (path.size() > kMaxPathBytes) continue;
        std::uint32_t header[2] = {i == 0 ? 1u : 2u, static_cast<std::uint32_t>(path.size())};
        char ack = 0;
        // The loop stops at the first write, read or acknowledgement that fails.
        ok = write_all(fd, header, sizeof header) && write_all(fd, path.data(), path.size()) &&
             read_all(fd, &ack, 1) && ack == 1;
    }
    ::close(fd);
    return ok;
}

bool handover_listen(const std::string& folder, std::function<void(std::intptr_t id)> notify) {
    InstanceState& s = state();
    // The callback is replaced even when a listener already runs.
    handover_inbox().notify = std::move(notify);
    if (s.listen_fd >= 0) return true;
    if (!make_private_folder(folder)) return false;
    std::string path = (std::filesystem::path(folder) / kSocketName).string();
    sockaddr_un addr;
    if (!fill_address(path, addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::unlink(path.c_str());   // a stale socket of a player that died
    // bind fails with EADDRINUSE while any file exists at the path, hence the unlink above.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 16) < 0) {
        ::close(fd);
        return false;
    }
    ::chmod(path.c_str(), 0600);
    if (::pipe2(s.wake_pipe, O_CLOEXEC) < 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(handover_inbox().lock);
        // Cleared before the thread starts so a flag left from an earlier stop cannot end the new
        // listener after its first connection.
        handover_inbox().stopping = false;
    }
    s.listen_fd = fd;
    s.socket_path = path;
    // listen_fd and socket_path are set first because listen_loop reads them as soon as it runs.
    s.listener = std::thread(listen_loop);
    return true;
}

void handover_stop() {
    InstanceState& s = state();
    if (s.listen_fd < 0) return;
    {
        std::lock_guard<std::mutex> guard(handover_inbox().lock);
        handover_inbox().stopping = true;
    }
    // Waiters on the inbox's condition see stopping now; the pipe byte then ends whichever poll
    // the listener is in.
    handover_inbox().changed.notify_all();
    const char byte = 1;
    ssize_t ignored = ::write(s.wake_pipe[1], &byte, 1);
    (void)ignored;
    // Joined before the descriptors close, so the thread never polls a closed or reused
    // descriptor.
    if (s.listener.joinable()) s.listener.join();
    ::close(s.listen_fd);
    ::unlink(s.socket_path.c_str());
    ::close(s.wake_pipe[0]);
    ::close(s.wake_pipe[1]);
    s.listen_fd = -1;
    s.wake_pipe[0] = s.wake_pipe[1] = -1;
    s.socket_path.clear();
    std::lock_guard<std::mutex> guard(handover_inbox().lock);
    // Paths still queued are dropped and the flag reset, so a later handover_listen starts clean.
    handover_inbox().entries.clear();
    handover_inbox().stopping = false;
}

}  // namespace tl

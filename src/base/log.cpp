#include "base/log.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "base/text.h"
#include "platform/paths.h"

namespace tl {
namespace {

constexpr off_t kRotateAbove = 1048575;   // a log of more than this many bytes is rotated

struct LogState {
    std::mutex lock;
    std::string path;            // --- protected by lock
    bool active = false;         // --- protected by lock
    std::string folder_for_tests;
};

LogState& state() {
    static LogState s;
    return s;
}

void rotate_if_large(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return;
    if (st.st_size <= kRotateAbove) return;
    std::string old = path + ".old";
    ::unlink(old.c_str());
    ::rename(path.c_str(), old.c_str());
}

std::string make_line(const std::string& tag, const std::string& message) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    return format("[%04d-%02d-%02d %02d:%02d:%02d] ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec) +
           "[" + tag + "] " + message + "\r\n";
}

// Caller holds the lock.
void write_locked(LogState& s, const std::string& tag, const std::string& message) {
    if (!s.active || s.path.empty()) return;
    rotate_if_large(s.path);
    int fd = ::open(s.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string line = make_line(tag, message);
    ssize_t w;
    do {
        w = ::write(fd, line.data(), line.size());
    } while (w < 0 && errno == EINTR);
    ::close(fd);
}

}  // namespace

void log_start() {
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::string folder = s.folder_for_tests.empty() ? state_dir() : s.folder_for_tests;
    make_dirs(folder);
    s.path = folder.empty() ? std::string() : path_join(folder, "tunelark.log");
    s.active = true;
    write_locked(s, "INIT", "Tunelark logger started");
}

void log_write(const std::string& tag, const std::string& message) {
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    write_locked(s, tag, message);
}

void log_stop() {
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.active) return;
    write_locked(s, "EXIT", "Tunelark logger stopped");
    s.active = false;
}

std::string log_path() {
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.path;
}

void set_log_folder_for_tests(const std::string& folder) {
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.folder_for_tests = folder;
    s.active = false;
    s.path.clear();
}

}  // namespace tl

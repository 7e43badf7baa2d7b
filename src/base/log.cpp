/*
 * Keeps one process-wide log state behind a mutex and appends timestamped lines to a file.
 * log_start picks the folder (the test override, else the state folder), fixes the path and
 * activates the log. log_write and log_stop both go through write_locked, which checks that the
 * log is active, rotates an oversized file and appends one formatted line. Every public call takes
 * the same lock, so a rotation and an append from two threads never interleave.
 */
#include "base/log.h"

#include <cstdint>
#include <ctime>

#include <mutex>

#include "base/text.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/paths.h"

namespace tl {
namespace {

// Compared with <=, so a file of exactly 1048575 bytes is kept, and one of 1048576 bytes is moved
// aside before the next line.
constexpr std::uint64_t kRotateAbove = 1048575;   // a log of more than this many bytes is rotated

struct LogState {
    std::mutex lock;
    std::string path;            // --- protected by lock
    bool active = false;         // --- protected by lock
    std::string folder_for_tests;
};

LogState& state() {
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe.
    static LogState s;
    return s;
}

void rotate_if_large(const std::string& path) {
    const FileStatus st = file_status(path);
    if (st.kind == FileKind::none) return;
    if (st.size <= kRotateAbove) return;
    std::string old = path + ".old";
    // The old copy is removed first so the rename can take its name; neither result is checked.
    remove_file(old);
    rename_path(path, old);
}

std::string make_line(const std::string& tag, const std::string& message) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets below; for example, tm_mon 0
    // prints as month 01.
    local_time_of(static_cast<std::int64_t>(std::time(nullptr)), t);
    return format("[%04d-%02d-%02d %02d:%02d:%02d] ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec) +
           "[" + tag + "] " + message + "\r\n";
}

// Caller holds the lock.
void write_locked(LogState& s, const std::string& tag, const std::string& message) {
    // The path is empty when log_start found no folder; the log is then active but writes nothing.
    if (!s.active || s.path.empty()) return;
    rotate_if_large(s.path);
    append_to_file(s.path, make_line(tag, message));
}

}  // namespace

void log_start() {
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // A non-empty test folder wins over the state folder.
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
    // A second stop writes no second EXIT line.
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
    // Clearing the path makes log_path report empty until the next log_start.
    s.active = false;
    s.path.clear();
}

}  // namespace tl

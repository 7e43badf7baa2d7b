/*
 * Holds the two pieces of child-process handling that are pure computation: the deadline and idle
 * check that both run loops make on each pass, and the quoting that builds a Windows command line.
 */
#include "platform/child_process.h"

namespace tl {
namespace {

// These are the arguments that splitting would break or lose: the empty one, and any with
// whitespace or a double quote.
bool needs_quotes(const std::string& arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string::npos;
}

}  // namespace

bool within_limits(const ChildRun& run, std::chrono::steady_clock::time_point start,
                   std::chrono::steady_clock::time_point last_output, int& wait_ms) {
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    // Each limit with time left lowers wait_ms to that time, so the caller's wait never
    // oversleeps. With deadline 5000 and 4950 ms gone, a wait_ms of 100 becomes 50.
    auto lower = [&](long long left) {
        if (left <= 0) return false;
        if (left < wait_ms) wait_ms = static_cast<int>(left);
        return true;
    };
    if (run.deadline_ms > 0 && !lower(run.deadline_ms - std::chrono::duration_cast<milliseconds>(now - start).count()))
        return false;
    if (run.idle_ms > 0 && !lower(run.idle_ms - std::chrono::duration_cast<milliseconds>(now - last_output).count()))
        return false;
    return true;
}

std::string windows_command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) line += ' ';
        if (!needs_quotes(arg)) {
            line += arg;
            continue;
        }
        line += '"';
        size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes count only in front of a double quote: there each stands for half.
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');   // before the closing quote
        line += '"';
    }
    return line;
}

}  // namespace tl

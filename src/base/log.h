// The program's log: a small append-only text file recording start and stop.
// Each line is opened, appended in one write and closed again, so the file survives crashes
// and can be read while the player runs. Lines: "[YYYY-MM-DD hh:mm:ss] [TAG] message\r\n"
// in local time. Before a line is added, a log of 1 MiB or more is renamed to
// "tunelark.log.old" (replacing the previous one). The file is <state dir>/tunelark.log.
// Every failure is silent. Any thread may write; one lock serialises the writers.
#pragma once

#include <string>

namespace tl {

// Fixes the path (creating its folder), activates the log and writes
// "[INIT] Tunelark logger started".
void log_start();
// Appends one line; does nothing while the log is not active.
void log_write(const std::string& tag, const std::string& message);
// Writes "[EXIT] Tunelark logger stopped" and deactivates the log (when active).
void log_stop();
// The path fixed by log_start (empty before it).
std::string log_path();

// Test hook: the folder log_start uses instead of the state folder; empty restores it.
// Also stops the log without writing.
void set_log_folder_for_tests(const std::string& folder);

}  // namespace tl

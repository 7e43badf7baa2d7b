// Helper programs that tests start and stop themselves (the TLS server, the web server of the
// radio fixtures): started with their arguments, ended by PID when the record goes away.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tl::testproc {

struct ChildProcess {
    pid_t pid = -1;
    ChildProcess() = default;
    explicit ChildProcess(const std::vector<std::string>& argv) { start(argv); }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (searched in PATH) with the arguments; false when it could not start.
    bool start(const std::vector<std::string>& argv);
    // SIGTERM, then SIGKILL after two seconds; waits for the process.
    void stop();
    bool running() const { return pid > 0; }
};

// Waits up to `seconds` for a file to exist with some content; its text, or "" when it did not
// come.
std::string wait_for_file(const std::string& path, double seconds);

// The python3 interpreter the helper scripts run under.
std::string python3();

}  // namespace tl::testproc

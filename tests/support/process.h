// Helper programs that tests start and stop themselves (the TLS server, the web server of the
// radio fixtures): started with their arguments, ended when the record goes away.
#pragma once

#include <string>
#include <vector>

namespace tl::testproc {

struct ChildProcess {
    // The running process: its PID on Linux; on Windows its process handle. -1 (or null) when
    // none runs.
#ifdef _WIN32
    void* handle = nullptr;
    long unix_pid = -1;   // under wine: the Linux process's PID, for the shell's kill
#else
    long pid = -1;
#endif
    ChildProcess() = default;
    explicit ChildProcess(const std::vector<std::string>& argv) { start(argv); }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (searched in PATH) with the arguments; false when it could not start. On
    // Windows (under wine) the program is a Linux one, started through /bin/sh, and the
    // arguments are Unix paths.
    bool start(const std::vector<std::string>& argv);
    // SIGTERM, then SIGKILL after two seconds; waits for the process. (On Windows: the same
    // through the Linux shell's kill, then TerminateProcess.)
    void stop();
#ifdef _WIN32
    bool running() const { return handle != nullptr; }
#else
    bool running() const { return pid > 0; }
#endif
};

// Waits up to `seconds` for a file to exist with some content; its text, or "" when it did not
// come.
std::string wait_for_file(const std::string& path, double seconds);

// The python3 interpreter the helper scripts run under.
std::string python3();

}  // namespace tl::testproc

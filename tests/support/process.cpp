#include "support/process.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>

#include "support/media.h"
#include "support/test_os.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tl::testproc {

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Double quotes around the shell command: only the backslashes before a quote and the quotes
// themselves need escaping for the command-line parser.
std::wstring quote_argument(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

// Helper programs are Linux programs run by wine's /bin/sh, which notes the PID the program
// keeps after exec, so that stop() can signal it as on Linux.
bool ChildProcess::start(const std::vector<std::string>& argv) {
    stop();
    if (argv.empty() || !testos::under_wine()) return false;
    const std::string pid_file = testos::temp_root() + "/tl-child-" + std::to_string(testos::process_id()) + "-" +
                                 std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pid";
    std::error_code ec;
    std::filesystem::remove(pid_file, ec);
    std::string command = "echo $$ >" + testmedia::shell_quote(testos::unix_path(pid_file)) + "; exec";
    for (const std::string& a : argv) command += " " + testmedia::shell_quote(a);
    std::wstring line = L"sh -c " + quote_argument(widen(command));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    // For a Linux program wine may hand back values that are not handles of it (closing one
    // would close an unrelated handle of ours): only real ones are kept.
    if (pi.hThread && pi.dwThreadId != 0 && ::GetThreadId(pi.hThread) == pi.dwThreadId) ::CloseHandle(pi.hThread);
    handle = pi.hProcess && pi.dwProcessId != 0 && ::GetProcessId(pi.hProcess) == pi.dwProcessId ? pi.hProcess : nullptr;
    const std::string pid = wait_for_file(pid_file, 10);
    std::filesystem::remove(pid_file, ec);
    unix_pid = pid.empty() ? -1 : std::stol(pid);
    return true;
}

void ChildProcess::stop() {
    // Wine starts a Linux program without a process handle: the PID noted at start is what
    // there is to stop it by.
    if (!handle && unix_pid <= 0) return;
    if (unix_pid > 0) {
        const std::string pid = std::to_string(unix_pid);
        testos::run_shell("kill -TERM " + pid + " 2>/dev/null; for i in $(seq 40); do kill -0 " + pid +
                          " 2>/dev/null || exit 0; sleep 0.05; done; kill -KILL " + pid + " 2>/dev/null");
    }
    if (handle) {
        if (::WaitForSingleObject(handle, 2000) != WAIT_OBJECT_0) {
            ::TerminateProcess(handle, 1);
            ::WaitForSingleObject(handle, INFINITE);
        }
        ::CloseHandle(handle);
    }
    handle = nullptr;
    unix_pid = -1;
}

#else

bool ChildProcess::start(const std::vector<std::string>& argv) {
    stop();
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    pid = child;
    return true;
}

void ChildProcess::stop() {
    if (pid <= 0) return;
    const pid_t child = static_cast<pid_t>(pid);
    ::kill(child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    pid = -1;
}

#endif

std::string wait_for_file(const std::string& path, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        if (!ss.str().empty()) return ss.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

std::string python3() {
    // The system interpreter, not whatever python3 comes first in PATH.
#ifdef _WIN32
    return "/usr/bin/python3";
#else
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
#endif
}

}  // namespace tl::testproc

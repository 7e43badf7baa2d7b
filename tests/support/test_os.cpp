/*
 * Provides the test helpers for the operating system twice, once for Windows and once for Linux,
 * behind one set of declarations. On Linux, run_program builds a single-quoted shell command and
 * passes it to run_shell_status, which runs it through std::system. On Windows, run_program starts
 * the program itself with CreateProcessW, a quoted wide command line and a merged environment
 * block. There, run_shell_status works only under wine: it hands the command to the Linux /bin/sh
 * and waits for a status file that the shell writes. Paths cross between the two systems through
 * temp_root, unix_path and program_path, which rely on wine's Z: drive naming the Linux root.
 */
#include "support/test_os.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <io.h>
#include <psapi.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <map>
#include <random>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tl::testos {

#ifdef _WIN32

namespace {

// The first call sizes the result and the second fills it. The empty case returns before them,
// since a zero length gives no size.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Same two-call pattern as widen.
std::string narrow(const std::wstring& s) {
    if (s.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// One argument quoted so that the C runtime's (and wine's) command-line parser gives it back
// unchanged.
std::wstring quote_argument(const std::wstring& arg) {
    // Plain arguments pass unquoted. An empty one falls through and is quoted, so that it survives
    // as "".
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    // Backslashes are only counted until the next character is known. Before a quote they are
    // doubled and one more escapes the quote, so a\"b becomes "a\\\"b". Before any other character
    // they stay as they are.
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const std::string& a : argv) {
        if (!line.empty()) line += L' ';
        line += quote_argument(widen(a));
    }
    return line;
}

// A Unix path ("/usr/bin/x") as wine's Windows path of it; other names as they are.
std::wstring program_path(const std::string& name) {
    std::string p = name;
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    for (char& c : p)
        if (c == '/') c = '\\';
    return widen(p);
}

// The environment block of this process with `assignments` ("NAME=value") laid over it.
std::wstring environment_block(const std::vector<std::string>& assignments) {
    auto upper = [](std::wstring s) {
        for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
        return s;
    };
    // Keys are upper-cased because Windows variable names ignore case, so "path=..." replaces the
    // inherited "Path". The map also writes the block sorted by name.
    std::map<std::wstring, std::wstring> vars;   // upper-case name -> "Name=value"
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) {
            const std::wstring entry = p;
            // Searching from index 1 skips the leading '=' of drive entries, so their name becomes
            // "=C:".
            const std::size_t eq = entry.find(L'=', 1);   // "=C:=C:\..." entries start with '='
            vars[upper(entry.substr(0, eq))] = entry;
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const std::string& a : assignments) {
        const std::wstring entry = widen(a);
        // An assignment without '=' takes its whole text as the name.
        vars[upper(entry.substr(0, entry.find(L'=')))] = entry;
    }
    std::wstring out;
    for (const auto& [name, entry] : vars) {
        out += entry;
        out += L'\0';
    }
    // The extra L'\0' ends the block after the last entry's own terminator.
    out += L'\0';
    return out;
}

// Waits with no timeout. started is true even when the exit code cannot be read, and both handles
// are always closed.
ExitStatus wait_for(const PROCESS_INFORMATION& pi) {
    ExitStatus status;
    status.started = true;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(pi.hProcess, &code)) {
        status.exited = true;
        status.code = static_cast<int>(code);
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return status;
}

// The handle is inheritable so the child started with bInheritHandles TRUE receives it. "" opens
// NUL, a write target is created or truncated, and a read target must exist.
HANDLE open_for_child(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return ::CreateFileW(path.empty() ? L"NUL" : widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Through the wide environment, so that UTF-8 values arrive whole whatever the code page.
void set_env(const std::string& name, const std::string& value) {
    ::_wputenv_s(widen(name).c_str(), widen(value).c_str());
}

void unset_env(const std::string& name) {
    ::_wputenv_s(widen(name).c_str(), L"");
}

// Detects wine by ntdll exporting wine_get_version. The check runs once, at the first call.
bool under_wine() {
    static const bool wine = [] {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// Under wine this is a fixed folder on the Linux /tmp, so unix_path can turn its paths back.
// Elsewhere the loop strips GetTempPathW's trailing separator but keeps a drive root such as
// "C:/".
std::string temp_root() {
    if (under_wine()) return "Z:/tmp";
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    std::string path = narrow(std::wstring(buffer, n));
    std::replace(path.begin(), path.end(), '\\', '/');
    while (path.size() > 3 && path.back() == '/') path.pop_back();
    return path;
}

std::string system_temp_dir() {
    return temp_root();
}

// Works like mkdtemp: the pattern must end in "XXXXXX", and up to 100 random names are tried. Only
// an existing name leads to another try; any other error returns "". The seed mixes the process id
// and a call counter so that parallel processes and repeated calls differ.
std::string make_temp_folder(const std::string& pattern) {
    const std::string suffix = "XXXXXX";
    if (pattern.size() < suffix.size() || pattern.compare(pattern.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    static std::atomic<unsigned> counter{0};
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(std::random_device{}() ^ (::GetCurrentProcessId() << 8) ^ counter++);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = pattern.substr(0, pattern.size() - suffix.size());
        // sizeof chars - 1 leaves out the terminating null, giving 36 choices.
        for (std::size_t i = 0; i < suffix.size(); ++i) path += chars[random() % (sizeof chars - 1)];
        if (::CreateDirectoryW(widen(path).c_str(), nullptr)) return path;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

// "Z:\tmp\a" becomes "/tmp/a"; other drive letters keep their prefix and only get slashes.
std::string unix_path(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.size() >= 2 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':') p.erase(0, 2);
    return p;
}

ExitStatus run_shell_status(const std::string& command) {
    if (!under_wine()) return {};   // no Linux shell to run it
    // Wine starts a Linux program without a process handle to wait on, so the shell leaves its
    // exit status in a file of its own, written whole (renamed into place), and we wait for it.
    // The Linux search path comes first: the one wine hands on names Windows folders.
    static std::atomic<unsigned> counter{0};
    const std::string status = temp_root() + "/tl-shell-" + std::to_string(::GetCurrentProcessId()) + "-" +
                               std::to_string(counter++) + ".status";
    const std::string unix_status = unix_path(status);
    // The newline before ")" keeps a command that ends in a shell comment from hiding the
    // parenthesis.
    const std::string script = "PATH=/usr/local/bin:/usr/bin:/bin:$PATH; export PATH; ( " + command +
                               "\n) </dev/null; echo $? > '" + unix_status + ".part' && mv '" + unix_status +
                               ".part' '" + unix_status + "'";
    std::wstring line = L"sh -c " + quote_argument(widen(script));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return {};
    // What wine hands back for a Linux program is no process of ours: the thread "handle" can be
    // a stale value that now names another object of this process (the registry's root key, once),
    // so only handles that really are the started thread and process are closed.
    if (pi.hThread && pi.dwThreadId != 0 && ::GetThreadId(pi.hThread) == pi.dwThreadId) ::CloseHandle(pi.hThread);
    if (pi.hProcess && pi.dwProcessId != 0 && ::GetProcessId(pi.hProcess) == pi.dwProcessId) ::CloseHandle(pi.hProcess);
    ExitStatus result;
    result.started = true;
    const std::wstring wide_status = widen(status);
    for (;;) {   // the shell always ends by writing the file; a command that hangs hangs the test
        // The file opens only once mv has put it in place, so its content is whole.
        if (FILE* f = ::_wfopen(wide_status.c_str(), L"rb")) {
            int code = -1;
            const bool read = std::fscanf(f, "%d", &code) == 1;
            std::fclose(f);
            ::DeleteFileW(wide_status.c_str());
            if (read) {
                // Codes of 128 and above follow the shell's 128 + signal convention, so 143 reads
                // as signal 15. A command that itself exits with such a code reads the same way.
                result.exited = code < 128;
                if (result.exited) result.code = code;
                else result.signal = code - 128;
            }
            return result;
        }
        ::Sleep(5);
    }
}

// Standard input is always NUL. Output and error without a file name use this process's own
// handles, which are not closed here. argv[0] is the application name, which CreateProcessW does
// not look up in PATH.
ExitStatus run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& out_file, const std::string& err_file) {
    if (argv.empty()) return {};
    std::wstring line = command_line(argv);
    std::wstring block = environment_block(env);
    HANDLE in = open_for_child("", false);
    HANDLE out = out_file.empty() ? ::GetStdHandle(STD_OUTPUT_HANDLE) : open_for_child(out_file, true);
    HANDLE err = err_file.empty() ? ::GetStdHandle(STD_ERROR_HANDLE) : open_for_child(err_file, true);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(program_path(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi);
    // The child holds its own copies by now, so the handles opened here are closed whether or not
    // it started.
    if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
    if (!out_file.empty() && out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    if (!err_file.empty() && err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
    if (!started) return {};
    return wait_for(pi);
}

bool change_mode(const std::string& path, unsigned mode) {
    // Only the owner's write bit is read: 0644 gives read-write, 0444 read-only.
    return ::_wchmod(widen(path).c_str(), (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD) == 0;
}

long process_id() {
    return static_cast<long>(::GetCurrentProcessId());
}

std::tm local_time(std::time_t t) {
    std::tm out{};
    ::localtime_s(&out, &t);
    return out;
}

long peak_resident_kib() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // Returns 0 when the counters cannot be read.
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

#else  // Linux

namespace {

// The whole text goes in single quotes, and each embedded quote closes, escapes and reopens: it's
// becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

void set_env(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_env(const std::string& name) {
    ::unsetenv(name.c_str());
}

bool under_wine() {
    return false;
}

std::string temp_root() {
    return "/tmp";
}

std::string system_temp_dir() {
    std::string path = std::filesystem::temp_directory_path().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string make_temp_folder(const std::string& pattern) {
    std::string path = pattern;
    // mkdtemp fills the X's in place in the copy; a null result gives "".
    if (char* p = ::mkdtemp(path.data())) return p;
    return {};
}

std::string unix_path(const std::string& path) {
    return path;
}

ExitStatus run_shell_status(const std::string& command) {
    ExitStatus status;
    const int rc = std::system(command.c_str());
    // -1 means no shell could be started; started stays false.
    if (rc == -1) return status;
    status.started = true;
    if (WIFEXITED(rc)) {
        status.exited = true;
        status.code = WEXITSTATUS(rc);
    } else if (WIFSIGNALED(rc)) {
        status.signal = WTERMSIG(rc);
    }
    return status;
}

ExitStatus run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& out_file, const std::string& err_file) {
    if (argv.empty()) return {};
    // "exec" keeps the shell from reporting a signal as an exit status of 128 + signal.
    std::string cmd = "exec";
    // env adds the assignments to the inherited environment only when some are given.
    if (!env.empty()) {
        cmd += " env";
        for (const std::string& e : env) cmd += " " + shell_quote(e);
    }
    for (const std::string& a : argv) cmd += " " + shell_quote(a);
    if (!out_file.empty()) cmd += " >" + shell_quote(out_file);
    if (!err_file.empty()) cmd += " 2>" + shell_quote(err_file);
    cmd += " </dev/null";
    return run_shell_status(cmd);
}

bool change_mode(const std::string& path, unsigned mode) {
    return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

long process_id() {
    return static_cast<long>(::getpid());
}

std::tm local_time(std::time_t t) {
    std::tm out{};
    ::localtime_r(&t, &out);
    return out;
}

long peak_resident_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is already in KiB on Linux.
    return usage.ru_maxrss;
}

#endif

int run_shell(const std::string& command) {
    const ExitStatus status = run_shell_status(command);
    // Any run that did not exit by itself, including one ended by a signal, collapses to -1.
    return status.exited ? status.code : -1;
}

std::string slashes(const std::string& path) {
#ifdef _WIN32
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
#else
    return path;
#endif
}

std::vector<std::string> slashes(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const std::string& p : paths) out.push_back(slashes(p));
    return out;
}

void sleep_ms(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace tl::testos

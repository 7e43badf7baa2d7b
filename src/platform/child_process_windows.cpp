#include "platform/child_process.h"

#include "platform/windows_wide.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwctype>
#include <memory>

namespace tl {
namespace {

using Clock = std::chrono::steady_clock;

// The end of an output pipe this process reads, overlapped, so both are read in one loop that
// also watches the deadline and the cancel flag.
struct Reader {
    WinHandle pipe;        // our end
    WinHandle event;       // set when a read completes
    OVERLAPPED ov{};
    char buf[8192];
    bool pending = false;  // a read is in flight
    bool open = true;      // no end of file yet
};

// A pipe whose read end is overlapped (only named pipes can be) and whose write end the child
// inherits. The name is unique to this process and call; only one instance may exist.
bool make_pipe(Reader& r, WinHandle& child_end) {
    static std::atomic<unsigned> counter{0};
    const std::wstring name = L"\\\\.\\pipe\\tunelark-child-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1));
    r.pipe.reset(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                    64 * 1024, 0, nullptr));
    if (!r.pipe) return false;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    child_end.reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, nullptr));
    r.event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    r.ov.hEvent = r.event.get();
    return child_end && r.event;
}

// Starts the next read unless one is in flight; marks the reader closed at end of file.
void start_read(Reader& r) {
    if (!r.open || r.pending) return;
    ::ResetEvent(r.event.get());
    r.ov = OVERLAPPED{};
    r.ov.hEvent = r.event.get();
    if (::ReadFile(r.pipe.get(), r.buf, sizeof r.buf, nullptr, &r.ov) || ::GetLastError() == ERROR_IO_PENDING) {
        r.pending = true;   // completed or not, the event tells and GetOverlappedResult gives the count
        return;
    }
    r.open = false;   // ERROR_BROKEN_PIPE: every writer has gone
}

// Takes the result of a read whose event is set: the byte count, 0 at end of file.
DWORD finish_read(Reader& r) {
    DWORD got = 0;
    r.pending = false;
    if (!::GetOverlappedResult(r.pipe.get(), &r.ov, &got, FALSE) || got == 0) {
        r.open = false;
        return 0;
    }
    return got;
}

// Gives up a read in flight before the buffer goes away.
void cancel_read(Reader& r) {
    if (!r.pending) return;
    ::CancelIoEx(r.pipe.get(), &r.ov);
    DWORD ignored = 0;
    ::GetOverlappedResult(r.pipe.get(), &r.ov, &ignored, TRUE);
    r.pending = false;
}

// Environment names compare without regard to case, as the system compares them.
int compare_names(std::wstring_view a, std::wstring_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const wint_t x = std::towupper(a[i]), y = std::towupper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::wstring_view env_name(std::wstring_view entry) {
    // "=C:=C:\x" (a drive's current folder) keeps its leading '=' in the name.
    const size_t eq = entry.find(L'=', 1);
    return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

// This process's environment with the extra entries put in (replacing those of the same name),
// sorted by name as the system wants it, as one block of zero-terminated entries.
std::wstring environment_block(const std::vector<std::string>& extra) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
        ::FreeEnvironmentStringsW(block);
    }
    for (const std::string& e : extra) {
        std::wstring entry = widen(e);
        if (entry.find(L'=') == std::wstring::npos || entry.front() == L'=') continue;
        const std::wstring_view name = env_name(entry);
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::wstring& old) { return compare_names(env_name(old), name) == 0; }),
                      entries.end());
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return compare_names(env_name(a), env_name(b)) < 0;
    });
    std::wstring out;
    for (const std::wstring& e : entries) {
        out += e;
        out += L'\0';
    }
    out += L'\0';
    return out;
}

// The attribute list that limits what the child inherits to the handles named.
struct InheritList {
    std::unique_ptr<char[]> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    HANDLE handles[3];
    bool make(HANDLE a, HANDLE b, HANDLE c) {
        handles[0] = a;
        handles[1] = b;
        handles[2] = c;
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.reset(new char[size]);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            list = nullptr;
            return false;
        }
        return ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                           nullptr);
    }
    ~InheritList() {
        if (list) ::DeleteProcThreadAttributeList(list);
    }
};

// Ends the child and everything it started: the whole job, else the child alone.
void end_child(HANDLE job, HANDLE process) {
    if (!job || !::TerminateJobObject(job, 1)) ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
}

void deliver_lines(const ChildRun& run, std::string& pending_line, const char* data, size_t size) {
    pending_line.append(data, size);
    size_t from = 0;
    for (size_t nl; (nl = pending_line.find('\n', from)) != std::string::npos; from = nl + 1) {
        std::string_view line(pending_line.data() + from, nl - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        run.on_stdout_line(line);
    }
    pending_line.erase(0, from);
}

bool ends_with_ci(const std::wstring& s, const wchar_t* suffix) {
    const size_t n = wcslen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(s[s.size() - n + i]) != suffix[i]) return false;
    return true;
}

}  // namespace

bool is_executable_file(const std::string& path) {
    if (path.empty()) return false;
    const std::wstring w = file_api_path(path);
    if (!ends_with_ci(w, L".exe") && !ends_with_ci(w, L".com")) return false;
    const DWORD attr = ::GetFileAttributesW(w.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

int start_detached(const std::vector<std::string>& argv) {
    if (argv.empty() || !is_executable_file(argv[0])) return -1;
    const std::wstring program = file_api_path(argv[0]);
    std::wstring line = widen(windows_command_line(argv));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    // Out of our job when it lets us: a job that ends its processes with it would take the new
    // program along when this one ends.
    BOOL ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags | CREATE_BREAKAWAY_FROM_JOB,
                               nullptr, nullptr, &si, &pi);
    if (!ok) ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi);
    if (!ok) return -1;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return static_cast<int>(pi.dwProcessId);
}

ChildResult run_child(const ChildRun& run) {
    ChildResult result;
    if (run.argv.empty() || !is_executable_file(run.argv[0])) return result;

    Reader readers[2];   // standard output, standard error
    WinHandle out_child, err_child;
    if (!make_pipe(readers[0], out_child) || !make_pipe(readers[1], err_child)) return result;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    WinHandle in_child(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
    if (!in_child) return result;

    // The child and all it starts in a job of their own; closing the job's last handle ends them
    // too, so nothing outlives a run even if this process dies in the middle of one.
    WinHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();
    }

    InheritList inherit;
    if (!inherit.make(in_child.get(), out_child.get(), err_child.get())) return result;
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = in_child.get();
    si.StartupInfo.hStdOutput = out_child.get();
    si.StartupInfo.hStdError = err_child.get();
    si.lpAttributeList = inherit.list;

    const std::wstring program = file_api_path(run.argv[0]);
    std::wstring line = widen(windows_command_line(run.argv));
    std::wstring env;
    if (!run.extra_env.empty()) env = environment_block(run.extra_env);
    PROCESS_INFORMATION pi{};
    // Suspended until it is in the job, so not even its first child can escape.
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
    const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                          env.empty() ? nullptr : env.data(), nullptr, &si.StartupInfo, &pi);
    // Only the child holds the write ends now: when it and its helpers end, the reads see the end.
    out_child.reset();
    err_child.reset();
    in_child.reset();
    if (!started) return result;
    WinHandle process(pi.hProcess);
    WinHandle thread(pi.hThread);
    if (job && !::AssignProcessToJobObject(job.get(), process.get())) job.reset();
    ::ResumeThread(thread.get());
    thread.reset();
    result.started = true;

    const Clock::time_point start = Clock::now();
    const bool has_deadline = run.deadline_ms > 0;
    const Clock::time_point deadline = start + std::chrono::milliseconds(run.deadline_ms);
    Clock::time_point last_output = start;
    std::string pending_line;
    bool must_end = false;
    for (Reader& r : readers) start_read(r);
    while (readers[0].open || readers[1].open) {
        if (run.cancel && run.cancel->load(std::memory_order_acquire)) {
            result.cancelled = true;
            must_end = true;
            break;
        }
        int wait = 100;
        if (!within_limits(run, start, last_output, wait)) {
            result.timed_out = true;
            must_end = true;
            break;
        }
        const DWORD wait_ms = static_cast<DWORD>(wait);
        HANDLE events[2];
        int which[2];
        DWORD n = 0;
        for (int i = 0; i < 2; ++i) {
            if (!readers[i].pending) continue;
            events[n] = readers[i].event.get();
            which[n] = i;
            ++n;
        }
        if (n == 0) break;
        const DWORD w = ::WaitForMultipleObjects(n, events, FALSE, wait_ms);
        if (w == WAIT_TIMEOUT) continue;
        if (w >= WAIT_OBJECT_0 + n) {
            must_end = true;
            break;
        }
        // Every read that completed, not only the first the wait names.
        for (DWORD k = 0; k < n; ++k) {
            const int i = which[k];
            if (::WaitForSingleObject(readers[i].event.get(), 0) != WAIT_OBJECT_0) continue;
            const DWORD got = finish_read(readers[i]);
            if (got == 0) continue;
            last_output = Clock::now();
            std::string& sink = i == 0 ? result.out : result.err;
            if (sink.size() + got > run.max_output) {
                must_end = true;
                break;
            }
            sink.append(readers[i].buf, got);
            if (i == 0 && run.on_stdout_line) deliver_lines(run, pending_line, readers[i].buf, got);
            start_read(readers[i]);
        }
        if (must_end) break;
    }
    if (!must_end && run.on_stdout_line && !pending_line.empty()) {
        std::string_view last(pending_line);
        if (last.back() == '\r') last.remove_suffix(1);
        run.on_stdout_line(last);
    }

    if (must_end) {
        end_child(job.get(), process.get());
    } else {
        // Both pipes closed: the child is ending. Wait for it within what is left of the deadline
        // (and while the cancel flag stays clear).
        while (true) {
            DWORD step = 100;
            if (has_deadline) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left < 0) left = 0;
                if (left < step) step = static_cast<DWORD>(left);
            }
            if (::WaitForSingleObject(process.get(), step) == WAIT_OBJECT_0) break;
            if (has_deadline && Clock::now() >= deadline) {
                result.timed_out = true;
                end_child(job.get(), process.get());
                break;
            }
            if (run.cancel && run.cancel->load(std::memory_order_acquire)) {
                result.cancelled = true;
                end_child(job.get(), process.get());
                break;
            }
        }
    }
    for (Reader& r : readers) cancel_read(r);
    DWORD code = 0;
    if (!must_end && !result.timed_out && !result.cancelled && ::GetExitCodeProcess(process.get(), &code))
        result.exit_code = static_cast<int>(code);
    return result;   // closing the job ends the helpers the child left behind
}

}  // namespace tl

// The Windows way of one player per user: a named mutex and WM_COPYDATA.
//
// The names come from the instance folder (a per-user folder), so each user, and each test
// folder, has its own: the mutex "Local\TunelarkSingleInstance-<hash>" and the hidden
// message-only window of class "TunelarkHandOver" titled "TunelarkHandOver-<hash>", where
// <hash> is 16 hexadecimal digits of the folder's path (compared without regard to case).
// Nothing is created in the folder itself.
//
// The lock: the process that creates the mutex holds it; a process that finds it existing does
// not. The system removes the mutex with the last handle, so a player that dies frees it.
//
// The hand-over: one WM_COPYDATA per path, sent with SendMessageTimeoutW, in order; dwData 1 for
// the first and 2 for the others; lpData the path as UTF-16 with its terminating zero, cbData
// its size in bytes including the zero. The window answers 1 once the GUI thread has handled the
// path, 0 for a message it refuses or when the listener stops.
//
// The listener thread owns the window and runs its message loop; the window procedure stores
// each path in the inbox, calls notify and waits for handover_dispatch(), exactly as the socket
// listener does on Linux. While it waits it takes no other message, so senders queue up.
#include "platform/single_instance.h"

#include "platform/handover_inbox.h"
#include "platform/paths.h"
#include "platform/windows_wide.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace tl {
namespace {

constexpr const wchar_t* kWindowClass = L"TunelarkHandOver";
constexpr UINT kMsgStop = WM_APP + 1;
constexpr std::uint32_t kMaxPathBytes = 1u << 16;
constexpr int kSenderAckWaitMs = kHandOverGuiWaitMs + 5000;

struct InstanceState {
    HANDLE mutex = nullptr;                      // GUI thread
    HWND window = nullptr;                       // --- protected by the inbox's lock; the listener's
    bool ready = false;                          // --- protected by the inbox's lock; the listener has set up
                                                 //     (window null: it failed)

    std::thread listener;
};

InstanceState& state() {
    static InstanceState s;
    return s;
}

// 64-bit FNV-1a of the folder's path in upper case, as 16 hexadecimal digits.
std::wstring folder_hash(const std::string& folder) {
    std::wstring w = widen(folder);
    while (w.size() > 1 && is_path_separator(w.back())) w.pop_back();
    for (wchar_t& c : w) c = c == L'/' ? L'\\' : c;
    if (!w.empty()) ::CharUpperBuffW(w.data(), static_cast<DWORD>(w.size()));
    std::uint64_t h = 14695981039346656037ull;
    for (wchar_t c : w) {
        h ^= static_cast<std::uint16_t>(c);
        h *= 1099511628211ull;
    }
    wchar_t text[17];
    std::swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::wstring mutex_name(const std::string& folder) { return L"Local\\TunelarkSingleInstance-" + folder_hash(folder); }
std::wstring window_title(const std::string& folder) { return L"TunelarkHandOver-" + folder_hash(folder); }

// A hand-over message: 1 when the path was handled, 0 when refused.
LRESULT on_copy_data(const COPYDATASTRUCT* cds) {
    if (!cds || (cds->dwData != 1 && cds->dwData != 2) || !cds->lpData) return 0;
    if (cds->cbData < sizeof(wchar_t) || cds->cbData % sizeof(wchar_t) != 0 || cds->cbData > 2 * kMaxPathBytes)
        return 0;
    const wchar_t* text = static_cast<const wchar_t*>(cds->lpData);
    size_t units = cds->cbData / sizeof(wchar_t);
    if (text[units - 1] != L'\0') return 0;
    while (units > 0 && text[units - 1] == L'\0') --units;   // the terminating zero
    return deliver_to_inbox(static_cast<int>(cds->dwData), narrow(std::wstring_view(text, units))) ? 1 : 0;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_COPYDATA:
            return on_copy_data(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
        case kMsgStop:
            ::DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

bool register_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void listen_loop(std::wstring title) {
    InstanceState& s = state();
    HWND hwnd = nullptr;
    if (register_class())
        hwnd = ::CreateWindowExW(0, kWindowClass, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    {
        std::lock_guard<std::mutex> guard(handover_inbox().lock);
        s.window = hwnd;
        s.ready = true;
    }
    handover_inbox().changed.notify_all();
    if (!hwnd) return;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    std::lock_guard<std::mutex> guard(handover_inbox().lock);
    s.window = nullptr;
}

}  // namespace

std::string instance_folder() { return path_join(runtime_dir(), "tunelark"); }

bool instance_lock_acquire(const std::string& folder) {
    InstanceState& s = state();
    if (s.mutex) return true;
    HANDLE h = ::CreateMutexW(nullptr, FALSE, mutex_name(folder).c_str());
    if (!h) return false;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        return false;
    }
    s.mutex = h;
    return true;
}

void instance_lock_release() {
    InstanceState& s = state();
    if (!s.mutex) return;
    ::CloseHandle(s.mutex);
    s.mutex = nullptr;
}

bool instance_lock_held() { return state().mutex != nullptr; }

bool handover_send(const std::string& folder, const std::vector<std::string>& paths) {
    HWND hwnd = ::FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, window_title(folder).c_str());
    if (!hwnd) return false;
    bool ok = true;
    bool first = true;
    for (const std::string& path : paths) {
        if (path.size() > kMaxPathBytes) continue;
        std::wstring text = widen(path);
        COPYDATASTRUCT cds{};
        cds.dwData = first ? 1 : 2;
        cds.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        cds.lpData = text.data();
        first = false;
        DWORD_PTR answer = 0;
        if (!::SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                                   kSenderAckWaitMs, &answer) ||
            answer != 1) {
            ok = false;
            break;
        }
    }
    return ok;
}

bool handover_listen(const std::string& folder, std::function<void(std::intptr_t id)> notify) {
    InstanceState& s = state();
    handover_inbox().notify = std::move(notify);
    if (s.listener.joinable()) return true;
    {
        std::lock_guard<std::mutex> guard(handover_inbox().lock);
        handover_inbox().stopping = false;
        s.ready = false;
        s.window = nullptr;
    }
    s.listener = std::thread(listen_loop, window_title(folder));
    std::unique_lock<std::mutex> guard(handover_inbox().lock);
    handover_inbox().changed.wait(guard, [&] { return s.ready; });
    if (s.window) return true;
    guard.unlock();
    s.listener.join();
    return false;
}

void handover_stop() {
    InstanceState& s = state();
    if (!s.listener.joinable()) return;
    HWND hwnd;
    {
        std::lock_guard<std::mutex> guard(handover_inbox().lock);
        handover_inbox().stopping = true;
        hwnd = s.window;
    }
    handover_inbox().changed.notify_all();
    if (hwnd) ::PostMessageW(hwnd, kMsgStop, 0, 0);
    s.listener.join();
    std::lock_guard<std::mutex> guard(handover_inbox().lock);
    handover_inbox().entries.clear();
    handover_inbox().stopping = false;
}

}  // namespace tl

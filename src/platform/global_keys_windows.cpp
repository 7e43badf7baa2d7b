// System-wide key combinations on Windows: RegisterHotKey for a hidden message-only window that a
// thread of its own creates and serves, so the hotkeys work whatever the GUI does. A hotkey
// belongs to the thread of its window, so grabs and releases are sent to that thread
// (SendMessageW) and run there. Each distinct combination is registered once, with MOD_NOREPEAT
// (holding the keys down fires once); several ids may share it, and a press fires the first id
// grabbed for it, as on X11. The modifier bits are the system's own (MOD_ALT 1, MOD_CONTROL 2,
// MOD_SHIFT 4, MOD_WIN 8) and the key is the virtual-key code (vk_to_keysym gives it back as is).
#include "platform/global_keys.h"

#include "platform/windows_wide.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/virtual_keys.h"

#ifndef MOD_NOREPEAT
#define MOD_NOREPEAT 0x4000
#endif

namespace tl {
namespace {

constexpr const wchar_t* kWindowClass = L"TunelarkGlobalKeys";
constexpr UINT kMsgGrab = WM_APP + 1;     // lparam: GrabRequest*; answered on the key thread
constexpr UINT kMsgUngrab = WM_APP + 2;   // wparam: the id
constexpr UINT kMsgStop = WM_APP + 3;
constexpr unsigned kModifierBits = kHotkeyAlt | kHotkeyCtrl | kHotkeyShift | kHotkeyWin;

struct Grab {
    int id;
    unsigned modifiers;
    unsigned vk;
    int hotkey;   // the id registered with the system (shared by grabs of one combination)
};

struct GrabRequest {
    int id;
    unsigned modifiers;
    unsigned vk;
    GrabResult result = GrabResult::Taken;
};

struct GlobalKeys {
    std::mutex lock;
    std::condition_variable changed;
    // --- protected by lock
    HWND window = nullptr;
    bool ready = false;                 // the key thread has set up (window null: it failed)
    std::function<void(int)> on_key;
    // --- key thread only (and start/stop while it does not run)
    std::vector<Grab> grabs;
    int next_hotkey = 1;
    // --- start/stop thread only
    std::thread thread;
};

GlobalKeys& state() {
    static GlobalKeys s;
    return s;
}

// Key thread.
GrabResult grab(HWND hwnd, const GrabRequest& r) {
    GlobalKeys& s = state();
    for (const Grab& g : s.grabs) {
        if (g.modifiers == r.modifiers && g.vk == r.vk) {   // ours already: share it
            s.grabs.push_back(Grab{r.id, r.modifiers, r.vk, g.hotkey});
            return GrabResult::Grabbed;
        }
    }
    const int hotkey = s.next_hotkey;
    // Application hotkey ids are 0x0000..0xBFFF.
    s.next_hotkey = s.next_hotkey >= 0xBFFF ? 1 : s.next_hotkey + 1;
    BOOL ok = ::RegisterHotKey(hwnd, hotkey, r.modifiers | MOD_NOREPEAT, r.vk);
    if (!ok && ::GetLastError() == ERROR_INVALID_PARAMETER)   // a system without MOD_NOREPEAT
        ok = ::RegisterHotKey(hwnd, hotkey, r.modifiers, r.vk);
    if (!ok) return GrabResult::Taken;
    s.grabs.push_back(Grab{r.id, r.modifiers, r.vk, hotkey});
    return GrabResult::Grabbed;
}

// Key thread.
void ungrab(HWND hwnd, int id) {
    GlobalKeys& s = state();
    std::vector<Grab> kept, released;
    for (const Grab& g : s.grabs) (g.id == id ? released : kept).push_back(g);
    for (const Grab& g : released) {
        bool shared = false;
        for (const Grab& other : kept) shared = shared || other.hotkey == g.hotkey;
        if (!shared) ::UnregisterHotKey(hwnd, g.hotkey);
    }
    s.grabs = std::move(kept);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    GlobalKeys& s = state();
    switch (msg) {
        case WM_HOTKEY: {
            int fired = -1;
            for (const Grab& g : s.grabs) {
                if (g.hotkey == static_cast<int>(wparam)) {
                    fired = g.id;
                    break;
                }
            }
            std::function<void(int)> callback;
            {
                std::lock_guard<std::mutex> guard(s.lock);
                callback = s.on_key;
            }
            if (fired >= 0 && callback) callback(fired);
            return 0;
        }
        case kMsgGrab: {
            auto* r = reinterpret_cast<GrabRequest*>(lparam);
            r->result = grab(hwnd, *r);
            return 0;
        }
        case kMsgUngrab:
            ungrab(hwnd, static_cast<int>(wparam));
            return 0;
        case kMsgStop:
            for (const Grab& g : s.grabs) ::UnregisterHotKey(hwnd, g.hotkey);
            s.grabs.clear();
            ::DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    }
}

void key_thread() {
    GlobalKeys& s = state();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    HWND hwnd = nullptr;
    if (::RegisterClassExW(&wc) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
        hwnd = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.window = hwnd;
        s.ready = true;
    }
    s.changed.notify_all();
    if (!hwnd) return;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

HWND key_window() {
    GlobalKeys& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.window;
}

}  // namespace

unsigned x_modifier_mask(unsigned modifiers) { return modifiers & kModifierBits; }

bool global_keys_start(std::function<void(int id)> on_key, const std::string&) {
    GlobalKeys& s = state();
    if (s.thread.joinable()) return true;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.on_key = std::move(on_key);
        s.window = nullptr;
        s.ready = false;
    }
    s.grabs.clear();
    s.thread = std::thread(key_thread);
    std::unique_lock<std::mutex> guard(s.lock);
    s.changed.wait(guard, [&] { return s.ready; });
    if (s.window) return true;
    s.on_key = nullptr;
    guard.unlock();
    s.thread.join();
    return false;
}

void global_keys_stop() {
    GlobalKeys& s = state();
    if (!s.thread.joinable()) return;
    if (HWND hwnd = key_window()) ::SendMessageW(hwnd, kMsgStop, 0, 0);
    s.thread.join();
    std::lock_guard<std::mutex> guard(s.lock);
    s.window = nullptr;
    s.on_key = nullptr;
}

bool global_keys_running() { return state().thread.joinable(); }

GrabResult global_keys_grab(int id, unsigned modifiers, unsigned long keysym) {
    GlobalKeys& s = state();
    HWND hwnd = s.thread.joinable() ? key_window() : nullptr;
    if (!hwnd) return GrabResult::NoDisplay;
    const unsigned vk = keysym_to_vk(keysym);
    if (vk == 0) return GrabResult::NoKey;
    GrabRequest request{id, modifiers & kModifierBits, vk};
    ::SendMessageW(hwnd, kMsgGrab, 0, reinterpret_cast<LPARAM>(&request));
    return request.result;
}

void global_keys_ungrab(int id) {
    GlobalKeys& s = state();
    HWND hwnd = s.thread.joinable() ? key_window() : nullptr;
    if (hwnd) ::SendMessageW(hwnd, kMsgUngrab, static_cast<WPARAM>(id), 0);
}

}  // namespace tl

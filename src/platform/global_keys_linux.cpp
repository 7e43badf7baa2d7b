#include "platform/global_keys.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/virtual_keys.h"

namespace tl {
namespace {

struct Grab {
    int id;
    KeyCode keycode;
    unsigned mask;   // without the lock bits
};

// Modifier bits a grab cares about; the lock bits (Lock, Mod2) and the rest are ignored.
constexpr unsigned kMeaningfulMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

struct GlobalKeys {
    std::mutex lock;
    // --- protected by lock
    Display* display = nullptr;
    std::vector<Grab> grabs;
    std::function<void(int)> on_key;
    // --- set by the error handler on whichever thread runs our connection's requests (under lock)
    bool access_error = false;
    // --- start/stop thread only
    std::thread thread;
    int wake_pipe[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    XErrorHandler previous_handler = nullptr;
};

GlobalKeys& state() {
    static GlobalKeys s;
    return s;
}

// Installed for the process while the key thread runs; errors of other connections (the
// toolkit's) go to the handler that was there before.
int on_x_error(Display* display, XErrorEvent* error) {
    GlobalKeys& s = state();
    if (display == s.display) {
        if (error->error_code == BadAccess) s.access_error = true;
        return 0;
    }
    return s.previous_handler ? s.previous_handler(display, error) : 0;
}

void wake_thread() {
    GlobalKeys& s = state();
    if (s.wake_pipe[1] >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(s.wake_pipe[1], &c, 1);
    }
}

// Key thread: waits for the X connection or the wake pipe, then hands every queued key press
// to the callback.
void key_thread() {
    GlobalKeys& s = state();
    int x_fd;
    {
        std::lock_guard<std::mutex> g(s.lock);
        x_fd = ConnectionNumber(s.display);
    }
    while (!s.stopping.load()) {
        pollfd fds[2] = {{x_fd, POLLIN, 0}, {s.wake_pipe[0], POLLIN, 0}};
        ::poll(fds, 2, 1000);
        if (fds[1].revents & POLLIN) {
            char buf[64];
            [[maybe_unused]] ssize_t n = ::read(s.wake_pipe[0], buf, sizeof buf);
        }
        std::vector<int> fired;
        std::function<void(int)> callback;
        {
            std::lock_guard<std::mutex> g(s.lock);
            while (XPending(s.display) > 0) {
                XEvent ev;
                XNextEvent(s.display, &ev);
                if (ev.type != KeyPress) continue;
                const unsigned mask = ev.xkey.state & kMeaningfulMask;
                for (const Grab& grab : s.grabs) {
                    if (grab.keycode == ev.xkey.keycode && grab.mask == mask) {
                        fired.push_back(grab.id);
                        break;
                    }
                }
            }
            callback = s.on_key;
        }
        if (callback)
            for (int id : fired) callback(id);
    }
}

void ungrab_one(Display* display, const Grab& grab) {
    Window root = DefaultRootWindow(display);
    for (unsigned locks : kLockVariants) XUngrabKey(display, grab.keycode, grab.mask | locks, root);
}

}  // namespace

unsigned x_modifier_mask(unsigned modifiers) {
    unsigned mask = 0;
    if (modifiers & kHotkeyAlt) mask |= Mod1Mask;
    if (modifiers & kHotkeyCtrl) mask |= ControlMask;
    if (modifiers & kHotkeyShift) mask |= ShiftMask;
    if (modifiers & kHotkeyWin) mask |= Mod4Mask;
    return mask;
}

bool global_keys_start(std::function<void(int id)> on_key, const std::string& display_name) {
    GlobalKeys& s = state();
    if (s.thread.joinable()) return true;
    Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!display) return false;
    if (::pipe(s.wake_pipe) != 0) {
        XCloseDisplay(display);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.display = display;
        s.on_key = std::move(on_key);
        s.grabs.clear();
        s.access_error = false;
    }
    s.previous_handler = XSetErrorHandler(on_x_error);
    s.stopping = false;
    s.thread = std::thread(key_thread);
    return true;
}

void global_keys_stop() {
    GlobalKeys& s = state();
    if (!s.thread.joinable()) return;
    s.stopping = true;
    wake_thread();
    s.thread.join();
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (const Grab& grab : s.grabs) ungrab_one(s.display, grab);
        s.grabs.clear();
        XSync(s.display, False);
        XCloseDisplay(s.display);
        s.display = nullptr;
        s.on_key = nullptr;
    }
    // Put the previous handler back unless someone replaced ours meanwhile.
    XErrorHandler current = XSetErrorHandler(s.previous_handler);
    if (current != on_x_error) XSetErrorHandler(current);
    s.previous_handler = nullptr;
    for (int& fd : s.wake_pipe) {
        ::close(fd);
        fd = -1;
    }
}

bool global_keys_running() { return state().thread.joinable(); }

GrabResult global_keys_grab(int id, unsigned modifiers, unsigned long keysym) {
    GlobalKeys& s = state();
    if (!s.thread.joinable()) return GrabResult::NoDisplay;
    GrabResult result = GrabResult::Grabbed;
    {
        std::lock_guard<std::mutex> g(s.lock);
        const KeyCode keycode = keysym ? XKeysymToKeycode(s.display, keysym) : 0;
        if (keycode == 0) return GrabResult::NoKey;
        Grab grab{id, keycode, x_modifier_mask(modifiers)};
        Window root = DefaultRootWindow(s.display);
        s.access_error = false;
        for (unsigned locks : kLockVariants)
            XGrabKey(s.display, keycode, grab.mask | locks, root, False, GrabModeAsync, GrabModeAsync);
        XSync(s.display, False);
        if (s.access_error) {
            // Let go of the variants we did get: a half-grabbed combination would swallow the
            // key for the other program in some lock states.
            ungrab_one(s.display, grab);
            XSync(s.display, False);
            s.access_error = false;
            result = GrabResult::Taken;
        } else {
            s.grabs.push_back(grab);
        }
    }
    wake_thread();   // XSync may have queued events the thread has not seen
    return result;
}

void global_keys_ungrab(int id) {
    GlobalKeys& s = state();
    if (!s.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> g(s.lock);
        std::vector<Grab> kept;
        std::vector<Grab> released;
        for (const Grab& grab : s.grabs) (grab.id == id ? released : kept).push_back(grab);
        // A combination that another id still uses stays grabbed.
        for (const Grab& grab : released) {
            bool shared = false;
            for (const Grab& other : kept) shared = shared || (other.keycode == grab.keycode && other.mask == grab.mask);
            if (!shared) ungrab_one(s.display, grab);
        }
        s.grabs = std::move(kept);
        XSync(s.display, False);
    }
    wake_thread();
}

}  // namespace tl

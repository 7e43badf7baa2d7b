// Linux only: X11 key grabs under Xvfb and the X keysym table.
#ifndef _WIN32

// Global keys against a real X server (Xvfb started here): a combination another client holds
// is reported taken, a grabbed one fires with NumLock on, and the virtual-key table.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/global_keys.h"
#include "platform/virtual_keys.h"
#include "support/media.h"
#include "support/process.h"

namespace tl {
namespace {

TEST(VirtualKeys, KeysymsAndNamesBothWays) {
    struct Case {
        unsigned vk;
        unsigned long keysym;
        const char* name;
    };
    const Case cases[] = {
        {'A', XK_a, "A"},          {'Z', XK_z, "Z"},           {'0', XK_0, "0"},
        {kVkF1, XK_F1, "F1"},      {kVkF24, XK_F24, "F24"},    {kVkNumpad0 + 7, XK_KP_7, "Num 7"},
        {kVkLeft, XK_Left, "Left"}, {kVkPrior, XK_Prior, "Page Up"}, {kVkDelete, XK_Delete, "Delete"},
        {kVkOemComma, XK_comma, ","}, {kVkOem7, XK_apostrophe, "'"}, {kVkSpace, XK_space, "Space"},
        {kVkMediaPlayPause, 0x1008FF14, "Play/Pause"}, {kVkMediaNextTrack, 0x1008FF17, "Next Track"},
        {kVkMediaPrevTrack, 0x1008FF16, "Previous Track"}, {kVkMediaStop, 0x1008FF15, "Stop"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vk_to_keysym(c.vk), c.keysym) << c.name;
        EXPECT_EQ(keysym_to_vk(c.keysym), c.vk) << c.name;
        EXPECT_EQ(vk_name(c.vk), c.name);
    }
    EXPECT_EQ(keysym_to_vk(XK_P), 'P');   // the shifted letter too
    EXPECT_EQ(vk_to_keysym(0xE7), 0u);
    EXPECT_EQ(vk_name(0xE7), "");
    EXPECT_EQ(x_modifier_mask(kHotkeyAlt | kHotkeyCtrl | kHotkeyShift | kHotkeyWin),
              static_cast<unsigned>(Mod1Mask | ControlMask | ShiftMask | Mod4Mask));
}

bool tool_exists(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class GlobalKeysX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!tool_exists("Xvfb") || !tool_exists("xdotool")) return;
        // The server picks a free display itself and writes its number to fd 3: no race with
        // other servers starting at the same time.
        folder_ = new testmedia::TempFolder();
        const std::string number_file = folder_->file("display");
        xvfb_ = new testproc::ChildProcess({"sh", "-c", "exec Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>" +
                                                            testmedia::shell_quote(number_file)});
        std::string number = testproc::wait_for_file(number_file, 15);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (number.empty()) {
            delete xvfb_;
            xvfb_ = nullptr;
            return;
        }
        display_ = ":" + number;
        for (int i = 0; i < 100; ++i) {
            if (Display* d = XOpenDisplay(display_.c_str())) {
                XCloseDisplay(d);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        delete xvfb_;
        xvfb_ = nullptr;
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!xvfb_) GTEST_SKIP() << "Xvfb or xdotool missing";
        fired_ = 0;
        last_id_ = 0;
        global_keys_stop();   // whatever an earlier test left running
        // A server under load can refuse a connection for a moment: try for up to two seconds.
        bool started = false;
        for (int i = 0; i < 40 && !started; ++i) {
            started = global_keys_start([this](int id) { last_id_ = id; ++fired_; }, display_);
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(started) << "no connection to " << display_;
    }
    void TearDown() override { global_keys_stop(); }

    bool xdotool(const std::string& args) {
        return std::system(("DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
    }
    bool wait_fired(int count) {
        for (int i = 0; i < 200 && fired_ < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fired_ >= count;
    }

    static inline testproc::ChildProcess* xvfb_ = nullptr;
    static inline testmedia::TempFolder* folder_ = nullptr;
    static inline std::string display_;
    std::atomic<int> fired_{0};
    std::atomic<int> last_id_{0};
};

TEST_F(GlobalKeysX11, ACombinationAnotherClientHoldsIsTaken) {
    Display* other = XOpenDisplay(display_.c_str());
    ASSERT_NE(other, nullptr);
    const KeyCode p = XKeysymToKeycode(other, XK_p);
    XGrabKey(other, p, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    EXPECT_EQ(global_keys_grab(7, kHotkeyCtrl | kHotkeyShift, XK_p), GrabResult::Taken);
    // Another combination is free, and the key thread is still alive.
    EXPECT_EQ(global_keys_grab(8, kHotkeyCtrl | kHotkeyAlt, XK_p), GrabResult::Grabbed);
    XCloseDisplay(other);   // the other client lets go: now ours for the asking
    EXPECT_EQ(global_keys_grab(7, kHotkeyCtrl | kHotkeyShift, XK_p), GrabResult::Grabbed);
    EXPECT_TRUE(xdotool("key ctrl+shift+p"));
    ASSERT_TRUE(wait_fired(1));
    EXPECT_EQ(last_id_, 7);
}

TEST_F(GlobalKeysX11, FiresWhateverTheLocksAndStopsAfterUngrab) {
    ASSERT_EQ(global_keys_grab(3, kHotkeyCtrl | kHotkeyShift, XK_p), GrabResult::Grabbed);
    ASSERT_EQ(global_keys_grab(0x7F00, 0, vk_to_keysym(kVkMediaPlayPause)), GrabResult::Grabbed);
    EXPECT_TRUE(xdotool("key ctrl+shift+p"));
    ASSERT_TRUE(wait_fired(1));
    EXPECT_EQ(last_id_, 3);
    // NumLock and CapsLock on.
    ASSERT_TRUE(xdotool("key Num_Lock"));
    ASSERT_TRUE(xdotool("key Caps_Lock"));
    EXPECT_TRUE(xdotool("key ctrl+shift+p"));
    ASSERT_TRUE(wait_fired(2));
    EXPECT_EQ(last_id_, 3);
    EXPECT_TRUE(xdotool("key XF86AudioPlay"));
    ASSERT_TRUE(wait_fired(3));
    EXPECT_EQ(last_id_, 0x7F00);
    xdotool("key Num_Lock");
    xdotool("key Caps_Lock");
    // Another modifier set is another combination.
    EXPECT_TRUE(xdotool("key ctrl+p"));
    global_keys_ungrab(3);
    EXPECT_TRUE(xdotool("key ctrl+shift+p"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fired_, 3);
    EXPECT_EQ(global_keys_grab(4, kHotkeyCtrl, 0), GrabResult::NoKey);
}

}  // namespace
}  // namespace tl

#endif  // !_WIN32

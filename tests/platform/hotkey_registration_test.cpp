// Windows: registering system-wide hotkeys on the key thread's window.
#include "platform/global_keys.h"

#include <gtest/gtest.h>

#include "platform/virtual_keys.h"

namespace tl {
namespace {

#ifdef _WIN32

class HotkeysWindows : public ::testing::Test {
protected:
    void SetUp() override { global_keys_stop(); }
    void TearDown() override { global_keys_stop(); }
};

// On Windows the keysym the grab functions take is the virtual key itself, so both conversions are
// the identity for valid codes. Both 0 and a value past one byte, such as 0x1FF, map to 0.
TEST_F(HotkeysWindows, TheKeyCodeIsTheVirtualKey) {
    const unsigned codes[] = {'A', 'Z', '0', kVkF1, kVkF24, kVkMediaPlayPause, kVkOem7, kVkNumpad0 + 4};
    for (unsigned vk : codes) {
        EXPECT_EQ(vk_to_keysym(vk), vk) << vk;
        EXPECT_EQ(keysym_to_vk(vk), vk) << vk;
    }
    EXPECT_EQ(vk_to_keysym(0), 0u);
    EXPECT_EQ(vk_to_keysym(0x1FF), 0u);
}

TEST_F(HotkeysWindows, GrabShareAndRelease) {
    // Before global_keys_start there is no key thread window, so any grab reports NoDisplay.
    EXPECT_EQ(global_keys_grab(1, kHotkeyCtrl, 'P'), GrabResult::NoDisplay);
    ASSERT_TRUE(global_keys_start([](int) {}));
    EXPECT_TRUE(global_keys_running());
    const unsigned mods = kHotkeyCtrl | kHotkeyAlt | kHotkeyShift;
    EXPECT_EQ(global_keys_grab(3, mods, vk_to_keysym(kVkF24)), GrabResult::Grabbed);
    // A second id for the same combination shares the registration instead of being refused as
    // taken.
    EXPECT_EQ(global_keys_grab(4, mods, vk_to_keysym(kVkF24)), GrabResult::Grabbed);   // shared
    // Key 0 stands for no key and is refused.
    EXPECT_EQ(global_keys_grab(5, kHotkeyCtrl, 0), GrabResult::NoKey);
    global_keys_ungrab(3);
    global_keys_ungrab(4);
    // Released: registering it for the thread again works.
    EXPECT_EQ(global_keys_grab(6, mods, vk_to_keysym(kVkF24)), GrabResult::Grabbed);
    global_keys_stop();
    EXPECT_FALSE(global_keys_running());
}

#endif

}  // namespace
}  // namespace tl

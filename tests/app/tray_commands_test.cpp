// The window commands of the tray and the global hotkeys, as the main window's logic runs them:
// Hide to Tray where no notification area exists, Toggle Window both ways, and a hotkey message
// turned into its command.
#include <gtest/gtest.h>

#include "app/hotkeys.h"
#include "app/main_window.h"
#include "base/command_ids.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "base/ui_services.h"
#include "platform/paths.h"
#include "platform/virtual_keys.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/media.h"

namespace tl {
namespace {

class TrayCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui_ = &test::install_fake_ui();
        speech_ = &test::install_fake_speech();
        reset_settings();
        set_exe_folder_for_tests(app_.path);   // the hotkeys are saved there
        reset_hotkeys();
        hotkeys().grab = [](int, unsigned, unsigned) { return true; };
        hotkeys().ungrab = [](int) {};
    }
    void TearDown() override {
        reset_hotkeys();
        test::remove_fake_speech();
        clear_messages();
        reset_ui();
        set_exe_folder_for_tests("");
        reset_settings();
    }
    testmedia::TempFolder app_;
    test::FakeUi* ui_ = nullptr;
    test::FakeSpeech* speech_ = nullptr;
};

TEST_F(TrayCommandsTest, WithoutANotificationAreaTheWindowIsMinimisedAndSaysSo) {
    ui().hide_to_tray = [] { return false; };
    on_command(kCmdHideToTray, 0);
    EXPECT_EQ(speech_->flush(), std::vector<std::string>{"No notification area"});
}

TEST_F(TrayCommandsTest, ToggleWindowHidesAShownWindowAndRestoresAHiddenOne) {
    bool shown = true;
    int hides = 0;
    ui().hide_to_tray = [&] {
        ++hides;
        shown = false;
        return true;
    };
    ui().main_window_shown = [&] { return shown; };
    ui().bring_to_front = [&] { shown = true; };
    on_command(kCmdToggleWindow, 0);
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(shown);
    on_command(kCmdToggleWindow, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(hides, 1);
    on_command(kCmdTrayRestore, 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(speech_->flush().empty());
}

TEST_F(TrayCommandsTest, AHotkeyMessageRunsItsCommand) {
    int hides = 0;
    ui().hide_to_tray = [&] { return ++hides, true; };
    hotkey_add(kHotkeyAlt, 'W', 33);   // Toggle Window
    const int id = hotkeys().records.back().id;
    on_message(Message{kMsgHotkey, id, 0});
    EXPECT_EQ(hides, 1);
    on_message(Message{kMsgHotkey, 9999, 0});   // unknown id: nothing
    EXPECT_EQ(hides, 1);
}

}  // namespace
}  // namespace tl

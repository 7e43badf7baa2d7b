// Global hotkey bindings: the [Hotkeys] entries, the text of a combination, and the order in
// which the list operations release, grab and save (against a recording grab backend).
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <set>
#include <sstream>

#include "app/hotkeys.h"
#include "base/command_ids.h"
#include "base/ini_file.h"
#include "base/settings.h"
#include "platform/paths.h"
#include "platform/virtual_keys.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/media.h"

namespace tl {
namespace {

using testmedia::TempFolder;

// Each accepted text must also come back unchanged from format_hotkey_entry, so the table pins
// both directions; a rejected text only has to make the parse return false, and its record is not
// checked. The three fields are modifiers, key and action with nothing else between the commas: a
// space, a trailing letter, a minus sign or 4294967296 (one past the largest 32-bit unsigned) all
// fail.
TEST(HotkeyEntries, ParseTable) {
    struct Case {
        const char* text;
        bool ok;
        unsigned mods;
        unsigned key;
        int action;
    };
    const Case cases[] = {
        {"3,80,0", true, 3, 80, 0},      // Ctrl+Alt+P, Play/Pause
        {"0,80,0", true, 0, 80, 0},      // no modifier: loads, as stored files may hold it
        {"6,80,38", true, 6, 80, 38},    // the last action
        {"2,80,41", false, 0, 0, 0},     // action out of range
        {"2,80,-1", false, 0, 0, 0},
        {"x,1,2", false, 0, 0, 0},
        {"1,2,3,4", false, 0, 0, 0},     // four fields
        {"1,2", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"2, 80,0", false, 0, 0, 0},
        {"2,80,0x", false, 0, 0, 0},
        {"-2,80,0", false, 0, 0, 0},
        {"2,4294967296,0", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        HotkeyRecord r;
        ASSERT_EQ(parse_hotkey_entry(c.text, r), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(r.modifiers, c.mods) << c.text;
        EXPECT_EQ(r.key, c.key) << c.text;
        EXPECT_EQ(r.action, c.action) << c.text;
        // Byte-for-byte equality with the input means formatting adds no padding, spaces or
        // reordering.
        EXPECT_EQ(format_hotkey_entry(r), c.text);
    }
}

// The action index is the third field stored in [Hotkeys], so each index has to keep its command;
// a moved entry would rebind every saved file that uses that index.
TEST(HotkeyEntries, ActionTableMatchesTheCommands) {
    const auto& a = hotkey_actions();
    EXPECT_STREQ(a[0].name, "Play/Pause");
    EXPECT_EQ(a[0].command, kCmdPlayPause);
    EXPECT_STREQ(a[10].name, "Speak Seek Unit");
    EXPECT_EQ(a[10].command, 250);
    EXPECT_EQ(a[22].command, 241);
    EXPECT_EQ(a[31].command, 252);
    EXPECT_EQ(a[32].command, 251);
    EXPECT_STREQ(a[33].name, "Toggle Window");
    EXPECT_EQ(a[33].command, 702);
    EXPECT_EQ(a[35].command, 820);
    EXPECT_STREQ(a[38].name, "Toggle Mute");
    EXPECT_EQ(a[38].command, 218);
    // Added after the first 39, which keep their places.
    EXPECT_EQ(a[39].command, kCmdSleepTimer);
    EXPECT_EQ(a[40].command, kCmdToggleSkipSilence);
}

// Modifiers print in the order Ctrl, Alt, Shift, Win whatever their bit values. A key without a
// name prints as 0x and uppercase hex, padded to two digits (0x07) and not cut to a byte (0x1FF).
TEST(HotkeyText, Table) {
    struct Case {
        unsigned mods;
        unsigned key;
        const char* text;
    };
    const Case cases[] = {
        {kHotkeyCtrl | kHotkeyShift, 'P', "Ctrl+Shift+P"},
        {kHotkeyAlt | kHotkeyCtrl | kHotkeyShift | kHotkeyWin, 'A', "Ctrl+Alt+Shift+Win+A"},
        {kHotkeyWin, kVkF1 + 4, "Win+F5"},
        {kHotkeyAlt, kVkF24, "Alt+F24"},
        {0, '7', "7"},
        {kHotkeyCtrl, kVkNumpad0 + 4, "Ctrl+Num 4"},
        {kHotkeyCtrl, kVkPrior, "Ctrl+Page Up"},
        {kHotkeyShift, kVkOemComma, "Shift+,"},
        {kHotkeyCtrl, 0xE7, "Ctrl+0xE7"},     // no name: the code
        {0, 0x07, "0x07"},
        {kHotkeyCtrl, 0x1FF, "Ctrl+0x1FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(hotkey_text(c.mods, c.key), c.text);
    // A record is {id, modifiers, key, action}; hotkey_line joins the combination and the action
    // name with " - ", so modifiers 6 reads Ctrl+Shift and 1 reads Alt.
    EXPECT_EQ(hotkey_line(HotkeyRecord{1, 6, 'P', 0}), "Ctrl+Shift+P - Play/Pause");
    EXPECT_EQ(hotkey_line(HotkeyRecord{1, 1, kVkF1 + 11, 33}), "Alt+F12 - Toggle Window");
}

// A recording stand-in for the X11 grabs: every call in order, and combinations that "another
// program" holds.
struct GrabLog {
    // Every grab and ungrab in call order, as "grab <id> <text>" or "ungrab <id>".
    std::vector<std::string> calls;
    // Combinations, as (modifiers, key), whose grab the hook reports as failed.
    std::set<std::pair<unsigned, unsigned>> taken;
};

class HotkeyListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui_ = &test::install_fake_ui();
        speech_ = &test::install_fake_speech();
        reset_settings();
        // Points the executable folder at app_, so the settings file these tests write and read
        // lives in the temporary folder.
        set_exe_folder_for_tests(app_.path);
        reset_hotkeys();
        // The grab hook answers true unless the combination is in log_.taken, which is how a test
        // plays another program holding it.
        hotkeys().grab = [this](int id, unsigned mods, unsigned key) {
            log_.calls.push_back("grab " + std::to_string(id) + " " + hotkey_text(mods, key));
            return log_.taken.count({mods, key}) == 0;
        };
        hotkeys().ungrab = [this](int id) { log_.calls.push_back("ungrab " + std::to_string(id)); };
    }
    void TearDown() override {
        // Hotkeys are reset first, while log_, which the hooks set in SetUp write into, still
        // exists.
        reset_hotkeys();
        test::remove_fake_speech();
        reset_ui();
        set_exe_folder_for_tests("");
        reset_settings();
    }
    void write_ini(const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next load.
        std::ofstream(settings_path()) << text;
    }
    std::string ini_text_now() {
        std::ifstream in(settings_path());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Returns the calls so far and empties the log, so each check sees only the calls made since
    // the previous one.
    std::vector<std::string> take_calls() { return std::exchange(log_.calls, {}); }

    TempFolder app_;
    GrabLog log_;
    test::FakeUi* ui_ = nullptr;
    test::FakeSpeech* speech_ = nullptr;
};

// Count=5 reads Hotkey0 to Hotkey4, so Hotkey5 is never looked at. Of the five read, only 0 and 1
// parse: 2 has action 41, 3 has a letter and 4 has four fields. The two kept records get fresh ids
// 1 and 2, so next_id ends at 3.
TEST_F(HotkeyListTest, LoadDropsMalformedAndStaleEntries) {
    write_ini("[Hotkeys]\nEnabled=1\nCount=5\nHotkey0=6,80,0\nHotkey1=0,80,0\nHotkey2=2,80,41\n"
              "Hotkey3=x,1,2\nHotkey4=1,2,3,4\nHotkey5=2,65,1\n");
    load_hotkeys();
    const HotkeyState& s = hotkeys();
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[0], (HotkeyRecord{1, 6, 80, 0}));
    EXPECT_EQ(s.records[1], (HotkeyRecord{2, 0, 80, 0}));   // no modifier: still loaded
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.next_id, 3);
    EXPECT_EQ(hotkey_command(1), kCmdPlayPause);
    // Ids from 0x7F00 (32512) up are the media keys that register_hotkeys grabs in the order
    // Play/Pause, Stop, Previous Track, Next Track, so 0x7F03 is Next Track. Id 99 belongs to
    // nothing and gives 0.
    EXPECT_EQ(hotkey_command(0x7F03), kCmdNext);
    EXPECT_EQ(hotkey_command(99), 0);
}

TEST_F(HotkeyListTest, LoadReadsEntriesInIndexOrderWhateverTheCount) {
    // A damaged Count costs nothing; keys beyond it, "Hotkey01" and negative counts are not read.
    write_ini("[Hotkeys]\nCount=2000000000\nhotkey1=2,66,1\nHotkey0=2,65,0\nHotkey01=2,67,2\nHotkey7=2,68,3\n");
    // The lowercase "hotkey1" is found, and Hotkey7 is read despite the gap from 2 to 6, so
    // loading does not stop at the first missing index.
    load_hotkeys();
    ASSERT_EQ(hotkeys().records.size(), 3u);
    EXPECT_EQ(hotkeys().records[0].key, 65u);
    EXPECT_EQ(hotkeys().records[1].key, 66u);
    EXPECT_EQ(hotkeys().records[2].key, 68u);
    // A negative Count reads nothing, even though Hotkey0 is valid.
    write_ini("[Hotkeys]\nCount=-3\nHotkey0=2,65,0\n");
    load_hotkeys();
    EXPECT_TRUE(hotkeys().records.empty());
}

TEST_F(HotkeyListTest, SaveThenLoadRoundTripsAndKeepsHigherKeys) {
    write_ini("[Playback]\nVolume=50\n[Hotkeys]\nEnabled=1\nCount=3\nHotkey0=2,65,1\nHotkey1=2,66,2\nHotkey2=2,67,3\n");
    load_hotkeys();
    hotkeys().enabled = false;
    hotkeys().records.erase(hotkeys().records.begin());
    // After the erase, the old Hotkey1 (2,66,2) sits at index 0 and takes action 38, so it is
    // saved as Hotkey0=2,66,38 under Count=2.
    hotkeys().records[0].action = 38;
    save_hotkeys();
    const std::string text = ini_text_now();
    // Saving [Hotkeys] keeps the other sections, such as [Playback], in the file.
    EXPECT_NE(text.find("Volume=50"), std::string::npos);
    EXPECT_NE(text.find("Enabled=0"), std::string::npos);
    EXPECT_NE(text.find("Count=2"), std::string::npos);
    EXPECT_NE(text.find("Hotkey0=2,66,38"), std::string::npos);
    EXPECT_NE(text.find("Hotkey2=2,67,3"), std::string::npos);   // stale, unread because of Count
    // Only modifiers, key and action are compared after reloading, because ids differ: the saved
    // records carry ids 2 and 3, while load numbers them afresh as 1 and 2.
    const std::vector<HotkeyRecord> saved = hotkeys().records;
    reset_hotkeys();
    load_hotkeys();
    EXPECT_FALSE(hotkeys().enabled);
    ASSERT_EQ(hotkeys().records.size(), 2u);
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(hotkeys().records[i].modifiers, saved[i].modifiers);
        EXPECT_EQ(hotkeys().records[i].key, saved[i].key);
        EXPECT_EQ(hotkeys().records[i].action, saved[i].action);
    }
}

TEST_F(HotkeyListTest, RegisterGrabsMediaKeysAlwaysAndRecordsOnlyWhenEnabled) {
    write_ini("[Hotkeys]\nEnabled=0\nCount=1\nHotkey0=6,80,0\n");
    load_hotkeys();
    // With the list disabled, the four media keys are still grabbed under ids 32512 to 32515, and
    // the result is empty.
    EXPECT_TRUE(register_hotkeys().empty());
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"grab 32512 Play/Pause", "grab 32513 Stop",
                                                      "grab 32514 Previous Track", "grab 32515 Next Track"}));
    // Switching on grabs the record; the media keys, still held, are not grabbed twice.
    hotkeys_set_enabled(true);
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"grab 1 Ctrl+Shift+P"}));
    // Switching off lets go of everything, the media keys included.
    hotkeys_set_enabled(false);
    std::vector<std::string> calls = take_calls();
    // Five ungrabs: the four media keys and record 1.
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_TRUE(hotkeys().grabbed.empty());
    EXPECT_NE(ini_text_now().find("Enabled=0"), std::string::npos);
    // Editing while disabled grabs nothing.
    hotkey_edit(0, kHotkeyAlt, 'Q', 3);
    for (const std::string& c : take_calls()) EXPECT_EQ(c.rfind("grab ", 0), std::string::npos) << c;
    EXPECT_NE(ini_text_now().find("Hotkey0=1,81,3"), std::string::npos);
    EXPECT_TRUE(ui_->boxes.empty());
}

TEST_F(HotkeyListTest, AddRegrabsEverythingSavesAndTellsWhenTaken) {
    load_hotkeys();
    register_hotkeys();
    take_calls();
    // Marks Ctrl+Shift+P as held elsewhere before the add, so its grab fails.
    log_.taken.insert({kHotkeyCtrl | kHotkeyShift, 'P'});
    hotkey_add(kHotkeyCtrl | kHotkeyShift, 'P', 0);
    std::vector<std::string> calls = take_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().rfind("ungrab ", 0), 0u);   // unregister everything first
    // The grab of the new record, id 1, is the last call.
    EXPECT_EQ(calls.back(), "grab 1 Ctrl+Shift+P");
    ASSERT_EQ(hotkeys().records.size(), 1u);            // the binding stays in the list
    // The record is saved although its grab failed: modifiers 6 (Ctrl+Shift), key 80 ('P'), action
    // 0.
    EXPECT_NE(ini_text_now().find("Hotkey0=6,80,0"), std::string::npos);
    // The failure is both spoken and shown in a message box with the same text.
    EXPECT_EQ(speech_->flush(), std::vector<std::string>{"Ctrl+Shift+P is in use by another program"});
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text, "Ctrl+Shift+P is in use by another program");

    hotkey_add(kHotkeyAlt, kVkF1, 5);   // free: no message
    EXPECT_EQ(ui_->boxes.size(), 1u);
    // Ids keep rising from next_id, so the second record is 2, and its action 5 resolves to
    // kCmdNext.
    EXPECT_EQ(hotkeys().records[1].id, 2);
    EXPECT_EQ(hotkey_command(2), kCmdNext);
}

TEST_F(HotkeyListTest, RemoveSelectsTheLineNowAtThatPlace) {
    write_ini("[Hotkeys]\nCount=3\nHotkey0=2,65,1\nHotkey1=2,66,2\nHotkey2=2,67,3\n");
    load_hotkeys();
    register_hotkeys();
    take_calls();
    // Removing index 1 (id 2) ungrabs only that id and returns 1, the place now held by the old
    // third line. Removing index 1 again leaves a single line, so the selection falls back to 0.
    // Removing that last line gives -1.
    EXPECT_EQ(hotkey_remove(1), 1);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"ungrab 2"});
    EXPECT_EQ(hotkey_remove(1), 0);
    EXPECT_EQ(hotkey_remove(0), -1);
    // Each remove saves, so the file ends with Count=0.
    EXPECT_NE(ini_text_now().find("Count=0"), std::string::npos);
}

// Records 0 and 2 are both Ctrl+Shift+P, and the message names that combination once, joining the
// names with ", ". At start-up the failure is only spoken; unlike hotkey_add, no box is shown.
TEST_F(HotkeyListTest, StartupNamesEveryTakenCombinationOnce) {
    write_ini("[Hotkeys]\nCount=3\nHotkey0=6,80,0\nHotkey1=1,115,5\nHotkey2=6,80,3\n");
    load_hotkeys();
    log_.taken.insert({6, 80});
    log_.taken.insert({1, 115});
    register_hotkeys_at_startup();
    EXPECT_EQ(speech_->flush(), std::vector<std::string>{"Ctrl+Shift+P, Alt+F4 is in use by another program"});
    EXPECT_TRUE(ui_->boxes.empty());
}

// A record without Ctrl, Alt or Win would take its key from every other program: it stays in the
// list and the file but is never grabbed, and start-up names it once.
TEST_F(HotkeyListTest, PlainKeysAreNeverGrabbedGlobally) {
    struct Case {
        unsigned mods, key;
        bool global;
    };
    const Case cases[] = {
        {0, 'P', false},          {kHotkeyShift, '5', false}, {0, kVkSpace, false},     {0, kVkLeft, false},
        {0, kVkNumpad0 + 4, false}, {0, kVkOem2, false},      {0, kVkF1 + 4, true},      {kHotkeyShift, kVkF1 + 11, true},
        {0, kVkMediaPlayPause, true}, {0, kVkVolumeUp, true},  {0, kVkPause, true},      {kHotkeyCtrl, 'P', true},
        {kHotkeyAlt, kVkLeft, true}, {kHotkeyWin, '1', true},
    };
    // Shift alone does not make a letter, digit, arrow or numpad key global. Function keys, media
    // keys, volume keys and Pause are global with no modifier at all.
    for (const Case& c : cases) EXPECT_EQ(hotkey_may_be_global(c.mods, c.key), c.global) << hotkey_text(c.mods, c.key);

    // The loaded records get ids 1 (P), 2 (Ctrl+Shift+P) and 3 (Shift+5); only id 2 may be
    // grabbed.
    write_ini("[Hotkeys]\nEnabled=1\nCount=3\nHotkey0=0,80,0\nHotkey1=6,80,1\nHotkey2=4,53,2\n");
    load_hotkeys();
    register_hotkeys_at_startup();
    for (const std::string& c : take_calls()) {
        EXPECT_EQ(c.find("grab 1 "), std::string::npos) << c;
        EXPECT_EQ(c.find("grab 3 "), std::string::npos) << c;
    }
    EXPECT_TRUE(std::find(hotkeys().grabbed.begin(), hotkeys().grabbed.end(), 2) != hotkeys().grabbed.end());
    EXPECT_EQ(speech_->flush(), std::vector<std::string>{"Hotkeys need Ctrl, Alt or Win: P, Shift+5 not registered"});
    EXPECT_EQ(hotkeys().records.size(), 3u);   // kept as the user wrote them

    // Adding a plain key names it in the same spoken form, with no box.
    hotkey_add(0, 'Q', 4);
    EXPECT_EQ(speech_->flush(), std::vector<std::string>{"Hotkeys need Ctrl, Alt or Win: Q not registered"});
    EXPECT_TRUE(ui_->boxes.empty());
}

}  // namespace
}  // namespace tl

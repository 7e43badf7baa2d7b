// The command set: which command a key gives (first match in the stored order), the menus,
// and the recent-files submenu.
#include <gtest/gtest.h>

#include <set>

#include "app/commands.h"
#include "base/settings.h"

namespace tl {
namespace {

TEST(Commands, KeysGiveTheirCommandsFirstMatchWins) {
    struct Case {
        int mods;
        int key;
        int command;
    };
    const int C = kModCtrl, S = kModShift, CS = kModCtrl | kModShift, N = kModNone;
    const Case cases[] = {
        {CS, 'T', 211},          // speak total, never the later "cycle subtitles" row
        {N, kKeyUp, 232},        // the effect cycle, not the volume command
        {C, kKeyUp, 207},        {C, kKeyDown, 208},   {N, kKeySpace, 201},    {N, 'X', 212},
        {N, 'B', 204},           {N, 'U', 218},        {N, 'A', 237},          {N, '[', 230},
        {N, ']', 231},           {N, kKeyBack, 234},   {C, kKeyHome, 235},     {C, kKeyEnd, 236},
        {C, '1', 240},           {C, '4', 243},        {C, '0', 249},          {C, '-', 252},
        {C, '=', 251},           {N, '1', 261},        {N, '9', 269},          {N, '0', 260},
        {S, '1', 270},           {S, '0', 279},        {C, ',', 103},          {N, ',', 220},
        {N, '.', 221},           {CS, 'O', 110},       {C, 'O', 101},          {CS, 'H', 990},
        {N, kKeyF11, 1200},      {C, 'M', 801},        {N, 'M', 800},        {CS, 'U', 1201},
        {N, 'S', 222},           {N, kKeyF1, 115},     // sleep timer, keyboard help
        {N, 'Q', 0},             {kModAlt, 'X', 0},    {CS, '1', 0},
    };
    for (const Case& c : cases) EXPECT_EQ(find_accelerator(c.mods, c.key), c.command) << c.mods << "+" << c.key;
}

// A key given twice reaches only its first command: every key of the table is unique.
TEST(Commands, NoKeyIsShadowedByAnEarlierRow) {
    std::set<std::pair<int, int>> seen;
    for (const Accelerator& a : accelerator_table()) {
        EXPECT_TRUE(seen.insert({a.mods, a.key}).second)
            << "mods " << a.mods << " key " << a.key << " is taken before command " << a.command;
        EXPECT_EQ(find_accelerator(a.mods, a.key), a.command) << a.command;
    }
    EXPECT_GT(seen.size(), 70u);
}

// A menu item that shows a key is reached by a key of the table (the menu shows the table's
// first key for it); only Exit keeps the toolkit's own Alt+F4.
TEST(Commands, EveryMenuItemThatShowsAKeyHasOneInTheTable) {
    std::set<int> commands_with_keys;
    for (const Accelerator& a : accelerator_table()) commands_with_keys.insert(a.command);
    int shown = 0;
    for (const MenuDef& menu : menu_bar_model()) {
        for (const MenuItemDef& item : menu.items) {
            if (item.text.find('\t') == std::string::npos || item.id == kCmdExit) continue;
            ++shown;
            EXPECT_TRUE(commands_with_keys.count(item.id)) << item.text << " shows a key that no row gives";
        }
    }
    EXPECT_GT(shown, 25);
    for (int id : {kCmdCycleSubtitles, kCmdSpeakTotal, kCmdCycleAudioTrack, kCmdScreenshot})
        EXPECT_TRUE(commands_with_keys.count(id)) << id;
}

TEST(Commands, MenusHoldEachCommandOnceWithItsText) {
    std::set<int> ids;
    int items = 0;
    for (const MenuDef& menu : menu_bar_model()) {
        for (const MenuItemDef& item : menu.items) {
            if (item.kind != MenuItemDef::Item && item.kind != MenuItemDef::Check) continue;
            ++items;
            EXPECT_TRUE(ids.insert(item.id).second) << "twice: " << item.id;
            EXPECT_FALSE(item.text.empty());
        }
    }
    EXPECT_EQ(menu_bar_model().size(), 4u);
    EXPECT_EQ(items, 13 + 17 + 7 + 5);
    EXPECT_EQ(menu_bar_model()[1].items[0].text, "&Play\tX");
}

TEST(Commands, CommandsNotBuiltAreUnavailable) {
    EXPECT_TRUE(command_available(201));
    EXPECT_TRUE(command_available(5003));
    EXPECT_TRUE(command_available(6009));
    for (int video : {1200, 1201, 1202, 1203, 1240, 1270, 1280}) EXPECT_TRUE(command_available(video)) << video;
    EXPECT_TRUE(command_available(244));     // DSP effect switches
    EXPECT_TRUE(command_available(238));     // presets menu
    EXPECT_TRUE(command_available(820));     // recording
    EXPECT_FALSE(command_available(12345));
}

TEST(Commands, RecentFilesMenuNumbersTheTenthZero) {
    reset_settings();
    std::vector<MenuItemDef> empty = recent_files_menu();
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].id, 0);
    EXPECT_EQ(empty[0].text, "(Empty)");
    for (int i = 0; i < 10; ++i) settings().recent_files.push_back("/music/song " + std::to_string(i) + ".mp3");
    std::vector<MenuItemDef> items = recent_files_menu();
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0].text, "&1 song 0.mp3");
    EXPECT_EQ(items[0].id, 6000);
    EXPECT_EQ(items[9].text, "&0 song 9.mp3");
    EXPECT_EQ(items[9].id, 6009);
    reset_settings();
}

}  // namespace
}  // namespace tl

// Keyboard help: one row per command of the key table with its first key, names and key names
// in the current language, the filter, and the chosen command run once the window is closed.
#include "app/keyboard_help.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/command_ids.h"
#include "i18n/strings.h"
#include "support/player_env.h"

namespace tl {
namespace {

class KeyboardHelpTest : public ::testing::Test {
protected:
    // Tests switch the language with set_language; reset_strings puts the string table back for
    // the next test.
    void TearDown() override { reset_strings(); }
    // Linear search for the first row with that command; nullptr when no row has it.
    static const HelpRow* find(const std::vector<HelpRow>& rows, int command) {
        for (const HelpRow& r : rows)
            if (r.command == command) return &r;
        return nullptr;
    }
};

TEST_F(KeyboardHelpTest, EveryCommandOfTheKeyTableOnceWithItsFirstKey) {
    set_language("en");
    const std::vector<HelpRow> rows = keyboard_help_rows();
    std::set<int> commands;
    // The key table may bind several keys to one command, and the set keeps each command once. The
    // rows must cover exactly that set, and no command may appear twice.
    for (const Accelerator& a : accelerator_table()) commands.insert(a.command);
    std::set<int> listed;
    for (const HelpRow& r : rows) {
        EXPECT_TRUE(listed.insert(r.command).second) << r.command;
        EXPECT_FALSE(r.name.empty()) << r.command;
        EXPECT_FALSE(r.key.empty()) << r.command;
    }
    EXPECT_EQ(listed, commands);
    EXPECT_EQ(rows.front().command, kCmdOpen);   // the table's order
}

TEST_F(KeyboardHelpTest, NamesAndKeysInTheCurrentLanguage) {
    struct Case { const char* lang; int command; const char* text; };
    const Case cases[] = {
        {"en", kCmdSleepTimer, "Sleep timer, S"},
        {"en", kCmdOpen, "Open, Ctrl+O"},
        {"en", kCmdAddFolder, "Add Folder, Ctrl+Shift+O"},
        {"en", kCmdPlayPause, "Play/Pause, Space"},
        {"en", kCmdOptions, "Options, Ctrl+Comma"},
        {"en", kCmdNextSeekUnit, "Next seek unit, Period"},
        {"en", kCmdEffectUp, "Current effect up, Up"},
        {"en", kCmdVolumeUp, "Volume Up, Ctrl+Up"},
        {"en", kCmdEffectReset, "Reset current effect, Backspace"},
        {"en", kCmdEffectPrev, "Previous effect, ["},
        {"en", kCmdToggle3d, "3D audio on or off, Ctrl+="},
        {"en", kCmdSpeakField0, "Speak file name, 0"},
        {"en", kCmdShowField1, "Show title, Shift+1"},
        {"en", kCmdSpeakTotal, "Speak Total, Ctrl+Shift+T"},
        {"en", kCmdKeyboardHelp, "Keyboard help, F1"},
        {"en", kCmdFullscreen, "Fullscreen, F11"},
        {"fr", kCmdPlayPause, "Lecture/Pause, Espace"},
        {"fr", kCmdSeekBack, "Reculer en arrière, Gauche"},
        {"fr", kCmdSleepTimer, "Minuterie de sommeil, S"},
        {"fr", kCmdOpen, "Ouvrir, Ctrl+O"},
        {"fr", kCmdOptions, "Options, Ctrl+Virgule"},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        const std::vector<HelpRow> rows = keyboard_help_rows();
        const HelpRow* row = find(rows, c.command);
        ASSERT_NE(row, nullptr) << c.command;
        // help_row_text is "name, key", and the key name is translated too: Space becomes Espace,
        // Comma becomes Virgule.
        EXPECT_EQ(help_row_text(*row), c.text);
    }
}

TEST_F(KeyboardHelpTest, TheFilterKeepsRowsHoldingEveryWord) {
    struct Case { const char* lang; const char* filter; std::vector<std::string> rows; };
    const Case cases[] = {
        {"en", "sleep", {"Sleep timer, S"}},
        {"en", "  SLEEP  ", {"Sleep timer, S"}},
        {"en", "speak title", {"Speak title, 1"}},
        {"en", "shift+1", {"Show title, Shift+1"}},
        {"en", "bookmark", {"Add bookmark, M", "Bookmarks, Ctrl+M"}},
        {"en", "zzz", {}},
        {"fr", "MINUTERIE", {"Minuterie de sommeil, S"}},
        {"fr", "ÉCHO", {"Écho activé ou désactivé, Ctrl+6"}},
    };
    // The filter is trimmed and matched without regard to case, accented capitals included (ÉCHO
    // finds Écho). It searches the key text as well as the name (shift+1). Every word must be
    // present, so "speak title" keeps a single row.
    for (const Case& c : cases) {
        set_language(c.lang);
        std::vector<std::string> got;
        for (const HelpRow& r : filter_help_rows(keyboard_help_rows(), c.filter)) got.push_back(help_row_text(r));
        EXPECT_EQ(got, c.rows) << c.filter;
    }
    set_language("en");
    // A filter of only spaces has no words and keeps every row.
    EXPECT_EQ(filter_help_rows(keyboard_help_rows(), " ").size(), keyboard_help_rows().size());
}

TEST_F(KeyboardHelpTest, TheChosenCommandRunsAfterTheWindowCloses) {
    test::PlayerEnv env;
    ASSERT_TRUE(test::start_player_env(env));
    set_language("en");
    int shown = 0;
    // The show hook stands in for the window and returns the command chosen in it; 0 runs nothing,
    // so nothing is spoken.
    keyboard_help_hooks().show = [&shown] {
        ++shown;
        return 0;   // closed with Escape
    };
    show_keyboard_help();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(env.speech->flush().empty());
    // Returning kCmdSleepTimer makes show_keyboard_help run that command once the hook has
    // returned, and the command speaks its announcement.
    keyboard_help_hooks().show = [] { return static_cast<int>(kCmdSleepTimer); };
    show_keyboard_help();
    EXPECT_EQ(env.speech->flush(), std::vector<std::string>{"Sleep timer 5 minutes"});
    // Restores the default hooks so later tests never reach these lambdas.
    keyboard_help_hooks() = KeyboardHelpHooks{};
    test::stop_player_env(env);
}

}  // namespace
}  // namespace tl

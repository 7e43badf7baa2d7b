// Effect presets: saving under cleaned names, loading everything but the volume, deleting, the
// menu of P and its commands, and values from a hand-edited file kept in range.
#include "effects/presets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/effect_table.h"
#include "base/command_ids.h"
#include "base/ini_file.h"
#include "base/settings.h"
#include "effects/dsp_switches.h"
#include "effects/effect_cycle.h"
#include "support/player_env.h"

namespace {

using Said = std::vector<std::string>;

// Each test gets a freshly started player environment. TearDown puts the preset dialogs back to
// their defaults before stopping it, because SaveCommandAsksTheName installs an ask_name callback
// whose captured locals would be gone in later tests.
class PresetsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tl::test::start_player_env(env_)); }
    void TearDown() override {
        tl::preset_dialogs() = tl::PresetDialogs{};
        tl::test::stop_player_env(env_);
    }
    // Returns and clears what the fake speech has collected, so each check sees only what was
    // announced since the previous flush.
    Said said() { return env_.speech->flush(); }
    std::string file_value(const std::string& section, const std::string& key) {
        return tl::ini_read_string(tl::settings_path(), section, key, "<none>");
    }
    tl::test::PlayerEnv env_;
};

TEST_F(PresetsTest, NamesAreCleanedAndSavedOnce) {
    EXPECT_EQ(tl::clean_preset_name("  Hall \t"), "Hall");
    // '=', '[', ']', newline and carriage return each become '_'. That is why "]\n" turns into the
    // double underscore in "c__d".
    EXPECT_EQ(tl::clean_preset_name("a=b[c]\nd\re"), "a_b_c__d_e");
    EXPECT_EQ(tl::clean_preset_name(" \t "), "");
    // A 200-character name is cut to exactly kPresetNameMax.
    EXPECT_EQ(tl::clean_preset_name(std::string(200, 'x')).size(), tl::kPresetNameMax);
    // A cut never splits a character.
    EXPECT_EQ(tl::clean_preset_name(std::string(126, 'x') + "\xc3\xa9").size(), 126u);

    // Emptied first, so the save announcement is the only thing said.
    env_.speech->flush();
    ASSERT_TRUE(tl::save_preset("  Hall  "));
    EXPECT_EQ(said(), Said{"Saved preset Hall"});
    ASSERT_TRUE(tl::save_preset("voice=clear"));
    // A name that is only spaces cleans to "", and the save is refused.
    EXPECT_FALSE(tl::save_preset("   "));
    tl::set_effect_value(tl::kEffectPitch, 3);
    // Saving under an existing name overwrites that preset instead of adding one. The names stay
    // two, and Hall's Pitch becomes 3.
    ASSERT_TRUE(tl::save_preset("Hall"));
    EXPECT_EQ(tl::preset_names(), (std::vector<std::string>{"Hall", "voice_clear"}));
    EXPECT_EQ(file_value("Presets", "Count"), "2");
    // Pitch and Rate are written with four decimals, the numbered Param keys with six.
    EXPECT_EQ(file_value("Preset_Hall", "Pitch"), "3.0000");
    EXPECT_EQ(file_value("Preset_Hall", "Rate"), "1.0000");
    EXPECT_EQ(file_value("Preset_Hall", "ReverbAlgorithm"), "0");
    EXPECT_EQ(file_value("Preset_Hall", "StreamEnabled0"), "1");
    EXPECT_EQ(file_value("Preset_Hall", "DSPEnabled7"), "0");
    EXPECT_EQ(file_value("Preset_Hall", "Param14"), "300.000000");
    // Param0 is missing while the other keys are present, which is how the test shows the volume
    // is left out.
    EXPECT_EQ(file_value("Preset_Hall", "Param0"), "<none>");   // the volume is not part of it
    // Writing the settings leaves the presets alone.
    tl::save_settings();
    EXPECT_EQ(tl::preset_names().size(), 2u);
}

// Sets non-default values on pitch, tempo, rate, the effect cycle, the reverb kind, effects 7, 8,
// 9 and 17 and the echo switch, and saves them. It then moves every one away, together with the
// volume, so that loading has to restore each of them.
TEST_F(PresetsTest, LoadingRestoresEverythingButTheVolume) {
    tl::set_effect_value(tl::kEffectPitch, -2);
    tl::set_effect_value(tl::kEffectTempo, 25);
    tl::set_effect_value(tl::kEffectRate, 1.5);
    tl::settings().effects.in_cycle = {true, true, true, false};
    tl::set_reverb_kind(2);
    tl::set_effect_value(7, 2500);
    tl::set_effect_value(8, 0.3);
    tl::set_effect_value(9, -6);
    tl::set_effect_switch(tl::kGroupEcho, true);
    tl::set_effect_value(17, -4);
    ASSERT_TRUE(tl::save_preset("Mine"));

    // The volume changes only after the save. Finding 0.5 again after loading proves the preset
    // did not overwrite it.
    tl::set_effect_value(tl::kEffectVolume, 0.5);
    tl::set_effect_value(tl::kEffectPitch, 0);
    tl::set_effect_value(tl::kEffectTempo, 0);
    tl::set_effect_value(tl::kEffectRate, 1);
    tl::settings().effects.in_cycle = {true, false, false, false};
    tl::set_reverb_kind(1);
    tl::set_effect_value(7, 1000);
    tl::set_effect_switch(tl::kGroupEcho, false);
    tl::set_effect_value(17, 0);
    // Emptied so that the load announcement is checked alone.
    env_.speech->flush();

    ASSERT_TRUE(tl::load_preset("Mine"));
    EXPECT_EQ(said(), Said{"Loaded preset Mine"});
    EXPECT_DOUBLE_EQ(tl::effect_value(tl::kEffectPitch), -2);
    EXPECT_DOUBLE_EQ(tl::effect_value(tl::kEffectTempo), 25);
    EXPECT_DOUBLE_EQ(tl::effect_value(tl::kEffectRate), 1.5);
    EXPECT_DOUBLE_EQ(tl::effect_value(tl::kEffectVolume), 0.5);
    EXPECT_EQ(tl::settings().effects.in_cycle, (std::array<bool, 4>{true, true, true, false}));
    EXPECT_EQ(tl::reverb_kind(), 2);
    EXPECT_DOUBLE_EQ(tl::effect_value(7), 2500);
    EXPECT_NEAR(tl::effect_value(8), 0.3, 1e-9);
    EXPECT_DOUBLE_EQ(tl::effect_value(9), -6);
    EXPECT_TRUE(tl::effect_switch(tl::kGroupEcho));
    EXPECT_DOUBLE_EQ(tl::effect_value(17), -4);
}

TEST_F(PresetsTest, MissingPresetLoadsNothingAndHandEditedValuesAreClamped) {
    env_.speech->flush();
    // An unknown name fails and says nothing, as the next check confirms.
    EXPECT_FALSE(tl::load_preset("Nope"));
    EXPECT_TRUE(said().empty());
    // The section is written straight into the settings file, as a hand edit would be, with values
    // out of range and one that is not a number.
    tl::ini_write_section(tl::settings_path(), "Preset_Wild",
                          {{"Pitch", "40"}, {"Tempo", "abc"}, {"ReverbAlgorithm", "9"}, {"Param1", "40"}, {"Param14", "-5"},
                           {"Param22", "100"}});
    ASSERT_TRUE(tl::load_preset("Wild"));
    // The out-of-range Pitch of 40 ends up at 12, Tempo "abc" falls back to 0, reverb kind 9 ends
    // up at 3, Param14 of -5 at 10 and Param22 of 100 at 20.
    EXPECT_DOUBLE_EQ(tl::effect_value(tl::kEffectPitch), 12);
    EXPECT_DOUBLE_EQ(tl::effect_value(tl::kEffectTempo), 0);   // no number: the default
    EXPECT_EQ(tl::reverb_kind(), 3);
    EXPECT_DOUBLE_EQ(tl::effect_value(14), 10);
    EXPECT_DOUBLE_EQ(tl::effect_value(22), 20);
}

TEST_F(PresetsTest, DeletingAndTheMenu) {
    // With no presets, the menu is a disabled placeholder, a separator and the save command.
    std::vector<tl::PopupItem> menu = tl::presets_menu();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].text, "(No presets saved)");
    EXPECT_TRUE(menu[0].disabled);
    EXPECT_TRUE(menu[1].separator);
    EXPECT_EQ(menu[2].id, tl::kCmdPresetSave);
    EXPECT_EQ(menu[2].text, "&Save current as new preset...");

    ASSERT_TRUE(tl::save_preset("A"));
    tl::set_effect_value(tl::kEffectPitch, 5);
    ASSERT_TRUE(tl::save_preset("B"));
    menu = tl::presets_menu();
    // With presets A and B saved, their entries carry ids 7000 + index (A 7000, B 7001). The
    // delete submenu's entries use 7100 + index.
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_EQ(menu[0].id, 7000);
    EXPECT_EQ(menu[1].text, "B");
    EXPECT_EQ(menu[1].id, 7001);
    EXPECT_TRUE(menu[2].separator);
    EXPECT_EQ(menu[3].text, "&Delete preset");
    ASSERT_EQ(menu[3].submenu.size(), 2u);
    EXPECT_EQ(menu[3].submenu[1].id, 7101);

    // P, then the second preset.
    tl::set_effect_value(tl::kEffectPitch, 0);
    std::vector<tl::PopupItem> shown;
    std::string title;
    // The fake popup records its title and items and answers 7001, as if the user had picked the
    // second preset, B.
    tl::ui().popup_menu = [&](const std::string& menu_title, const std::vector<tl::PopupItem>& items) {
        title = menu_title;
        shown = items;
        return 7001;
    };
    env_.speech->flush();
    // Passes whichever of the two command handlers accepts the presets-menu command.
    ASSERT_TRUE(tl::effect_command(tl::kCmdPresetsMenu) || tl::preset_command(tl::kCmdPresetsMenu));
    EXPECT_EQ(shown.size(), 6u);
    EXPECT_EQ(title, "Effect presets");
    EXPECT_EQ(said(), Said{"Loaded preset B"});
    // The pitch is back at 5, B's saved value, after being set to 0 just before.
    EXPECT_DOUBLE_EQ(tl::effect_value(tl::kEffectPitch), 5);

    // 7100 is the delete entry for the first preset, A.
    ASSERT_TRUE(tl::preset_command(7100));
    EXPECT_EQ(said(), Said{"Deleted preset A"});
    EXPECT_EQ(tl::preset_names(), std::vector<std::string>{"B"});
    EXPECT_EQ(file_value("Preset_A", "Pitch"), "<none>");
    // A is already gone, so deleting it again fails. Deleting the last preset leaves Count at 0
    // and brings the placeholder back.
    EXPECT_FALSE(tl::delete_preset("A"));
    EXPECT_TRUE(tl::delete_preset("B"));
    EXPECT_EQ(file_value("Presets", "Count"), "0");
    EXPECT_EQ(tl::presets_menu()[0].text, "(No presets saved)");
}

TEST_F(PresetsTest, SaveCommandAsksTheName) {
    std::string answer = " Night ";
    bool ok = false;
    // The fake name dialog fills in the answer and returns ok. ok false plays a cancelled dialog.
    tl::preset_dialogs().ask_name = [&](std::string& name) {
        name = answer;
        return ok;
    };
    // A cancelled dialog still counts as a handled command, but nothing is saved.
    ASSERT_TRUE(tl::preset_command(tl::kCmdPresetSave));   // cancelled
    EXPECT_TRUE(tl::preset_names().empty());
    ok = true;
    ASSERT_TRUE(tl::preset_command(tl::kCmdPresetSave));
    // The typed " Night " is trimmed before saving.
    EXPECT_EQ(tl::preset_names(), std::vector<std::string>{"Night"});
    // 7300 is not a preset command, so it is not handled.
    EXPECT_FALSE(tl::preset_command(7300));
}

}  // namespace

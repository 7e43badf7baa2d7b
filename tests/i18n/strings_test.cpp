/*
 * Checks the English and French string tables and the lookups around them. It covers tr() in the
 * language chosen by set_language(), the fallback to the other table and then to the key, and the
 * rules a French row must keep: the same printf conversions, mnemonics, accelerators and colon
 * spacing. It also covers the menu helpers, added rows, readers on many threads, and the language
 * read from the environment. The tables and the chosen language are process-wide state, so
 * StringsTest resets them around each test, while SystemLanguageTest saves and restores three
 * environment variables. Several counts, such as 728 keys and 14 differing English texts, pin the
 * tables' exact contents.
 */
#include "base/settings.h"
#include "i18n/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "i18n/string_table.h"

#include "support/test_os.h"

namespace tl {
namespace {

class StringsTest : public ::testing::Test {
protected:
    // Resetting on both sides keeps add_string() rows and a chosen language from one test out of
    // the next, whatever order the tests run in.
    void SetUp() override { reset_strings(); }
    void TearDown() override { reset_strings(); }

    // Sets the global language before each lookup, so consecutive in() calls for "en" and "fr"
    // compare one key across both tables; the last language set stays in force for the rest of the
    // test.
    static std::string in(const char* code, const std::string& key) {
        set_language(code);
        return tr(key);
    }
};

// The printf conversions of a text, in order ("%d", "%.0f", "%%", ...).
std::vector<std::string> placeholders(const std::string& text) {
    // Group one is either a doubled percent or flags, width, optional precision, optional length
    // and one conversion letter. A percent followed by a blank or a bracket matches nothing, so
    // "-50% to" and "+100%)" yield no entries.
    static const std::regex conversion(R"(%(%|[-+#0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|z|j)?[diouxXeEfFgGcsp]))");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

TEST(StringsPlaceholders, ReadsConversionsAndIgnoresPlainPercentSigns) {
    // Matches come in text order, and "%%" counts as a conversion, so a French text cannot drop or
    // add a literal percent sign unnoticed.
    EXPECT_EQ(placeholders("Volume %d%%"), (std::vector<std::string>{"%d", "%%"}));
    EXPECT_EQ(placeholders("%.0f kbps, %d Hz, %s"), (std::vector<std::string>{"%.0f", "%d", "%s"}));
    EXPECT_EQ(placeholders("%+.0f dB"), (std::vector<std::string>{"%+.0f"}));
    EXPECT_TRUE(placeholders("&Tempo (-50% to +100%)").empty());
    EXPECT_TRUE(placeholders("&Tempo (-50 % à +100 %)").empty());
}

TEST_F(StringsTest, BothTablesHoldTheSameKeys) {
    std::vector<std::string> english = string_table_keys("en");
    // 728 is the exact row count; adding or removing a row means updating it here and in
    // AddStringReplacesAndIgnoresOtherLanguages.
    EXPECT_EQ(english.size(), 728u);
    // Vector equality also requires both key lists to come in the same order.
    EXPECT_EQ(string_table_keys("fr"), english);
    for (const StringRow& row : string_rows()) {
        EXPECT_TRUE(has_string("en", row.key)) << row.key;
        EXPECT_TRUE(has_string("fr", row.key)) << row.key;
        EXPECT_FALSE(std::string(row.fr).empty()) << row.key;
    }
    // A language without a table has no keys and does not borrow the English ones.
    EXPECT_TRUE(string_table_keys("de").empty());
    EXPECT_FALSE(has_string("de", "BTN_OK"));
}

TEST_F(StringsTest, EnglishTextIsTheKeyExceptIdentifiersAndTheFileNameHint) {
    const std::string hint = "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)";
    int differing = 0;
    for (const std::string& key : string_table_keys("en")) {
        std::string text = in("en", key);
        if (text == key) continue;
        ++differing;
        EXPECT_TRUE(key.starts_with("BTN_") || key.starts_with("LANG_") || key == hint) << key;
    }
    // The eleven BTN_ keys and two LANG_ keys of IdentifierKeys plus the file name hint make 14;
    // any other English row whose text differs from its key already failed inside the loop.
    EXPECT_EQ(differing, 14);
    EXPECT_EQ(in("en", hint), "(Available: {year}, {month}, {day}, {hour}, {minute}, {second})");
    EXPECT_EQ(in("fr", hint), "(Disponibles : {année}, {mois}, {jour}, {heure}, {minute}, {seconde})");
}

TEST_F(StringsTest, FrenchKeepsThePlaceholdersOfTheEnglishText) {
    for (const std::string& key : string_table_keys("en")) {
        std::string english = in("en", key);
        std::string french = in("fr", key);
        // The whole ordered list is compared, so swapping two conversions in French fails even
        // when the same ones are present, because printf takes its arguments by position.
        EXPECT_EQ(placeholders(french), placeholders(english)) << key << " -> " << french;
    }
}

TEST_F(StringsTest, FrenchFollowsTheMenuAndColonConventions) {
    const std::map<std::string, std::string> key_names = {
        {"Space", "Espace"}, {"Left", "Gauche"}, {"Right", "Droite"}, {"Up", "Haut"}, {"Down", "Bas"}};
    // Rebuilds an accelerator part by part, translating only whole key names: "Shift+Left" becomes
    // "Shift+Gauche", while "Ctrl+O" and "Home" stay as written. The loop runs to accel.size()
    // inclusive so the last part is flushed, and a '+' goes back only between parts.
    auto french_accelerator = [&](const std::string& accel) {
        std::string out, part;
        for (size_t i = 0; i <= accel.size(); ++i) {
            if (i == accel.size() || accel[i] == '+') {
                auto it = key_names.find(part);
                out += it == key_names.end() ? part : it->second;
                if (i < accel.size()) out += '+';
                part.clear();
            } else {
                part += accel[i];
            }
        }
        return out;
    };
    for (const std::string& key : string_table_keys("en")) {
        const std::string english = in("en", key);
        const std::string french = in("fr", key);
        SCOPED_TRACE(key + " -> " + french);
        // One mnemonic in, one mnemonic out.
        EXPECT_EQ(std::count(french.begin(), french.end(), '&'), std::count(english.begin(), english.end(), '&'));
        // The accelerator after the tab keeps its combination; key names are French.
        size_t tab = english.find('\t');
        if (tab != std::string::npos) {
            size_t french_tab = french.find('\t');
            // ASSERT ends the test at the first French text that lost its tab, since french_tab +
            // 1 would wrap to 0 and compare the whole text against the accelerator.
            ASSERT_NE(french_tab, std::string::npos);
            EXPECT_EQ(french.substr(french_tab + 1), french_accelerator(english.substr(tab + 1)));
        }
        // A closing colon gets a space before it; trailing blanks stay.
        size_t end = english.find_last_not_of(" \n");
        // end is the last character that is neither a space nor a newline, and tail is whatever
        // follows it. "Version: " gives tail " ", so the French must end in " : ", as "Version : "
        // does. A text made only of blanks gives npos and is skipped.
        if (end != std::string::npos && english[end] == ':') {
            std::string tail = english.substr(end + 1);
            EXPECT_TRUE(french.ends_with(" :" + tail));
        } else if (english.ends_with(" ")) {
            EXPECT_TRUE(french.ends_with(" "));
        }
        // A blank that leads the English text must also lead the French one.
        if (english.starts_with(" ")) {
            EXPECT_TRUE(french.starts_with(" "));
        }
    }
}

TEST_F(StringsTest, FrenchRowsAsWritten) {
    const std::pair<const char*, const char*> rows[] = {
        {"&File", "&Fichier"},
        {"&Open...\tCtrl+O", "&Ouvrir...\tCtrl+O"},
        {"Play/Pause\tSpace", "Lecture/Pause\tEspace"},
        {"Seek &Backward\tLeft", "Reculer en &arrière\tGauche"},
        {"&Beginning\tHome", "&Début\tHome"},
        {"(Empty)", "(Vide)"},
        {"Lan&guage:", "Lan&gue :"},
        {"Version: ", "Version : "},
        {"Aspect: ", "Format : "},
        {"Scheduled event:", "Événement planifié :"},
        {"Weekdays", "Jours de semaine"},
        {"%d results", "%d résultats"},
        {"Duration: %d hours, %d minutes, %d seconds", "Durée : %d heures, %d minutes, %d secondes"},
        {"Streaming, effects will activate shortly", "Lecture en streaming, les effets s'activeront sous peu"},
        {"Fullscreen", "Plein écran"},
        {"Subtitles off", "Sous-titres désactivés"},
        {"Enter = play, Delete = remove, Escape = close", "Entrée = lire, Suppr = retirer, Échap = fermer"},
        {"Language change will fully apply after restart.",
         "Le changement de langue sera pleinement appliqué après redémarrage."},
        {"Playing", "Lecture"},
        {"Downloading", "Téléchargement"},
        {"Speech", "Parole"},
        {"libmpv (for video / fallback): ", "libmpv (vidéo / repli) : "},
        // the same in both languages
        {"OK", "OK"},
        {"Options", "Options"},
        {"Podcasts", "Podcasts"},
        {"YouTube", "YouTube"},
        {"Volume %d%%", "Volume %d%%"},
        {"&YouTube...\tCtrl+Y", "&YouTube...\tCtrl+Y"},
        {"Pa&use\tC", "Pa&use\tC"},
        {"1 &minute", "1 &minute"},
        {"MIDI", "MIDI"},
        {"Vol", "Vol"},
        {"Radio", "Radio"},
    };
    for (const auto& [key, french] : rows) {
        // Each listed English text is also checked as its own English translation, which ties
        // these rows to the key-equals-text rule above.
        EXPECT_EQ(in("fr", key), french) << key;
        EXPECT_EQ(in("en", key), key);
    }
}

TEST_F(StringsTest, KeysForThisPlatformReplaceTheWindowsOnes) {
    const std::pair<const char*, const char*> rows[] = {
        {"Failed to initialize audio output.", "Failed to initialize BASS audio library."},
        {"Unsupported stream format. Check that FFmpeg can decode it.",
         "Unsupported stream format. Check bass_aac.dll is in lib folder."},
        {"MIDI playback settings (FluidSynth):", "MIDI playback settings (BASSMIDI):"},
        {"Could not open readme.txt. Make sure the docs folder is present alongside the tunelark program.",
         "Could not open readme.txt. Make sure the docs folder is present alongside Tunelark.exe."},
    };
    for (const auto& [key, windows_key] : rows) {
        // The French table must hold the key worded for this platform, the English table must lack
        // the Windows-worded key, and the French text must differ from its key.
        EXPECT_TRUE(has_string("fr", key)) << key;
        EXPECT_FALSE(has_string("en", windows_key)) << windows_key;
        EXPECT_NE(in("fr", key), key);
    }
    // Where libmpv comes from is told in each system's words: both texts are there.
    for (const char* key : {"Install it with:", "Then start Tunelark again.", "Download libmpv (libmpv-2.dll) from:",
                            "Then place libmpv-2.dll (or mpv-2.dll) in the lib folder of Tunelark."})
        EXPECT_NE(in("fr", key), key) << key;
    // The key is passed exactly, newlines and indentation included, because only an exact key
    // finds the row.
    std::string not_found = in("fr",
        "yt-dlp not found.\n\nTunelark looks for it in:\n  - ~/.local/share/Tunelark/yt-dlp\n"
        "  - <install>/lib/yt-dlp\n  - <install>/yt-dlp\n  - system PATH");
    EXPECT_TRUE(not_found.starts_with("yt-dlp introuvable.\n\nTunelark le cherche dans :\n")) << not_found;
    EXPECT_NE(not_found.find("  - <install>/lib/yt-dlp\n"), std::string::npos);
}

TEST_F(StringsTest, MenuKeyForATextWithoutItsAccelerator) {
    // menu_key_for() returns the table key made of the given text plus a tab and an accelerator. A
    // text that already holds a tab, a text with no such key, and the empty text all give the
    // empty string.
    EXPECT_EQ(menu_key_for("Seek &Backward"), "Seek &Backward\tLeft");
    EXPECT_EQ(menu_key_for("&Beginning"), "&Beginning\tHome");
    EXPECT_EQ(menu_key_for("E&xit"), "E&xit\tAlt+F4");
    EXPECT_EQ(menu_key_for("&Add..."), "");           // a key itself, no accelerated form
    EXPECT_EQ(menu_key_for("Seek &Backward\tLeft"), "");
    EXPECT_EQ(menu_key_for("Seek"), "");
    EXPECT_EQ(menu_key_for(""), "");
    add_string("fr", "Seek &Backward\tShift+Left", "Reculer\tShift+Gauche");
    // The French row added just above is a second candidate with another accelerator, so the
    // answer becomes empty rather than a guess; a row from either table counts as a candidate.
    EXPECT_EQ(menu_key_for("Seek &Backward"), "");    // two candidates: none
    add_string("en", "Only &here\tF2", "Only &here\tF2");
    // A key added only to English is found when it is the sole candidate.
    EXPECT_EQ(menu_key_for("Only &here"), "Only &here\tF2");
}

TEST_F(StringsTest, MenuDisplayTextEndsWithTheEllipsisCharacter) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // Three dots ending the label part, before any tab, become one ellipsis character; four dots,
    // dots inside the label, dots alone and the empty text stay as they are.
    const Case cases[] = {
        {"&Open...", "&Open\u2026"},
        {"&Open...\tCtrl+O", "&Open\u2026\tCtrl+O"},
        {"Ouvrir...", "Ouvrir\u2026"},
        {"Play/Pause\tSpace", "Play/Pause\tSpace"},   // no dots: as it is
        {"Wait... then go", "Wait... then go"},       // dots inside the label stay
        {"Odd....", "Odd...."},                       // four dots are not an ellipsis
        {"...", "..."},                               // dots alone are not a label
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(menu_display_text(c.text), c.shown) << c.text;
    // The tables keep their three dots; the ellipsis comes only from menu_display_text().
    EXPECT_EQ(tr("&Loaded Plugins..."), "&Loaded Plugins...");   // the tables keep their three dots
}

TEST_F(StringsTest, IdentifierKeys) {
    struct Row { const char* key; const char* en; const char* fr; };
    const Row rows[] = {
        {"BTN_OK", "OK", "OK"},          {"BTN_CANCEL", "Cancel", "Annuler"},
        {"BTN_CLOSE", "Close", "Fermer"}, {"BTN_SAVE", "Save", "Enregistrer"},
        {"BTN_DELETE", "Delete", "Supprimer"}, {"BTN_ADD", "Add", "Ajouter"},
        {"BTN_EDIT", "Edit", "Modifier"}, {"BTN_REMOVE", "Remove", "Retirer"},
        {"BTN_YES", "Yes", "Oui"},       {"BTN_NO", "No", "Non"},
        {"BTN_BROWSE", "Browse...", "Parcourir..."},
        {"LANG_ENGLISH", "English", "Anglais"}, {"LANG_FRENCH", "French", "Français"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(in("en", r.key), r.en);
        EXPECT_EQ(in("fr", r.key), r.fr);
    }
}

TEST_F(StringsTest, LanguageChoice) {
    // Before any set_language() call the language is empty and lookups answer in English.
    EXPECT_EQ(language(), "");
    EXPECT_EQ(tr("BTN_CANCEL"), "Cancel");   // no language yet: English
    struct Case { const char* code; const char* effective; const char* cancel; };
    // Of the codes tried, only exact "fr" and "en" are kept; "de", "FR", "fr_FR" and the empty
    // code all become "en".
    const Case cases[] = {
        {"fr", "fr", "Annuler"}, {"en", "en", "Cancel"}, {"de", "en", "Cancel"},
        {"FR", "en", "Cancel"},  {"fr_FR", "en", "Cancel"}, {"", "en", "Cancel"},
    };
    for (const Case& c : cases) {
        set_language(c.code);
        EXPECT_EQ(language(), c.effective) << c.code;
        EXPECT_EQ(tr("BTN_CANCEL"), c.cancel) << c.code;
        EXPECT_EQ(tr_utf8("BTN_CANCEL"), c.cancel) << c.code;
    }
}

TEST_F(StringsTest, LookupFallsBackToTheOtherTableThenTheKey) {
    add_string("en", "Only in English", "Only in English, really");
    add_string("fr", "Seulement en français", "Vraiment seulement en français");
    EXPECT_FALSE(has_string("fr", "Only in English"));
    // A key found only in the other language's table is answered from that table before the lookup
    // falls back to the key itself.
    EXPECT_EQ(in("fr", "Only in English"), "Only in English, really");
    EXPECT_EQ(in("en", "Seulement en français"), "Vraiment seulement en français");

    for (const char* code : {"en", "fr"}) {
        set_language(code);
        EXPECT_EQ(tr("Not a key of either table"), "Not a key of either table");
        EXPECT_EQ(tr("Encore une clé absente, déjà vue ?"), "Encore une clé absente, déjà vue ?");
        EXPECT_EQ(tr(""), "");
        // A null pointer gives the empty text in both languages.
        EXPECT_EQ(tr(static_cast<const char*>(nullptr)), "");
    }
}

TEST_F(StringsTest, MissingKeysThatCannotComeBackGiveTheEmptyText) {
    // Keys missing from both tables come back as themselves only up to 511 UTF-16 units. An "é" is
    // one unit though two UTF-8 bytes, so 511 of them still fit. A four-byte character takes two
    // units, so 509 letters plus one make 511 and pass, while 510 plus one make 512 and give the
    // empty text.
    set_language("fr");
    // 511 UTF-16 units fit, 512 do not; a character past U+FFFF takes two units.
    EXPECT_EQ(tr(std::string(511, 'a')), std::string(511, 'a'));
    EXPECT_EQ(tr(std::string(512, 'a')), "");
    std::string e_acute;
    for (int i = 0; i < 511; ++i) e_acute += "é";
    EXPECT_EQ(tr(e_acute), e_acute);
    std::string astral = std::string(509, 'a') + "\xF0\x9F\x8E\xB5";
    EXPECT_EQ(tr(astral), astral);
    EXPECT_EQ(tr(std::string(510, 'a') + "\xF0\x9F\x8E\xB5"), "");
    // Malformed UTF-8 also gives the empty text instead of echoing the bytes back.
    for (const char* bad : {"\xC3", "ab\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_EQ(tr(bad), "") << ::testing::PrintToString(bad);
}

TEST_F(StringsTest, AddStringReplacesAndIgnoresOtherLanguages) {
    add_string("fr", "BTN_CANCEL", "Abandonner");
    add_string("fr", "Twice", "premier");
    // A second add for the same key replaces the first.
    add_string("fr", "Twice", "second");
    // Rows added for a language without a table are dropped: "de" neither creates a table nor
    // changes English.
    add_string("de", "BTN_CANCEL", "Abbrechen");
    add_string("de", "Only German", "Nur Deutsch");
    EXPECT_EQ(in("fr", "BTN_CANCEL"), "Abandonner");
    EXPECT_EQ(in("fr", "Twice"), "second");
    EXPECT_EQ(in("en", "BTN_CANCEL"), "Cancel");
    EXPECT_EQ(in("en", "Only German"), "Only German");
    // Adding French rows leaves the English key list at its compiled-in size.
    EXPECT_EQ(string_table_keys("en").size(), 728u);
    // Building again keeps what was added; a reset goes back to the compiled-in rows.
    build_string_tables();
    EXPECT_EQ(in("fr", "BTN_CANCEL"), "Abandonner");
    reset_strings();
    EXPECT_EQ(in("fr", "BTN_CANCEL"), "Annuler");
    EXPECT_FALSE(has_string("fr", "Twice"));
}

// Four threads read every French key twenty times each, plus a per-thread key missing from both
// tables. Each thread counts into its own slot of mismatches, so the counters need no lock, and
// all threads are joined before the counts are read.
TEST_F(StringsTest, ReadersOnManyThreadsSeeTheSameTexts) {
    set_language("fr");
    const std::vector<std::string> keys = string_table_keys("fr");
    std::vector<std::string> expected;
    for (const std::string& k : keys) expected.push_back(tr(k));
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (size_t i = 0; i < keys.size(); ++i)
                    if (tr(keys[i]) != expected[i] || tr("missing " + std::to_string(t)) != "missing " + std::to_string(t))
                        ++mismatches[t];
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

class SystemLanguageTest : public ::testing::Test {
protected:
    // The variables system_language() reads, listed from the one that wins to the one that loses
    // in the cases below.
    static constexpr const char* kVars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // Saves each variable, or the fact that it was unset, before the test changes it.
    void SetUp() override {
        for (const char* v : kVars) {
            const char* value = std::getenv(v);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < saved_.size(); ++i) {
            // A variable that was unset before the test is unset again rather than left as an
            // empty string.
            if (saved_[i]) tl::testos::set_env(kVars[i], saved_[i]->c_str());
            else tl::testos::unset_env(kVars[i]);
        }
    }
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(SystemLanguageTest, FirstNonEmptyVariableDecides) {
    struct Case { const char* lc_all; const char* lc_messages; const char* lang; const char* want; };
    // The first variable that is set and not empty decides alone: "de_DE.UTF-8" or "C" in LC_ALL
    // gives "en" even when a later variable is French, while an empty LC_ALL and LC_MESSAGES fall
    // through to LANG. "f" and "fur_IT" are not taken as French.
    const Case cases[] = {
        {nullptr, nullptr, "fr_FR.UTF-8", "fr"}, {nullptr, nullptr, "en_US.UTF-8", "en"},
        {"", "", "fr_CA", "fr"},                 {"de_DE.UTF-8", nullptr, "fr_FR", "en"},
        {nullptr, "fr_BE", "en_GB", "fr"},       {"fr", nullptr, nullptr, "fr"},
        {nullptr, nullptr, nullptr, "en"},       {"C", "fr_FR", nullptr, "en"},
        {nullptr, nullptr, "f", "en"},           {nullptr, nullptr, "fur_IT", "en"},
    };
    for (const Case& c : cases) {
        // A null value in a case unsets the variable, so each case starts from exactly its own
        // three values and nothing left over from the case before.
        auto set = [](const char* name, const char* v) { v ? tl::testos::set_env(name, v) : tl::testos::unset_env(name); };
        set("LC_ALL", c.lc_all);
        set("LC_MESSAGES", c.lc_messages);
        set("LANG", c.lang);
        EXPECT_EQ(system_language(), c.want)
            << (c.lc_all ? c.lc_all : "-") << "/" << (c.lc_messages ? c.lc_messages : "-") << "/"
            << (c.lang ? c.lang : "-");
    }
}

}  // namespace
}  // namespace tl

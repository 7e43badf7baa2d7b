// Radio favourites: import from PLS and M3U files, export byte for byte, the Favorites tab's
// keys (move, edit, remove, copy, play), the Add Station checks and Add Stream to Favorites, on
// a database in the test's own folder with recording speech and message boxes.
#include "radio/favorites.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "base/command_ids.h"
#include "i18n/strings.h"
#include "playback/playlist.h"
#include "radio/fixture.h"
#include "storage/database.h"
#include "support/media.h"
#include "support/player_env.h"

namespace tl {
namespace {

using Said = std::vector<std::string>;

// Tests radio favourites: import from PLS and M3U files into the database, M3U export, the
// Favorites view's row operations, the Add Station checks and adding the playing stream. Before
// each test FavoritesTest starts the player test environment, resets and reopens the database and
// clears the radio_dialogs hooks, and it undoes all of this after. Each test therefore starts with
// no favorites and no hooks left over. said() flushes the speech recorded since its last call, so
// each check sees only what the step before it spoke.
class FavoritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::start_player_env(env_));
        reset_database();
        // Hooks a test sets (copy_text, add_station, radio) are replaced so they do not outlive
        // it.
        radio_dialogs() = RadioDialogs{};
        ASSERT_TRUE(open_database());
    }
    void TearDown() override {
        radio_dialogs() = RadioDialogs{};
        reset_database();
        test::stop_player_env(env_);
    }
    Said said() { return env_.speech->flush(); }
    // Names come in list_radio_favorites order, which the tests treat as the display order.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const RadioFavorite& f : list_radio_favorites()) out.push_back(f.name);
        return out;
    }
    // Writes the bytes into the test's temporary folder and returns the full path.
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = files_.file(name);
        EXPECT_TRUE(testmedia::write_file(path, bytes));
        return path;
    }

    test::PlayerEnv env_;
    testmedia::TempFolder files_;
};

// ---- import and export -----------------------------------------------------------------------------

TEST_F(FavoritesTest, ImportPls) {
    // Of the entries, the ftp one is skipped, upper-case HTTPS is accepted, and File5, after the
    // gap at File4, is expected not to be imported: only two stations land.
    const std::string pls = file("list.pls",
                                 "[playlist]\nFile1=http://a.example/1\nTitle1=One\nFile2=ftp://a.example/2\n"
                                 "Title2=Skipped\nFile3=HTTPS://a.example/3\nFile5=http://a.example/5\n");
    EXPECT_TRUE(import_favorites_command(pls));
    EXPECT_EQ(said(), Said{"Imported 2 stations"});
    std::vector<RadioFavorite> stored = list_radio_favorites();
    ASSERT_EQ(stored.size(), 2u);
    // The list is ordered by name, so the URL-named station sorts before "One".
    EXPECT_EQ(stored[0].name, "HTTPS://a.example/3");   // no title: the URL is the name
    EXPECT_EQ(stored[1].name, "One");
    // The fixture the end-to-end test types into the file dialog.
    EXPECT_EQ(import_favorites(file("two.PLS", radiotest::fixture("import_two.pls", "http://r.test"))), 2);
}

TEST_F(FavoritesTest, M3uLinesAndTitles) {
    const std::string long_line = "http://a.example/" + std::string(5000, 'x');
    const std::string m3u =
        "\xEF\xBB\xBF#EXTM3U\r\n"
        "#EXTINF:-1\r\n"                        // no comma: the title stays as it was (none)
        "http://a.example/no-comma\r\n"
        "#extinf:-1,  Caf\xE9 Cr\xE8me\t\r\n"   // Windows-1252, lower-case tag, spaces after the comma
        "https://a.example/cp1252\r\n"
        "#EXTINF:-1,Forgotten\n"
        "not a URL\n"                           // clears the title
        "  HTTP://A.EXAMPLE/CAPS  \n"
        "#EXTINF:12,Keeps, its comma\n"
        "# a comment keeps the title\n"
        "http://a.example/comma\n" +
        long_line + "\n";
    // read_m3u_stations only parses text; nothing is stored. A title applies to the next URL line
    // only, and text after the first comma is kept whole.
    const std::vector<ImportedStation> got = read_m3u_stations(m3u);
    std::vector<std::string> rows;
    for (const ImportedStation& s : got) rows.push_back(s.name + " = " + s.url);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "http://a.example/no-comma = http://a.example/no-comma",
                        "Caf\xC3\xA9 Cr\xC3\xA8me = https://a.example/cp1252",
                        "HTTP://A.EXAMPLE/CAPS = HTTP://A.EXAMPLE/CAPS",
                        "Keeps, its comma = http://a.example/comma",
                        // A line longer than 4095 bytes is read in pieces: the first is a URL of
                        // 4095 bytes, the rest is not a URL.
                        long_line.substr(0, 4095) + " = " + long_line.substr(0, 4095),
                    }));
    // A file without an extension is read as M3U.
    EXPECT_EQ(import_favorites(file("stations", "http://a.example/bare\n")), 1);
    EXPECT_EQ(names().back(), "http://a.example/bare");
}

TEST_F(FavoritesTest, ImportWithNothingToStore) {
    // A file holding only comment lines and a file that does not exist both report none found and
    // return false.
    EXPECT_FALSE(import_favorites_command(file("empty.m3u", "#EXTM3U\n# nothing\n")));
    EXPECT_EQ(said(), Said{"No stations found to import"});
    EXPECT_FALSE(import_favorites_command(files_.file("missing.pls")));
    EXPECT_EQ(said(), Said{"No stations found to import"});
    // Stations found but the database cannot take them: a database error, not "none found".
    close_database();
    EXPECT_FALSE(import_favorites_command(file("one.m3u", "http://a.example/1\n")));
    EXPECT_EQ(said(), Said{"Database error: nothing was imported"});
}

// An import lands whole or not at all: a write that fails at station 1,073 of 3,000 leaves the
// favourites as they were.
TEST_F(FavoritesTest, ImportIsAllOrNothing) {
    // This row is written outside the import, so the failed import has something it must leave
    // untouched.
    store_favorite("Kept", "http://a.example/kept");
    sqlite3* db = nullptr;
    // A second connection adds a trigger that aborts the insert of the row named S1073, so the
    // import fails partway through.
    ASSERT_EQ(sqlite3_open(database_path().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER fail_at AFTER INSERT ON radio_favorites WHEN NEW.name = 'S1073' "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string m3u = "#EXTM3U\n";
    // Each station is an #EXTINF title S<i> followed by its URL, so S1073 is the 1073rd insert.
    for (int i = 1; i <= 3000; ++i) m3u += "#EXTINF:-1,S" + std::to_string(i) + "\nhttp://a.example/" + std::to_string(i) + "\n";
    EXPECT_FALSE(import_favorites_command(file("many.m3u", m3u)));
    EXPECT_EQ(said(), Said{"Database error: nothing was imported"});
    // Only Kept remains, so the 1072 rows inserted before the abort were undone with it.
    EXPECT_EQ(names(), std::vector<std::string>{"Kept"});
    // Without the fault the same file lands whole.
    ASSERT_EQ(sqlite3_open(database_path().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER fail_at;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The 3000 imported rows plus Kept give the 3001 checked next.
    EXPECT_EQ(import_favorites(file("many.m3u", m3u)), 3000);
    EXPECT_EQ(names().size(), 3001u);
}

TEST_F(FavoritesTest, ExportByteForByte) {
    const std::string out = files_.file("radio_favorites.m3u");
    export_favorites_command(out);
    EXPECT_EQ(said(), Said{"No favorites to export"});
    ASSERT_GE(add_radio_favorite("A", "http://a.example/a"), 0);
    ASSERT_GE(store_favorite("B", "https://b.example/b?x=1&y=2"), 0);
    export_favorites_command(out);
    EXPECT_EQ(said(), Said{"Exported 2 stations"});
    // Each station is an #EXTINF:-1 line with its name, then its URL with the '&' kept raw, and
    // every line ends in CR LF.
    EXPECT_EQ(testmedia::read_file(out),
              "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,A\r\nhttp://a.example/a\r\n#EXTINF:-1,B\r\nhttps://b.example/b?x=1&y=2\r\n");
    // A path inside a folder that does not exist cannot be written.
    export_favorites_command(files_.file("no/such/folder/x.m3u"));
    EXPECT_EQ(said(), Said{"Failed to write file"});
}

TEST_F(FavoritesTest, ControlCharactersInNamesBecomeSpaces) {
    // Each control character becomes one space and nothing is collapsed: CR LF gives two spaces,
    // and the two-byte control sequence gives one.
    EXPECT_EQ(clean_station_name("Two\r\nLines\tand\x7F more \xC2\x85 end"), "Two  Lines and  more   end");
    EXPECT_EQ(clean_station_name("Caf\xC3\xA9 \xE2\x80\x93 ok"), "Caf\xC3\xA9 \xE2\x80\x93 ok");
    // Every way in: import, the Add Station dialog, edits.
    import_favorites(file("titles.pls", "[playlist]\nFile1=http://a.example/1\nTitle1=\"Split\x0bName\"\n"));
    // store_new_station cleans a typed name the same way as import does.
    EXPECT_EQ(store_new_station("Typed\nName", "http://a.example/2"), NewStation::Stored);
    EXPECT_EQ(names(), (std::vector<std::string>{"Split Name", "Typed Name"}));
    FavoritesView view;
    refill_favorites(view);
    // edit_favorite cleans pasted text too; the export shows "Pasted  Name" with one space per
    // control byte. It returns 0, the edited row.
    EXPECT_EQ(edit_favorite(view, 0, "Pasted\r\nName", "http://a.example/1"), 0);
    const std::string out = files_.file("x.m3u");
    ASSERT_EQ(export_favorites(out), ExportOutcome::Written);
    EXPECT_EQ(testmedia::read_file(out), "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Pasted  Name\r\nhttp://a.example/1\r\n"
                                         "#EXTINF:-1,Typed Name\r\nhttp://a.example/2\r\n");
}

// ---- the Favorites tab -----------------------------------------------------------------------------

TEST_F(FavoritesTest, MovingRows) {
    for (const char* n : {"Alpha", "Bravo", "Charlie"}) ASSERT_GE(add_radio_favorite(n, std::string("http://s/") + n), 0);
    FavoritesView view;
    // refill_favorites loads view.list from the database, and the row operations take indexes into
    // view.list.
    refill_favorites(view);
    // Either end does nothing and says nothing.
    EXPECT_EQ(move_favorite(view, 0, -1), -1);
    EXPECT_EQ(move_favorite(view, 2, +1), -1);
    EXPECT_EQ(move_favorite(view, 5, +1), -1);
    EXPECT_TRUE(said().empty());

    EXPECT_EQ(move_favorite(view, 0, +1), 1);
    EXPECT_EQ(said(), Said{"Alpha moved below Bravo"});
    EXPECT_EQ(names(), (std::vector<std::string>{"Bravo", "Alpha", "Charlie"}));
    std::vector<int> orders;
    for (const RadioFavorite& f : list_radio_favorites()) orders.push_back(f.sort_order);
    // After a move, sort_order is renumbered from 1 in the new order.
    EXPECT_EQ(orders, (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(move_favorite(view, 1, -1), 0);
    // A move to row 0 is spoken as "moved to top" rather than as below a station.
    EXPECT_EQ(said(), Said{"Alpha moved to top"});
    // A station added after a move goes to the end, not into its alphabetical place.
    ASSERT_GE(add_radio_favorite("Aardvark", "http://s/aa"), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Aardvark"}));

    set_language("fr");
    refill_favorites(view);
    // Row 3 moves up to row 2, below Bravo; the spoken message follows the language.
    EXPECT_EQ(move_favorite(view, 3, -1), 2);
    EXPECT_EQ(said(), Said{"Aardvark d\xC3\xA9plac\xC3\xA9 sous Bravo"});
    set_language("en");
}

TEST_F(FavoritesTest, EditingRows) {
    ASSERT_GE(add_radio_favorite("Alpha", "http://s/a"), 0);
    ASSERT_GE(add_radio_favorite("Bravo", "http://s/b"), 0);
    FavoritesView view;
    refill_favorites(view);
    // A blank name, a blank URL or a row past the end returns -1, speaks nothing and changes
    // nothing.
    EXPECT_EQ(edit_favorite(view, 1, "   \t ", "http://s/x"), -1);
    EXPECT_EQ(edit_favorite(view, 1, "Name", "  "), -1);
    EXPECT_EQ(edit_favorite(view, 7, "Name", "http://s/x"), -1);
    EXPECT_TRUE(said().empty());
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Bravo"}));

    // The name and URL are trimmed of surrounding whitespace before storing, and the row's index
    // is returned.
    EXPECT_EQ(edit_favorite(view, 1, "\t Bravo Two  ", " http://s/b2 "), 1);
    EXPECT_EQ(said(), Said{"Station updated"});
    EXPECT_EQ(view.list[1].name, "Bravo Two");
    EXPECT_EQ(view.list[1].url, "http://s/b2");
}

TEST_F(FavoritesTest, RemovingRowsKeepsTheSelectionRule) {
    for (const char* n : {"A", "B", "C"}) ASSERT_GE(add_radio_favorite(n, std::string("http://s/") + n), 0);
    FavoritesView view;
    refill_favorites(view);
    EXPECT_EQ(remove_favorite(view, 1), 1);   // the same row number
    EXPECT_EQ(said(), Said{"Station removed"});
    EXPECT_EQ(remove_favorite(view, 1), 0);   // the last row was removed: the new last
    EXPECT_EQ(said(), Said{"Station removed"});
    EXPECT_EQ(remove_favorite(view, 0), -1);  // nothing left
    EXPECT_EQ(said(), Said{"Station removed"});
    EXPECT_TRUE(view.list.empty());
    EXPECT_EQ(remove_favorite(view, 0), -1);
    EXPECT_TRUE(said().empty());
}

TEST_F(FavoritesTest, CopyAndPlay) {
    // make_tone writes a short WAV file, and its path is stored as the station's URL so
    // play_favorite has a playable entry.
    const std::string tone = testmedia::make_tone(files_.path, "station.wav", 20, "-c:a pcm_s16le", 8000);
    ASSERT_FALSE(tone.empty());
    ASSERT_GE(add_radio_favorite("Station", tone), 0);
    FavoritesView view;
    refill_favorites(view);
    std::vector<std::string> clipboard;
    radio_dialogs().copy_text = [&](const std::string& t) {
        clipboard.push_back(t);
        return true;
    };
    copy_favorite(view, 0);
    // Row 3 does not exist, so only one copy reaches the clipboard and only one "URL copied" is
    // spoken.
    copy_favorite(view, 3);
    EXPECT_EQ(clipboard, std::vector<std::string>{tone});
    EXPECT_EQ(said(), Said{"URL copied"});

    playlist().entries = {"/old/one.mp3", "/old/two.mp3"};
    // Playing a favorite replaces the whole playlist with its URL and sets current to 0.
    play_favorite(view, 0);
    EXPECT_EQ(playlist().entries, std::vector<std::string>{tone});
    EXPECT_EQ(playlist().current, 0);
}

TEST_F(FavoritesTest, AddStationChecks) {
    struct Case {
        std::string name, url;
        NewStation outcome;
        std::string box;
        MessageIcon icon;
    };
    // Each case gives the expected outcome and, when a message box is expected, its text and icon;
    // an empty text means no box.
    const Case cases[] = {
        {"", "http://s/1", NewStation::NeedName, "Please enter a station name.", MessageIcon::Warning},
        {"Name", "", NewStation::NeedUrl, "Please enter a stream URL.", MessageIcon::Warning},
        {" Spaced ", "http://s/1", NewStation::Stored, "", MessageIcon::Information},
    };
    for (const Case& c : cases) {
        env_.ui->boxes.clear();
        EXPECT_EQ(store_new_station(c.name, c.url), c.outcome) << c.name;
        if (c.box.empty()) {
            EXPECT_TRUE(env_.ui->boxes.empty());
            continue;
        }
        ASSERT_EQ(env_.ui->boxes.size(), 1u);
        EXPECT_EQ(env_.ui->boxes[0].text, c.box);
        EXPECT_EQ(env_.ui->boxes[0].title, "Add Station");
        EXPECT_EQ(env_.ui->boxes[0].icon, c.icon);
    }
    EXPECT_EQ(names(), std::vector<std::string>{" Spaced "});   // the add role does not trim
    close_database();
    env_.ui->boxes.clear();
    // With the database closed, storing fails and shows an error box.
    EXPECT_EQ(store_new_station("Name", "http://s/2"), NewStation::Failed);
    ASSERT_EQ(env_.ui->boxes.size(), 1u);
    EXPECT_EQ(env_.ui->boxes[0].text, "Failed to add station.");
    EXPECT_EQ(env_.ui->boxes[0].icon, MessageIcon::Error);
}

TEST_F(FavoritesTest, AddStreamToFavorites) {
    std::vector<std::string> asked;
    bool store = true;
    // The hook records the prefilled URL and, when store is true, saves it as the dialog would on
    // OK.
    radio_dialogs().add_station = [&](const std::string& url) {
        asked.push_back(url);
        return store && store_new_station("Kept", url) == NewStation::Stored;
    };
    // The command counts as handled even when no stream is playing.
    EXPECT_TRUE(radio_command(kCmdAddFavorite));
    EXPECT_EQ(said(), Said{"No stream playing"});

    playlist().entries = {"/music/local.mp3"};
    playlist().current = 0;
    add_stream_to_favorites();
    // A local path is not treated as a stream.
    EXPECT_EQ(said(), Said{"Not a stream"});

    playlist().entries = {"HTTP://Radio.Example/Live"};
    // The stored URL differs from the playing one only in letter case, yet it counts as already
    // stored, so the dialog is not opened.
    ASSERT_GE(add_radio_favorite("Stored", "http://radio.example/live"), 0);
    add_stream_to_favorites();
    EXPECT_EQ(said(), Said{"Stream already in favorites"});
    EXPECT_TRUE(asked.empty());

    playlist().entries = {"ftp://files.example/stream"};
    // Here an ftp URL counts as a stream, unlike in PLS import, where it is skipped.
    store = false;   // Cancel
    add_stream_to_favorites();
    // A cancelled dialog speaks nothing.
    EXPECT_TRUE(said().empty());
    store = true;
    add_stream_to_favorites();
    EXPECT_EQ(said(), Said{"Station added"});
    EXPECT_EQ(asked, (std::vector<std::string>{"ftp://files.example/stream", "ftp://files.example/stream"}));
}

TEST_F(FavoritesTest, AddButtonPrefillsTheStreamPlaying) {
    std::vector<std::string> asked;
    radio_dialogs().add_station = [&](const std::string& url) {
        asked.push_back(url);
        return store_new_station("New " + std::to_string(asked.size()), url.empty() ? "http://typed/" : url) ==
               NewStation::Stored;
    };
    FavoritesView view;
    // With a local file playing, the dialog opens with an empty URL; with a stream playing, its
    // URL is prefilled.
    playlist().entries = {"/music/local.mp3"};
    playlist().current = 0;
    EXPECT_TRUE(add_favorite_from_dialog(view));
    EXPECT_EQ(said(), Said{"Station added"});
    playlist().entries = {"https://radio.example/live"};
    EXPECT_TRUE(add_favorite_from_dialog(view));
    EXPECT_EQ(said(), Said{"Station added"});
    EXPECT_EQ(asked, (std::vector<std::string>{"", "https://radio.example/live"}));
    // Each successful add refills the view, which then lists both stations.
    EXPECT_EQ(view.list.size(), 2u);
}

TEST_F(FavoritesTest, Commands) {
    int opened = 0;
    // kCmdRadio runs the radio hook, while kCmdOpen is not a radio command and returns false.
    radio_dialogs().radio = [&] { ++opened; };
    EXPECT_TRUE(radio_command(kCmdRadio));
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(radio_command(kCmdOpen));
}

}  // namespace
}  // namespace tl

// The Search tab's actions against directories and stations on 127.0.0.1: the search command
// and its speech, then Enter, Ctrl+C and "Add to Favorites" on results of each directory, with
// a recording choice menu and clipboard.
#include "radio/station_search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "playback/media.h"
#include "playback/playlist.h"
#include "radio/directories.h"
#include "radio/favorites.h"
#include "radio/fixture.h"
#include "storage/database.h"
#include "support/http_server.h"
#include "support/media.h"
#include "support/player_env.h"
#include "support/test_os.h"

namespace tl {
namespace {

using Said = std::vector<std::string>;
using testhttp::Route;
using testhttp::ServerGuard;

// Each test gets a started player environment, an empty database, default radio settings and new
// dialog hooks, plus one local HTTP server that answers every directory's requests with canned
// files and serves three MP3 streams. The hooks record clipboard copies and stream menus instead
// of showing anything.
class StationSearchTest : public ::testing::Test {
protected:
    // The tone is made once per suite and shared by every test; TearDownTestSuite deletes its
    // folder.
    static void SetUpTestSuite() {
        media_ = new testmedia::TempFolder();
        mp3_ = testmedia::make_tone(media_->path, "station.mp3", 4, "-c:a libmp3lame -b:a 64k -id3v2_version 0", 22050);
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
    }
    void SetUp() override {
        // Requests to the local server must not go through a proxy set in the environment, or the
        // directories would be out of reach.
        tl::testos::set_env("no_proxy", "127.0.0.1,localhost");
        // An empty path means the suite's tone could not be made, so every test stops here rather
        // than failing later on a missing file.
        ASSERT_FALSE(mp3_.empty());
        ASSERT_TRUE(test::start_player_env(env_));
        reset_database();
        reset_radio_config();
        // Hooks left by an earlier test are dropped before the new ones are set.
        radio_dialogs() = RadioDialogs{};
        // Every copy succeeds and lands in clipboard_, so tests can check the exact text copied.
        radio_dialogs().copy_text = [this](const std::string& t) {
            clipboard_.push_back(t);
            return true;
        };
        // The labels are kept in menus_ and menu_answer_ is the answer. The default 1 picks the
        // second label, as "Stream 2" leading to /station/two shows, and -1 dismisses the menu.
        radio_dialogs().stream_menu = [this](const std::vector<std::string>& labels) {
            menus_.push_back(labels);
            return menu_answer_;
        };
        ASSERT_TRUE(open_database());
        // The exact "/Tune.ashx?id=s3" route answers a playlist with no entries, so that one
        // kSourceTuneIn result has no stream.
        std::vector<Route> routes = {
            testhttp::text_route("/json/stations/search", radiotest::fixture("radiobrowser_jazz.json", "{BASE}"), "application/json"),
            testhttp::text_route("/Search.ashx", radiotest::fixture("tunein_jazz.opml", "{BASE}"), "text/xml"),
            testhttp::text_route("/Tune.ashx", radiotest::fixture("tune_two_streams.m3u", "{BASE}"), "audio/x-mpegurl"),
            testhttp::text_route("/Tune.ashx?id=s3", "#EXTM3U\n", "audio/x-mpegurl"),   // a station off the air
            testhttp::text_route("/listen/jazz.pls", radiotest::fixture("jazz.pls", "{BASE}"), "audio/x-scpls"),
            testhttp::text_route("/api/v2/content/liveStations", R"({"hits":[{"id":55,"name":"Heart Jazz","city":"Austin","state":"TX"}]})",
                   "application/json"),
            testhttp::text_route("/api/v2/content/liveStations/55", R"({"hits":[{"streams":{"shoutcast_stream":"{BASE}/station/one"}}]})",
                   "application/json"),
        };
        // The three station paths serve the same tone as a live stream.
        for (const char* station : {"/station/jazz", "/station/one", "/station/two"}) {
            Route r;
            r.path = station;
            r.body = testmedia::read_file(mp3_);
            r.live = true;
            routes.push_back(r);
        }
        server_ = std::make_unique<ServerGuard>(routes);
        RadioConfig& c = radio_config();
        // All three directories point at the same server, so every source in the tests reaches the
        // routes above.
        c.radio_browser_base = c.tunein_base = c.iheart_base = server_->url("");
    }
    void TearDown() override {
        // Playback is freed before the server it streams from is stopped.
        free_audio();
        server_.reset();
        radio_dialogs() = RadioDialogs{};
        reset_radio_config();
        reset_database();
        test::stop_player_env(env_);
    }
    Said said() { return env_.speech->flush(); }
    // The search's own speech is flushed away, so the next said() holds only what the action under
    // test says.
    SearchView search(int source, const std::string& query, const std::string& country = "") {
        SearchView view;
        run_station_search(view, source, query, country);
        said();
        return view;
    }

    static testmedia::TempFolder* media_;
    static std::string mp3_;
    test::PlayerEnv env_;
    std::unique_ptr<ServerGuard> server_;
    std::vector<std::string> clipboard_;
    std::vector<std::vector<std::string>> menus_;
    // The index the stream menu returns; see the stream_menu hook.
    int menu_answer_ = 1;
};

testmedia::TempFolder* StationSearchTest::media_ = nullptr;
std::string StationSearchTest::mp3_;

TEST_F(StationSearchTest, TheSearchCommandSpeaks) {
    SearchView view;
    // A result placed beforehand shows whether a refused search leaves the list alone.
    view.results.push_back(StationResult{"kept", "http://x", "", "", "", 0, 0});
    // Nothing to look for: the old results stay.
    EXPECT_FALSE(run_station_search(view, kSourceRadioBrowser, "", "(Any)"));
    EXPECT_EQ(said(), Said{"Enter a search term"});
    EXPECT_FALSE(run_station_search(view, kSourceTuneIn, "", "Germany"));   // the country is radio-browser's
    EXPECT_EQ(said(), Said{"Enter a search term"});
    EXPECT_EQ(view.results.size(), 1u);

    // "Searching" is said before the wait, as an utterance of its own.
    EXPECT_TRUE(run_station_search(view, kSourceRadioBrowser, "jazz", "Germany"));
    EXPECT_EQ(said(), (Said{"Searching", "Found 3 stations"}));
    EXPECT_EQ(view.results.size(), 3u);
    // The search term comes before the country in the request's query.
    EXPECT_EQ(server_->log().back().query, "limit=100&hidebroken=true&name=jazz&country=Germany");

    // A country alone: the most listened first.
    EXPECT_TRUE(run_station_search(view, kSourceRadioBrowser, "", "Germany"));
    said();
    EXPECT_EQ(server_->log().back().query, "limit=100&hidebroken=true&country=Germany&order=clickcount&reverse=true");

    // With the server stopped, the search fails, speaks "No stations found" and empties the
    // results.
    server_.reset();   // the directory is gone
    EXPECT_FALSE(run_station_search(view, kSourceTuneIn, "jazz", ""));
    EXPECT_EQ(said(), (Said{"Searching", "No stations found"}));
    EXPECT_TRUE(view.results.empty());
}

TEST_F(StationSearchTest, PlayingResults) {
    // radio-browser: the PLS is resolved to the station, which plays as the only entry.
    SearchView rb = search(kSourceRadioBrowser, "jazz");
    playlist().entries = {"/old/a.mp3", "/old/b.mp3"};
    play_search_result(rb, 0);
    EXPECT_EQ(playlist().entries, std::vector<std::string>{server_->url("/station/jazz")});
    EXPECT_EQ(playlist().current, 0);
    // A nonzero output means a channel was opened for the stream.
    EXPECT_NE(playback().output, 0u);
    // A result with a single stream plays without asking.
    EXPECT_TRUE(menus_.empty());

    // TuneIn: two streams, the menu picks the second.
    SearchView tunein = search(kSourceTuneIn, "jazz");
    play_search_result(tunein, 0);
    ASSERT_EQ(menus_.size(), 1u);
    EXPECT_EQ(menus_[0], (std::vector<std::string>{"Stream 1", "Stream 2"}));
    EXPECT_EQ(playlist().entries, std::vector<std::string>{server_->url("/station/two")});

    // A dismissed menu says nothing and changes nothing.
    menu_answer_ = -1;
    said();
    play_search_result(tunein, 0);
    EXPECT_TRUE(said().empty());
    EXPECT_EQ(playlist().entries, std::vector<std::string>{server_->url("/station/two")});

    // iHeart: the station's stream by its id.
    SearchView iheart = search(kSourceIHeart, "jazz");
    ASSERT_EQ(iheart.results.size(), 1u);
    play_search_result(iheart, 0);
    EXPECT_EQ(playlist().entries, std::vector<std::string>{server_->url("/station/one")});

    // A tune link that gives nothing.
    play_search_result(tunein, 1);
    EXPECT_EQ(said(), Said{"Could not get stream URL"});
    play_search_result(tunein, 9);
    EXPECT_TRUE(said().empty());
}

TEST_F(StationSearchTest, CopyingResults) {
    SearchView rb = search(kSourceRadioBrowser, "jazz");
    copy_search_result(rb, 0);
    EXPECT_EQ(clipboard_, std::vector<std::string>{server_->url("/station/jazz")});
    EXPECT_EQ(said(), Said{"URL copied"});
    SearchView tunein = search(kSourceTuneIn, "jazz");
    // The dismissed menu gives no URL, so the copy fails and the clipboard keeps its one entry.
    menu_answer_ = -1;
    copy_search_result(tunein, 0);
    EXPECT_EQ(said(), Said{"Could not get stream URL"});
    EXPECT_EQ(clipboard_.size(), 1u);
}

TEST_F(StationSearchTest, AddingResultsToTheFavorites) {
    SearchView tunein = search(kSourceTuneIn, "jazz");
    // An index of -1 is taken as no selection.
    EXPECT_FALSE(add_search_result_to_favorites(tunein, -1));
    EXPECT_EQ(said(), Said{"Select a station first"});
    EXPECT_TRUE(add_search_result_to_favorites(tunein, 0));
    EXPECT_EQ(said(), Said{"Added to favorites"});
    std::vector<RadioFavorite> stored = list_radio_favorites();
    ASSERT_EQ(stored.size(), 1u);
    // The default menu answer picked the second of the two streams, and that stream's URL is what
    // is stored.
    EXPECT_EQ(stored[0].name, "Jazz Two Streams (Test)");
    EXPECT_EQ(stored[0].url, server_->url("/station/two"));

    EXPECT_FALSE(add_search_result_to_favorites(tunein, 1));
    EXPECT_EQ(said(), Said{"Could not get stream URL"});
    // With the database closed, the insert fails and the failure is spoken.
    close_database();
    EXPECT_FALSE(add_search_result_to_favorites(tunein, 0));
    EXPECT_EQ(said(), Said{"Failed to add station"});
}

}  // namespace
}  // namespace tl

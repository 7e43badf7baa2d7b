// The Podcasts dialog's logic on a database in the test's folder, with a loopback server for the
// feeds, the search and the episodes: adding by URL (credentials used once), subscribing,
// unsubscribing, moving, loading and refreshing episodes (blocking, and on a worker whose result
// the GUI thread takes over, with Escape cancelling it), OPML import and export byte for byte
// (names and URLs come back identical), the search and its preview, playing with chapters,
// planning downloads and cancelling one.
#include "podcasts/podcasts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/message_queue.h"
#include "base/settings.h"
#include "info/chapters.h"
#include "playback/playlist.h"
#include "podcasts/fixture.h"
#include "podcasts/opml.h"
#include "storage/database.h"
#include "support/http_server.h"
#include "support/media.h"
#include "support/player_env.h"
#include "support/test_os.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using Said = std::vector<std::string>;
using testhttp::Route;

// Fixture for every podcast test. The MP3 is made once for the whole suite. Each test gets its own
// player environment, database, temporary folder, dialog hooks and a loopback server, all set up
// in SetUp and torn down in reverse in TearDown. Reports the code would show are collected in
// reports_ instead, so tests can check their caption and text.
class PodcastsTest : public ::testing::Test {
protected:
    // Encoding the episode once per suite keeps each test from calling the encoder. Every audio
    // route serves these same bytes.
    static void SetUpTestSuite() {
        media_ = new testmedia::TempFolder();
        // mp3_ stays empty if the tone could not be made, and SetUp asserts on that before any
        // test body runs.
        mp3_ = testmedia::make_tone(media_->path, "episode.mp3", 3, "-c:a libmp3lame -b:a 64k -id3v2_version 0", 22050);
    }
    // Runs after the last test. Nulling the pointer keeps a second suite run from deleting the
    // folder twice.
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
    }
    // The order matters. Proxy bypass comes first, then the player environment, then the resets
    // that clear state left by the previous test, and only then the database and the server.
    void SetUp() override {
        // Requests to the loopback server must not go through any proxy set in the environment.
        tl::testos::set_env("no_proxy", "127.0.0.1,localhost");
        ASSERT_FALSE(mp3_.empty());
        ASSERT_TRUE(test::start_player_env(env_));
        reset_database();
        reset_podcasts_view();
        reset_chapters();
        // Replacing the hooks drops any left by an earlier test. show_report is then pointed at
        // reports_, so a failure's caption and text can be checked and nothing is shown.
        podcast_dialogs() = PodcastDialogs{};
        podcast_dialogs().show_report = [this](const std::string& caption, const std::string& text) {
            reports_.push_back({caption, text});
        };
        // The database is opened only after reset_database, so each test starts with no
        // subscriptions.
        ASSERT_TRUE(open_database());
        // Read once and served under three audio paths below, including the .m4a one.
        const std::string episode = testmedia::read_file(mp3_);
        // Passing "{BASE}" as the base leaves each placeholder as it is, because with_base steps
        // past each replacement. The feed text reaches the server unchanged. The chapters fixture,
        // by contrast, gets the default base.
        Route locked = testhttp::text_route("/locked.xml", podtest::fixture("history_feed.xml", "{BASE}"), "application/rss+xml");
        // This route answers only to these Basic credentials. CredentialsServeTheAddOnly relies on
        // them to tell whether the credentials were kept.
        locked.basic_user = "reader";
        locked.basic_password = "s3cret";
        // The redirect routes form chains. moved-twice goes 308 to moved, then 301 to feed.
        // then-moved goes 301 to for-now, then 302 to feed. PermanentRedirectsUpdateTheStoredFeed
        // depends on both.
        server_ = testhttp::start_server({
            testhttp::text_route("/feed.xml", podtest::fixture("history_feed.xml", "{BASE}"), "application/rss+xml; charset=utf-8"),
            testhttp::text_route("/atom.xml", podtest::fixture("atom_feed.xml", "{BASE}"), "application/atom+xml"),
            testhttp::text_route("/chapters.json", podtest::fixture("chapters.json"), "application/json+chapters"),
            testhttp::text_route("/search", podtest::fixture("itunes_history.json", "{BASE}"), "text/javascript; charset=utf-8"),
            testhttp::text_route("/empty.xml", "<rss><channel><title>Nothing</title></channel></rss>", "text/xml"),
            locked,
            {"/audio/ep3.mp3", episode},
            {"/audio/ep2.mp3", episode},
            {"/audio/ep1.m4a", episode},
            redirect("/moved.xml", "/feed.xml", 301),
            redirect("/moved-twice.xml", "/moved.xml", 308),
            redirect("/for-now.xml", "/feed.xml", 302),
            redirect("/then-moved.xml", "/for-now.xml", 301),
            trickled("/slow.xml", 100, 40),   // about a second
        });
        // A null server means it failed to start, and every later call on it would be meaningless.
        ASSERT_NE(server_, nullptr);
        // Points the search at this server's root, so run_podcast_search hits the /search route
        // and its query shows in the server log.
        tl::testos::set_env("TUNELARK_ITUNES_URL", base());
    }
    // Any fetch still running is cancelled and its workers are given up to a minute to end. Only
    // then are the server and database torn down, so no worker posts into the next test.
    void TearDown() override {
        cancel_feed_fetch(false);
        EXPECT_TRUE(wait_feed_workers(60000));
        reset_downloads();
        // Messages posted late are dropped so the next test's pump_until does not dispatch them.
        clear_messages();
        tl::testos::unset_env("TUNELARK_ITUNES_URL");
        testhttp::stop_server(server_);
        podcast_dialogs() = PodcastDialogs{};
        reset_podcasts_view();
        reset_database();
        test::stop_player_env(env_);
    }
    // A route with only a status and a Location, used to build redirect chains.
    static Route redirect(const std::string& path, const std::string& to, int status) {
        Route r;
        r.path = path;
        r.status = status;
        r.location = to;
        return r;
    }
    // The history feed, `bytes` at a time every `ms` milliseconds.
    static Route trickled(const std::string& path, std::size_t bytes, int ms) {
        Route r = testhttp::text_route(path, podtest::fixture("history_feed.xml", "{BASE}"), "application/rss+xml");
        r.trickle_bytes = bytes;
        r.trickle_ms = ms;
        return r;
    }
    // What the main window does with the podcasts' messages, until `done` or a minute passed.
    template <class Done>
    bool pump_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            drain_messages([](const Message& m) {
                if (m.msg == kMsgPodcastFeed) on_podcast_feed_message();
                // wparam carries the download's number and a nonzero lparam means success, in the
                // form download_finished takes.
                if (m.msg == kMsgPodcastDownload) download_finished(static_cast<int>(m.wparam), m.lparam != 0);
            });
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string base() const { return testhttp::server_url(server_, ""); }
    std::string url(const std::string& path) const { return testhttp::server_url(server_, path); }
    // Gives what was spoken since the last call, so a bare said() discards earlier speech before
    // the step under test.
    Said said() { return env_.speech->flush(); }
    // Names in the order the database lists them, which the tests below expect to be name order.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const PodcastSubscription& s : list_podcast_subscriptions()) out.push_back(s.name);
        return out;
    }
    // Writes the bytes into this test's own folder and returns the full path. A failed write fails
    // the test.
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = files_.file(name);
        EXPECT_TRUE(testmedia::write_file(path, bytes));
        return path;
    }

    // Shared by every test of the suite: made in SetUpTestSuite, freed in TearDownTestSuite.
    static testmedia::TempFolder* media_;
    static std::string mp3_;
    test::PlayerEnv env_;
    testhttp::Server* server_ = nullptr;
    // Per-test folder, so files written by one test never decide another's result.
    testmedia::TempFolder files_;
    // Each entry is a caption and text pair from show_report, in the order reported.
    std::vector<std::pair<std::string, std::string>> reports_;
    // A fresh view per test. Rows, episodes and current_podcast_id start empty or -1.
    PodcastsView view_;
};

testmedia::TempFolder* PodcastsTest::media_ = nullptr;
std::string PodcastsTest::mp3_;

// ---- subscriptions -----------------------------------------------------------------------------

TEST_F(PodcastsTest, AddByUrl) {
    // Drops speech from setup so the next comparison sees only the add.
    said();
    // Empty user and password mean no credentials are sent.
    EXPECT_TRUE(add_podcast_url(view_, url("/feed.xml"), "", ""));
    EXPECT_EQ(said(), (Said{"Fetching feed", "Podcast added"}));
    EXPECT_EQ(names(), Said{"History & Echoes"});
    ASSERT_EQ(view_.subscriptions.size(), 1u);
    EXPECT_EQ(view_.subscriptions[0].feed_url, url("/feed.xml"));
    EXPECT_EQ(view_.subscriptions[0].image_url, "");

    // Adding the same feed URL again is refused. The same phrase covers duplicates and failures.
    EXPECT_FALSE(add_podcast_url(view_, url("/feed.xml"), "", ""));
    EXPECT_EQ(said(), (Said{"Fetching feed", "Already subscribed or failed"}));

    // This feed has a channel but no items, so the add fails. The report counts the item tags it
    // found, with CRLF line ends.
    EXPECT_FALSE(add_podcast_url(view_, url("/empty.xml"), "", ""));
    EXPECT_EQ(said(), (Said{"Fetching feed", "Failed to fetch feed"}));
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].first, "Podcast Fetch Failed");
    EXPECT_NE(reports_[0].second.find("<item> tags in XML: 0\r\n"), std::string::npos);
    // A failed add leaves the existing subscriptions as they were.
    EXPECT_EQ(names(), Said{"History & Echoes"});
}

TEST_F(PodcastsTest, CredentialsServeTheAddOnly) {
    // Stands in for the Add Podcast dialog: it fills the URL and credentials as if typed, and
    // returns true as if confirmed.
    podcast_dialogs().add_podcast = [this](std::string& u, std::string& user, std::string& password) {
        u = url("/locked.xml");
        user = "reader";
        password = "s3cret";
        return true;
    };
    // Succeeds, so the credentials worked for the add itself.
    EXPECT_TRUE(add_podcast_command(view_));
    said();
    // Not kept: a refresh of the same feed is refused and the report says so.
    EXPECT_FALSE(refresh_subscription(view_, 0));
    EXPECT_EQ(said(), (Said{"Loading episodes", "Failed to load episodes"}));
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].first, "Podcast Load Failed");
    // A 401 on refresh shows the credentials were not stored with the subscription.
    EXPECT_NE(reports_[0].second.find("HTTP status: 401\r\n"), std::string::npos);
}

TEST_F(PodcastsTest, FeedUrlIsTrimmedAndRequired) {
    // Spaces and tabs at both ends are trimmed in place.
    std::string u = " \thttp://h/feed.xml \t";
    EXPECT_TRUE(accept_feed_url(u));
    EXPECT_EQ(u, "http://h/feed.xml");
    // Only whitespace counts as empty. It is refused with a warning box whose title and icon are
    // checked below.
    u = "   \t ";
    EXPECT_FALSE(accept_feed_url(u));
    ASSERT_EQ(env_.ui->boxes.size(), 1u);
    EXPECT_EQ(env_.ui->boxes[0].text, "Please enter a feed URL.");
    EXPECT_EQ(env_.ui->boxes[0].title, "Add Podcast");
    EXPECT_EQ(env_.ui->boxes[0].icon, MessageIcon::Warning);
    u = "http://h/" + std::string(600, 'a');
    EXPECT_TRUE(accept_feed_url(u));
    EXPECT_EQ(u.size(), 511u);
}

TEST_F(PodcastsTest, UnsubscribeAsksAndMovesSpeak) {
    // Added straight to the database. refill_subscriptions then loads the rows into the view.
    for (const char* n : {"Alpha", "Beta", "Gamma"}) add_podcast_subscription(n, std::string("http://h/") + n, "");
    refill_subscriptions(view_);
    said();
    // The return value is the row the item lands on. Row 0 moved down lands on row 1.
    EXPECT_EQ(move_subscription(view_, 0, +1), 1);
    EXPECT_EQ(said(), Said{"Alpha moved below Beta"});
    EXPECT_EQ(move_subscription(view_, 1, -1), 0);
    EXPECT_EQ(said(), Said{"Alpha moved to top"});
    // Moving the top row up returns -1, and the order is unchanged, as checked next.
    EXPECT_EQ(move_subscription(view_, 0, -1), -1);
    EXPECT_EQ(names(), (Said{"Alpha", "Beta", "Gamma"}));

    // Declining the question leaves all three subscriptions in place and returns -1.
    env_.ui->answer_yes = false;
    EXPECT_EQ(unsubscribe(view_, 2), -1);
    EXPECT_EQ(env_.ui->questions, Said{"Unsubscribe from \"Gamma\"?"});
    EXPECT_EQ(names().size(), 3u);
    env_.ui->answer_yes = true;
    // Once the user agrees, the call returns 1 and Gamma is gone.
    EXPECT_EQ(unsubscribe(view_, 2), 1);
    EXPECT_EQ(said(), Said{"Unsubscribed"});
    EXPECT_EQ(names(), (Said{"Alpha", "Beta"}));
}

TEST_F(PodcastsTest, OpenAndRefreshEpisodes) {
    add_podcast_subscription("Echoes", url("/feed.xml"), "");
    add_podcast_subscription("Talks", url("/atom.xml"), "");
    refill_subscriptions(view_);
    said();
    // No podcast is current until one is opened.
    EXPECT_EQ(view_.current_podcast_id, -1);
    EXPECT_TRUE(open_subscription(view_, 0));
    EXPECT_EQ(said(), (Said{"Loading episodes", "3 episodes"}));
    EXPECT_EQ(view_.current_podcast_id, view_.subscriptions[0].id);
    EXPECT_EQ(view_.episodes.size(), 3u);
    // rfind with a start of 0 tests that the row text begins with the title, date and description.
    EXPECT_EQ(episode_row_text(view_.episodes[0]).rfind("Episode 3: The Long Winter (05 Mar 2024) - Snow & ice", 0), 0u);

    // Kept to show that a refresh of another row does not change the current podcast.
    const int current = view_.current_podcast_id;
    EXPECT_TRUE(refresh_subscription(view_, 1));   // Refresh loads, but the current podcast stays
    EXPECT_EQ(said(), (Said{"Loading episodes", "2 episodes"}));
    EXPECT_EQ(view_.current_podcast_id, current);
    // Row 1 is Talks in name order. A successful refresh stamps it.
    EXPECT_GT(list_podcast_subscriptions()[1].last_updated, 0);
}

// A feed that moved for good (301, 308, or a chain of them) is followed to its new address, which
// the subscription keeps; a temporary redirect anywhere on the way changes nothing.
TEST_F(PodcastsTest, PermanentRedirectsUpdateTheStoredFeed) {
    // A reaches the feed through 308 then 301, both permanent. B passes a 302 on the way.
    const int a = add_podcast_subscription("A", url("/moved-twice.xml"), "");
    const int b = add_podcast_subscription("B", url("/then-moved.xml"), "");
    refill_subscriptions(view_);
    ASSERT_TRUE(refresh_subscription(view_, 0));
    ASSERT_TRUE(refresh_subscription(view_, 1));
    for (const PodcastSubscription& s : list_podcast_subscriptions()) {
        if (s.id == a) EXPECT_EQ(s.feed_url, url("/feed.xml"));
        if (s.id == b) EXPECT_EQ(s.feed_url, url("/then-moved.xml"));
    }
    // Adding a moved feed stores where it lives now.
    delete_podcast_subscription(a);
    delete_podcast_subscription(b);
    // moved.xml answers 301 to feed.xml, so feed.xml is the URL stored.
    EXPECT_TRUE(add_podcast_url(view_, url("/moved.xml"), "", ""));
    ASSERT_EQ(list_podcast_subscriptions().size(), 1u);
    EXPECT_EQ(list_podcast_subscriptions()[0].feed_url, url("/feed.xml"));
}

// The links podcast sites and directories hand out.
TEST_F(PodcastsTest, FeedLinksOfEverySchemeAreAccepted) {
    // link is what a site hands out. url is what feed_link_url should give, with empty meaning
    // refused.
    struct Case {
        const char *link, *url;
    };
    const Case cases[] = {
        {"https://a.example/rss", "https://a.example/rss"},
        {"feed://a.example/rss", "http://a.example/rss"},
        {"feed:https://a.example/rss", "https://a.example/rss"},
        {"itpc://a.example/rss.xml", "http://a.example/rss.xml"},
        {"pcast://a.example/rss", "http://a.example/rss"},
        {"podcast://a.example/rss", "http://a.example/rss"},
        {"  a.example/feed.xml ", "https://a.example/feed.xml"},
        {"ftp://a.example/rss", ""},
        {"javascript:alert(1)", ""},
        {"no-dot/rss", ""},
        {"feed://", ""},
    };
    // The link is streamed on failure so the failing case is named.
    for (const Case& c : cases) EXPECT_EQ(feed_link_url(c.link), c.url) << c.link;
    std::string typed = "feed://" + url("/feed.xml").substr(7);
    ASSERT_TRUE(accept_feed_url(typed));
    EXPECT_EQ(typed, url("/feed.xml"));
    said();
    EXPECT_TRUE(add_podcast_url(view_, typed, "", ""));
    EXPECT_EQ(said(), (Said{"Fetching feed", "Podcast added"}));
}

// ---- feeds fetched on a worker ---------------------------------------------------------------------

// The dialog's fetches return at once and leave the view alone; the result comes to the GUI
// thread as a message, which says and stores exactly what the blocking calls do, then tells the
// dialog. A newer fetch supersedes a running one, whose result is never heard.
TEST_F(PodcastsTest, FeedsAreFetchedOnAWorkerAndTakenOverOnTheGuiThread) {
    // Records which fetch finished, whether it succeeded, and on which thread the hook ran.
    struct Heard {
        FeedTaskKind kind;
        bool ok;
        std::thread::id thread;
    };
    std::vector<Heard> fetched;
    // Called only when a fetch's result is taken over, so superseded or cancelled fetches add
    // nothing here.
    podcast_dialogs().fetched = [&fetched](FeedTaskKind kind, bool ok) {
        fetched.push_back({kind, ok, std::this_thread::get_id()});
    };
    // Rows in name order; the feed added below comes last.
    const int slow = add_podcast_subscription("A slow one", url("/slow.xml"), "");
    add_podcast_subscription("B missing", url("/missing.xml"), "");
    // A port with no listener, so the connection itself fails and the report says the server was
    // not reached.
    add_podcast_subscription("C never there", "http://127.0.0.1:" + std::to_string(testhttp::unused_port()) + "/f.xml", "");
    refill_subscriptions(view_);
    said();

    // A trickling feed: the call is back before the feed is, and nothing changed yet.
    ASSERT_TRUE(start_open_subscription(view_, 0));
    EXPECT_TRUE(feed_fetch_running());
    EXPECT_EQ(said(), Said{"Loading episodes"});
    EXPECT_TRUE(view_.episodes.empty());
    EXPECT_EQ(view_.current_podcast_id, -1);
    EXPECT_TRUE(fetched.empty());
    // The result is applied only when pump_until dispatches kMsgPodcastFeed on this thread.
    ASSERT_TRUE(pump_until([] { return !feed_fetch_running(); }));
    EXPECT_EQ(said(), Said{"3 episodes"});
    EXPECT_EQ(view_.episodes.size(), 3u);
    EXPECT_EQ(view_.current_podcast_id, slow);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].kind, FeedTaskKind::Open);
    EXPECT_TRUE(fetched[0].ok);
    // The hook ran on the test's thread, not on the worker.
    EXPECT_EQ(fetched[0].thread, std::this_thread::get_id());

    // Failures say and report what the blocking calls do; a refresh marks the subscription.
    ASSERT_TRUE(start_refresh_subscription(view_, 1));
    ASSERT_TRUE(pump_until([] { return !feed_fetch_running(); }));
    EXPECT_EQ(said(), (Said{"Loading episodes", "Failed to load episodes"}));
    EXPECT_TRUE(view_.episodes.empty());
    EXPECT_EQ(view_.current_podcast_id, slow);   // Refresh keeps the current podcast
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].first, "Podcast Load Failed");
    EXPECT_NE(reports_[0].second.find("HTTP status: 404\r\n"), std::string::npos);
    // Even a failed refresh stamps last_updated.
    EXPECT_GT(list_podcast_subscriptions()[1].last_updated, 0);

    // Add URL, twice; and a server that is not there.
    for (const char* want : {"Podcast added", "Already subscribed or failed"}) {
        ASSERT_TRUE(start_add_podcast_url(view_, url("/moved.xml"), "", ""));
        ASSERT_TRUE(pump_until([] { return !feed_fetch_running(); }));
        EXPECT_EQ(said(), (Said{"Fetching feed", want}));
    }
    EXPECT_EQ(view_.subscriptions.back().feed_url, url("/feed.xml"));
    // Row 2 is the unreachable server.
    ASSERT_TRUE(start_open_subscription(view_, 2));
    ASSERT_TRUE(pump_until([] { return !feed_fetch_running(); }));
    EXPECT_EQ(said(), (Said{"Loading episodes", "Failed to load episodes"}));
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_NE(reports_[1].second.find("HTTP status: (not reached)\r\n"), std::string::npos);
    // Five results: open, refresh, add, duplicate add and unreachable open. The last two fail.
    ASSERT_EQ(fetched.size(), 5u);
    EXPECT_EQ(fetched[1].kind, FeedTaskKind::Refresh);
    EXPECT_FALSE(fetched[1].ok);
    EXPECT_EQ(fetched[2].kind, FeedTaskKind::Add);
    EXPECT_TRUE(fetched[2].ok);
    EXPECT_FALSE(fetched[3].ok);
    EXPECT_FALSE(fetched[4].ok);

    // The slow feed, then at once another: only the newer one is heard.
    ASSERT_TRUE(start_open_subscription(view_, 0));
    ASSERT_TRUE(start_open_subscription(view_, 3));
    ASSERT_TRUE(pump_until([] { return !feed_fetch_running(); }));
    // The superseded worker may still post its result. Once it has ended, one more drain
    // dispatches whatever it left.
    EXPECT_TRUE(wait_feed_workers(60000));
    pump_until([] { return true; });   // whatever the first one posted
    // Both starts are spoken, but only one episode count. With fetched at 6, the first result was
    // dropped.
    EXPECT_EQ(said(), (Said{"Loading episodes", "Loading episodes", "3 episodes"}));
    EXPECT_EQ(view_.current_podcast_id, view_.subscriptions[3].id);
    EXPECT_EQ(fetched.size(), 6u);
    // An out-of-range row starts nothing and says nothing.
    EXPECT_FALSE(start_open_subscription(view_, 9));   // no such row: nothing starts
    EXPECT_FALSE(feed_fetch_running());
    EXPECT_TRUE(said().empty());
}

// Escape while a feed loads: the fetch ends soon after, whatever the server does, "Cancelled" is
// said, and its result (if it still posts one) is never heard; the view stays as it was.
TEST_F(PodcastsTest, EscapeCancelsAFetchThatTricklesStallsOrNeverAnswers) {
    // At 1 byte per 200 ms the feed would take minutes. stall stops after 200 bytes, and silent
    // never answers.
    Route trickle = trickled("/trickle.xml", 1, 200);   // the whole feed would take over 8 minutes
    Route stall = trickled("/stall.xml", 100, 0);
    stall.stall_after = 200;
    Route silent = trickled("/silent.xml", 100, 0);
    silent.silent = true;
    // A second server just for these routes. It stops when the guard leaves scope.
    testhttp::ServerGuard server({trickle, stall, silent});
    int heard = 0;
    // Counts results that reach the dialog. It must stay 0, since every fetch here is cancelled.
    podcast_dialogs().fetched = [&heard](FeedTaskKind, bool) { ++heard; };
    int n = 0;
    for (const char* path : {"/trickle.xml", "/stall.xml", "/silent.xml"})
        add_podcast_subscription(std::to_string(++n) + path, server.url(path), "");
    refill_subscriptions(view_);
    // Episodes loaded from the main server. They must survive every cancelled fetch unchanged.
    ASSERT_TRUE(load_episodes(view_, url("/feed.xml")));   // what is shown before
    said();
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(view_.subscriptions[static_cast<size_t>(row)].name);
        // Each row tries a different kind: open, refresh, and an add whose "?new" keeps it from
        // being a duplicate.
        if (row == 1) ASSERT_TRUE(start_refresh_subscription(view_, row));
        else if (row == 2) ASSERT_TRUE(start_add_podcast_url(view_, view_.subscriptions[2].feed_url + "?new", "", ""));
        else ASSERT_TRUE(start_open_subscription(view_, row));
        EXPECT_TRUE(feed_fetch_running());
        // Returns true while a fetch runs and clears the running state before returning.
        EXPECT_TRUE(cancel_feed_fetch());
        EXPECT_FALSE(feed_fetch_running());
        const Said s = said();
        // The start's own announcement, then "Cancelled".
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[1], "Cancelled");
        // The server alone would hold it for 15 to 30 s; cancelled, it ends well before.
        EXPECT_TRUE(wait_feed_workers(10000));
        // Drains anything the cancelled worker posted. None of it may be spoken or reach the hook.
        pump_until([] { return true; });
        EXPECT_TRUE(said().empty());
        // With nothing running, cancel returns false, so the caller can treat Escape as closing
        // the dialog.
        EXPECT_FALSE(cancel_feed_fetch());   // nothing runs: Escape closes the dialog
        EXPECT_TRUE(said().empty());
    }
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(view_.episodes.size(), 3u);
    // Still -1, because load_episodes alone set no current podcast and no cancelled open took
    // over.
    EXPECT_EQ(view_.current_podcast_id, -1);
    EXPECT_EQ(view_.subscriptions.size(), 3u);
}

// ---- OPML ----------------------------------------------------------------------------------------

TEST_F(PodcastsTest, ReadNestedOpml) {
    // The fixture nests outlines in folders. Every outline with a feed is returned in document
    // order, at any depth.
    const std::vector<OpmlEntry> e = read_opml(podtest::fixture_path("nested.opml"));
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].name, "History & Echoes");
    // The &amp; in the attribute comes back as a plain &.
    EXPECT_EQ(e[0].url, "http://127.0.0.1:9/feed.xml?a=1&b=2");
    EXPECT_EQ(e[1].name, "Only a title");   // two folders down
    EXPECT_EQ(e[2].name, "Single 'quoted'");
    EXPECT_EQ(e[2].url, "http://127.0.0.1:9/single.xml");
    // An outline without a name gives an empty name, not a skipped entry.
    EXPECT_EQ(e[3].name, "");
    EXPECT_EQ(e[3].url, "http://127.0.0.1:9/nameless.xml");

    // An empty file gives no entries.
    EXPECT_TRUE(read_opml(file("empty.opml", "")).empty());
    // One valid outline padded past kOpmlMaxBytes. The whole file is refused, not read up to the
    // limit.
    const std::string big = "<opml><body><outline text=\"x\" xmlUrl=\"http://h/\"/>" + std::string(kOpmlMaxBytes, ' ') +
                            "</body></opml>";
    EXPECT_TRUE(read_opml(file("big.opml", big)).empty());
    // A file that does not exist gives no entries.
    EXPECT_TRUE(read_opml(files_.file("none.opml")).empty());
}

TEST_F(PodcastsTest, ExportWritesTheExactBytes) {
    said();
    // With no subscriptions nothing is written, not even an empty file.
    EXPECT_FALSE(export_opml(files_.file("none.opml")));
    EXPECT_EQ(said(), Said{"No subscriptions to export"});
    EXPECT_FALSE(fs::exists(files_.file("none.opml")));

    // The name holds & and ', and the URL holds & and quoted '.
    add_podcast_subscription("Tom & Jerry's", "http://h/f?a=1&b='2'", "");
    const std::string path = files_.file("out.opml");
    EXPECT_TRUE(export_opml(path));
    EXPECT_EQ(said(), Said{"Exported 1 subscriptions"});
    // The file starts with the UTF-8 byte-order mark. In text, & and ' become entities. In xmlUrl
    // only & is escaped, so the ' stays.
    EXPECT_EQ(testmedia::read_file(path),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n  <head>\n"
              "    <title>Tunelark Podcast Subscriptions</title>\n  </head>\n  <body>\n"
              "    <outline type=\"rss\" text=\"Tom &amp; Jerry&apos;s\" xmlUrl=\"http://h/f?a=1&amp;b='2'\"/>\n"
              "  </body>\n</opml>\n");

    // A missing folder fails the export.
    EXPECT_FALSE(export_opml(files_.file("no/such/folder/out.opml")));
    EXPECT_EQ(said(), Said{"Failed to create file"});
    // Nothing ending in .tmp is left in the folder after the failed write.
    for (const auto& e : fs::directory_iterator(files_.path))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Names and URLs go out and come back unchanged, however often: nothing is decoded twice or
// escaped twice.
TEST_F(PodcastsTest, ExportImportExportIsIdentical) {
    // Markup characters, multibyte UTF-8, already-escaped text, a tab and a control byte. Each
    // must survive the round trip as stored.
    const std::vector<std::pair<std::string, std::string>> subs = {
        {"Rock & Roll <Live> \"Quoted\" 'Single' caf\xC3\xA9 \xF0\x9F\x8E\xB8", "http://h/feed?a=1&b=2;c=3"},
        {"&amp; already escaped &lt;", "http://h/x?q=a%26b&amp;c"},
        {"Tab\tand\x01" "control", "http://h/ctl"},
    };
    // Names are cleaned as any stored name is, before export.
    for (const auto& [n, u] : subs) add_podcast_subscription(clean_podcast_name(n), u, "");
    const std::vector<PodcastSubscription> before = list_podcast_subscriptions();
    // Both the tab and the \x01 became single spaces.
    EXPECT_EQ(before[2].name, "Tab and control");
    const std::string first = files_.file("first.opml");
    ASSERT_TRUE(export_opml(first));

    // The first database is closed and an empty one opened, so every row after the import came
    // from the file.
    reset_database();
    ASSERT_TRUE(open_database_file(files_.file("fresh.db")));   // an empty database
    EXPECT_TRUE(list_podcast_subscriptions().empty());
    said();
    // Returns how many feeds were added.
    EXPECT_EQ(import_opml(view_, first), 3);
    EXPECT_EQ(said(), (Said{"Importing feeds", "Imported 3 feeds"}));
    const std::vector<PodcastSubscription> after = list_podcast_subscriptions();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].feed_url, before[i].feed_url);
    }
    const std::string second = files_.file("second.opml");
    ASSERT_TRUE(export_opml(second));
    // The second export is byte for byte the first: nothing was escaped or decoded twice on the
    // way.
    EXPECT_EQ(testmedia::read_file(second), testmedia::read_file(first));
}

TEST_F(PodcastsTest, ImportCountsSkipsAndNamesNamelessFeeds) {
    // Already present, so the OPML's "Again" outline is skipped as a duplicate.
    add_podcast_subscription("Already", url("/atom.xml"), "");
    // Four outlines. One is named but its feed has no route. One is nameless with a live feed. One
    // is a duplicate. One is nameless with a missing feed.
    const std::string opml = "<?xml version=\"1.0\"?><opml version=\"2.0\"><body>"
                             "<outline text=\"One\" xmlUrl=\"" + url("/one.xml") + "\"/>"
                             "<outline xmlUrl=\"" + url("/feed.xml") + "\"/>"
                             "<outline text=\"Again\" xmlUrl=\"" + url("/atom.xml") + "\"/>"
                             "<outline xmlUrl=\"" + url("/missing.xml") + "\"/></body></opml>";
    said();
    EXPECT_EQ(import_opml(view_, file("three.opml", opml)), 3);
    EXPECT_EQ(said(), (Said{"Importing feeds", "Imported 3 feeds, 1 skipped"}));
    // The nameless live feed takes its title from the feed. The nameless missing one gets "Unknown
    // Podcast". "One" is kept though its feed is not served.
    EXPECT_EQ(names(), (Said{"Already", "History & Echoes", "One", "Unknown Podcast"}));

    // The outline carries url instead of xmlUrl, so no feed is found and 0 is returned.
    EXPECT_EQ(import_opml(view_, file("none.opml", "<opml><body><outline text=\"x\" url=\"http://h/\"/></body></opml>")), 0);
    EXPECT_EQ(said(), Said{"No feeds found in file"});
}

// ---- search ---------------------------------------------------------------------------------------

TEST_F(PodcastsTest, SearchAddressAndAnswers) {
    // The space becomes + and & becomes %26. media and limit are appended after the term.
    EXPECT_EQ(itunes_search_url("https://s", "rock & roll"), "https://s/search?term=rock+%26+roll&media=podcast&limit=25");
    const std::vector<PodcastResult> compact = parse_itunes_results(podtest::fixture("itunes_history.json", "http://b"));
    const std::vector<PodcastResult> pretty =
        parse_itunes_results(podtest::fixture("itunes_history_pretty.json", "http://b"));
    ASSERT_EQ(compact.size(), 3u);   // the result without a feed URL is left out, not paired with a neighbour
    ASSERT_EQ(pretty.size(), compact.size());
    for (size_t i = 0; i < compact.size(); ++i) {
        EXPECT_EQ(pretty[i].name, compact[i].name);
        EXPECT_EQ(pretty[i].feed_url, compact[i].feed_url);
        EXPECT_EQ(pretty[i].artist, compact[i].artist);
    }
    EXPECT_EQ(podcast_result_row(compact[0]), "History & Echoes - Echo Media");
    EXPECT_EQ(compact[1].name, "The \"Real\" History");   // the escaped quote stays in the name
    EXPECT_EQ(compact[1].feed_url, "http://b/real.xml?x=1&y=2");
    // A result without an artist shows its name alone.
    EXPECT_EQ(podcast_result_row(compact[2]), "Histoire sans auteur \xC3\xA9t\xC3\xA9");
    // Text that is not JSON, and results that are not an array, both give nothing.
    EXPECT_TRUE(parse_itunes_results("not json").empty());
    EXPECT_TRUE(parse_itunes_results("{\"results\":{}}").empty());
}

TEST_F(PodcastsTest, SearchPreviewAndSubscribe) {
    said();
    // An empty term returns false before anything is said or requested.
    EXPECT_FALSE(run_podcast_search(view_, ""));
    EXPECT_TRUE(said().empty());
    EXPECT_TRUE(run_podcast_search(view_, "history & more"));
    EXPECT_EQ(said(), (Said{"Searching", "3 results"}));
    // The last request the server saw carries the encoded term.
    const auto log = testhttp::server_log(server_);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().query, "term=history+%26+more&media=podcast&limit=25");

    // The preview fetches result 0's feed and plays its first episode.
    preview_result(view_, 0);
    EXPECT_EQ(said(), (Said{"Loading preview", "Playing"}));
    EXPECT_EQ(playlist().entries, Said{url("/audio/ep3.mp3?source=feed&id=3")});
    EXPECT_TRUE(list_podcast_subscriptions().empty());   // a preview subscribes to nothing

    // Result 1's feed, real.xml, has no route.
    preview_result(view_, 1);   // its feed is not served
    EXPECT_EQ(said(), (Said{"Loading preview", "No episodes found"}));

    // -1 stands for no selection.
    EXPECT_FALSE(subscribe_result(view_, -1));
    EXPECT_EQ(said(), Said{"Select a podcast first"});
    EXPECT_TRUE(subscribe_result(view_, 0));
    EXPECT_EQ(said(), Said{"Subscribed"});
    // A second subscribe to the same result is refused.
    EXPECT_FALSE(subscribe_result(view_, 0));
    EXPECT_EQ(said(), Said{"Already subscribed or failed"});
    EXPECT_EQ(names(), Said{"History & Echoes"});
}

// ---- playing and downloading --------------------------------------------------------------------

TEST_F(PodcastsTest, PlaySelectedEpisodesWithTheFirstOnesChapters) {
    // The chapters fixture serves three chapters, checked below.
    ASSERT_TRUE(load_episodes(view_, url("/feed.xml")));
    said();
    // Rows 0 and 2 are played in that order. Chapters come from the first one.
    play_episodes(view_, {0, 2});
    const Said s = said();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), "Playing 2 episodes");
    EXPECT_EQ(playlist().entries, (Said{view_.episodes[0].audio_url, view_.episodes[2].audio_url}));
    ASSERT_EQ(chapters().size(), 3u);
    EXPECT_EQ(chapters()[1].title, "Into the snow \xE2\x80\x94 part two");

    // Replaces the playlist with the one episode.
    play_episode_alone(view_, 1);
    EXPECT_EQ(said().back(), "Playing");
    EXPECT_EQ(playlist().entries, Said{view_.episodes[1].audio_url});
    // An empty selection plays nothing and says nothing.
    play_episodes(view_, {});
    EXPECT_TRUE(said().empty());
}

TEST_F(PodcastsTest, DownloadPlanning) {
    said();
    // With no episodes loaded, a selected row still finds nothing. With all requested, the message
    // says nothing is loaded.
    download_episodes(view_, {0}, false);
    EXPECT_EQ(said(), Said{"No episode selected"});
    download_episodes(view_, {}, true);
    EXPECT_EQ(said(), Said{"No episodes loaded"});

    // Two episodes share a title. The third has a colon, a trailing dot and a query string.
    std::vector<Episode> eps(3);
    eps[0].title = "Intro";
    eps[0].audio_url = "http://h/a.mp3";
    eps[1].title = "Intro";
    eps[1].audio_url = "http://h/b.mp3";
    eps[2].title = "Part 1: The End.";
    eps[2].audio_url = "http://h/ep.m4a?x=1";
    const std::string folder = files_.path + "/";
    int skipped = -1;
    const std::vector<DownloadItem> items = download_requests(eps, folder, &skipped);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(skipped, 0);
    // The extension comes from the URL path, without the query.
    EXPECT_EQ(items[0].path, folder + "Intro.mp3");
    // The second "Intro" gets " (2)" rather than overwriting the first.
    EXPECT_EQ(items[1].path, folder + "Intro (2).mp3");
    // The colon becomes _ and the trailing dot is dropped: "Part 1: The End." becomes "Part 1_ The
    // End".
    EXPECT_EQ(items[2].path, folder + "Part 1_ The End.m4a");
    // Once saved, both "Intro" episodes are there; a ".part" is not a saved episode.
    testmedia::write_file(folder + "Intro.mp3", "x");
    testmedia::write_file(folder + "Intro (2).mp3", "x");
    testmedia::write_file(folder + "Part 1_ The End.m4a.part", "x");
    const std::vector<DownloadItem> again = download_requests(eps, folder, &skipped);
    EXPECT_EQ(skipped, 2);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].path, folder + "Part 1_ The End.m4a");

    // Episode 2 of a title saved first: episode 1 of the same title is still to download, under
    // a name of its own; once saved, each is known by its URL (or guid), whatever its name.
    const std::string other = files_.path + "/other/";
    std::filesystem::create_directories(testmedia::utf8_path(other));
    // Intro.mp3 in this folder is recorded as episode two's URL. Episode one, same title, must get
    // a name of its own.
    record_episode_file(other + "Intro.mp3", eps[1].audio_url, "");
    testmedia::write_file(other + "Intro.mp3", "episode two");
    std::vector<DownloadItem> first = download_requests({eps[0]}, other, &skipped);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].path, other + "Intro (2).mp3");
    // Episode two is found by its recorded URL, so nothing is planned and skipped is 1.
    EXPECT_EQ(download_requests({eps[1]}, other, &skipped).size(), 0u);
    EXPECT_EQ(skipped, 1);
    eps[0].guid = "tag:one";
    // The file is recorded under a different URL but the same guid, so episode one still counts as
    // saved.
    record_episode_file(other + "Intro (2).mp3", "http://h/moved-a.mp3", "tag:one");   // the URL changed since
    testmedia::write_file(other + "Intro (2).mp3", "episode one");
    EXPECT_TRUE(download_requests({eps[0], eps[1]}, other, &skipped).empty());
    EXPECT_EQ(skipped, 2);

    view_.episodes = {eps[0], eps[1]};
    // An empty downloads path stops the download before any planning.
    settings().downloads.path.clear();
    download_episodes(view_, {0, 1}, false);
    EXPECT_EQ(said(), Said{"Please set a downloads folder in Options"});
    settings().downloads.path = files_.path;
    // The files written into files_.path earlier make both episodes count as saved.
    download_episodes(view_, {0, 1}, false);
    EXPECT_EQ(said(), Said{"All selected episodes already downloaded"});
    // With all requested and every episode saved, nothing is left to download.
    download_episodes(view_, {}, true);
    EXPECT_EQ(said(), Said{"No episodes to download"});
}

// Shift+Delete in the episode list: the selected episode's download stops and nothing of it
// stays; the end of the batch says nothing of it.
TEST_F(PodcastsTest, ShiftDeleteCancelsTheSelectedEpisodesDownload) {
    // 100000 bytes at 100 bytes per 100 ms would take about 100 s, so the download is surely still
    // running when cancelled.
    Route slow{"/slow.mp3", std::string(100000, 'x')};
    slow.trickle_ms = 100;
    slow.trickle_bytes = 100;
    testhttp::ServerGuard server({slow});
    Episode e;
    e.title = "Slow one";
    e.audio_url = server.url("/slow.mp3");
    view_.episodes = {e};
    settings().downloads.path = files_.path;
    said();
    // An empty selection names no episode.
    cancel_episode_download(view_, {});
    EXPECT_EQ(said(), Said{"No episode selected"});
    // Before any download starts, the episode has none to cancel.
    cancel_episode_download(view_, {0});
    EXPECT_EQ(said(), Said{"No download of this episode"});
    download_episodes(view_, {0}, false);
    EXPECT_EQ(said(), Said{"Downloading"});
    EXPECT_TRUE(batch_progress().running);
    // Cancels the running download of the selected episode only.
    cancel_episode_download(view_, {0});
    EXPECT_EQ(said(), Said{"Download cancelled"});
    cancel_episode_download(view_, {0});
    EXPECT_EQ(said(), Said{"No download of this episode"});
    // The batch ends through download_finished, dispatched by the pump.
    ASSERT_TRUE(pump_until([] { return !batch_progress().running; }));
    EXPECT_TRUE(said().empty());
    // No partial or finished file is left in the folder.
    EXPECT_TRUE(fs::is_empty(files_.path));
}

TEST_F(PodcastsTest, OrganizeByFeedUsesTheSubscriptionsFolder) {
    // The name holds a colon, a slash, double quotes and a trailing dot. The folder name must
    // replace or drop each of them.
    const int id = add_podcast_subscription("Tales: of/the \"Past\".", url("/feed.xml"), "");
    settings().downloads.path = files_.path;
    settings().downloads.organize_by_feed = true;
    // With no podcast current, the plain downloads folder is used, with a trailing slash.
    view_.current_podcast_id = -1;
    EXPECT_EQ(download_folder(view_), files_.path + "/");
    view_.current_podcast_id = id;
    // Each of the colon, slash and quotes becomes _, and the trailing dot is dropped.
    EXPECT_EQ(download_folder(view_), files_.path + "/Tales_ of_the _Past_/");
    // The per-feed folder is created by download_folder itself.
    EXPECT_TRUE(fs::is_directory(files_.path + "/Tales_ of_the _Past_"));
}

}  // namespace
}  // namespace tl

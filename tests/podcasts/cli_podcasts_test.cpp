// tunelark-cli feed, opml, podcasts and download: their output forms, against a server on
// 127.0.0.1 and files in the test's folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "podcasts/fixture.h"
#include "support/cli.h"
#include "support/http_server.h"
#include "support/media.h"

namespace tl {
namespace {

using testcli::run_cli;

// The feed route requires basic auth with user u and password p. The chapters route is served
// beside it.
TEST(CliPodcastsTest, FeedFromFileAndUrl) {
    testhttp::Route locked = testhttp::text_route("/feed.xml", podtest::fixture("history_feed.xml", "{BASE}"), "application/rss+xml");
    locked.basic_user = "u";
    locked.basic_password = "p";
    testhttp::ServerGuard server({locked, testhttp::text_route("/chapters.json", podtest::fixture("chapters.json"), "application/json")});
    const std::string base = server.url("");

    auto file = run_cli({"feed", podtest::fixture_path("atom_feed.xml")});
    EXPECT_EQ(file.exit_code, 0) << file.err;
    // The first line is the feed title. Each episode then gets one line of tab-separated fields:
    // title, date as written in the feed, a number of seconds, the URL and a last number. Episodes
    // are listed newest first.
    EXPECT_EQ(file.out, "title: Atom Talks\nTalk two\t2024-03-05T06:00:00Z\t2710\t{BASE}/talk2.mp3\t0\n"
                        "Talk one\t2024-02-05T06:00:00Z\t0\t{BASE}/talk1.mp3\t0\n");

    auto url = run_cli({"feed", server.url("/feed.xml"), "--user", "u", "--password", "p", "--chapters"});
    EXPECT_EQ(url.exit_code, 0) << url.err;
    // The non-ASCII title bytes pass through unchanged, and so does the query string of the URL.
    EXPECT_EQ(url.out, "title: History & Echoes\n"
                       "Episode 3: The Long Winter\tTue, 05 Mar 2024 06:00:00 GMT\t20\t" + base +
                           "/audio/ep3.mp3?source=feed&id=3\t3\n"
                       "Episode 2: Caf\xC3\xA9 Society \xE2\x80\x94 Paris\tTue, 27 Feb 2024 06:00:00 GMT\t3723\t" + base +
                           "/audio/ep2.mp3\t0\n"
                       "Episode 1: Beginnings\tTue, 20 Feb 2024 06:00:00 GMT\t3723\t" + base + "/audio/ep1.m4a\t0\n");

    // Without credentials the command exits 1, writes nothing to stdout and reports the 401 on
    // stderr.
    auto denied = run_cli({"feed", server.url("/feed.xml")});
    EXPECT_EQ(denied.exit_code, 1);
    EXPECT_EQ(denied.out, "");
    EXPECT_NE(denied.err.find("HTTP status: 401"), std::string::npos) << denied.err;
}

TEST(CliPodcastsTest, OpmlImportExportAndSearch) {
    testmedia::TempFolder folder;
    const std::string db = folder.file("t.db");
    // A dry run only lists title, a tab, then URL, and writes no database. An outline without a
    // title prints an empty first field.
    auto dry = run_cli({"opml", "import", podtest::fixture_path("nested.opml"), "--dry-run"});
    EXPECT_EQ(dry.exit_code, 0);
    EXPECT_EQ(dry.out, "History & Echoes\thttp://127.0.0.1:9/feed.xml?a=1&b=2\nOnly a title\thttp://127.0.0.1:9/deep.xml\n"
                       "Single 'quoted'\thttp://127.0.0.1:9/single.xml\n\thttp://127.0.0.1:9/nameless.xml\n");
    auto imported = run_cli({"opml", "import", podtest::fixture_path("nested.opml"), "--db", db});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_EQ(imported.out, "imported 4, skipped 0\n");
    auto exported = run_cli({"opml", "export", folder.file("out.opml"), "--db", db});
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_EQ(exported.out, "exported 4\n");
    const std::string bytes = testmedia::read_file(folder.file("out.opml"));
    // On export, an & in a title or URL is escaped as &amp;.
    EXPECT_NE(bytes.find("text=\"History &amp; Echoes\" xmlUrl=\"http://127.0.0.1:9/feed.xml?a=1&amp;b=2\""),
              std::string::npos);
    EXPECT_NE(bytes.find("text=\"Unknown Podcast\""), std::string::npos);   // its feed could not be fetched
    // Exporting an empty database counts as a failure.
    EXPECT_EQ(run_cli({"opml", "export", folder.file("none.opml"), "--db", folder.file("empty.db")}).exit_code, 1);

    testhttp::ServerGuard server({testhttp::text_route("/search", podtest::fixture("itunes_history_pretty.json", "{BASE}"), "text/javascript")});
    const std::string base = server.url("");
    // Searches through the local server. Each result line gives the title, the author (empty when
    // there is none) and the feed URL.
    auto search = run_cli({"podcasts", "search", "rock & roll", "--base-url", base});
    EXPECT_EQ(search.exit_code, 0) << search.err;
    EXPECT_EQ(search.out, "History & Echoes\tEcho Media\t" + base + "/feed.xml\n"
                          "The \"Real\" History\tStudio \"Q\" & Friends\t" + base + "/real.xml?x=1&y=2\n"
                          "Histoire sans auteur \xC3\xA9t\xC3\xA9\t\t" + base + "/histoire.xml\n");
    // Spaces become + and & becomes %26. The search is limited to podcasts, 25 results.
    EXPECT_EQ(server.log().back().target, "/search?term=rock+%26+roll&media=podcast&limit=25");
    // Setting the base through the environment gives the same output as --base-url.
    auto env = run_cli({"podcasts", "search", "history"}, {"TUNELARK_ITUNES_URL=" + base});
    EXPECT_EQ(env.out, search.out);
}

TEST(CliPodcastsTest, Download) {
    testmedia::TempFolder folder;
    std::string body(300000, 'x');
    // Filling with i × 7 makes the bytes differ along the file, so any misplaced chunk fails the
    // comparison.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
    testhttp::Route missing{"/missing.mp3", "nope"};
    missing.status = 404;
    testhttp::ServerGuard server({{"/ep.m4a", body}, missing});
    auto ok = run_cli({"download", server.url("/ep.m4a?x=1"), folder.path, "--title", "Part 1: The End."});
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    // The title becomes the file name with ":" replaced by "_" and the trailing "." dropped. The
    // extension comes from the URL path, ignoring the query.
    EXPECT_EQ(ok.out, folder.path + "/Part 1_ The End.m4a\n");
    EXPECT_EQ(testmedia::read_file(folder.path + "/Part 1_ The End.m4a"), body);
    EXPECT_NE(ok.err.find("300000 / 300000 bytes, 100 %"), std::string::npos) << ok.err;

    // A 404 exits 1 and leaves no file behind.
    auto bad = run_cli({"download", server.url("/missing.mp3"), folder.path});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/missing.mp3"));
}

}  // namespace
}  // namespace tl

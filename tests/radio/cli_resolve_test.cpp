// tunelark-cli resolve: the one playable URL, or every stream with --all, against a server on
// 127.0.0.1 named through the directories' environment variables.
#include <gtest/gtest.h>

#include "support/cli.h"
#include "support/http_server.h"

namespace tl {
namespace {

using testcli::run_cli;

// Checks the resolve subcommand's output against a local test server. text builds a plain-text
// route whose {BASE} placeholder becomes the server's address. The server answers a PLS, an M3U
// behind a Tune.ashx path, an iHeart live-station JSON and an HLS playlist, and
// TUNELARK_IHEART_URL points the iHeart lookup at it. Without --all one URL is printed; with --all
// each stream is printed as a label, a tab and its URL.
testhttp::Route text(const std::string& path, const std::string& body) {
    testhttp::Route r;
    r.path = path;
    r.body = body;
    r.content_type = "text/plain";
    r.fill_base = true;
    return r;
}

TEST(CliResolveTest, OutputForms) {
    testhttp::ServerGuard server({
        text("/jazz.pls", "[playlist]\nFile1={BASE}/station/jazz\nTitle1=Jazz\n"),
        text("/Tune.ashx", "#EXTM3U\n#EXTINF:-1,First way\n{BASE}/station/one\n{BASE}/station/two\n"),
        text("/api/v2/content/liveStations/42",
             R"({"hits":[{"id":42,"streams":{"shoutcast_stream":"{BASE}/shout","hls_stream":"{BASE}/h.m3u8"}}]})"),
        text("/h.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:6\nseg.aac\n"),
    });
    const std::string base = server.url("");
    // Only the iHeart base is redirected. The PLS and TuneIn inputs are full URLs, so they reach
    // the server directly.
    const std::vector<std::string> env = {"TUNELARK_IHEART_URL=" + base};

    auto rb = run_cli({"resolve", server.url("/jazz.pls")}, env);
    EXPECT_EQ(rb.exit_code, 0);
    EXPECT_EQ(rb.out, server.url("/station/jazz") + "\n");

    auto tunein = run_cli({"resolve", server.url("/Tune.ashx?id=s1"), "--source", "tunein"}, env);
    // Without --all, only the first URL of the M3U is printed.
    EXPECT_EQ(tunein.out, server.url("/station/one") + "\n");
    auto all = run_cli({"resolve", server.url("/Tune.ashx?id=s1"), "--source", "tunein", "--all"}, env);
    EXPECT_EQ(all.exit_code, 0);
    // The second M3U entry has no #EXTINF title, so its expected label is the numbered "Stream 2".
    EXPECT_EQ(all.out, "First way\t" + server.url("/station/one") + "\nStream 2\t" + server.url("/station/two") + "\n");

    auto iheart = run_cli({"resolve", "42", "--source", "iheart", "--all"}, env);
    EXPECT_EQ(iheart.out, "Shoutcast\t" + server.url("/shout") + "\nHLS\t" + server.url("/h.m3u8") + "\n");
    // Without --all the Shoutcast stream is chosen over HLS, as the first listed.
    EXPECT_EQ(run_cli({"resolve", "42", "--source", "iheart"}, env).out, server.url("/shout") + "\n");

    // No route serves station 7, so nothing is printed and the exit code is 1.
    auto none = run_cli({"resolve", "7", "--source", "iheart"}, env);
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(run_cli({"resolve", "x", "--source", "elsewhere"}).exit_code, 2);
    EXPECT_EQ(run_cli({"resolve"}).exit_code, 2);
}

}  // namespace
}  // namespace tl

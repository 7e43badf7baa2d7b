// tunelark-cli stations: its output forms against a server on 127.0.0.1.
#include <gtest/gtest.h>

#include "radio/fixture.h"
#include "radio/station.h"
#include "support/cli.h"
#include "support/http_server.h"

namespace tl {
namespace {

using testcli::run_cli;

// Runs the stations subcommand against a local server. answer builds a route whose {BASE}
// placeholder becomes the server's address, typed JSON unless told otherwise. The first test
// covers search output for radio-browser and TuneIn as NAME<TAB>URL lines and for iHeart as
// NAME<TAB>id, plus the country list, exit code 1 for nothing found and 2 for bad arguments. The
// second feeds names holding control characters to each source. Base URLs come from --base-url or
// the TUNELARK_*_URL environment variables.
testhttp::Route answer(const std::string& path, const std::string& body, const std::string& type = "application/json") {
    testhttp::Route r;
    r.path = path;
    r.body = body;
    r.content_type = type;
    r.fill_base = true;
    return r;
}

TEST(CliStationsTest, SearchAndCountries) {
    testhttp::ServerGuard server({
        answer("/json/stations/search", radiotest::fixture("radiobrowser_jazz_pretty.json", "{BASE}")),
        answer("/json/countries", radiotest::fixture("countries.json")),
        answer("/Search.ashx", radiotest::fixture("tunein_jazz.opml", "{BASE}"), "text/xml"),
        answer("/api/v2/content/liveStations", R"({"hits":[{"id":1234,"name":"Jazz FM","callLetters":"WJZZ","city":"Atlanta","state":"GA"}]})"),
    });
    const std::string base = server.url("");
    // --base-url wins over the environment.
    const std::vector<std::string> env = {"TUNELARK_RADIOBROWSER_URL=http://127.0.0.1:9", "TUNELARK_TUNEIN_URL=" + base};

    auto rb = run_cli({"stations", "search", "jazz", "--source", "radiobrowser", "--country", "Germany", "--base-url", base}, env);
    EXPECT_EQ(rb.exit_code, 0) << rb.err;
    EXPECT_EQ(rb.out, "Caf\xC3\xA9 Jazz \"Live\" (Germany) [128k]\t" + base + "/listen/jazz.pls\n"
                      "Night Jazz\t" + base + "/station/night\n"
                      "Jazz &amp; Blues (France) [96k]\t" + base + "/station/blues?a=1&b=2\n");
    // This checks the request as well as the output: the name and country reach the query after
    // the fixed limit and hidebroken parameters.
    EXPECT_EQ(server.log().back().query, "limit=100&hidebroken=true&name=jazz&country=Germany");

    // TuneIn gets no --base-url here, so it reaches the server through TUNELARK_TUNEIN_URL.
    auto tunein = run_cli({"stations", "search", "jazz", "--source", "tunein"}, env);
    EXPECT_EQ(tunein.out, "Jazz Two Streams (Test) (Two ways to listen) [128k]\t" + base + "/Tune.ashx?id=s2&formats=mp3,aac\n"
                          "Rock &amp; Roll \"Classics\" (Caf\xC3\xA9 '78') [64k]\t" + base + "/Tune.ashx?id=s3\n");

    auto iheart = run_cli({"stations", "search", "jazz", "--source", "iheart", "--base-url", base}, env);
    // An iHeart row prints the station id in place of a URL, with call letters, name, city and
    // state joined as shown.
    EXPECT_EQ(iheart.out, "WJZZ - Jazz FM (Atlanta, GA)\t1234\n");

    auto countries = run_cli({"stations", "countries", "--base-url", base}, env);
    EXPECT_EQ(countries.out, "Germany\nFrance\nC\xC3\xB4te d'Ivoire\n");

    // Without --base-url the environment's radio-browser address is used, the fetch fails, and the
    // run exits with 1 and prints nothing.
    auto nothing = run_cli({"stations", "search", "jazz", "--source", "radiobrowser"}, env);   // port 9: nobody
    EXPECT_EQ(nothing.exit_code, 1);
    EXPECT_EQ(nothing.out, "");
    // A search without --source exits with 2, and so do an unknown source and a bare "stations".
    EXPECT_EQ(run_cli({"stations", "search", "jazz"}).exit_code, 2);
    EXPECT_EQ(run_cli({"stations", "search", "jazz", "--source", "other"}).exit_code, 2);
    EXPECT_EQ(run_cli({"stations"}).exit_code, 2);
}

// A name that starts with the escape \t (or holds a line feed, a C1 control) must not break the
// NAME<TAB>URL lines: control characters become spaces and names are trimmed, for every source.
TEST(CliStationsTest, ControlCharactersInNamesBecomeSpaces) {
    testhttp::ServerGuard server({
        answer("/json/stations/search",
               R"([{"name":"\tJazz\nRadio  \u0085One ","url":"http://x/a","country":"Fr\u0007ance"},)"
               R"({"name":"\t\r\n","url":"http://x/b"}])"),
        answer("/Search.ashx", "<opml><body><outline type=\"audio\" text=\"&#9;Tab&#10;Station \" URL=\"http://x/t\"/></body></opml>",
               "text/xml"),
        answer("/api/v2/content/liveStations", R"({"hits":[{"id":7,"name":"\tHeart\tFM","city":"A\u001Fb"}]})"),
    });
    const std::string base = server.url("");
    auto rb = run_cli({"stations", "search", "jazz", "--source", "radiobrowser", "--base-url", base});
    // Control characters become spaces, runs of spaces collapse to one and the ends are trimmed.
    // The second record's name is only control characters and is expected to be dropped, since one
    // line is printed.
    EXPECT_EQ(rb.out, "Jazz Radio One (Fr ance)\thttp://x/a\n");
    auto tunein = run_cli({"stations", "search", "jazz", "--source", "tunein"}, {"TUNELARK_TUNEIN_URL=" + base});
    // In the OPML, the tab and line feed arrive as numeric character references and are cleaned
    // after decoding.
    EXPECT_EQ(tunein.out, "Tab Station\thttp://x/t\n");
    auto iheart = run_cli({"stations", "search", "jazz", "--source", "iheart", "--base-url", base});
    EXPECT_EQ(iheart.out, "Heart FM (A b)\t7\n");
    // Calls clean_station_text directly: DEL and the two-byte control sequence become spaces, runs
    // collapse, the ends are trimmed, and the other multibyte sequence stays intact.
    EXPECT_EQ(clean_station_text("  a \x7f b\xC2\x9F" "c\xC3\xA9 "), "a b c\xC3\xA9");
}

}  // namespace
}  // namespace tl

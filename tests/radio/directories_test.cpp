// Station search: each directory's answers as the services send them (compact and
// pretty-printed give the same stations), the request URLs, entities and escapes decoded
// exactly once, the iHeart fallback and the country list's worker, against 127.0.0.1.
#include "radio/directories.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/message_queue.h"
#include "i18n/strings.h"
#include "radio/fixture.h"
#include "support/http_server.h"
#include "support/test_os.h"

namespace tl {
namespace {

using testhttp::Route;
using testhttp::ServerGuard;

// Tests the station directories module. It covers the radio-browser JSON, TuneIn OPML and iHeart
// JSON parsers, the row text, the request URLs built from RadioConfig's base URLs, search_stations
// against a local server, and the country list downloaded on a worker thread. describe flattens a
// StationResult into one pipe-joined string, so whole result lists compare in one EXPECT_EQ with a
// readable difference. DirectoriesTest resets the radio config, the country list and the message
// queue both before and after each test, because this shared state would otherwise carry from one
// test into the next.
std::string describe(const StationResult& r) {
    return r.name + "|" + r.url + "|" + r.station_id + "|" + r.detail + "|" + r.codec + "|" + std::to_string(r.bitrate) +
           "|" + std::to_string(r.source);
}

// Keeps the list's order, so a missing, extra or reordered station shows in the comparison.
std::vector<std::string> describe(const std::vector<StationResult>& list) {
    std::vector<std::string> out;
    for (const StationResult& r : list) out.push_back(describe(r));
    return out;
}

// Arguments follow StationResult's field order: name, url, station id, detail, codec, bitrate and
// source. The parsers here give source 0 for radio-browser, 1 for TuneIn and 2 for iHeart.
StationResult station(std::string name, std::string url, std::string id, std::string detail, std::string codec,
                      int bitrate, int source) {
    return StationResult{std::move(name), std::move(url), std::move(id), std::move(detail), std::move(codec), bitrate, source};
}

// The directories answer JSON unless told otherwise.
Route answer(const std::string& path, const std::string& body, const std::string& type = "application/json") {
    return testhttp::text_route(path, body, type);
}

class DirectoriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // no_proxy keeps requests to the local test server away from any proxy set in the
        // environment.
        tl::testos::set_env("no_proxy", "127.0.0.1,localhost");
        // reset_radio_config rereads the base URLs from the environment (see
        // BaseUrlsComeFromTheEnvironment), so each test starts from the defaults.
        reset_radio_config();
        reset_country_list();
        // The queue is emptied so that counts of posted messages see only this test's.
        clear_messages();
    }
    void TearDown() override {
        reset_country_list();
        reset_radio_config();
        clear_messages();
    }
    // Points all three directories at one server, so a single ServerGuard answers every source by
    // path.
    void use(const ServerGuard& server) {
        RadioConfig& c = radio_config();
        c.radio_browser_base = c.tunein_base = c.iheart_base = server.url("");
    }
};

// ---- answers ---------------------------------------------------------------------------------------

TEST(DirectoryAnswersTest, CompactAndPrettyGiveTheSameStations) {
    // base is only text spliced into the fixtures; parsing makes no request.
    const std::string base = "http://127.0.0.1:9";
    const auto rb = parse_radio_browser_stations(radiotest::fixture("radiobrowser_jazz.json", base));
    // The compact and pretty fixtures must give identical results, so parsing cannot depend on
    // whitespace or key layout.
    EXPECT_EQ(describe(rb), describe(parse_radio_browser_stations(radiotest::fixture("radiobrowser_jazz_pretty.json", base))));
    // The "&amp;" stays in the expected name, because radio-browser names are JSON and are not
    // entity-decoded.
    EXPECT_EQ(describe(rb),
              describe(std::vector<StationResult>{
                  station("Caf\xC3\xA9 Jazz \"Live\"", base + "/listen/jazz.pls", "", "Germany", "MP3", 128, 0),
                  station("Night Jazz", base + "/station/night", "", "", "AAC", 0, 0),
                  station("Jazz &amp; Blues", base + "/station/blues?a=1&b=2", "", "France", "OGG", 96, 0),
              }));

    const auto tunein = parse_tunein_opml(radiotest::fixture("tunein_jazz.opml", base));
    EXPECT_EQ(describe(tunein), describe(parse_tunein_opml(radiotest::fixture("tunein_jazz_pretty.opml", base))));
    // TuneIn results have no codec but keep a bitrate and a detail line.
    EXPECT_EQ(describe(tunein),
              describe(std::vector<StationResult>{
                  station("Jazz Two Streams (Test)", base + "/Tune.ashx?id=s2&formats=mp3,aac", "", "Two ways to listen", "",
                          128, 1),
                  station("Rock &amp; Roll \"Classics\"", base + "/Tune.ashx?id=s3", "", "Caf\xC3\xA9 '78'", "", 64, 1),
              }));

    // Three hits: the first has a numeric id, the second a string id with an empty name, and the
    // third an empty id, which the parser is expected to drop.
    const std::string compact =
        R"({"total":2,"hits":[{"id":1234,"name":"Jazz FM","description":"x","callLetters":"WJZZ","city":"Atlanta","state":"GA","logo":"https:\/\/i.example\/1.png"},{"id":"5678","name":"","description":"KJAZ \u2013 Smooth","callLetters":"KJAZ","city":"","state":"CA"},{"id":"","name":"No Id"}]})";
    const std::string pretty = R"({
      "hits" : [
        {
          "state" : "GA",
          "city" : "Atlanta",
          "logo" : "https://i.example/1.png",
          "callLetters" : "WJZZ",
          "description" : "x",
          "name" : "Jazz FM",
          "id" : 1234
        },
        { "state": "CA", "city": "", "callLetters": "KJAZ", "description": "KJAZ – Smooth", "name": "", "id": "5678" },
        { "name": "No Id", "id": "" }
      ],
      "total" : 2
    })";
    // iHeart results carry no URL; the id goes to station_id. The name is call letters and name
    // joined by " - ", or the description when the name is empty. Detail is "city, state", or just
    // the state when the city is empty.
    const auto iheart = parse_iheart_stations(compact);
    EXPECT_EQ(describe(iheart), describe(parse_iheart_stations(pretty)));
    EXPECT_EQ(describe(iheart), describe(std::vector<StationResult>{
                                    station("WJZZ - Jazz FM", "", "1234", "Atlanta, GA", "", 0, 2),
                                    station("KJAZ \xE2\x80\x93 Smooth", "", "5678", "CA", "", 0, 2),
                                }));
}

TEST(DirectoryAnswersTest, EntitiesAndEscapesAreDecodedExactlyOnce) {
    // The OPML text is escaped once for XML, so a single decoding pass turns "&amp;amp;" into
    // "&amp;" and must not decode again.
    const std::string opml = R"(<?xml version="1.0"?><opml><body>
        <outline type="audio" text="Rock &amp;amp; Roll" URL="http://t.example/Tune.ashx?a=1&amp;b=2" subtext="&lt;b&gt;"/>
        <outline type="audio" text="Say &amp;quot;hi&amp;quot; &#38; &quot;bye&quot;" URL="http://t.example/x?q=&amp;amp;"/>
    </body></opml>)";
    const auto tunein = parse_tunein_opml(opml);
    ASSERT_EQ(tunein.size(), 2u);
    EXPECT_EQ(tunein[0].name, "Rock &amp; Roll");
    EXPECT_EQ(tunein[0].url, "http://t.example/Tune.ashx?a=1&b=2");
    EXPECT_EQ(tunein[0].detail, "<b>");
    // The named &quot; and the numeric &#38; each decode once; an entity that was itself escaped
    // stays literal.
    EXPECT_EQ(tunein[1].name, "Say &quot;hi&quot; & \"bye\"");
    EXPECT_EQ(tunein[1].url, "http://t.example/x?q=&amp;");

    const auto rb = parse_radio_browser_stations(
        R"([{"name":"Caf\u00e9 \"Noir\" \\ 1","url_resolved":"http:\/\/s.example\/a?x=1&amp;y=2","country":"C\u00f4te d'Ivoire"}])");
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_EQ(rb[0].name, "Caf\xC3\xA9 \"Noir\" \\ 1");
    EXPECT_EQ(rb[0].url, "http://s.example/a?x=1&amp;y=2");   // JSON has no entities
    EXPECT_EQ(rb[0].detail, "C\xC3\xB4te d'Ivoire");
}

TEST(DirectoryAnswersTest, TheDirectoriesRules) {
    // radio-browser: url_resolved falls back to url; a bitrate may come as text; junk is passed over.
    auto rb = parse_radio_browser_stations(
        R"([{"name":"A","url":"http://a/1","url_resolved":""},{"name":"B","url":"http://b/1","bitrate":"192"},
            {"name":"C","url_resolved":null,"url":"http://c/1","bitrate":-1},7,"x",{"name":5,"url":"http://d/1"}])");
    // Of six array elements only A, B and C are stations: 7 and "x" are not objects, and the last
    // has a numeric name. B's text bitrate "192" is read as the number 192.
    ASSERT_EQ(rb.size(), 3u);
    EXPECT_EQ(rb[0].url, "http://a/1");
    EXPECT_EQ(rb[1].bitrate, 192);
    EXPECT_EQ(rb[2].url, "http://c/1");
    // Empty input, an HTML error page and truncated JSON all give an empty list, never a partial
    // one.
    EXPECT_TRUE(parse_radio_browser_stations("").empty());
    EXPECT_TRUE(parse_radio_browser_stations("<html>502 Bad Gateway</html>").empty());
    EXPECT_TRUE(parse_radio_browser_stations(R"([{"name":"cut short","url":"http://a/)").empty());

    // TuneIn: a category link is not a station; a heading does not swallow its first station.
    const auto nested = parse_tunein_opml(radiotest::fixture("tunein_nested.opml", "http://t"));
    std::vector<std::string> names;
    for (const StationResult& r : nested) names.push_back(r.name + " " + r.url);
    // The expected order is document order, keeping stations at any depth under headings.
    EXPECT_EQ(names, (std::vector<std::string>{"First Under Heading http://t/Tune.ashx?id=s10",
                                                "Second Under Heading http://t/Tune.ashx?id=s11",
                                                "Deep Station http://t/Tune.ashx?id=s12",
                                                "Top Level http://t/Tune.ashx?id=s13"}));
    EXPECT_TRUE(parse_tunein_opml(R"(<opml><body><outline type="link" text="Jazz" URL="http://t/b"/></body></opml>)").empty());

    // iHeart: the array of a listing, of a search inside "stations", or "stations" itself.
    const std::pair<const char*, const char*> shapes[] = {
        {R"({"hits":[{"id":1,"name":"From hits"}],"stations":[{"id":2,"name":"Not this"}]})", "From hits"},
        {R"({"stations":{"results":[{"id":3,"name":"From stations.results"}]}})", "From stations.results"},
        {R"({"results":{"stations":[{"id":4,"name":"From stations"}],"artists":[]}})", "From stations"},
    };
    for (const auto& [json, name] : shapes) {
        auto found = parse_iheart_stations(json);
        ASSERT_EQ(found.size(), 1u) << json;
        EXPECT_EQ(found[0].name, name);
    }
    EXPECT_TRUE(parse_iheart_stations(R"({"nothing":[]})").empty());
    // A station's name that holds its call letters keeps them once.
    auto letters = parse_iheart_stations(R"({"hits":[{"id":5,"name":"Hot 97 WQHT","callLetters":"WQHT","city":"New York"}]})");
    ASSERT_EQ(letters.size(), 1u);
    // The name already holds WQHT, so no "WQHT - " prefix is added. There is no state, so the
    // detail is just the city.
    EXPECT_EQ(letters[0].name, "Hot 97 WQHT");
    EXPECT_EQ(letters[0].detail, "New York");

    EXPECT_EQ(parse_countries(radiotest::fixture("countries.json")),
              (std::vector<std::string>{"Germany", "France", "C\xC3\xB4te d'Ivoire"}));
}

TEST(DirectoryAnswersTest, RowText) {
    // The detail goes in parentheses and the bitrate as "[Nk]"; each is left out when empty or
    // zero.
    EXPECT_EQ(station_row_text(station("Name", "u", "", "Germany", "", 128, 0)), "Name (Germany) [128k]");
    EXPECT_EQ(station_row_text(station("Name", "u", "", "", "", 0, 0)), "Name");
    EXPECT_EQ(station_row_text(station("Name", "u", "", "", "", 64, 1)), "Name [64k]");
    EXPECT_EQ(station_row_text(station("Name", "", "7", "Austin, TX", "", 0, 2)), "Name (Austin, TX)");
}

// ---- requests --------------------------------------------------------------------------------------

TEST_F(DirectoriesTest, RequestUrls) {
    RadioConfig& c = radio_config();
    c.radio_browser_base = "http://rb.test";
    c.tunein_base = "http://ti.test:8080";
    c.iheart_base = "https://ih.test";
    const std::string rb = "http://rb.test/json/stations/search?limit=100&hidebroken=true";
    EXPECT_EQ(radio_browser_search_url("jazz", ""), rb + "&name=jazz");
    // Only when the name is empty does the URL add order=clickcount&reverse=true; the other two
    // cases lack it.
    EXPECT_EQ(radio_browser_search_url("", "Germany"), rb + "&country=Germany&order=clickcount&reverse=true");
    // Query values are form-encoded: spaces become '+' and bytes outside ASCII are
    // percent-encoded, as '&' is in the TuneIn query.
    EXPECT_EQ(radio_browser_search_url("caf\xC3\xA9 au lait", "United States"),
              rb + "&name=caf%C3%A9+au+lait&country=United+States");
    EXPECT_EQ(tunein_search_url("rock & roll"), "http://ti.test:8080/Search.ashx?query=rock+%26+roll");
    EXPECT_EQ(iheart_listing_url("hot 97"),
              "https://ih.test/api/v2/content/liveStations?countryCode=US&limit=20&q=hot+97");
    EXPECT_EQ(iheart_search_url("hot 97"), "https://ih.test/api/v3/search/all?keywords=hot+97&startIndex=0&maxRows=20");
    EXPECT_EQ(countries_url(), "http://rb.test/json/countries?hidebroken=true&order=stationcount&reverse=true");
    // "(Any)" and the empty string both mean no country filter; any other text is passed through
    // unchanged.
    EXPECT_EQ(country_filter("(Any)"), "");
    EXPECT_EQ(country_filter(""), "");
    EXPECT_EQ(country_filter("Germany"), "Germany");
}

TEST_F(DirectoriesTest, BaseUrlsComeFromTheEnvironment) {
    // The trailing slash on this value is expected to be stripped, as the check on
    // radio_browser_base shows.
    tl::testos::set_env("TUNELARK_RADIOBROWSER_URL", "http://127.0.0.1:1234/");
    tl::testos::set_env("TUNELARK_TUNEIN_URL", "http://127.0.0.1:1235");
    tl::testos::set_env("TUNELARK_IHEART_URL", "http://127.0.0.1:1236");
    reset_radio_config();
    EXPECT_EQ(radio_config().radio_browser_base, "http://127.0.0.1:1234");
    EXPECT_EQ(radio_config().tunein_base, "http://127.0.0.1:1235");
    EXPECT_EQ(radio_config().iheart_base, "http://127.0.0.1:1236");
    tl::testos::unset_env("TUNELARK_RADIOBROWSER_URL");
    tl::testos::unset_env("TUNELARK_TUNEIN_URL");
    tl::testos::unset_env("TUNELARK_IHEART_URL");
    reset_radio_config();
    // With the variables unset, the defaults are checked only by scheme: https for radio-browser
    // and http for TuneIn.
    EXPECT_EQ(radio_config().radio_browser_base.rfind("https://", 0), 0u);
    EXPECT_EQ(radio_config().tunein_base.rfind("http://", 0), 0u);
    EXPECT_EQ(radio_config().playlist_limits.max_bytes, kPlaylistSizeCap);
}

// For iHeart, the listing is asked first. Its answer has no "hits", so the search API is asked
// next, and the server log shows both requests.
TEST_F(DirectoriesTest, SearchesAskTheRightPaths) {
    ServerGuard server({
        answer("/json/stations/search", radiotest::fixture("radiobrowser_jazz.json", "{BASE}")),
        answer("/Search.ashx", radiotest::fixture("tunein_jazz.opml", "{BASE}"), "text/xml"),
        // The listing knows nothing: no "hits" at all, so the search API is asked.
        answer("/api/v2/content/liveStations", R"({"error":"busy"})"),
        answer("/api/v3/search/all", R"({"results":{"stations":[{"id":77,"name":"Searched","city":"Here"}]}})"),
    });
    use(server);
    std::vector<StationResult> found;
    EXPECT_TRUE(search_stations(kSourceRadioBrowser, "jazz", "Germany", found));
    // search_stations replaces found's contents rather than appending, so the sizes go 3, 2, 1 and
    // never add up.
    EXPECT_EQ(found.size(), 3u);
    // TuneIn takes no country, so "ignored" does not appear in its request target.
    EXPECT_TRUE(search_stations(kSourceTuneIn, "jazz", "ignored", found));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(search_stations(kSourceIHeart, "jazz", "", found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].station_id, "77");

    std::vector<testhttp::LoggedRequest> log = server.log();
    // There are exactly four requests: one each for radio-browser and TuneIn, and two for iHeart.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].query, "limit=100&hidebroken=true&name=jazz&country=Germany");
    EXPECT_EQ(log[0].header("Accept"), "*/*");
    EXPECT_EQ(log[1].target, "/Search.ashx?query=jazz");
    EXPECT_EQ(log[2].target, "/api/v2/content/liveStations?countryCode=US&limit=20&q=jazz");
    EXPECT_EQ(log[3].target, "/api/v3/search/all?keywords=jazz&startIndex=0&maxRows=20");
    for (size_t i : {2u, 3u}) {
        bool json = false;
        for (const std::string& h : log[i].headers) json = json || h == "Accept: application/json";
        EXPECT_TRUE(json) << log[i].target;
    }
}

TEST_F(DirectoriesTest, AFailedFetchFindsNothing) {
    RadioConfig& c = radio_config();
    // Nothing listens on an unused port, so every fetch fails.
    c.radio_browser_base = c.tunein_base = c.iheart_base = "http://127.0.0.1:" + std::to_string(testhttp::unused_port());
    // found starts non-empty to show that a failed search clears it as well as returning false.
    std::vector<StationResult> found{station("old", "u", "", "", "", 0, 0)};
    for (int source : {0, 1, 2}) {
        EXPECT_FALSE(search_stations(source, "jazz", "", found)) << source;
        EXPECT_TRUE(found.empty());
    }
}

// ---- the country list ------------------------------------------------------------------------------

void wait_loaded() {
    // Each loop polls up to 1000 times at 10 ms and stops quietly on timeout, leaving the
    // assertions that follow to fail.
    for (int i = 0; i < 1000 && !country_list().loaded.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The worker clears "loading" and posts right after "loaded".
    for (int i = 0; i < 1000 && country_list().loading.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Counts only the kMsgRadioCountries messages among those drained; any others are ignored.
int drained_countries_messages() {
    int n = 0;
    drain_messages([&](const Message& m) { n += m.msg == kMsgRadioCountries; });
    return n;
}

TEST_F(DirectoriesTest, CountriesAreLoadedOnceOnAWorker) {
    ServerGuard server({answer("/json/countries", radiotest::fixture("countries.json"))});
    use(server);
    EXPECT_EQ(country_choices(), (std::vector<std::string>{"(Any)"}));
    // With dialog_open set, the worker posts one kMsgRadioCountries when done. The failed-download
    // test shows nothing is posted when it is false.
    country_list().dialog_open = true;
    ASSERT_TRUE(start_country_download());
    EXPECT_FALSE(start_country_download());   // one download at a time
    wait_loaded();
    EXPECT_EQ(drained_countries_messages(), 1);
    EXPECT_EQ(country_choices(), (std::vector<std::string>{"(Any)", "Germany", "France", "C\xC3\xB4te d'Ivoire"}));
    // After a load, even a failed one, start_country_download refuses, so the list is fetched at
    // most once.
    EXPECT_FALSE(start_country_download());   // loaded: never again in this process
    EXPECT_EQ(server.log().size(), 1u);
    // The one request carries the countries query checked in RequestUrls.
    EXPECT_EQ(server.log()[0].query, "hidebroken=true&order=stationcount&reverse=true");

    // The box keeps what was typed across a refill, or shows "(Any)".
    EXPECT_EQ(country_text_after_refill("Fran"), "Fran");
    EXPECT_EQ(country_text_after_refill(""), "(Any)");
    set_language("fr");
    EXPECT_EQ(country_text_after_refill(""), "(Tous)");
    EXPECT_EQ(country_filter("(Tous)"), "");
    // The language is shared state, so English is restored for the tests that follow.
    set_language("en");
}

TEST_F(DirectoriesTest, AFailedDownloadCountsAsLoadedAndNothingIsPostedWithoutADialog) {
    RadioConfig& c = radio_config();
    c.radio_browser_base = "http://127.0.0.1:" + std::to_string(testhttp::unused_port());
    country_list().dialog_open = false;
    ASSERT_TRUE(start_country_download());
    wait_loaded();
    // A failed download still sets loaded, so it is not retried and the choices stay "(Any)".
    EXPECT_TRUE(country_list().loaded.load());
    EXPECT_EQ(country_choices(), (std::vector<std::string>{"(Any)"}));
    EXPECT_EQ(drained_countries_messages(), 0);
    EXPECT_FALSE(start_country_download());
}

TEST_F(DirectoriesTest, ShutdownEndsADownloadStillWaiting) {
    Route silent;
    silent.path = "/json/countries";
    // The worker's request blocks here until stop_country_download ends it.
    silent.silent = true;   // accepts and never answers
    ServerGuard server({silent});
    use(server);
    country_list().dialog_open = true;
    ASSERT_TRUE(start_country_download());
    // Waits for the request to reach the server, so the stop happens while the worker is really
    // waiting.
    for (int i = 0; i < 500 && server.log().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.log().size(), 1u);
    // The stop must succeed within its given wait, clear loading and dialog_open, and post
    // nothing.
    EXPECT_TRUE(stop_country_download(3000));
    EXPECT_FALSE(country_list().loading.load());
    EXPECT_FALSE(country_list().dialog_open.load());
    EXPECT_EQ(drained_countries_messages(), 0);   // nobody waits for it any more
    EXPECT_EQ(country_choices(), (std::vector<std::string>{"(Any)"}));
}

}  // namespace
}  // namespace tl

// Stream URL resolution: the playlist readers on their own, then chains of remote playlists,
// tune links and iHeart stations served from 127.0.0.1, counted by the server's request log.
#include "radio/resolve.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "radio/fixture.h"
#include "support/http_server.h"
#include "support/test_os.h"

namespace tl {
namespace {

using testhttp::Route;
using testhttp::ServerGuard;

// Two choices match only when both the URL and the label match, so a right URL under a wrong label
// still fails.
bool operator_eq(const StreamChoice& a, const StreamChoice& b) { return a.url == b.url && a.label == b.label; }

// The size is asserted first, so the loop never reads past the end of want; each mismatch reports
// its index, label and URL.
void expect_choices(const std::vector<StreamChoice>& got, const std::vector<StreamChoice>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(operator_eq(got[i], want[i])) << i << ": " << got[i].label << " " << got[i].url;
}

// A text answer whose "{BASE}" names the server itself.
Route endless(const std::string& path, const std::string& piece, const std::string& type) {
    // The cases that use this route expect the client to stop on its own, at the headers of an
    // audio answer or at the byte cap of a text one.
    Route r = testhttp::text_route(path, piece, type);
    r.live = true;
    return r;
}

// The server's URL with an empty path; directory requests are built on it, so they land on this
// server.
std::string base_of(const ServerGuard& server) { return server.url(""); }

// Each test gets a freshly reset radio configuration and can point it at its own local server.
class ResolveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps requests to the local test server out of any proxy named in the environment.
        tl::testos::set_env("no_proxy", "127.0.0.1,localhost");
        // Reset on both sides of a test, so directory bases or playlist limits set by one test
        // never reach the next.
        reset_radio_config();
    }
    void TearDown() override { reset_radio_config(); }
    // Points every directory at the server.
    void use(const ServerGuard& server) {
        // One chained assignment sends radio-browser, TuneIn and iHeart requests to the same
        // server.
        RadioConfig& c = radio_config();
        c.radio_browser_base = c.tunein_base = c.iheart_base = base_of(server);
    }
};

// ---- the readers -------------------------------------------------------------------------------

TEST(PlaylistUrlTest, WhatNamesAPlaylist) {
    // The extension is matched without regard to case and before any query ("LIST.PLS?sid=1",
    // "x.m3u8?token=1"); a bare "pls" path, a schemeless string and the empty string are not
    // playlists.
    const std::pair<const char*, bool> table[] = {
        {"http://a.example/LIST.PLS?sid=1", true}, {"http://a.example/live.m3u8", true},
        {"http://a.example/x.m3u", true},          {"http://a.example/song.mp3", false},
        {"pls?x=http://a.example/x.pls", false},     {".m3u", false},
        {"http://a.example/pls", false},           {"http://a.example/x.m3u8?token=1", true},
        {"", false},
    };
    for (const auto& [url, want] : table) EXPECT_EQ(is_playlist_url(url), want) << url;
}

TEST(PlaylistTextTest, FirstAndAllStreams) {
    // first is what first_stream_in_playlist returns, "" when nothing is playable; all is the list
    // from all_streams_in_playlist, with "Stream N" wherever no title is given.
    struct Case {
        const char* name;
        std::string text;
        std::string first;
        std::vector<StreamChoice> all;
    };
    // Worked numbers: in a PLS, N is the entry number, so File3 becomes "Stream 3" and File2
    // "Stream 2"; in plain lines, N counts accepted streams, so the lowercase URL after a rejected
    // capital one is "Stream 1". An empty Title1 also falls back to "Stream 1", and an EXTINF
    // title keeps everything after its first comma.
    const std::vector<Case> cases = {
        {"PLS with a gap and a title", "[playlist]\nFile1=  http://a.example/1  \nTitle1=One\nFile3=http://a.example/3\n",
         "http://a.example/1", {{"http://a.example/1", "One"}, {"http://a.example/3", "Stream 3"}}},
        {"PLS in capitals with CR LF", "[Playlist]\r\nNumberOfEntries=2\r\nFILE1=http://a.example/1\r\nTITLE1=\r\nFile2=http://a.example/2\r\nTitle2=Two\r\n",
         "http://a.example/1", {{"http://a.example/1", "Stream 1"}, {"http://a.example/2", "Two"}}},
        // The first stream of a PLS is its File1 only.
        {"PLS entries past 20 are not read", "[playlist]\nFile21=http://a.example/21\nFile2=http://a.example/2\n",
         "", {{"http://a.example/2", "Stream 2"}}},
        {"M3U with a title holding a comma", "#EXTM3U\n#EXTINF:-1,Jazz, live\nhttp://a.example/1\nhttp://a.example/2\n",
         "http://a.example/1", {{"http://a.example/1", "Jazz, live"}, {"http://a.example/2", "Stream 2"}}},
        {"a URL in capitals is not a stream", "HTTP://A.EXAMPLE/1\nhttp://a.example/2\n", "http://a.example/2",
         {{"http://a.example/2", "Stream 1"}}},
        {"byte-order mark, CR LF and indentation", "\xEF\xBB\xBFhttp://a.example/1\r\n  \thttp://a.example/2 \r\n",
         "http://a.example/1", {{"http://a.example/1", "Stream 1"}, {"http://a.example/2", "Stream 2"}}},
        {"one bare URL", "https://a.example/only", "https://a.example/only", {{"https://a.example/only", "Stream 1"}}},
        {"nothing playable", "#EXTM3U\n#EXTINF:-1,Nothing\nrelative/path.mp3\nftp://a.example/x\n", "", {}},
        {"empty", "", "", {}},
    };
    // SCOPED_TRACE labels every failure with the case name, since both checks run on the same
    // text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_stream_in_playlist(c.text), c.first);
        expect_choices(all_streams_in_playlist(c.text), c.all);
    }
}

TEST(PlaylistTextTest, HlsIsALiveStream) {
    // The #EXTM3U header plus an #EXT-X- tag marks HLS, whether the tag is a variant list or a
    // segment target duration.
    EXPECT_TRUE(is_hls_text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\nlow/index.m3u8\n"));
    // A byte-order mark and CR LF line ends do not hide the header.
    EXPECT_TRUE(is_hls_text("\xEF\xBB\xBF#EXTM3U\r\n#EXT-X-TARGETDURATION:10\r\nseg1.aac\r\n"));
    // An ordinary extended M3U with only #EXTINF lines is a playlist to read, not a live stream.
    EXPECT_FALSE(is_hls_text("#EXTM3U\n#EXTINF:-1,Station\nhttp://a.example/1\n"));
    // An #EXT-X- tag that does not follow a leading #EXTM3U does not make the text HLS.
    EXPECT_FALSE(is_hls_text("http://a.example/1\n#EXT-X-NOT-FIRST\n"));
}

TEST(StreamChoiceTest, ChooseStream) {
    const std::vector<StreamChoice> two = {{"http://a/1", "One"}, {"http://a/2", "Two"}};
    std::vector<std::string> shown;
    // The menu stub records the labels it was shown and always picks index 1.
    auto second = [&](const std::vector<std::string>& labels) {
        shown = labels;
        return 1;
    };
    // dismissed starts true, so the next check proves that an empty list clears it.
    bool dismissed = true;
    EXPECT_EQ(choose_stream({}, second, &dismissed), "");
    EXPECT_FALSE(dismissed);
    EXPECT_EQ(choose_stream({two[0]}, second, &dismissed), "http://a/1");
    EXPECT_TRUE(shown.empty());   // one stream: nobody is asked
    // shown is still empty here, so the labels checked next can only come from this call.
    EXPECT_EQ(choose_stream(two, second, &dismissed), "http://a/2");
    EXPECT_EQ(shown, (std::vector<std::string>{"One", "Two"}));
    // A menu answer of -1 means the listener dismissed it: no URL comes back and dismissed is set.
    EXPECT_EQ(choose_stream(two, [](const std::vector<std::string>&) { return -1; }, &dismissed), "");
    EXPECT_TRUE(dismissed);
    // A null menu yields the first choice and clears dismissed again.
    EXPECT_EQ(choose_stream(two, nullptr, &dismissed), "http://a/1");   // no menu: the first
    EXPECT_FALSE(dismissed);
}

// ---- remote playlists ---------------------------------------------------------------------------

TEST_F(ResolveTest, ChainsOfPlaylistsStopAfterThreeFetches) {
    // The p chain reaches stream.mp3 in exactly three fetches (p1, p2, p3); the q chain needs a
    // fourth, which never happens.
    ServerGuard server({
        testhttp::text_route("/p1.m3u", "#EXTM3U\n{BASE}/p2.pls\n"),
        testhttp::text_route("/p2.pls", "[playlist]\nFile1={BASE}/p3.m3u\n"),
        testhttp::text_route("/p3.m3u", "{BASE}/stream.mp3\n"),
        testhttp::text_route("/q1.m3u", "{BASE}/q2.m3u\n"),
        testhttp::text_route("/q2.m3u", "{BASE}/q3.m3u\n"),
        testhttp::text_route("/q3.m3u", "{BASE}/q4.m3u\n"),
        testhttp::text_route("/q4.m3u", "{BASE}/never.mp3\n"),
    });
    use(server);
    EXPECT_EQ(resolve_playlist_url(server.url("/p1.m3u")), server.url("/stream.mp3"));
    // The request log is cumulative over the server's life, so the counts read 3 and then 6.
    EXPECT_EQ(server.log().size(), 3u);
    // After q1, q2 and q3, the URL named by q3 is returned as it is, although it names yet another
    // playlist.
    EXPECT_EQ(resolve_playlist_url(server.url("/q1.m3u")), server.url("/q4.m3u"));
    EXPECT_EQ(server.log().size(), 6u);
    EXPECT_EQ(testhttp::server_path_requests(server.server, "/q4.m3u"), 0);
}

TEST_F(ResolveTest, WhatCannotBeResolvedGoesToTheEngineAsItIs) {
    // Tight limits keep the endless routes short; the 5000 ms total matches the 5.0 second bound
    // checked below.
    HttpLimits quick;
    quick.connect_timeout_ms = 2000;
    quick.idle_timeout_ms = 2000;
    quick.total_timeout_ms = 5000;
    quick.max_bytes = kPlaylistSizeCap;
    ServerGuard server({
        testhttp::text_route("/jazz.pls", "[playlist]\nFile1={BASE}/station/jazz\nTitle1=Jazz\n"),
        // A "playlist" that is a live station: audio, or endless text.
        endless("/radio.pls", std::string(4096, '\xFF'), "audio/mpeg"),
        endless("/talk.m3u", [] {   // in pieces of 4 KiB, which reach the cap quickly on every system
            // Each "#EXTINF:-1,more\n" line is 16 bytes, so 256 of them fill exactly 4096, and
            // none of them names a stream.
            std::string piece;
            while (piece.size() < 4096) piece += "#EXTINF:-1,more\n";
            return piece;
        }(), "text/plain"),
        testhttp::text_route("/hls/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nlow/index.m3u8\n",
              "application/vnd.apple.mpegurl"),
        testhttp::text_route("/empty.m3u", "#EXTM3U\n"),
    });
    use(server);
    // Set after use() and after the reset in SetUp, so these limits hold for every case below.
    radio_config().playlist_limits = quick;
    // A port the server is not listening on, so the connection itself fails.
    const std::string gone = "http://127.0.0.1:" + std::to_string(testhttp::unused_port()) + "/gone.pls";

    // An empty resolved means resolution failed; station shows that resolve_station_stream then
    // falls back to the URL as given.
    struct Case {
        const char* name;
        std::string url;
        std::string resolved;   // resolve_playlist_url
        std::string station;    // resolve_station_stream of a radio-browser result
    };
    // song.mp3 has no route, but its name is not a playlist's, so it is never fetched and goes to
    // the engine unchanged.
    const std::vector<Case> cases = {
        {"a PLS is read", server.url("/jazz.pls"), server.url("/station/jazz"), server.url("/station/jazz")},
        {"an audio answer ends at its headers", server.url("/radio.pls"), "", server.url("/radio.pls")},
        {"an endless text ends at the cap", server.url("/talk.m3u"), "", server.url("/talk.m3u")},
        {"an HLS playlist is a stream", server.url("/hls/master.m3u8"), server.url("/hls/master.m3u8"),
         server.url("/hls/master.m3u8")},
        {"a playlist without streams", server.url("/empty.m3u"), "", server.url("/empty.m3u")},
        {"a server that is not there", gone, "", gone},
        {"no playlist at all", server.url("/song.mp3"), "", server.url("/song.mp3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only playlist-named URLs go through resolve_playlist_url, each one timed against the
        // total timeout.
        if (is_playlist_url(c.url)) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(resolve_playlist_url(c.url), c.resolved);
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
        }
        // A default StationResult stands for a radio-browser result, as the station field notes.
        StationResult result;
        result.url = c.url;
        EXPECT_EQ(resolve_station_stream(result), c.station);
    }
    // The HLS variants were never asked for.
    EXPECT_EQ(testhttp::server_path_requests(server.server, "/hls/low/index.m3u8"), 0);
}

// The route and case names show that duplicates drop out after their first appearance:
// /station/one listed twice yields one choice.
TEST_F(ResolveTest, TuneLinksGiveEveryStreamOnce) {
    ServerGuard server({
        testhttp::text_route("/Tune.ashx", "{BASE}/station/one\n{BASE}/station/two\n{BASE}/station/one\n{BASE}/extra.pls\n",
              "audio/x-mpegurl"),
        testhttp::text_route("/nested", "{BASE}/nested.pls\n", "audio/x-mpegurl"),
        testhttp::text_route("/nested.pls",
              "[playlist]\nFile1={BASE}/station/a\nTitle1=Main\nFile2={BASE}/station/b\nFile3={BASE}/station/a\n"
              "File4={BASE}/deeper.m3u\n",
              "audio/x-scpls"),
        testhttp::text_route("/hls-link", "{BASE}/live/master.m3u8\n", "audio/x-mpegurl"),
        testhttp::text_route("/live/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n", "application/x-mpegurl"),
        testhttp::text_route("/hls-direct", "#EXTM3U\n#EXT-X-TARGETDURATION:6\nseg.aac\n", "application/x-mpegurl"),
    });
    use(server);
    expect_choices(resolve_tunein_streams(server.url("/Tune.ashx?id=s2&formats=mp3")),
                   {{server.url("/station/one"), "Stream 1"}, {server.url("/station/two"), "Stream 2"}});
    // The PLS reached through the link keeps its entry numbering: File2 without a title is "Stream
    // 2"; the repeated File3 and the unserved deeper.m3u add nothing.
    expect_choices(resolve_tunein_streams(server.url("/nested")),
                   {{server.url("/station/a"), "Main"}, {server.url("/station/b"), "Stream 2"}});
    // An HLS master found through a link is the stream itself; its low.m3u8 variant is not
    // followed.
    expect_choices(resolve_tunein_streams(server.url("/hls-link")), {{server.url("/live/master.m3u8"), "Stream 1"}});
    // When the link's own answer is HLS, the link URL is the stream.
    expect_choices(resolve_tunein_streams(server.url("/hls-direct")), {{server.url("/hls-direct"), "Stream 1"}});
    // A link with no route yields an empty list.
    EXPECT_TRUE(resolve_tunein_streams(server.url("/missing")).empty());

    // One URL for a TuneIn result: the first stream of the tune link.
    StationResult tunein;
    tunein.source = kSourceTuneIn;
    tunein.url = server.url("/Tune.ashx?id=s2");
    // The first of the two streams, while the plural call returns both.
    EXPECT_EQ(resolve_station_stream(tunein), server.url("/station/one"));
    EXPECT_EQ(resolve_station_streams(tunein).size(), 2u);
}

// A chain of three playlists resolves for every source alike, and XML playlists (ASX, WAX,
// XSPF) are read rather than handed to the engine as they are.
TEST_F(ResolveTest, EverySourceFollowsChainsAndReadsXmlPlaylists) {
    ServerGuard server({
        testhttp::text_route("/Tune.ashx", "{BASE}/p1.m3u\n", "audio/x-mpegurl"),
        testhttp::text_route("/p1.m3u", "#EXTM3U\n{BASE}/p2.pls\n"),
        testhttp::text_route("/p2.pls", "[playlist]\nFile1={BASE}/p3.asx\n"),
        testhttp::text_route("/p3.asx",
                             "<ASX version=\"3.0\"><ENTRY><TITLE>Main</TITLE><REF HREF=\"mms://x/old\"/>"
                             "<Ref href=\"{BASE}/stream.mp3\"/></ENTRY></ASX>",
                             "video/x-ms-asf"),
        testhttp::text_route("/list.xspf",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
                             "  <trackList>\n    <track><title>Caf&#233; FM</title><location>{BASE}/cafe.aac</location></track>\n"
                             "    <track><location>{BASE}/backup.aac</location></track>\n  </trackList>\n</playlist>\n",
                             "application/xspf+xml"),
        testhttp::text_route("/wax.wax", "<asx version=\"3.0\">\n <entry>\n  <ref href=\"{BASE}/wma\" />\n </entry>\n</asx>",
                             "audio/x-ms-wax"),
    });
    use(server);
    StationResult rb;
    rb.url = server.url("/p1.m3u");
    EXPECT_EQ(resolve_station_stream(rb), server.url("/stream.mp3"));
    StationResult tunein;
    tunein.source = kSourceTuneIn;
    tunein.url = server.url("/Tune.ashx?id=s9");
    // Four fetches here, one more than the three-fetch chain above allowed, so the tune link
    // itself is not one of the three.
    EXPECT_EQ(resolve_station_stream(tunein), server.url("/stream.mp3"));
    // The ASX title "Main" does not become the label; the stream is "Stream 1".
    expect_choices(resolve_station_streams(tunein), {{server.url("/stream.mp3"), "Stream 1"}});

    rb.url = server.url("/list.xspf");
    // A radio-browser result gives a single choice labelled "Stream": only the first XSPF track,
    // not the backup.
    expect_choices(resolve_station_streams(rb), {{server.url("/cafe.aac"), "Stream"}});
    EXPECT_EQ(resolve_playlist_url(server.url("/list.xspf")), server.url("/cafe.aac"));
    // Read from memory rather than fetched: the UTF-8 title is kept as its bytes, and the untitled
    // second track is "Stream 2".
    expect_choices(all_streams_in_playlist(
                       "<playlist><trackList><track><title>Caf\xC3\xA9 FM</title><location>http://a/1</location></track>"
                       "<track><location>http://a/2</location></track></trackList></playlist>"),
                   {{"http://a/1", "Caf\xC3\xA9 FM"}, {"http://a/2", "Stream 2"}});
    // Lowercase asx, entry and ref tags in a WAX file are read the same as ASX.
    EXPECT_EQ(resolve_playlist_url(server.url("/wax.wax")), server.url("/wma"));
    // An uppercase extension followed by a query still names a playlist.
    EXPECT_TRUE(is_playlist_url("http://a.example/x.ASX?x=1"));
    EXPECT_TRUE(is_playlist_url("http://a.example/list.xspf"));
}

// A radio-browser result always yields at most one choice labelled "Stream", whether reached
// through a playlist or given directly.
TEST_F(ResolveTest, RadioBrowserResultsAreOneStream) {
    ServerGuard server({testhttp::text_route("/jazz.pls", "[playlist]\nFile1={BASE}/station/jazz\n")});
    use(server);
    StationResult rb;
    rb.url = server.url("/jazz.pls");
    expect_choices(resolve_station_streams(rb), {{server.url("/station/jazz"), "Stream"}});
    rb.url = server.url("/direct.mp3");
    expect_choices(resolve_station_streams(rb), {{server.url("/direct.mp3"), "Stream"}});
    // With no URL there is nothing to resolve, so both calls come back empty.
    rb.url.clear();
    EXPECT_TRUE(resolve_station_streams(rb).empty());
    EXPECT_EQ(resolve_station_stream(rb), "");
}

// ---- iHeart ------------------------------------------------------------------------------------

TEST(IHeartStreamsTest, AnswersInEveryShape) {
    // Each case pairs an answer with the streams in their fixed kind order; empty URLs, unknown
    // keys and repeated URLs are left out.
    struct Case {
        const char* name;
        std::string json;
        std::vector<StreamChoice> streams;
    };
    // In the full case, secure_shoutcast_stream repeats the shoutcast URL and is dropped, the
    // empty flv_stream and unknown_stream give nothing, and six choices remain. The first
    // "streams" object in the text wins even when nested in "extra", and a "streams" array is
    // skipped for the next object.
    const std::vector<Case> cases = {
        {"no streams key", R"({"hits":[{"id":1,"name":"x"}]})", {}},
        {"not JSON", "<html>busy</html>", {}},
        {"only HLS", R"({"hits":[{"streams":{"hls_stream":"https:\/\/s.example\/live.m3u8"}}]})",
         {{"https://s.example/live.m3u8", "HLS"}}},
        {"every kind in the fixed order, repeats once",
         R"({"hits":[{"id":7,"streams":{
              "secure_hls_stream": "https://s.example/7/sh.m3u8",
              "flv_stream": "",
              "hls_stream": "http://s.example/7/h.m3u8",
              "pls_stream": "http://s.example/7.pls",
              "shoutcast_stream": "http://s.example/7",
              "secure_shoutcast_stream": "http://s.example/7",
              "stw_stream": "http://s.example/7/stw",
              "secure_pls_stream": "https://s.example/7.pls",
              "unknown_stream": "http://s.example/other"}}]})",
         {{"http://s.example/7", "Shoutcast"},
          {"http://s.example/7.pls", "PLS"},
          {"http://s.example/7/h.m3u8", "HLS"},
          {"http://s.example/7/stw", "STW"},
          {"https://s.example/7.pls", "PLS (Secure)"},
          {"https://s.example/7/sh.m3u8", "HLS (Secure)"}}},
        {"the first streams object in document order",
         R"({"hits":[{"id":1,"extra":{"streams":{"pls_stream":"http://first.example/1.pls"}},"streams":{"shoutcast_stream":"http://second.example/"}}]})",
         {{"http://first.example/1.pls", "PLS"}}},
        {"streams that is not an object is passed over",
         R"({"streams":[1,2],"hits":[{"streams":{"stw_stream":"http://s.example/stw"}}]})",
         {{"http://s.example/stw", "STW"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_choices(iheart_streams_from_answer(c.json), c.streams);
    }
}

TEST_F(ResolveTest, IHeartStationsAreAskedByTheirId) {
    ServerGuard server({
        testhttp::text_route("/api/v2/content/liveStations/1234",
              R"({"total":1,"hits":[{"id":1234,"name":"KXYZ","streams":{"hls_stream":"{BASE}/live.m3u8","pls_stream":"{BASE}/p.pls","secure_shoutcast_stream":"{BASE}/shout"}}]})",
              "application/json"),
        testhttp::text_route("/p.pls", "[playlist]\nFile1={BASE}/station/p\n"),
        testhttp::text_route("/live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:6\nseg.aac\n", "application/vnd.apple.mpegurl"),
    });
    use(server);
    // The first of shoutcast, secure shoutcast, PLS and HLS.
    EXPECT_EQ(iheart_stream("1234"), server.url("/shout"));
    // Exactly one request, to the station's path under liveStations, and it must carry an Accept
    // header asking for JSON.
    std::vector<testhttp::LoggedRequest> log = server.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/api/v2/content/liveStations/1234");
    bool json = false;
    for (const std::string& h : log[0].headers) json = json || h == "Accept: application/json";
    EXPECT_TRUE(json);

    StationResult ih;
    ih.source = kSourceIHeart;
    // iHeart results are looked up by station_id; no URL is set.
    ih.station_id = "1234";
    // Every stream, the PLS among them resolved; the HLS playlist stays a stream.
    expect_choices(resolve_station_streams(ih), {{server.url("/shout"), "Shoutcast (Secure)"},
                                                 {server.url("/station/p"), "PLS"},
                                                 {server.url("/live.m3u8"), "HLS"}});
    // No route serves id 999, so both the single and the list lookup come back empty.
    ih.station_id = "999";
    EXPECT_EQ(resolve_station_stream(ih), "");
    EXPECT_TRUE(resolve_station_streams(ih).empty());
}

}  // namespace
}  // namespace tl

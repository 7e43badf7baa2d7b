// Searches and playlists from recorded answers: yt-dlp's JSON lines and the Data API's pages.
#include <gtest/gtest.h>

#include "support/http_server.h"
#include "youtube/fixture.h"
#include "youtube/links.h"
#include "youtube/search.h"
#include "youtube/ytdlp.h"

namespace tl {
namespace {

using R = YouTubeResult;

// The recorded answer mixes escaped quotes and backslashes, multi-byte UTF-8 and lines that lack
// some fields; the last two expected rows pin which other field fills in, leaving the duration
// empty.
TEST(YoutubeSearch, FlatJsonLinesWithEscapesFallbacksAndNoise) {
    std::vector<R> got = parse_flat_json_lines(yttest::answer("search.jsonl"));
    std::vector<R> want = {
        {"dQw4w9WgXcQ", "She said \"hi\" \\ then left", "Quote Channel", "3:32"},
        {"e_-9XyZ0123", "Caf\xC3\xA9 au lait \xF0\x9F\x8E\xB5", "Cha\xC3\xAEne", "1:15"},
        {"fulltitle01", "Only Full Title", "Uploader Name", ""},
        {"displayId01", "By display id", "UCchan", ""},
    };
    EXPECT_EQ(got, want);
    // The line text joins title, channel and bracketed duration; with channel and duration empty
    // only the title remains.
    EXPECT_EQ(result_line_text(got[0]), "She said \"hi\" \\ then left - Quote Channel [3:32]");
    EXPECT_EQ(result_line_text(R{"x", "Alone", "", ""}), "Alone");
    EXPECT_TRUE(parse_flat_json_lines("").empty());
    // Non-JSON lines, arrays and an object whose id is a number each yield nothing, so the whole
    // text gives an empty list instead of an error.
    EXPECT_TRUE(parse_flat_json_lines("ERROR: unable to download\n[1,2]\n{\"id\":5,\"title\":\"n\"}").empty());
}

TEST(YoutubeSearch, ApiPagesPairEachIdWithItsOwnSnippet) {
    // The first page's next token, CBkQAA, is the one the continuation tests below send back.
    SearchPage p1 = parse_api_page(yttest::answer("api-page1.json"));
    EXPECT_TRUE(p1.ok);
    EXPECT_EQ(p1.next_token, "CBkQAA");
    // Titles arrive with their quotes, ampersand and apostrophe in place, and each id keeps its
    // own title and channel.
    EXPECT_EQ(p1.results, (std::vector<R>{{"apiVideo001", "Rock & Roll", "Band 'n' Co", ""},
                                           {"apiVideo002", "Snippet First \"Q\"", "Chan Two", ""}}));
    SearchPage p2 = parse_api_page(yttest::answer("api-page2.json"));
    EXPECT_TRUE(p2.ok);
    EXPECT_EQ(p2.next_token, "");
    EXPECT_EQ(p2.results, (std::vector<R>{{"apiVideo003", "Second Page", "Chan Three", ""}}));
    // A quota error, an empty answer and non-JSON text are all reported as not ok, so callers can
    // tell a failure from a page of results.
    for (const char* name : {"api-quota.json", "api-empty.json"}) EXPECT_FALSE(parse_api_page(yttest::answer(name)).ok) << name;
    EXPECT_FALSE(parse_api_page("<html>").ok);
}

TEST(YoutubeSearch, HtmlReferencesAreDecodedOnce) {
    // Decoding happens once: "&amp;amp;" becomes "&amp;", not "&"; an unknown name and a lone
    // ampersand are left as written.
    EXPECT_EQ(decode_html_entities("a &amp;amp; b &#39;c&#x27; &lt;d&gt; &bogus; &"), "a &amp; b 'c' <d> &bogus; &");
    // A numeric reference becomes UTF-8, so 233 turns into the bytes C3 A9; code zero is kept as
    // text.
    EXPECT_EQ(decode_html_entities("&#233;&#0;"), "\xC3\xA9&#0;");
}

TEST(YoutubeSearch, UrlEncoding) {
    // Only letters, digits and ~-._ pass through; a space becomes %20, not a plus sign.
    EXPECT_EQ(youtube_url_encode("a b&c%d~-._"), "a%20b%26c%25d~-._");
    EXPECT_EQ(youtube_url_encode("\xC3\xA9"), "%C3%A9");
}

// The API first; a 403 quota answer falls back to yt-dlp on the first page only; the page token
// continues through the API.
TEST(YoutubeSearch, ApiThenYtdlpFallbackOnFirstPageOnly) {
    yttest::YtEnv env;
    testhttp::Route page1{"/youtube/v3/search", yttest::answer("api-page1.json"), "application/json"};
    testhttp::ServerGuard ok_server({page1});
    SearchConfig config;
    config.ytdlp = yttest::standin();
    config.api_key = "SECRET-KEY";
    config.api_url = ok_server.url("/youtube/v3/search");
    // With a key the API is asked first; the logged query shows the search text escaped and the
    // key placed last.
    SearchPage p = youtube_search(config, "rock & roll", "");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.results.size(), 2u);
    EXPECT_EQ(p.next_token, "CBkQAA");
    ASSERT_EQ(ok_server.log().size(), 1u);
    EXPECT_EQ(ok_server.log()[0].query, "part=snippet&type=video&maxResults=25&q=rock%20%26%20roll&key=SECRET-KEY");
    // An API answer means yt-dlp is never run.
    EXPECT_TRUE(env.runs().empty());
    p = youtube_search(config, "rock & roll", "CBkQAA");
    // A continuation sends the same query with the page token appended.
    EXPECT_NE(ok_server.log().back().query.find("&pageToken=CBkQAA"), std::string::npos);

    testhttp::Route quota{"/youtube/v3/search", yttest::answer("api-quota.json"), "application/json"};
    quota.status = 403;
    testhttp::ServerGuard quota_server({quota});
    config.api_url = quota_server.url("/youtube/v3/search");
    // The 403 answer sends the first page to yt-dlp, whose recorded answer holds four results.
    p = youtube_search(config, "anything", "");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.results.size(), 4u);   // yt-dlp's answer
    EXPECT_EQ(env.runs().size(), 1u);
    p = youtube_search(config, "anything", "CBkQAA");
    // A continuation that meets the 403 fails instead of running yt-dlp, since yt-dlp's results
    // have no page token to continue from.
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(env.runs().size(), 1u);   // a continuation never falls back
}

TEST(YoutubeSearch, NoKeyUsesYtdlpAndNothingFails) {
    yttest::YtEnv env;
    SearchConfig config;
    config.ytdlp = yttest::standin();
    SearchPage p = youtube_search(config, "tone", "");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.results.size(), 3u);
    EXPECT_EQ(p.results[0].title, "Tone A");
    config.ytdlp = "/nonexistent/yt-dlp";
    // A program that cannot be started gives a page that is not ok, not an exception.
    EXPECT_FALSE(youtube_search(config, "tone", "").ok);
}

TEST(YoutubeSearch, PlaylistThroughYtdlp) {
    yttest::YtEnv env;
    SearchConfig config;
    config.ytdlp = yttest::standin();
    // The playlist id is turned into a full playlist address passed as yt-dlp's last argument.
    SearchPage p = load_playlist(config, "PLabc_-1");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.results.size(), 2u);
    EXPECT_EQ(env.runs().back().back(), "https://www.youtube.com/playlist?list=PLabc_-1");
    // An id with dots or a slash is refused before any run, so the run count stays at one.
    EXPECT_FALSE(load_playlist(config, "../x").ok);
    EXPECT_EQ(env.runs().size(), 1u);
}

TEST(YoutubeLinks, Table) {
    struct Case {
        const char* text;
        bool is_link;
        LinkKind kind;
        const char* id;
    } cases[] = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", true, LinkKind::Video, "dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXcQ?t=30", true, LinkKind::Video, "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PLxyz-1_2", true, LinkKind::Playlist, "PLxyz-1_2"},
        {"https://www.youtube.com/channel/UCabc123/videos", true, LinkKind::Channel, "UCabc123"},
        {"https://www.youtube.com/@SomeHandle?x=1", true, LinkKind::Channel, "SomeHandle"},
        {"https://www.youtube.com/watch?v=../../etc", true, LinkKind::None, ""},
        {"https://youtu.be/ab/cd", true, LinkKind::None, ""},
        {"https://www.youtube.com/watch?v=a%2Fb", true, LinkKind::None, ""},
        {"lofi v=abc beats", false, LinkKind::Video, "abc"},
        {"-v https://youtu.be/dQw4w9WgXcQ", false, LinkKind::Video, "dQw4w9WgXcQ"},
    };
    // Recognising a link and parsing it are checked apart: plain text can still yield an id, and a
    // YouTube link with an unsafe id parses to no kind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looks_like_youtube_link(c.text), c.is_link);
        YouTubeLink link = parse_youtube_link(c.text);
        EXPECT_EQ(link.kind, c.kind);
        EXPECT_EQ(link.id, c.id);
    }
    EXPECT_EQ(watch_url("abc"), "https://www.youtube.com/watch?v=abc");
}

}  // namespace
}  // namespace tl

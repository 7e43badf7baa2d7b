// Feed reading: RSS with the iTunes and Podcasting 2.0 elements, Atom, pretty and compact
// fixtures, the text rules (CDATA, references decoded once, &nbsp;), charsets, hostile and
// broken documents, the episode rows, the HTML description text, JSON chapters and the report
// of a failed load.
#include "podcasts/feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "podcasts/fixture.h"
#include "support/http_server.h"

namespace tl {
namespace {

using podtest::fixture;

// The code points of UTF-8 text.
std::vector<char32_t> code_points(const std::string& utf8) {
    // The lead byte of each sequence fixes its length, and each following byte supplies six more
    // bits. The input is the tests' own well-formed literal text.
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Bytes below 0x80 are ASCII, lead bytes below 0xE0 start two-byte sequences, below 0xF0
        // three, and anything higher four.
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. For C3 A9 that gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// UTF-8 text written in one of the character sets the fixtures use (the characters they hold).
std::string convert(const std::string& utf8, const char* charset) {
    // Charset names are compared exactly, so the cases pass the uppercase spellings used here.
    // UTF-8 input comes back unchanged.
    const std::string cs = charset;
    if (cs == "UTF-8") return utf8;
    std::string out;
    for (const char32_t cp : code_points(utf8)) {
        if (cs == "UTF-16LE" || cs == "UTF-16BE") {
            // Each code point is written as a single 16-bit unit, so a character outside the Basic
            // Multilingual Plane would need a surrogate pair; it fails the test instead.
            EXPECT_LT(cp, 0x10000u);
            const char hi = static_cast<char>(cp >> 8), lo = static_cast<char>(cp & 0xFF);
            // Little-endian puts the low byte first: U+00E9 becomes E9 00 in UTF-16LE and 00 E9 in
            // UTF-16BE.
            out += cs == "UTF-16LE" ? std::string{lo, hi} : std::string{hi, lo};
            continue;
        }
        // windows-1252 differs from ISO-8859-1 in 0x80-0x9F; only the marks the fixtures use.
        static const std::vector<std::pair<char32_t, unsigned char>> cp1252 = {
            {0x20AC, 0x80}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2014, 0x97}};
        // Zero marks a character with no byte in the target charset. Below U+0100 both single-byte
        // charsets match Unicode directly; above it, only the windows-1252 table can supply a
        // byte.
        unsigned char byte = 0;
        if (cp < 0x100) byte = static_cast<unsigned char>(cp);
        else if (cs == "WINDOWS-1252")
            for (const auto& [from, to] : cp1252)
                if (from == cp) byte = to;
        // An unmapped character fails the calling test and names its code point in hex.
        EXPECT_NE(byte, 0) << charset << " has no U+" << std::hex << static_cast<unsigned>(cp);
        out += static_cast<char>(byte);
    }
    return out;
}

// Wraps item markup in the smallest RSS document with a channel title, so each case exercises one
// <item>.
std::string item(const std::string& inner) {
    return "<?xml version=\"1.0\"?><rss><channel><title>T</title><item>" + inner + "</item></channel></rss>";
}

// Every expectation runs on both the pretty and the compact form of the same fixture, tagged by
// the fixture name.
TEST(Feed, PrettyAndCompactFixturesGiveTheSameEpisodes) {
    for (const char* name : {"history_feed.xml", "history_feed_compact.xml"}) {
        SCOPED_TRACE(name);
        const ParsedFeed f = parse_feed(fixture(name, "http://h"));
        EXPECT_EQ(f.title, "History & Echoes");   // the channel's own title, not the image's
        // Four <item> tags give three episodes: every item is counted, but only items with a title
        // and an audio URL become episodes.
        EXPECT_EQ(f.item_tags, 4);
        EXPECT_TRUE(f.xml_error.empty());
        ASSERT_EQ(f.episodes.size(), 3u);
        const Episode& e = f.episodes[0];
        EXPECT_EQ(e.title, "Episode 3: The Long Winter");
        EXPECT_EQ(e.audio_url, "http://h/audio/ep3.mp3?source=feed&id=3");   // "&amp;" read once
        EXPECT_EQ(e.pub_date, "Tue, 05 Mar 2024 06:00:00 GMT");
        EXPECT_EQ(e.guid, "echo-ep-3");
        EXPECT_EQ(e.duration, 20);
        EXPECT_EQ(e.chapters_url, "http://h/chapters.json");
        // The description is kept as raw HTML, with the markup's own &amp; still in place.
        EXPECT_EQ(e.description, "<p>Snow &amp; ice closed the <em>passes</em>.</p><p>Then spring came.</p>");
        EXPECT_EQ(f.episodes[1].title, "Episode 2: Caf\xC3\xA9 Society \xE2\x80\x94 Paris");
        EXPECT_EQ(f.episodes[1].description, "Second episode: salons & letters.");
        EXPECT_EQ(f.episodes[1].duration, 3723);
        EXPECT_EQ(f.episodes[1].chapters_url, "");
        EXPECT_EQ(f.episodes[2].duration, 3723);
        EXPECT_EQ(f.episodes[2].audio_url, "http://h/audio/ep1.m4a");
    }
}

TEST(Feed, AtomEntriesMapOntoTheSameFields) {
    const ParsedFeed f = parse_feed(fixture("atom_feed.xml", "http://h"));
    EXPECT_EQ(f.title, "Atom Talks");
    // All three entries are counted as item tags, but only two become episodes.
    EXPECT_EQ(f.item_tags, 3);
    ASSERT_EQ(f.episodes.size(), 2u);
    EXPECT_EQ(f.episodes[0].title, "Talk two");
    EXPECT_EQ(f.episodes[0].audio_url, "http://h/talk2.mp3");
    EXPECT_EQ(f.episodes[0].pub_date, "2024-03-05T06:00:00Z");   // published before updated
    EXPECT_EQ(f.episodes[0].guid, "urn:uuid:talk-2");
    EXPECT_EQ(f.episodes[0].description, "<p>The second talk.</p>");
    EXPECT_EQ(f.episodes[0].duration, 2710);
    EXPECT_EQ(f.episodes[1].pub_date, "2024-02-05T06:00:00Z");
    EXPECT_EQ(f.episodes[1].description, "<p>The first talk.</p>");
}

TEST(Feed, TextRules) {
    struct Case {
        const char* inner;
        const char* title;
    } cases[] = {
        {"<title><![CDATA[Rock &amp; Roll]]></title>", "Rock & Roll"},          // references in CDATA, once
        {"<title><![CDATA[a &amp;lt; b]]></title>", "a &lt; b"},                 // ... and only once
        {"<title>a &amp;lt; b</title>", "a &lt; b"},
        {"<title>&amp;amp;</title>", "&amp;"},
        {"<title>caf&#233; caf&#xE9;</title>", "caf\xC3\xA9 caf\xC3\xA9"},
        {"<title><![CDATA[caf&#233; caf&#XE9; &#1114112; &#12345678;]]></title>", "caf\xC3\xA9 caf\xC3\xA9 &#1114112; &#12345678;"},
        {"<title>smile &#128512; &#x1F600;</title>", "smile \xF0\x9F\x98\x80 \xF0\x9F\x98\x80"},
        {"<title>a&nbsp;b</title>", "a b"},
        {"<title><![CDATA[a&nbsp;b]]></title>", "a b"},
        {"<title>keep &eacute; as written</title>", "keep &eacute; as written"},
        {"<title>\n   Padded title\n  </title>", "Padded title"},
        {"<itunes:title>Not this</itunes:title><title>This one</title>", "This one"},
    };
    // Every case gets an enclosure, so the item is kept and its title can be checked. Together the
    // cases show several rules. References are decoded exactly once, inside CDATA too. Numeric
    // references past U+10FFFF (1114111) stay as written. &nbsp; becomes a space, and other named
    // references are left alone. Surrounding whitespace is trimmed. <title> wins even when
    // <itunes:title> comes first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        const ParsedFeed f = parse_feed(item(std::string(c.inner) + "<enclosure url=\"http://h/a.mp3\"/>"));
        ASSERT_EQ(f.episodes.size(), 1u);
        EXPECT_EQ(f.episodes[0].title, c.title);
    }
}

TEST(Feed, EnclosuresAndKeptItems) {
    struct Case {
        const char* inner;
        size_t kept;
        const char* url;
    } cases[] = {
        {"<title>A</title><enclosure url='http://h/a.mp3?x=1&amp;y=2' type='audio/mpeg'/>", 1, "http://h/a.mp3?x=1&y=2"},
        {"<title>A</title><enclosure type=\"audio/mpeg\" url=\"http://h/b.mp3\"/>", 1, "http://h/b.mp3"},
        {"<enclosure url=\"http://h/no-title.mp3\"/>", 0, ""},
        {"<title>No audio</title>", 0, ""},
        {"<title>   </title><enclosure url=\"http://h/c.mp3\"/>", 0, ""},
    };
    // item_tags counts each item even when it is dropped. An item is kept only with a non-blank
    // title and an enclosure URL, and the attributes may use either quote and come in any order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        const ParsedFeed f = parse_feed(item(c.inner));
        EXPECT_EQ(f.item_tags, 1);
        ASSERT_EQ(f.episodes.size(), c.kept);
        if (c.kept) EXPECT_EQ(f.episodes[0].audio_url, c.url);
    }
}

TEST(Feed, Durations) {
    struct Case {
        const char* text;
        int seconds;
    } cases[] = {{"1:02:03", 3723}, {"62:03", 3723}, {"3723", 3723}, {"3723.6", 3723}, {"abc", 0}, {"", 0},
                 {"1:2:3:4", 0},    {":30", 0},      {"12min", 0},   {"00:00:45", 45}, {"99999999999", 0}};
    // Durations may be h:m:s, m:s or plain seconds: 1:02:03 = 3600 + 120 + 3 and 62:03 = 62 * 60 +
    // 3 both give 3723. A fraction is dropped. Four fields, an empty field, a unit suffix or a
    // value too large all give 0.
    for (const Case& c : cases) EXPECT_EQ(parse_duration(c.text), c.seconds) << c.text;
}

// The same episodes whatever charset the feed was written in: the byte-order mark, the
// declaration and the server's header each name it.
TEST(Feed, DeclaredCharsetsGiveIdenticalEpisodes) {
    // Every character here is below U+0100, so the text fits ISO-8859-1 and windows-1252 as well
    // as both UTF-16 orders.
    const std::string latin =
        "<rss version=\"2.0\"><channel><title>Caf\xC3\xA9 Cr\xC3\xA8me \xC2\xA9</title><item><title>\xC3\x89t\xC3\xA9 "
        "\xC3\xA0 Z\xC3\xBCrich</title><description>Fen\xC3\xAAtre</description><enclosure url=\"http://h/e.mp3\"/>"
        "</item></channel></rss>";
    // The curly quotes, dash and euro sign need the windows-1252 table in convert. The literal is
    // split before the 5 because a hex escape keeps taking hex digits and would read \xAC5 as one
    // escape.
    const std::string curly =
        "<rss version=\"2.0\"><channel><title>\xE2\x80\x9CQuoted\xE2\x80\x9D</title><item><title>It\xE2\x80\x99s "
        "\xE2\x80\x94 \xE2\x82\xAC" "5</title><enclosure url=\"http://h/q.mp3\"/></item></channel></rss>";
    struct Case {
        const std::string* utf8;
        const char* charset;
        const char* declared;      // in the XML declaration ("" for none)
        const char* content_type;  // the server's header
        bool bom;
    } cases[] = {
        {&latin, "UTF-8", "UTF-8", "", false},
        {&latin, "UTF-8", "", "application/rss+xml", true},
        {&latin, "ISO-8859-1", "ISO-8859-1", "text/xml; charset=utf-8", false},   // the declaration wins
        {&latin, "ISO-8859-1", "", "application/xml; charset=\"iso-8859-1\"", false},
        {&latin, "WINDOWS-1252", "windows-1252", "", false},
        {&latin, "UTF-16LE", "UTF-16", "", true},
        {&latin, "UTF-16BE", "UTF-16", "", true},
        {&latin, "UTF-16LE", "UTF-16", "", false},
        {&curly, "UTF-8", "utf-8", "", false},
        {&curly, "WINDOWS-1252", "Windows-1252", "", false},
        {&curly, "WINDOWS-1252", "", "text/xml;charset=windows-1252", false},
        {&curly, "UTF-16LE", "utf-16", "", true},
    };
    // Each case pairs an encoding with what names it: the declaration, a byte-order mark, the
    // Content-Type header, or several of these at once.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " declared '" + c.declared + "' header '" + c.content_type + "'");
        // The declaration is built in UTF-8 and converted with the body, so it too is written in
        // the target charset, as the bytes of a real file would be.
        std::string text = *c.declared ? "<?xml version=\"1.0\" encoding=\"" + std::string(c.declared) + "\"?>\n"
                                       : std::string("<?xml version=\"1.0\"?>\n");
        text += *c.utf8;
        std::string bytes = convert(text, c.charset);
        // The byte-order mark is added after conversion so that it is not converted itself. Marks
        // are written only for UTF-8 and the two UTF-16 orders.
        if (c.bom) {
            const std::string cs = c.charset;
            if (cs == "UTF-8") bytes = "\xEF\xBB\xBF" + bytes;
            else if (cs == "UTF-16LE") bytes = std::string("\xFF\xFE") + bytes;
            else if (cs == "UTF-16BE") bytes = std::string("\xFE\xFF") + bytes;
        }
        // The reference is the plain UTF-8 body with no declaration and no header, so every
        // encoding must decode to exactly these strings.
        const ParsedFeed expected = parse_feed(*c.utf8);
        const ParsedFeed f = parse_feed(bytes, c.content_type);
        EXPECT_EQ(f.title, expected.title);
        ASSERT_EQ(f.episodes.size(), 1u);
        EXPECT_EQ(f.episodes[0].title, expected.episodes[0].title);
        EXPECT_EQ(f.episodes[0].description, expected.episodes[0].description);
        EXPECT_EQ(f.episodes[0].audio_url, expected.episodes[0].audio_url);
        EXPECT_TRUE(f.xml_error.empty()) << f.xml_error;
    }
}

TEST(Feed, InvalidBytesBecomeReplacementCharacters) {
    const std::string bytes = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><channel><title>Bad \xFF byte</title>"
                              "<item><title>One \xC3 two</title><enclosure url=\"http://h/a.mp3\"/></item></channel></rss>";
    // A lone 0xFF, and a 0xC3 lead byte followed by a space, are both invalid UTF-8. Each must
    // become one U+FFFD (EF BF BD) while the rest of the document still parses.
    const ParsedFeed f = parse_feed(bytes);
    EXPECT_EQ(f.title, "Bad \xEF\xBF\xBD byte");
    ASSERT_EQ(f.episodes.size(), 1u);
    EXPECT_EQ(f.episodes[0].title, "One \xEF\xBF\xBD two");
}

TEST(Feed, EntityExpansionIsNeverPerformed) {
    // The entities nest: lol1 holds ten references to lol, and each later level holds ten to the
    // one before.
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n <!ENTITY lol \"lol\">\n";
    doc += " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    // This loop builds levels lol2 to lol9, so expanding lol9 would give 10^9 copies of lol, about
    // three gigabytes.
    for (int i = 2; i <= 9; ++i)
        doc += " <!ENTITY lol" + std::to_string(i) + " \"" + [&] {
            std::string s;
            for (int k = 0; k < 10; ++k) s += "&lol" + std::to_string(i - 1) + ";";
            return s;
        }() + "\">\n";
    // An external entity that names a local system file. If it were resolved, the item title would
    // hold that file's text.
    doc += " <!ENTITY ext SYSTEM \"file:///etc/passwd\">\n]>\n";
    doc += "<rss><channel><title>&lol9;</title><item><title>&ext;</title><enclosure url=\"http://h/a.mp3\"/></item>"
           "</channel></rss>";
    const auto start = std::chrono::steady_clock::now();
    const ParsedFeed f = parse_feed(doc);
    // Expansion would take far longer than five seconds and leave a title far over 64 bytes, so
    // both bounds show that the references stayed unexpanded.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_LT(f.title.size(), 64u);
    ASSERT_EQ(f.episodes.size(), 1u);
    // That file's first line on common systems begins with root:, so its absence shows the file
    // was not read into the title.
    EXPECT_EQ(f.episodes[0].title.find("root:"), std::string::npos);
}

TEST(Feed, MalformedFeedKeepsTheItemsBeforeTheError) {
    std::string doc = fixture("history_feed.xml", "http://h");
    // The document is cut at the start of the third item's title and closed after an unclosed <b>,
    // giving a tag mismatch after two complete items.
    const size_t third = doc.find("<title>Episode 1");
    doc = doc.substr(0, third) + "<title>Episode 1 <b>unclosed</title></item></channel></rss>";
    const ParsedFeed f = parse_feed(doc);
    // At least two, so it is left open whether the broken third item is also kept.
    EXPECT_GE(f.episodes.size(), 2u);
    EXPECT_EQ(f.episodes[0].title, "Episode 3: The Long Winter");
    EXPECT_EQ(f.episodes[1].title.substr(0, 9), "Episode 2");
    // The error starts with XML error: and names a byte offset, the form the diagnostics report
    // prints.
    EXPECT_EQ(f.xml_error.rfind("XML error: ", 0), 0u) << f.xml_error;
    EXPECT_NE(f.xml_error.find(" at byte "), std::string::npos);
}

TEST(Feed, HtmlToText) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"a<br/>b</p>c", "a\r\nb\r\n\r\nc"},
        {"a<BR>b</P>c</DIV>d", "a\r\nb\r\n\r\nc\r\nd"},
        {"<p>One</p><p>Two</p>", "One\r\n\r\nTwo\r\n\r\n"},
        {"a<br><br><br><br>b", "a\r\n\r\nb"},
        {"x &amp;lt; y &lt;b&gt; &nbsp;&#39;q&#39; &quot;", "x &lt; y <b>  'q' \""},
        {"<a href=\"x\">link</a> <bridge>", "link "},
        {"line\r\nnext", "line\r\nnext"},
        {"no close < here", "no close < here"},
    };
    // The cases show several rules. <br> gives one CRLF, </p> two, and </div> one, with tags
    // matched in any case. Runs of breaks are capped at one blank line. Other tags are dropped,
    // even a name that starts with br. References are decoded once, with &nbsp; as a space. A <
    // with no closing > stays as text.
    for (const Case& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

TEST(Feed, EpisodeRows) {
    Episode e;
    e.title = "Title";
    e.pub_date = "Tue, 05 Mar 2024 06:00:00 GMT";
    // An RFC 822 date adds its day, month and year in parentheses. The ISO form, and a date
    // without a year, add nothing.
    EXPECT_EQ(episode_row_text(e), "Title (05 Mar 2024)");
    e.pub_date = "2024-03-05";
    EXPECT_EQ(episode_row_text(e), "Title");
    e.pub_date = "Tue, 05 Mar";
    EXPECT_EQ(episode_row_text(e), "Title");
    e.pub_date = "";
    e.description = "<p>\n\t  Snow &amp;amp; ice</p>";
    // With no date the description is used: its markup and leading whitespace go, &amp;amp;
    // decodes once to &amp;, and the text follows a dash.
    EXPECT_EQ(episode_row_text(e), "Title - Snow &amp; ice");
    e.description = std::string(200, 'x');
    // Past 150 characters the text is cut to 147 and given three dots, so 200 x become 150
    // characters in all. Exactly 150 fit and stay whole.
    EXPECT_EQ(episode_row_text(e), "Title - " + std::string(147, 'x') + "...");
    e.description = std::string(150, 'y');
    EXPECT_EQ(episode_row_text(e), "Title - " + std::string(150, 'y'));
    // Counted in characters: 200 two-byte letters keep 147 whole letters.
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
    e.description = accents;
    std::string kept;
    for (int i = 0; i < 147; ++i) kept += "\xC3\xA9";
    EXPECT_EQ(episode_row_text(e), "Title - " + kept + "...");
    e.description = "<br/>";
    // A description that leaves no text gives the bare title, with no dash.
    EXPECT_EQ(episode_row_text(e), "Title");
}

TEST(Feed, JsonChaptersPrettyAndCompact) {
    for (const char* name : {"chapters.json", "chapters_compact.json"}) {
        SCOPED_TRACE(name);
        // Both fixtures give three chapters, including a fractional start time of 10.5 and a third
        // chapter whose title comes out empty.
        const std::vector<Chapter> c = parse_json_chapters(fixture(name));
        ASSERT_EQ(c.size(), 3u);
        EXPECT_EQ(c[0].start, 0);
        EXPECT_EQ(c[0].title, "Cold \"open\"");
        EXPECT_EQ(c[1].start, 10.5);
        EXPECT_EQ(c[1].title, "Into the snow \xE2\x80\x94 part two");
        EXPECT_EQ(c[2].start, 15);
        EXPECT_EQ(c[2].title, "");
    }
    // An empty input, a chapters value that is not an array, or a top-level array all give no
    // chapters.
    EXPECT_TRUE(parse_json_chapters("").empty());
    EXPECT_TRUE(parse_json_chapters("{\"chapters\":{}}").empty());
    EXPECT_TRUE(parse_json_chapters("[1,2]").empty());
    // A startTime written as a string is not read as a number and leaves start at 0, while the
    // chapter itself is still kept.
    EXPECT_EQ(parse_json_chapters("{\"chapters\":[{\"title\":\"x\",\"startTime\":\"5\"}]}").at(0).start, 0);
}

TEST(Feed, DiagnosticsText) {
    FetchDiagnostics d;
    d.item_tags = 1;
    // With only item_tags set, status 0 prints as (not reached) and no error lines appear. Every
    // line ends in CRLF.
    EXPECT_EQ(feed_diagnostics_text("http://h/f.xml", d),
              "Feed URL:\r\nhttp://h/f.xml\r\n\r\nHTTP status: (not reached)\r\nBytes received: 0\r\n"
              "<item> tags in XML: 1\r\nEpisodes extracted (had audio URL + title): 0\r\n");
    d.status = 200;
    d.error_code = 7;
    d.error_message = "Couldn't connect to server";
    d.bytes_received = 12;
    d.preview = "<rss>";
    d.parse_error = "XML error: Start-end tags mismatch at byte 40";
    // A nonzero error_code prints as Network error: code - message. The parse error and then a
    // titled preview of the response follow in that order.
    EXPECT_EQ(feed_diagnostics_text("u", d),
              "Feed URL:\r\nu\r\n\r\nHTTP status: 200\r\nNetwork error: 7 - Couldn't connect to server\r\n"
              "Bytes received: 12\r\n<item> tags in XML: 1\r\nEpisodes extracted (had audio URL + title): 0\r\n"
              "XML error: Start-end tags mismatch at byte 40\r\n\r\nResponse preview (first 400 chars):\r\n<rss>");
    d.error_code = 0;
    d.parse_error.clear();
    d.preview.clear();
    // With error_code 0 the message still appears, as a plain Error: line.
    EXPECT_NE(feed_diagnostics_text("u", d).find("\r\nError: Couldn't connect to server\r\n"), std::string::npos);
}

TEST(Feed, FetchOverHttpWithCredentialsAndCharsetHeader) {
    // The feed route is given basic credentials u and p. The second route serves ISO-8859-1 bytes
    // (0xE9, 0xC9) named only by the server's header.
    testhttp::Route feed{"/feed.xml", ""};
    feed.body = podtest::fixture("history_feed.xml");
    feed.content_type = "application/rss+xml; charset=utf-8";
    feed.basic_user = "u";
    feed.basic_password = "p";
    testhttp::Route latin{"/latin.xml", "<rss><channel><title>Caf\xE9</title><item><title>\xC9t\xE9</title>"
                                        "<enclosure url=\"http://h/a.mp3\"/></item></channel></rss>"};
    latin.content_type = "text/xml; charset=ISO-8859-1";
    testhttp::ServerGuard server({feed, latin});

    ParsedFeed f;
    FetchDiagnostics d;
    // On success the report holds the HTTP status and both counts, matching a parse of the same
    // fixture.
    EXPECT_TRUE(fetch_feed(server.url("/feed.xml"), "u", "p", f, &d));
    EXPECT_EQ(f.title, "History & Echoes");
    EXPECT_EQ(d.status, 200u);
    EXPECT_EQ(d.item_tags, 4);
    EXPECT_EQ(d.episodes_extracted, 3);

    // Without the password: the title starts empty again and the report tells why.
    EXPECT_FALSE(fetch_feed(server.url("/feed.xml"), "", "", f, &d));
    EXPECT_EQ(f.title, "");
    // A 401 counts as a failure even though the server answered, and it appears in the report's
    // status line.
    EXPECT_EQ(d.status, 401u);
    EXPECT_EQ(d.episodes_extracted, 0);
    EXPECT_NE(feed_diagnostics_text("x", d).find("HTTP status: 401\r\n"), std::string::npos);

    // With no XML declaration, the header's charset decides the decoding, so 0xE9 arrives as UTF-8
    // C3 A9.
    EXPECT_TRUE(fetch_feed(server.url("/latin.xml"), "", "", f, &d));
    EXPECT_EQ(f.title, "Caf\xC3\xA9");
    EXPECT_EQ(f.episodes.at(0).title, "\xC3\x89t\xC3\xA9");

    // Nothing listens on an unused port, so the connection fails before any response and the
    // status stays 0.
    EXPECT_FALSE(fetch_feed("http://127.0.0.1:" + std::to_string(testhttp::unused_port()) + "/f.xml", "", "", f, &d));
    EXPECT_EQ(d.status, 0u);
    EXPECT_NE(feed_diagnostics_text("x", d).find("HTTP status: (not reached)"), std::string::npos);
}

TEST(Feed, FetchJsonChapters) {
    // One route serves the chapters fixture; the other serves JSON cut off after the opening
    // bracket.
    testhttp::ServerGuard server({{"/c.json", podtest::fixture("chapters.json"), "application/json+chapters"},
                                  {"/bad.json", "{\"chapters\": [", "application/json"}});
    std::vector<Chapter> c;
    EXPECT_TRUE(fetch_json_chapters(server.url("/c.json"), c));
    EXPECT_EQ(c.size(), 3u);
    // A body that does not parse returns false and empties the vector that held the earlier three
    // chapters.
    EXPECT_FALSE(fetch_json_chapters(server.url("/bad.json"), c));
    EXPECT_TRUE(c.empty());
    // An empty URL also returns false.
    EXPECT_FALSE(fetch_json_chapters("", c));
}

}  // namespace
}  // namespace tl

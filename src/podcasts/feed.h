// Podcast feeds: RSS 2.0 (with the iTunes and Podcasting 2.0 elements), RSS 1.0 and Atom read
// as XML trees into the podcast's title and its episodes; the Podcasting 2.0 JSON chapter
// files; the plain text of an HTML description; the row texts of the episode list and the
// report shown when a feed cannot be read.
//
// The parsers are pure functions of their input and may run on any thread. fetch_feed and
// fetch_json_chapters block on the network.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "info/chapters.h"
#include "net/http_client.h"

namespace tl {

struct Episode {
    std::string title;          // text, entities decoded once
    std::string description;    // HTML kept
    std::string audio_url;      // the enclosure's URL
    std::string pub_date;       // as written
    std::int32_t duration = 0;  // seconds; 0 when absent or unreadable
    std::string guid;
    std::string chapters_url;   // "" when the item has no chapter file
};

struct ParsedFeed {
    std::string title;                // the channel's own title ("" when it has none)
    std::vector<Episode> episodes;    // items with an audio URL and a title, in feed order
    std::int32_t item_tags = 0;       // every item or entry seen, kept or not
    std::string xml_error;            // "XML error: MESSAGE at byte N", or ""
};

// The feed's bytes as UTF-8 text: the byte-order mark decides, then the XML declaration's
// encoding, then `content_type`'s charset parameter, then UTF-8. Bytes that are not valid in
// the chosen charset become U+FFFD; an unknown charset is read as UTF-8.
std::string feed_text_utf8(std::string_view bytes, std::string_view content_type = {});

// Reads a feed. No DTD and no external entity is ever loaded; a malformed document keeps the
// items read before the error and names the error in xml_error.
ParsedFeed parse_feed(std::string_view bytes, std::string_view content_type = {});

// "1:02:03", "62:03" and "3723" all give 3723; anything else gives 0.
std::int32_t parse_duration(std::string_view text);

// A feed link as podcast sites and directories hand them out, as the address to fetch:
// "feed://host/x", "itpc://", "pcast://" and "podcast://" become "http://host/x", "feed:https://x"
// its inner address, and a bare "host/x" (no scheme, a dot in the host) "https://host/x".
// http(s) addresses stay as they are; "" for anything else (another scheme, no host).
std::string feed_link_url(std::string_view link);

// Fetches and reads a feed (credentials used for this request only). `diagnostics` gets the
// HTTP results, the item counts and any XML error. True when at least one episode was found.
// `cancel`, when given, is polled while the request runs (any thread may set it): set, the
// request ends at once and the fetch fails.
bool fetch_feed(const std::string& url, const std::string& user, const std::string& password, ParsedFeed& feed,
                FetchDiagnostics* diagnostics = nullptr, const std::atomic<bool>* cancel = nullptr);

// The report of a failed load, lines joined with CR LF.
std::string feed_diagnostics_text(const std::string& url, const FetchDiagnostics& d);

// Decodes the XML and HTML references of a text once, left to right: &amp; &lt; &gt; &quot;
// &apos; &#39; and numeric ones over the whole Unicode range; &nbsp; becomes a space. Anything
// else stays as written.
std::string decode_entities_once(std::string_view text);

// The plain text of an HTML description: <br> one line break, </p> two, </div> one (tag names
// in any letter case), other tags removed, references decoded once, never more than two line
// breaks in a row, every line break written CR LF.
std::string html_to_text(std::string_view html);

// One row of the episode list: the title, " (05 Mar 2024)" taken from an RFC 822 date, and
// " - " with the description's text cut to 147 characters and "..." when longer than 150.
std::string episode_row_text(const Episode& e);

// A Podcasting 2.0 chapter file: its "chapters" array, in file order.
std::vector<Chapter> parse_json_chapters(std::string_view text);
// Fetched; true when chapters were found.
bool fetch_json_chapters(const std::string& url, std::vector<Chapter>& chapters);

// The first `max_chars` characters of a UTF-8 text (never splitting a sequence).
std::string utf8_prefix(std::string_view text, std::size_t max_chars);
std::size_t utf8_length(std::string_view text);

}  // namespace tl

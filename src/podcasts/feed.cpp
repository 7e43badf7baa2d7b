/*
 * Turns podcast feed bytes into episodes. feed_text_utf8 picks a charset from a byte-order mark, a
 * BOM-less UTF-16 signature, the XML declaration or the Content-Type, and converts the text to
 * UTF-8. parse_feed then reads Atom entries or RSS and RDF items with pugixml and keeps those with
 * both a title and an audio URL. fetch_feed joins one HTTP request to that parse and fills the
 * diagnostics that feed_diagnostics_text lays out. The rest are text helpers for the episode list
 * (entity decoding, HTML to text, UTF-8 counts and prefixes, row text), duration parsing, and JSON
 * chapter lists fetched the same way.
 */
#include "podcasts/feed.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "base/text.h"
#include "platform/charset.h"

namespace tl {

std::string feed_link_url(std::string_view link) {
    std::string url = trim(link, " \t\r\n");
    auto starts = [&](std::string_view prefix) { return istarts_with(url, prefix); };
    if (starts("http://") || starts("https://")) return url.size() > 8 ? url : std::string();
    if (starts("feed:http://") || starts("feed:https://")) return url.substr(5);
    for (const char* scheme : {"feed://", "itpc://", "pcast://", "podcast://"}) {
        if (starts(scheme)) {
            const std::string rest = url.substr(std::string_view(scheme).size());
            return rest.empty() ? std::string() : "http://" + rest;
        }
    }
    // No scheme at all: a host name with a dot before the first "/" ("example.com/feed.xml").
    if (url.find("://") != std::string::npos || url.find(':') < url.find('/')) return {};
    const std::string host = url.substr(0, url.find('/'));
    // The host must hold a dot and no blanks, so "localhost/feed" gives "".
    if (host.find('.') == std::string::npos || host.find_first_of(" \t") != std::string::npos) return {};
    return "https://" + url;
}
namespace {

// The number of body bytes kept, before body_text, as the diagnostics preview.
constexpr std::size_t kPreviewBytes = 400;

// UTF-8 continuation bytes (10xxxxxx). Skipping them counts characters and keeps cuts on character
// boundaries.
bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// The value of `encoding` in an XML declaration at the start of an ASCII-compatible text.
std::string declared_encoding(std::string_view s) {
    // The text must begin exactly with "<?xml", and the "?>" must come within 1024 bytes. For
    // example, `encoding = 'ISO-8859-1'` gives "ISO-8859-1"; an unquoted value gives "".
    if (s.substr(0, 5) != "<?xml") return {};
    const std::size_t end = s.find("?>");
    if (end == std::string_view::npos || end > 1024) return {};
    const std::string_view decl = s.substr(0, end);
    std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    at = decl.find('=', at);
    if (at == std::string_view::npos) return {};
    ++at;
    while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n')) ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
    const char quote = decl[at];
    const std::size_t close = decl.find(quote, at + 1);
    if (close == std::string_view::npos) return {};
    return trim(decl.substr(at + 1, close - at - 1));
}

// "charset=" is found in a lowercase copy, and the value is then taken from the original at the
// same offset, keeping its case. It is cut at ";" and stripped of blanks and quotes: `text/xml;
// Charset="windows-1252"; x` gives windows-1252.
std::string content_type_charset(std::string_view content_type) {
    const std::string lower = ascii_lower(content_type);
    std::size_t at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = std::string(content_type.substr(at + 8));
    value = value.substr(0, value.find(';'));
    return trim(value, " \t\"'");
}

// An empty name counts as UTF-8, so an unknown charset leaves the bytes to be read as UTF-8.
bool is_utf8_name(const std::string& charset) {
    const std::string c = ascii_lower(charset);
    return c.empty() || c == "utf-8" || c == "utf8";
}

// Text with a NUL byte or invalid UTF-8 is rebuilt by body_text.
std::string sanitize_utf8(std::string_view bytes) {
    // Most feeds are clean: one quick check instead of a rebuild.
    if (bytes.find('\0') == std::string_view::npos && is_valid_utf8(bytes)) return std::string(bytes);
    return body_text(bytes);
}

// The text of an element: its text and CDATA children joined. CDATA is taken as written, or with
// its references decoded once (`decode_cdata`).
std::string element_text(const pugi::xml_node& node, bool decode_cdata) {
    // A missing element is a null node with no children, so it gives "". Only direct text and
    // CDATA children are read, so text inside nested elements is left out.
    std::string out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata) out += c.value();
        else if (c.type() == pugi::node_cdata) out += decode_cdata ? decode_entities_once(c.value()) : std::string(c.value());
    }
    return out;
}

// The part after the first colon: "atom:link" gives "link", and a name without a prefix stays as
// it is.
std::string_view local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first element child with that local name, whatever its prefix, or a null node when there is
// none.
pugi::xml_node child_local(const pugi::xml_node& parent, std::string_view local) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c) == local) return c;
    return {};
}

std::string clean_line(std::string_view s) { return trim(s, " \t\r\n"); }

// item.child matches the whole prefixed name, so "itunes:summary" under another prefix is not
// found. Only the title has its CDATA references decoded. Descriptions keep their markup and fall
// back to content:encoded, then itunes:summary. Missing fields stay "".
Episode rss_item(const pugi::xml_node& item) {
    Episode e;
    e.title = clean_line(element_text(item.child("title"), true));
    e.description = element_text(item.child("description"), false);
    if (e.description.empty()) e.description = element_text(item.child("content:encoded"), false);
    if (e.description.empty()) e.description = element_text(item.child("itunes:summary"), false);
    e.pub_date = clean_line(element_text(item.child("pubDate"), false));
    if (e.pub_date.empty()) e.pub_date = clean_line(element_text(item.child("dc:date"), false));
    e.guid = clean_line(element_text(item.child("guid"), false));
    // The url attribute of the first enclosure only.
    e.audio_url = clean_line(item.child("enclosure").attribute("url").value());
    e.duration = parse_duration(clean_line(element_text(item.child("itunes:duration"), false)));
    e.chapters_url = clean_line(item.child("podcast:chapters").attribute("url").value());
    return e;
}

// Atom fields are matched by local name, but itunes:duration and podcast:chapters still need those
// exact prefixed names.
Episode atom_entry(const pugi::xml_node& entry) {
    Episode e;
    e.title = clean_line(element_text(child_local(entry, "title"), true));
    e.description = element_text(child_local(entry, "summary"), false);
    if (e.description.empty()) e.description = element_text(child_local(entry, "content"), false);
    e.pub_date = clean_line(element_text(child_local(entry, "published"), false));
    if (e.pub_date.empty()) e.pub_date = clean_line(element_text(child_local(entry, "updated"), false));
    e.guid = clean_line(element_text(child_local(entry, "id"), false));
    // The first link with rel="enclosure" and a non-empty href wins. A link with no rel is
    // skipped.
    for (pugi::xml_node c = entry.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || local_name(c) != "link") continue;
        if (std::string_view(c.attribute("rel").value()) != "enclosure") continue;
        e.audio_url = clean_line(c.attribute("href").value());
        if (!e.audio_url.empty()) break;
    }
    e.duration = parse_duration(clean_line(element_text(entry.child("itunes:duration"), false)));
    e.chapters_url = clean_line(entry.child("podcast:chapters").attribute("url").value());
    return e;
}

// item_tags counts every item or entry seen, and episodes keeps only those with an audio URL and a
// title. The diagnostics show both, so dropped items can be seen.
void keep(ParsedFeed& feed, Episode e) {
    ++feed.item_tags;
    if (!e.audio_url.empty() && !e.title.empty()) feed.episodes.push_back(std::move(e));
}

}  // namespace

// b() gives 0x100 past the end, which equals no byte, so a short input never matches a signature.
// The UTF-32LE mark FF FE 00 00 must be tested before the UTF-16LE mark FF FE, which it begins
// with.
std::string feed_text_utf8(std::string_view bytes, std::string_view content_type) {
    const auto b = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
    std::string charset;
    std::size_t unit = 1;
    std::string_view body = bytes;
    if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        body = bytes.substr(3);
        charset = "UTF-8";
    } else if (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) {
        body = bytes.substr(4), charset = "UTF-32LE", unit = 4;
    } else if (b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) {
        body = bytes.substr(4), charset = "UTF-32BE", unit = 4;
    } else if (b(0) == 0xFF && b(1) == 0xFE) {
        body = bytes.substr(2), charset = "UTF-16LE", unit = 2;
    } else if (b(0) == 0xFE && b(1) == 0xFF) {
        body = bytes.substr(2), charset = "UTF-16BE", unit = 2;
    } else if (b(0) == '<' && b(1) == 0 && b(2) == '?' && b(3) == 0) {
        charset = "UTF-16LE", unit = 2;
    } else if (b(0) == 0 && b(1) == '<' && b(2) == 0 && b(3) == '?') {
        charset = "UTF-16BE", unit = 2;
    } else {
        // The XML declaration outranks the Content-Type charset.
        charset = declared_encoding(bytes);
        if (charset.empty()) charset = content_type_charset(content_type);
        // A declaration of UTF-16 on a single-byte text cannot be right: the text is read as UTF-8.
        if (istarts_with(charset, "utf-16") || istarts_with(charset, "utf-32") || istarts_with(charset, "ucs-"))
            charset.clear();
    }
    std::string text;
    // For UTF-8, or when the conversion fails, the bytes go through as they are. A failed UTF-16
    // body holds NUL bytes and is therefore rebuilt by sanitize_utf8.
    if (is_utf8_name(charset) || !charset_to_utf8(body, charset, unit, text)) return sanitize_utf8(body);
    return sanitize_utf8(text);
}

ParsedFeed parse_feed(std::string_view bytes, std::string_view content_type) {
    ParsedFeed feed;
    std::string text = feed_text_utf8(bytes, content_type);
    // The one HTML name feeds use without declaring it; the same length keeps error offsets true.
    for (std::size_t at = 0; (at = text.find("&nbsp;", at)) != std::string::npos; at += 6) text.replace(at, 6, "&#032;");

    pugi::xml_document doc;
    // The default options leave out the document type: no DTD, no entity of its own, nothing
    // fetched from outside.
    const pugi::xml_parse_result result =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    // A parse error is recorded, but the code still reads whatever document element pugixml
    // returned. An empty or unreadable document gives a feed with no title and no episodes.
    if (!result)
        feed.xml_error = format("XML error: %s at byte %lld", result.description(), static_cast<long long>(result.offset));

    const pugi::xml_node root = doc.document_element();
    const std::string_view root_name = local_name(root);
    // A root named "feed" (any prefix) is read as Atom. Every other root is read as RSS, with its
    // channel found by local name and its items matched by the exact name "item".
    if (root_name == "feed") {
        feed.title = clean_line(element_text(child_local(root, "title"), true));
        for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && local_name(c) == "entry") keep(feed, atom_entry(c));
        return feed;
    }
    const pugi::xml_node channel = child_local(root, "channel");
    feed.title = clean_line(element_text(channel.child("title"), true));
    for (pugi::xml_node c = channel.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::string_view(c.name()) == "item") keep(feed, rss_item(c));
    // RSS 1.0 keeps its items beside the channel.
    if (root_name == "RDF")
        for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && std::string_view(c.name()) == "item") keep(feed, rss_item(c));
    return feed;
}

// "1:02:03" gives 3723, "12:30" gives 750 and "90" gives 90. Four parts, an empty part ("1::2"), a
// trailing colon, a blank or a letter give 0. Each part is capped at 0x7FFFFFFF while it is read,
// so the sum with 3600 times a part cannot overflow a long long before its final check.
std::int32_t parse_duration(std::string_view text) {
    std::vector<long long> parts;
    long long value = 0;
    bool digits = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > 0x7FFFFFFF) return 0;
            digits = true;
        } else if (c == ':') {
            if (!digits) return 0;
            parts.push_back(value);
            value = 0;
            digits = false;
        } else {
            break;   // "3723.5" reads its whole seconds; letters give 0 below
        }
    }
    if (!digits) return 0;
    // After the digits only a "." may come, and whatever follows it is not read.
    if (i < text.size() && text[i] != '.') return 0;
    parts.push_back(value);
    long long total = 0;
    if (parts.size() == 1) total = parts[0];
    else if (parts.size() == 2) total = parts[0] * 60 + parts[1];
    else if (parts.size() == 3) total = parts[0] * 3600 + parts[1] * 60 + parts[2];
    else return 0;
    return total > 0x7FFFFFFF ? 0 : static_cast<std::int32_t>(total);
}

// The feed is reset first, so a failed request leaves it empty. A body is parsed whatever the
// status, and the result is true only when some episode was kept.
bool fetch_feed(const std::string& url, const std::string& user, const std::string& password, ParsedFeed& feed,
                FetchDiagnostics* diagnostics, const std::atomic<bool>* cancel) {
    feed = ParsedFeed{};
    HttpRequest r;
    r.url = url;
    r.cancel = cancel;
    r.user = user;
    r.password = password;
    const HttpResult result = http_request(r);
    if (!result.body.empty()) feed = parse_feed(result.body, result.content_type);
    // Diagnostics are filled for every outcome, including a body that was never received.
    if (diagnostics) {
        diagnostics->status = result.status;
        diagnostics->error_code = result.error_code;
        diagnostics->error_message = result.error_message;
        diagnostics->bytes_received = result.bytes_received;
        diagnostics->moved_to = result.moved_to;
        diagnostics->preview = body_text(std::string_view(result.body).substr(0, kPreviewBytes));
        diagnostics->item_tags = feed.item_tags;
        diagnostics->episodes_extracted = static_cast<std::int32_t>(feed.episodes.size());
        diagnostics->parse_error = feed.xml_error;
    }
    return !feed.episodes.empty();
}

// Lines end in CRLF. A status of 0 reads "(not reached)", and a network error code is shown in
// place of a plain error message.
std::string feed_diagnostics_text(const std::string& url, const FetchDiagnostics& d) {
    std::string out = "Feed URL:\r\n" + url + "\r\n\r\n";
    out += "HTTP status: " + (d.status == 0 ? std::string("(not reached)") : std::to_string(d.status)) + "\r\n";
    if (d.error_code != 0) {
        out += "Network error: " + std::to_string(d.error_code);
        if (!d.error_message.empty()) out += " - " + d.error_message;
        out += "\r\n";
    } else if (!d.error_message.empty()) {
        out += "Error: " + d.error_message + "\r\n";
    }
    out += "Bytes received: " + std::to_string(d.bytes_received) + "\r\n";
    out += "<item> tags in XML: " + std::to_string(d.item_tags) + "\r\n";
    out += "Episodes extracted (had audio URL + title): " + std::to_string(d.episodes_extracted) + "\r\n";
    if (!d.parse_error.empty()) out += d.parse_error + "\r\n";
    if (!d.preview.empty()) out += "\r\nResponse preview (first 400 chars):\r\n" + d.preview;
    return out;
}

// One pass only, so "&amp;lt;" gives "&lt;", not "<".
std::string decode_entities_once(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        const std::size_t semi = s.find(';', i + 1);
        // An "&" with no ";" within 12 bytes is copied as it is and the scan moves one byte on.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += s[i++];
            continue;
        }
        const std::string_view name = s.substr(i + 1, semi - i - 1);
        const char* named = nullptr;
        if (name == "amp") named = "&";
        else if (name == "lt") named = "<";
        else if (name == "gt") named = ">";
        else if (name == "quot") named = "\"";
        else if (name == "apos") named = "'";
        else if (name == "nbsp") named = " ";
        if (named) {
            out += named;
            i = semi + 1;
            continue;
        }
        // Numeric references take 1 to 8 decimal or hex digits. Values of 0, above 0x10FFFF or in
        // the surrogate range stay as written, as does "&#xZZ;".
        if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            unsigned long value = 0;
            bool ok = !digits.empty() && digits.size() <= 8;
            for (char c : digits) {
                if (!ok) break;
                int v = -1;
                if (c >= '0' && c <= '9') v = c - '0';
                else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
                if (v < 0) ok = false;
                else value = value * (hex ? 16 : 10) + static_cast<unsigned long>(v);
            }
            if (ok && value >= 1 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                append_utf8(out, static_cast<char32_t>(value));
                i = semi + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

std::string html_to_text(std::string_view html) {
    // Tags out and line breaks in, then the references, so that an escaped "<" stays text.
    std::string plain;
    plain.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        // A lone CR becomes a line feed. A CR before an LF is dropped and the LF is kept, so CRLF
        // counts once.
        if (c == '\r') {   // the source's own line ends count as line feeds
            if (i + 1 >= html.size() || html[i + 1] != '\n') plain += '\n';
            ++i;
            continue;
        }
        if (c != '<') {
            plain += c;
            ++i;
            continue;
        }
        const std::size_t close = html.find('>', i + 1);
        // A "<" with no ">" after it stays text.
        if (close == std::string_view::npos) {
            plain += c;
            ++i;
            continue;
        }
        const std::string tag = ascii_lower(html.substr(i + 1, close - i - 1));
        const auto named = [&](std::string_view n) {
            // The name must end the tag or be followed by a blank or "/": "<br/>" and "<BR >"
            // match, "<brx>" does not. Every other tag vanishes with its attributes.
            return tag.compare(0, n.size(), n) == 0 &&
                   (tag.size() == n.size() || tag[n.size()] == ' ' || tag[n.size()] == '/' || tag[n.size()] == '\t' ||
                    tag[n.size()] == '\n' || tag[n.size()] == '\r');
        };
        if (named("br")) plain += '\n';
        else if (named("/p")) plain += "\n\n";
        else if (named("/div")) plain += '\n';
        i = close + 1;
    }
    const std::string decoded = decode_entities_once(plain);
    std::string out;
    out.reserve(decoded.size() + decoded.size() / 16);
    int run = 0;
    // Runs of more than two line feeds are cut to two, and each is written as CRLF: "a</p><br>b"
    // becomes "a", two CRLFs, then "b". A space between line feeds resets the run.
    for (char c : decoded) {
        if (c == '\n') {
            if (++run > 2) continue;
            out += "\r\n";
        } else {
            run = 0;
            out += c;
        }
    }
    return out;
}

// Counts lead bytes only. A stray continuation byte adds nothing.
std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if (!is_cont(static_cast<unsigned char>(c))) ++n;
    return n;
}

// Cuts before the lead byte of character max_chars+1, so no character is split. A max_chars of 0
// gives "", and a shorter text comes back whole.
std::string utf8_prefix(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_cont(static_cast<unsigned char>(text[i]))) continue;
        if (chars == max_chars) return std::string(text.substr(0, i));
        ++chars;
    }
    return std::string(text);
}

std::string episode_row_text(const Episode& e) {
    std::string row = e.title;
    const std::size_t comma = e.pub_date.find(',');
    // An RFC 822 date such as "Day, DD Mon YYYY HH:MM:SS" shows as "DD Mon YYYY": 11 characters
    // from two bytes past the first comma, when more than 13 bytes follow it.
    if (comma != std::string::npos && e.pub_date.size() > comma + 13) {
        std::size_t start = comma + 2;
        while (start < e.pub_date.size() && is_cont(static_cast<unsigned char>(e.pub_date[start]))) ++start;
        row += " (" + utf8_prefix(std::string_view(e.pub_date).substr(start), 11) + ")";
    }
    if (e.description.empty()) return row;
    // Only the start of the text is shown: enough bytes for more than 150 characters whatever
    // references they hold (one takes at most 12 bytes), from the first one that is not blank.
    constexpr std::size_t kEnough = 2048;
    std::string stripped;
    stripped.reserve(std::min(e.description.size(), kEnough + 16));
    const std::string_view d = e.description;
    std::size_t i = d.find_first_not_of(" \n\r\t");
    // Tags are skipped, and blanks after a tag that comes before any text go too. Text is copied
    // in runs up to the next "<" until 2048 bytes are kept.
    while (i < d.size() && stripped.size() < kEnough) {
        if (d[i] == '<') {
            const std::size_t close = d.find('>', i + 1);
            if (close != std::string_view::npos) {
                i = close + 1;
                if (stripped.empty()) i = std::min(d.find_first_not_of(" \n\r\t", i), d.size());
                continue;
            }
            stripped += '<';
            ++i;
            continue;
        }
        const std::size_t end = std::min({d.find('<', i), d.size(), i + (kEnough - stripped.size())});
        stripped.append(d.substr(i, end - i));
        i = end;
    }
    // References are decoded after the tags are gone, so an escaped tag reads as text.
    std::string text = decode_entities_once(stripped);
    // One row of a list: line breaks and tabs read as spaces.
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return row;
    text.erase(0, first);
    // A longer text becomes 147 characters plus "...", 150 in all.
    if (utf8_length(text) > 150) text = utf8_prefix(text, 147) + "...";
    return row + " - " + text;
}

std::vector<Chapter> parse_json_chapters(std::string_view text) {
    std::vector<Chapter> out;
    // Parsing without exceptions: invalid JSON is marked as discarded and gives an empty list.
    const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return out;
    const auto list = doc.find("chapters");
    if (list == doc.end() || !list->is_array()) return out;
    // Every object item gives one chapter, even without a title or start time. Other items are
    // skipped, and the order of the file is kept.
    for (const nlohmann::json& item : *list) {
        if (!item.is_object()) continue;
        Chapter c;
        if (const auto t = item.find("startTime"); t != item.end() && t->is_number()) c.start = t->get<double>();
        if (const auto t = item.find("title"); t != item.end() && t->is_string()) c.title = t->get<std::string>();
        if (!(c.start >= 0)) c.start = 0;   // negative or NaN
        out.push_back(std::move(c));
    }
    return out;
}

// chapters is cleared first. An empty URL or an empty body gives false before any parse, and the
// body passes through body_text before it is parsed as JSON.
bool fetch_json_chapters(const std::string& url, std::vector<Chapter>& chapters) {
    chapters.clear();
    if (url.empty()) return false;
    HttpRequest r;
    r.url = url;
    const HttpResult result = http_request(r);
    if (result.body.empty()) return false;
    chapters = parse_json_chapters(body_text(result.body));
    return !chapters.empty();
}

}  // namespace tl

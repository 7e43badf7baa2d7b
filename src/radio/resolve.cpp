/*
 * Turns what station directories return into playable stream URLs. fetch_playlist fetches remote
 * playlists under the playlist limits and refuses audio and video content types; the text is then
 * read as XML (ASX, WAX, XSPF), as PLS or line by line as M3U. resolve_playlist_url follows chains
 * of playlists, resolve_tunein_streams expands one tune link into every stream, and the iHeart
 * functions read the live-station JSON through radio_json. The two resolve_station functions
 * dispatch on the result's source and then resolve any URL that still names a playlist;
 * choose_stream picks one of them through the menu.
 */
#include "radio/resolve.h"

#include <algorithm>
#include <map>
#include <set>

#include <pugixml.hpp>

#include "base/text.h"
#include "i18n/strings.h"
#include "radio/json_values.h"

namespace tl {
namespace {

// The number of fetches resolve_playlist_url makes before it returns the playlist URL it has
// reached.
constexpr int kPlaylistRounds = 3;
// all_streams_in_playlist reads only PLS File1 to File20; pls_entries parses higher numbers, but
// they are ignored.
constexpr int kPlsEntries = 20;
constexpr const char* kJsonHeader = "Accept: application/json\r\n";

// Answers that are audio rather than a playlist: a "playlist" URL that really is a station
// ends at its headers instead of being read until a limit.
const std::vector<std::string>& audio_types() {
    // These are passed as refused types, so an answer of one of these types gives an empty body
    // and fetch_playlist returns "".
    static const std::vector<std::string> types = {
        "audio/mpeg", "audio/mp3", "audio/aac", "audio/aacp", "audio/x-aac", "audio/ogg", "audio/opus",
        "audio/flac", "audio/x-flac", "audio/mp4", "audio/wav", "audio/x-wav", "audio/webm", "application/ogg",
        // Video streams, but not video/x-ms-asf and video/x-ms-wvx: servers send ASX and WVX
        // playlists under those.
        "video/mp4", "video/mp2t", "video/webm", "video/ogg", "video/x-flv", "video/quicktime", "video/mpeg",
    };
    return types;
}

// The text of a remote playlist, or "" when the fetch failed.
std::string fetch_playlist(const std::string& url) {
    HttpRequest r;
    r.url = url;
    r.limits = radio_config().playlist_limits;
    r.refused_types = audio_types();
    // As with any text request, a body cut short keeps what was read; a cap or a refused type
    // leaves nothing.
    return body_text(http_request(r).body);
}

std::string_view strip_bom(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// Trims characters in lead from the front and characters in tail from the back; an all-lead string
// gives an empty view. With "" as tail nothing is trimmed at the back, because
// find_last_not_of("") finds the last character.
std::string_view strip_view(std::string_view s, std::string_view lead, std::string_view tail) {
    const size_t start = s.find_first_not_of(lead);
    if (start == std::string_view::npos) return {};
    s.remove_prefix(start);
    const size_t end = s.find_last_not_of(tail);
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// Splits at LF only and keeps any CR for the caller to strip. "a\nb\n" gives "a", "b" and a final
// empty line; "" gives one empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

bool is_pls_text(std::string_view text) {
    // The search is case-insensitive and covers the whole text, so "[playlist]" on any line marks
    // PLS. A text no longer than 9 bytes is never PLS, since the header alone is 10 bytes.
    return text.size() > 9 && ascii_lower(text).find("[playlist]") != std::string::npos;
}

// The FileN and TitleN values of a PLS text by number (first line of each wins), split at CR
// or LF, names compared ignoring case.
struct PlsEntries {
    std::map<int, std::string> files, titles;
};

// "file12" -> 12 for the prefix "file"; 0 when the rest is not a number.
int numbered_key(std::string_view key, std::string_view prefix) {
    // Example: ("file12", "file") gives 12, while "file", "file1a" and "title3" give 0. The match
    // is exact, so callers lower-case the key first.
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return 0;
    int n = 0;
    for (char c : key.substr(prefix.size())) {
        // Checking n before it is multiplied keeps it from overflowing int; a key whose number
        // passes 100000 before its last digit gives 0.
        if (c < '0' || c > '9' || n > 100000) return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

PlsEntries pls_entries(std::string_view text) {
    PlsEntries out;
    size_t start = 0;
    while (start < text.size()) {
        // CR and LF each end a line, so CR LF leaves an empty line between them; it has no '=' and
        // is skipped.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = ascii_lower(strip_view(line.substr(0, eq), " \t", " \t"));
        const std::string value(strip_view(line.substr(eq + 1), " \t", " \t"));
        // emplace leaves an existing number alone, so the first FileN or TitleN line wins; File0
        // and keys without a number are dropped.
        if (int n = numbered_key(key, "file"); n > 0) out.files.emplace(n, value);
        else if (int t = numbered_key(key, "title"); t > 0) out.titles.emplace(t, value);
    }
    return out;
}

std::string stream_label(int n) { return format(tr("Stream %d").c_str(), n); }

bool is_http(std::string_view url) { return istarts_with(url, "http://") || istarts_with(url, "https://"); }

// An XML playlist: ASX and WAX (<asx><entry><title/><ref href=""/></entry>, element names in
// any case) and XSPF (<playlist><trackList><track><location/><title/></track>).
bool is_xml_text(std::string_view text) {
    // Only leading whitespace is skipped (callers strip the BOM), so any text whose first other
    // character is '<' goes to the XML reader.
    text = strip_view(text, " \t\r\n", "");
    return !text.empty() && text[0] == '<';
}

std::vector<StreamChoice> xml_playlist_streams(std::string_view text) {
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    std::vector<StreamChoice> out;
    auto named = [](const pugi::xml_node& n, const char* name) { return iequals(n.name(), name); };
    auto child_text = [&](const pugi::xml_node& parent, const char* name) {
        for (pugi::xml_node c : parent.children())
            if (named(c, name)) return trim(c.child_value());
        return std::string();
    };
    struct Walker : pugi::xml_tree_walker {
        std::function<void(pugi::xml_node&)> visit;
        bool for_each(pugi::xml_node& node) override {
            visit(node);
            return true;
        }
    } walker;
    walker.visit = [&](pugi::xml_node& node) {
        if (node.type() != pugi::node_element) return;
        // A <ref> counts only when it sits directly under an <entry>. Each http(s) href attribute
        // on it yields a choice titled by the entry's <title>.
        if (named(node, "ref") && named(node.parent(), "entry")) {
            // ASX: the href attribute, whatever its case.
            for (pugi::xml_attribute a : node.attributes()) {
                if (!iequals(a.name(), "href")) continue;
                const std::string url = trim(a.value());
                if (!is_http(url)) continue;
                std::string title = child_text(node.parent(), "title");
                // The fallback label counts the streams found so far, so an untitled third stream
                // becomes "Stream 3".
                out.push_back({url, title.empty() ? stream_label(static_cast<int>(out.size()) + 1) : title});
            }
        } else if (named(node, "track")) {
            const std::string url = child_text(node, "location");
            if (!is_http(url)) return;
            std::string title = child_text(node, "title");
            out.push_back({url, title.empty() ? stream_label(static_cast<int>(out.size()) + 1) : title});
        }
    };
    doc.traverse(walker);
    return out;
}

void append_unique(std::vector<StreamChoice>& list, StreamChoice choice) {
    // A linear scan by exact URL: the first label for a URL is kept and later duplicates are
    // dropped.
    for (const StreamChoice& c : list)
        if (c.url == choice.url) return;
    list.push_back(std::move(choice));
}

std::string iheart_answer(const std::string& station_id) {
    const RadioConfig& config = radio_config();
    // The station id is URL-encoded into the path, and the JSON answer is fetched under the search
    // limits, not the playlist limits.
    return http_get_text(config.iheart_base + "/api/v2/content/liveStations/" + url_encode(station_id), kJsonHeader,
                         config.search_limits);
}

struct IHeartKey {
    const char* key;
    const char* label;
};
// The order matters: streams are listed in this order, and iheart_stream accepts only the first
// four labels.
constexpr IHeartKey kIHeartKeys[] = {
    {"shoutcast_stream", "Shoutcast"}, {"secure_shoutcast_stream", "Shoutcast (Secure)"},
    {"pls_stream", "PLS"},             {"hls_stream", "HLS"},
    {"stw_stream", "STW"},             {"flv_stream", "FLV"},
    {"secure_pls_stream", "PLS (Secure)"}, {"secure_hls_stream", "HLS (Secure)"},
};

}  // namespace

bool is_playlist_url(std::string_view url) {
    std::string r = ascii_lower(url.substr(0, url.find('?')));
    // A URL needs at least 5 characters for the four-letter suffixes and at least 6 for .xspf and
    // .m3u8, so a bare ".m3u" is not a playlist URL.
    if (r.size() < 5) return false;
    auto ends = [&](std::string_view tail) { return r.size() >= tail.size() && r.compare(r.size() - tail.size(), tail.size(), tail) == 0; };
    if (ends(".m3u") || ends(".pls") || ends(".asx") || ends(".wax") || ends(".wvx")) return true;
    if (r.size() >= 6 && ends(".xspf")) return true;
    return r.size() >= 6 && ends(".m3u8");
}

bool is_hls_text(std::string_view text) {
    std::string_view t = strip_view(strip_bom(text), " \t\r\n", "");
    // Both markers are needed: a plain M3U also starts with #EXTM3U, but only HLS uses #EXT-X-
    // tags.
    return t.substr(0, 7) == "#EXTM3U" && t.find("#EXT-X-") != std::string_view::npos;
}

std::string first_stream_in_playlist(std::string_view raw) {
    std::string_view text = strip_bom(raw);
    // Formats are tried in order: XML, then PLS, then the first line starting with "http". A PLS
    // without a usable File1 falls through to the line scan.
    if (is_xml_text(text)) {
        const std::vector<StreamChoice> xml = xml_playlist_streams(text);
        return xml.empty() ? std::string() : xml.front().url;
    }
    if (is_pls_text(text)) {
        PlsEntries pls = pls_entries(text);
        auto it = pls.files.find(1);
        if (it != pls.files.end() && !it->second.empty()) return it->second;
    }
    for (std::string_view line : lines_of(text)) {
        line = strip_view(line, " \t", " \t\r");
        if (line.empty() || line[0] == '#' || line.size() < 4) continue;
        // The prefix test is case-sensitive and also accepts https.
        if (line.substr(0, 4) == "http") return std::string(line);
    }
    if (text.substr(0, 4) == "http") return std::string(text.substr(0, text.find_first_of("\r\n \t")));
    return {};
}

std::vector<StreamChoice> all_streams_in_playlist(std::string_view raw) {
    std::string_view text = strip_bom(raw);
    if (is_xml_text(text)) return xml_playlist_streams(text);
    std::vector<StreamChoice> out;
    if (is_pls_text(text)) {
        PlsEntries pls = pls_entries(text);
        // Gaps are skipped and each stream keeps its own number, so File1 and File3 give two
        // streams, the second labelled "Stream 3" when untitled.
        for (int i = 1; i <= kPlsEntries; ++i) {
            auto file = pls.files.find(i);
            if (file == pls.files.end() || file->second.empty()) continue;
            auto title = pls.titles.find(i);
            const bool titled = title != pls.titles.end() && !title->second.empty();
            out.push_back({file->second, titled ? title->second : stream_label(i)});
        }
        // A PLS with no usable entry falls through to the M3U reading below.
        if (!out.empty()) return out;
    }
    std::string pending;
    for (std::string_view line : lines_of(text)) {
        line = strip_view(line, " \t", " \t\r");
        if (line.substr(0, 8) == "#EXTINF:") {
            const size_t comma = line.find(',');
            // The title is everything after the first comma, so "#EXTINF:-1,Jazz, live" gives
            // "Jazz, live". An #EXTINF with nothing after the comma leaves the earlier pending
            // title in place.
            if (comma != std::string_view::npos && comma + 1 < line.size()) pending = std::string(line.substr(comma + 1));
            continue;
        }
        if (line.empty() || line[0] == '#' || line.size() < 4 || line.substr(0, 4) != "http") continue;
        out.push_back({std::string(line), pending.empty() ? stream_label(static_cast<int>(out.size()) + 1) : pending});
        // Each title is used once; a later URL without its own #EXTINF gets a numbered label.
        pending.clear();
    }
    return out;
}

std::string resolve_playlist_url(const std::string& url) {
    std::string current = url;
    // Example: A.pls naming B.m3u naming an mp3 takes two fetches and returns the mp3. A chain of
    // four playlists returns the fourth playlist's URL without fetching it.
    for (int round = 1; round <= kPlaylistRounds; ++round) {
        const std::string text = fetch_playlist(current);
        if (text.empty()) return {};
        // An HLS playlist is itself the stream, so the URL that gave it is returned, not an entry
        // inside it.
        if (is_hls_text(text)) return current;
        std::string stream = first_stream_in_playlist(text);
        if (stream.empty()) return {};
        // A URL whose name is not a playlist ends the chain without being fetched.
        if (!is_playlist_url(stream)) return stream;
        current = std::move(stream);
    }
    return current;
}

std::vector<StreamChoice> resolve_tunein_streams(const std::string& link) {
    const std::string text = fetch_playlist(link);
    if (text.empty()) return {};
    // An HLS answer means the link is itself the stream, offered as the one choice "Stream 1".
    if (is_hls_text(text)) return {{link, stream_label(1)}};
    std::vector<StreamChoice> found = all_streams_in_playlist(text);
    std::set<std::string> live_playlists;   // HLS playlists: streams in their own right
    // Only a lone playlist entry is expanded into its streams; when there are several entries, the
    // loop below resolves each playlist to one URL.
    if (found.size() == 1 && is_playlist_url(found[0].url)) {
        const std::string nested = fetch_playlist(found[0].url);
        if (is_hls_text(nested)) {
            live_playlists.insert(found[0].url);
        } else if (std::vector<StreamChoice> more = all_streams_in_playlist(nested); !more.empty()) {
            found = std::move(more);   // the tune link's one playlist stands for its streams
        }
    }
    std::vector<StreamChoice> out;
    for (StreamChoice& c : found) {
        // HLS playlists found above are kept as they are; any other playlist is resolved, and left
        // out when it gives nothing.
        if (is_playlist_url(c.url) && !live_playlists.count(c.url)) {
            // A playlist among the streams is followed as deep as any other source's.
            std::string resolved = resolve_playlist_url(c.url);
            if (resolved.empty()) continue;
            c.url = std::move(resolved);
        }
        // Duplicates are removed after resolution, so two playlists that lead to the same stream
        // give one choice.
        append_unique(out, std::move(c));
    }
    return out;
}

std::vector<StreamChoice> iheart_streams_from_answer(std::string_view json) {
    using radio_json::Json;
    Json root;
    if (!radio_json::parse(json, root)) return {};
    // Takes the first object-valued "streams" member anywhere in the answer, depth first; a
    // "streams" array or string is passed over.
    const Json* streams = radio_json::find_member(root, "streams", [](const Json& v) { return v.is_object(); });
    if (!streams) return {};
    std::vector<StreamChoice> out;
    for (const IHeartKey& k : kIHeartKeys) {
        std::string url = radio_json::text(*streams, k.key);
        if (!url.empty()) append_unique(out, {std::move(url), k.label});
    }
    return out;
}

std::string iheart_stream(const std::string& station_id) {
    // The first of the first four kinds, in their order.
    for (const StreamChoice& c : iheart_streams_from_answer(iheart_answer(station_id))) {
        // Only Shoutcast, secure Shoutcast, PLS and HLS count. The list follows the table order,
        // so the earliest of these kinds that is present wins.
        for (int i = 0; i < 4; ++i)
            if (c.label == kIHeartKeys[i].label) return c.url;
    }
    return {};
}

std::vector<StreamChoice> iheart_streams(const std::string& station_id) {
    return iheart_streams_from_answer(iheart_answer(station_id));
}

std::string resolve_station_stream(const StationResult& result) {
    std::string url;
    switch (result.source) {
        case kSourceTuneIn: url = resolve_playlist_url(result.url); break;
        case kSourceIHeart: url = iheart_stream(result.station_id); break;
        default: url = result.url; break;
    }
    // A final pass for every source: a playlist URL that remains, such as an iHeart PLS stream, is
    // resolved, and kept as it is when resolution gives nothing.
    if (!url.empty() && is_playlist_url(url)) {
        std::string resolved = resolve_playlist_url(url);
        if (!resolved.empty()) url = std::move(resolved);
    }
    return url;
}

std::vector<StreamChoice> resolve_station_streams(const StationResult& result) {
    std::vector<StreamChoice> list;
    switch (result.source) {
        case kSourceTuneIn: list = resolve_tunein_streams(result.url); break;
        case kSourceIHeart: list = iheart_streams(result.station_id); break;
        default:
            // Other sources give their URL as one choice labelled with the translated "Stream"; an
            // empty URL gives no choices.
            if (!result.url.empty()) list.push_back({result.url, tr("Stream")});
            break;
    }
    // Playlists are resolved in place. Unlike resolve_tunein_streams, a playlist that cannot be
    // resolved stays in the list and duplicates are not removed.
    for (StreamChoice& c : list) {
        if (!is_playlist_url(c.url)) continue;
        std::string resolved = resolve_playlist_url(c.url);
        if (!resolved.empty()) c.url = std::move(resolved);
    }
    return list;
}

std::string choose_stream(const std::vector<StreamChoice>& choices, const StreamMenu& menu, bool* dismissed) {
    if (dismissed) *dismissed = false;
    if (choices.empty()) return {};
    // With one choice, or with no menu, nothing is shown and dismissed stays false.
    if (choices.size() == 1 || !menu) return choices[0].url;
    std::vector<std::string> labels;
    for (const StreamChoice& c : choices) labels.push_back(c.label);
    const int chosen = menu(labels);
    // Any index outside the list, including the -1 of a dismissed menu, counts as a dismissal.
    if (chosen < 0 || chosen >= static_cast<int>(choices.size())) {
        if (dismissed) *dismissed = true;
        return {};
    }
    return choices[static_cast<size_t>(chosen)].url;
}

}  // namespace tl

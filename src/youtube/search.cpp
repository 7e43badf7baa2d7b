/*
 * Searches YouTube and loads playlists, turning either Data API JSON pages or yt-dlp's
 * one-JSON-object-per-line output into YouTubeResult lists. youtube_search tries the API first
 * when a key is set. It falls back to a yt-dlp search only for the first page, since the yt-dlp
 * path never sets a next-page token. Both parsers drop entries without a valid id or a title. A
 * page counts as ok only when it holds at least one result, so an empty API answer also leads to
 * the fallback.
 */
#include "youtube/search.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/settings.h"
#include "base/text.h"
#include "youtube/links.h"
#include "youtube/ytdlp.h"

namespace tl {
namespace {

using Json = nlohmann::json;

bool parse_json(std::string_view text, Json& out) {
    // With exceptions turned off, bad JSON gives a discarded value instead of a throw.
    out = Json::parse(text.begin(), text.end(), nullptr, false);
    return !out.is_discarded();
}

// A member as text: a non-empty string as it stands; a number (for durations) when allowed.
std::string member_text(const Json& object, const char* key, bool number_as_time = false) {
    auto it = object.find(key);
    if (it == object.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    // Numbers are accepted only when asked for, and only when they are finite and not negative;
    // short_time formats them as a duration.
    if (number_as_time && it->is_number()) {
        double seconds = it->get<double>();
        if (std::isfinite(seconds) && seconds >= 0) return short_time(seconds);
    }
    return {};
}

// Returns the first key that gives non-empty text, so the earlier keys take priority.
std::string first_field(const Json& object, std::initializer_list<const char*> keys, bool number_as_time = false) {
    for (const char* key : keys) {
        std::string value = member_text(object, key, number_as_time);
        if (!value.empty()) return value;
    }
    return {};
}

}  // namespace

SearchConfig search_config_from_settings() {
    SearchConfig c;
    // Copied once, so later settings changes do not reach a search that is already running.
    c.ytdlp = settings().youtube.ytdlp_path;
    c.api_key = settings().youtube.api_key;
    c.api_url = settings().youtube.api_url;
    return c;
}

std::vector<YouTubeResult> parse_flat_json_lines(std::string_view output) {
    std::vector<YouTubeResult> results;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t nl = output.find('\n', pos);
        std::string_view line = output.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? output.size() : nl + 1;
        // Strips a trailing carriage return, so CRLF output parses the same way as LF output.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Progress or warning lines mixed into the output do not begin with "{" and are skipped.
        if (line.empty() || line.front() != '{') continue;
        Json object;
        if (!parse_json(line, object) || !object.is_object()) continue;
        YouTubeResult r;
        r.id = first_field(object, {"id", "video_id", "display_id"});
        r.title = first_field(object, {"title", "fulltitle"});
        r.channel = first_field(object, {"channel", "uploader", "uploader_id", "channel_id"});
        // The duration_string field is preferred; a plain number of seconds such as 215 is
        // formatted through short_time instead.
        r.duration = first_field(object, {"duration_string", "duration"}, true);
        if (!valid_youtube_id(r.id) || r.title.empty()) continue;
        results.push_back(std::move(r));
    }
    return results;
}

std::string decode_html_entities(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        size_t semi = text.find(';', i);
        // An "&" with no ";" within 10 characters is kept literally.
        if (semi == std::string_view::npos || semi - i > 10) {
            out.push_back(text[i++]);
            continue;
        }
        std::string_view name = text.substr(i + 1, semi - i - 1);
        char32_t cp = 0;
        if (name == "amp") cp = '&';
        else if (name == "lt") cp = '<';
        else if (name == "gt") cp = '>';
        else if (name == "quot") cp = '"';
        else if (name == "apos") cp = '\'';
        else if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            std::string_view digits = name.substr(hex ? 2 : 1);
            char32_t value = 0;
            bool good = !digits.empty();
            for (char c : digits) {
                int d = (c >= '0' && c <= '9') ? c - '0'
                        : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
                // Stops once the value passes the Unicode maximum, so a long digit run cannot keep
                // growing the number.
                if (d < 0 || value > 0x10FFFF) { good = false; break; }
                value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
            }
            // Zero or out-of-range code points leave cp at 0, so the "&" is copied literally and
            // decoding goes on after it.
            if (good && value > 0 && value <= 0x10FFFF) cp = value;
        }
        if (cp == 0) {
            out.push_back(text[i++]);
            continue;
        }
        append_utf8(out, cp);
        // Skips past the ";" only after a successful decode.
        i = semi + 1;
    }
    return out;
}

SearchPage parse_api_page(std::string_view body) {
    SearchPage page;
    Json root;
    if (!parse_json(body, root) || !root.is_object()) return page;
    auto items = root.find("items");
    if (items == root.end() || !items->is_array()) return page;
    // Empty when the answer has no nextPageToken, which marks the last page.
    page.next_token = member_text(root, "nextPageToken");
    for (const Json& item : *items) {
        if (!item.is_object()) continue;
        auto id = item.find("id");
        auto snippet = item.find("snippet");
        // Items whose id or snippet is not an object are skipped.
        if (id == item.end() || !id->is_object() || snippet == item.end() || !snippet->is_object()) continue;
        YouTubeResult r;
        r.id = member_text(*id, "videoId");
        r.title = decode_html_entities(member_text(*snippet, "title"));
        r.channel = decode_html_entities(member_text(*snippet, "channelTitle"));
        if (!valid_youtube_id(r.id) || r.title.empty()) continue;
        page.results.push_back(std::move(r));
    }
    // A reply that parses but yields no usable item counts as a failure.
    page.ok = !page.results.empty();
    return page;
}

std::string youtube_url_encode(std::string_view text) {
    // Percent-encoding that keeps only the unreserved characters: letters, digits, "-", ".", "_"
    // and "~".
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // For example, a space (0x20) becomes "%20" and "&" becomes "%26".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string api_search_url(const SearchConfig& config, const std::string& query, const std::string& page_token) {
    std::string url = config.api_url;
    // Joins with "&" when the configured API URL already has a query.
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += "part=snippet&type=video&maxResults=25&q=" + youtube_url_encode(query) + "&key=" + youtube_url_encode(config.api_key);
    if (!page_token.empty()) url += "&pageToken=" + youtube_url_encode(page_token);
    return url;
}

SearchPage api_search(const SearchConfig& config, const std::string& query, const std::string& page_token) {
    if (config.api_key.empty()) return {};
    int status = 0;
    std::string body = fetch_url_text(api_search_url(config, query, page_token), &status);
    // An empty body gives a default page, which is not ok.
    if (body.empty()) return {};
    return parse_api_page(body);
}

SearchPage ytdlp_search(const SearchConfig& config, const std::string& query) {
    SearchPage page;
    YtdlpRun run;
    run.path = config.ytdlp;
    // The "ytsearch25:" prefix asks for 25 results; "--" keeps a query that begins with "-" from
    // being read as an option.
    run.args = {"--flat-playlist", "--dump-json", "--", "ytsearch25:" + query};
    run.deadline_ms = config.deadline_ms;
    run.cancel = config.cancel;
    ChildResult r = run_yt_dlp(run);
    yt_debug(format("Output length: %zu", r.out.size()));
    // The output is made valid UTF-8 before parsing.
    page.results = parse_flat_json_lines(valid_utf8_text(r.out));
    page.ok = !page.results.empty();
    return page;
}

SearchPage youtube_search(const SearchConfig& config, const std::string& query, const std::string& page_token) {
    yt_debug("YouTubeSearch called");
    yt_debug(std::string("HasApiKey: ") + (config.api_key.empty() ? "no" : "yes"));
    yt_debug(std::string("IsYtdlpAvailable: ") + (yt_dlp_available(config.ytdlp) ? "yes" : "no"));
    if (!config.api_key.empty()) {
        SearchPage page = api_search(config, query, page_token);
        if (page.ok) {
            yt_debug("API search succeeded");
            return page;
        }
    }
    // A later page, one with a token, never falls back to yt-dlp.
    if (page_token.empty() && yt_dlp_available(config.ytdlp)) {
        yt_debug("Trying yt-dlp search");
        return ytdlp_search(config, query);
    }
    yt_debug("No search method available");
    return {};
}

SearchPage load_playlist(const SearchConfig& config, const std::string& playlist_id) {
    SearchPage page;
    // Returns a page that is not ok, without running yt-dlp, for an invalid id or when yt-dlp is
    // unavailable.
    if (!valid_youtube_id(playlist_id) || !yt_dlp_available(config.ytdlp)) return page;
    YtdlpRun run;
    run.path = config.ytdlp;
    run.args = {"--flat-playlist", "--dump-json", "--", playlist_url(playlist_id)};
    run.deadline_ms = config.deadline_ms;
    run.cancel = config.cancel;
    ChildResult r = run_yt_dlp(run);
    page.results = parse_flat_json_lines(valid_utf8_text(r.out));
    page.ok = !page.results.empty();
    return page;
}

// For example, a title "Song", channel "Chan" and duration "3:45" give "Song - Chan [3:45]"; empty
// parts are left out.
std::string result_line_text(const YouTubeResult& r) {
    std::string line = r.title;
    if (!r.channel.empty()) line += " - " + r.channel;
    if (!r.duration.empty()) line += " [" + r.duration + "]";
    return line;
}

}  // namespace tl

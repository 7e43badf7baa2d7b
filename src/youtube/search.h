// YouTube searches and playlist listings: through the Data API when a key is set, else through
// yt-dlp's flat listing. Parsing is separate from fetching so that recorded answers can be
// read in tests; nothing here touches the dialog or speaks.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

struct YouTubeResult {
    std::string id;         // a valid video id
    std::string title;
    std::string channel;    // may be empty
    std::string duration;   // "3:32" as shown; may be empty
    bool operator==(const YouTubeResult&) const = default;
};

struct SearchPage {
    bool ok = false;
    std::vector<YouTubeResult> results;
    std::string next_token;   // empty when there is no further page
};

// Where and how a search runs: copies of the settings, so a worker can hold them.
struct SearchConfig {
    std::string ytdlp;          // yt-dlp path
    std::string api_key;        // empty: no API search
    std::string api_url;        // the Data API search endpoint
    int deadline_ms = 30000;    // for each yt-dlp run
    const std::atomic<bool>* cancel = nullptr;
};
SearchConfig search_config_from_settings();   // GUI thread

// yt-dlp's --dump-json lines: each line an object; lines that are not JSON objects are skipped.
// id from id/video_id/display_id, title from title/fulltitle, channel from
// channel/uploader/uploader_id/channel_id, duration from duration_string/duration (a number
// is shown as a short time). Results without a valid id or a title are dropped.
std::vector<YouTubeResult> parse_flat_json_lines(std::string_view output);

// One page of the Data API's search answer: each item's own id.videoId and snippet; items
// without a video id are skipped; titles and channel names decoded of HTML character
// references. ok is false when the body is not JSON or has no "items" array.
SearchPage parse_api_page(std::string_view body);

// HTML character references (&amp; &lt; &gt; &quot; &apos; &#39; &#x27;) decoded once.
std::string decode_html_entities(std::string_view text);

// The query-string form of a text: A-Z a-z 0-9 "-._~" stay, every other byte "%XX".
std::string youtube_url_encode(std::string_view text);

// The request URL of one API page (carries the key: never log it).
std::string api_search_url(const SearchConfig& config, const std::string& query, const std::string& page_token);

SearchPage api_search(const SearchConfig& config, const std::string& query, const std::string& page_token);
SearchPage ytdlp_search(const SearchConfig& config, const std::string& query);
// API first when a key is set; yt-dlp for a first page when that fails or there is no key.
SearchPage youtube_search(const SearchConfig& config, const std::string& query, const std::string& page_token);
// The playlist's entries through yt-dlp (no further page). The id must be valid.
SearchPage load_playlist(const SearchConfig& config, const std::string& playlist_id);

// "TITLE - CHANNEL [DURATION]", the parts present.
std::string result_line_text(const YouTubeResult& r);

}  // namespace tl

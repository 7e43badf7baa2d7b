// Podcast search through the iTunes Search API. The base address comes from
// TUNELARK_ITUNES_URL when it is set (tests point it at a loopback server), else the public one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tl {

struct PodcastResult {
    std::string name;       // collectionName
    std::string feed_url;   // feedUrl
    std::string image_url;  // always empty
    std::string artist;     // artistName
};

inline constexpr const char* kItunesBaseUrl = "https://itunes.apple.com";

std::string itunes_base_url();
// BASE + "/search?term=" + the query in query-string form + "&media=podcast&limit=25".
std::string itunes_search_url(const std::string& base, std::string_view query);
// The answer's `results`, object by object; results without a name or a feed URL are left out.
std::vector<PodcastResult> parse_itunes_results(std::string_view json);
// Asks the service (blocking); an empty list on any failure.
std::vector<PodcastResult> itunes_search(std::string_view query, const std::string& base = itunes_base_url());
// "NAME - ARTIST", or the name alone without an artist.
std::string podcast_result_row(const PodcastResult& r);

}  // namespace tl

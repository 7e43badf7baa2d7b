/*
 * Turns a podcast query into results: itunes_search builds the address with itunes_search_url,
 * fetches it with http_get_text and hands the body to parse_itunes_results; podcast_result_row
 * formats one result as a list row.
 */
#include "podcasts/search.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "net/http_client.h"

namespace tl {
namespace {

std::string string_field(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    // A missing or non-string field gives an empty string instead of throwing.
    if (it == object.end() || !it->is_string()) return {};
    return trim(it->get<std::string>(), " \t\r\n");
}

}  // namespace

std::string itunes_base_url() {
    const char* env = std::getenv("TUNELARK_ITUNES_URL");
    // An unset or empty variable falls back to kItunesBaseUrl; trailing slashes are then dropped
    // so base plus "/search" never doubles the slash.
    std::string base = env && *env ? env : kItunesBaseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string itunes_search_url(const std::string& base, std::string_view query) {
    return base + "/search?term=" + url_encode(query) + "&media=podcast&limit=25";
}

std::vector<PodcastResult> parse_itunes_results(std::string_view json) {
    std::vector<PodcastResult> out;
    // Parsed without exceptions: a malformed or empty body comes back discarded and gives an empty
    // list.
    const nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return out;
    const auto results = doc.find("results");
    if (results == doc.end() || !results->is_array()) return out;
    for (const nlohmann::json& item : *results) {
        if (!item.is_object()) continue;
        PodcastResult r;
        r.name = string_field(item, "collectionName");
        r.feed_url = string_field(item, "feedUrl");
        r.artist = string_field(item, "artistName");
        // Control characters in name and artist become spaces so each list row stays on one line;
        // the feed URL is kept as it is.
        for (std::string* s : {&r.name, &r.artist})
            for (char& c : *s)
                if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        if (!r.name.empty() && !r.feed_url.empty()) out.push_back(std::move(r));
    }
    return out;
}

std::vector<PodcastResult> itunes_search(std::string_view query, const std::string& base) {
    const std::string body = http_get_text(itunes_search_url(base, query), "Accept: application/json\r\n");
    return parse_itunes_results(body);
}

std::string podcast_result_row(const PodcastResult& r) { return r.artist.empty() ? r.name : r.name + " - " + r.artist; }

}  // namespace tl

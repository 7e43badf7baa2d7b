/*
 * Searches three station directories and reads their answers into StationResult lists, and keeps
 * the radio-browser country list. Each search builds its URL from radio_config(), fetches it on
 * the calling thread with the configured search limits, and hands the text to a parser, which
 * drops entries lacking a name or a stream reference. The country list is one process-wide
 * CountryList: start_country_download starts a detached load_countries worker, and the GUI thread
 * reads the names only after the worker's release store to `loaded`. stop_country_download and
 * reset_country_list end or forget that download.
 */
#include "radio/directories.h"

#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/message_queue.h"
#include "base/text.h"
#include "i18n/strings.h"
#include "radio/json_values.h"

namespace tl {
namespace {

using radio_json::Json;

constexpr const char* kJsonHeader = "Accept: application/json\r\n";
constexpr const char* kAny = "(Any)";

// The objects a radio-browser answer lists: the elements of a top-level array, or one object.
std::vector<const Json*> top_level_objects(const Json& root) {
    // The pointers point into `root`, so they are valid only while the caller's parsed document
    // lives. Non-object array elements and scalar roots give nothing.
    std::vector<const Json*> out;
    if (root.is_array()) {
        for (const Json& element : root)
            if (element.is_object()) out.push_back(&element);
    } else if (root.is_object()) {
        out.push_back(&root);
    }
    return out;
}

// The station array of an iHeart answer: "hits"; else "results" inside a "stations" object;
// else "stations" itself.
const Json* iheart_array(const Json& root) {
    // The tests are tried in this order, so a listing's "hits" wins over any "stations" member in
    // the same answer.
    auto is_array = [](const Json& v) { return v.is_array(); };
    if (const Json* hits = radio_json::find_member(root, "hits", is_array)) return hits;
    const Json* nested = radio_json::find_member(root, "stations", [](const Json& v) {
        return v.is_object() && v.contains("results") && v["results"].is_array();
    });
    if (nested) return &(*nested)["results"];
    return radio_json::find_member(root, "stations", is_array);
}

int leading_number(const char* text) {
    if (!text) return 0;
    // Only the leading digits count, so "128kbps" gives 128. Values outside 1 to 999999, and text
    // with no leading number, give 0, which station_row_text treats as an unknown bitrate.
    long v = std::strtol(text, nullptr, 10);
    return v > 0 && v < 1000000 ? static_cast<int>(v) : 0;
}

// Collects every outline with type="audio", depth first in document order.
struct AudioOutlines : pugi::xml_tree_walker {
    std::vector<StationResult> found;
    // Returning true keeps the walk going, so outlines that are skipped still have their children
    // visited. That is how audio outlines nested under category outlines are found.
    bool for_each(pugi::xml_node& node) override {
        if (node.type() != pugi::node_element || std::string_view(node.name()) != "outline") return true;
        if (std::string_view(node.attribute("type").value()) != "audio") return true;
        StationResult r;
        r.name = clean_station_text(node.attribute("text").value());
        // The attribute name is matched exactly, so only "URL" is read.
        r.url = node.attribute("URL").value();
        r.detail = clean_station_text(node.attribute("subtext").value());
        r.bitrate = leading_number(node.attribute("bitrate").value());
        r.source = kSourceTuneIn;
        if (!r.name.empty() && !r.url.empty()) found.push_back(std::move(r));
        return true;
    }
};

// Only the iHeart requests send the JSON Accept header. The radio-browser and TuneIn fetches pass
// no extra header.
std::string fetch_json(const std::string& url) { return http_get_text(url, kJsonHeader, radio_config().search_limits); }

}  // namespace

// ---- answers ---------------------------------------------------------------------------------------

std::vector<StationResult> parse_radio_browser_stations(std::string_view json) {
    Json root;
    if (!radio_json::parse(json, root)) return {};
    std::vector<StationResult> out;
    for (const Json* o : top_level_objects(root)) {
        StationResult r;
        r.name = clean_station_text(radio_json::text(*o, "name"));
        r.url = radio_json::text(*o, "url_resolved");
        // A station whose url_resolved is empty or absent falls back to its plain url.
        if (r.url.empty()) r.url = radio_json::text(*o, "url");
        r.detail = clean_station_text(radio_json::text(*o, "country"));
        r.codec = radio_json::text(*o, "codec");
        r.bitrate = radio_json::integer(*o, "bitrate");
        r.source = kSourceRadioBrowser;
        if (!r.name.empty() && !r.url.empty()) out.push_back(std::move(r));
    }
    return out;
}

std::vector<StationResult> parse_tunein_opml(std::string_view xml) {
    pugi::xml_document doc;
    // What parsed before a fault still counts: an answer cut short keeps its first stations.
    doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    AudioOutlines walker;
    doc.traverse(walker);
    return std::move(walker.found);
}

std::vector<StationResult> parse_iheart_stations(std::string_view json) {
    Json root;
    if (!radio_json::parse(json, root)) return {};
    const Json* array = iheart_array(root);
    if (!array) return {};
    std::vector<StationResult> out;
    for (const Json& o : *array) {
        if (!o.is_object()) continue;
        StationResult r;
        r.name = clean_station_text(radio_json::text(o, "name"));
        // An iHeart entry with an empty name borrows its description.
        if (r.name.empty()) r.name = clean_station_text(radio_json::text(o, "description"));
        // iHeart results are kept by station_id, not by URL, so the check below needs an id rather
        // than a stream address.
        r.station_id = radio_json::token(o, "id");
        const std::string city = radio_json::text(o, "city");
        const std::string state = radio_json::text(o, "state");
        r.detail = city;
        // City "Austin" and state "TX" give "Austin, TX". A state alone gives "TX", and a city
        // alone stays as it is.
        if (!state.empty()) r.detail = city.empty() ? state : city + ", " + state;
        r.detail = clean_station_text(r.detail);
        const std::string letters = radio_json::text(o, "callLetters");
        // Call letters are prefixed only when the name does not already contain them, so "Mix
        // 94.7" with "KAMX" becomes "KAMX - Mix 94.7".
        if (!letters.empty() && r.name.find(letters) == std::string::npos) r.name = letters + " - " + r.name;
        r.source = kSourceIHeart;
        if (!r.name.empty() && !r.station_id.empty()) out.push_back(std::move(r));
    }
    return out;
}

bool iheart_answer_has_hits(std::string_view json) {
    Json root;
    if (!radio_json::parse(json, root)) return false;
    // The test accepts any value, so a "hits" member of any type counts.
    return radio_json::find_member(root, "hits", [](const Json&) { return true; }) != nullptr;
}

std::vector<std::string> parse_countries(std::string_view json) {
    Json root;
    if (!radio_json::parse(json, root)) return {};
    std::vector<std::string> out;
    for (const Json* o : top_level_objects(root)) {
        std::string name = clean_station_text(radio_json::text(*o, "name"));
        if (!name.empty()) out.push_back(std::move(name));
    }
    return out;
}

// ---- requests --------------------------------------------------------------------------------------

std::string radio_browser_search_url(const std::string& query, const std::string& country) {
    // The results are capped at 100 and broken stations are hidden.
    std::string url = radio_config().radio_browser_base + "/json/stations/search?limit=100&hidebroken=true";
    if (!query.empty()) url += "&name=" + url_encode(query);
    if (!country.empty()) {
        url += "&country=" + url_encode(country);
        // A country with no name query sorts by click count, highest first. With query "" and
        // country "Peru", the URL ends "&country=Peru&order=clickcount&reverse=true".
        if (query.empty()) url += "&order=clickcount&reverse=true";
    }
    return url;
}

std::string tunein_search_url(const std::string& query) {
    return radio_config().tunein_base + "/Search.ashx?query=" + url_encode(query);
}

std::string iheart_listing_url(const std::string& query) {
    return radio_config().iheart_base + "/api/v2/content/liveStations?countryCode=US&limit=20&q=" + url_encode(query);
}

std::string iheart_search_url(const std::string& query) {
    return radio_config().iheart_base + "/api/v3/search/all?keywords=" + url_encode(query) + "&startIndex=0&maxRows=20";
}

std::string countries_url() {
    return radio_config().radio_browser_base + "/json/countries?hidebroken=true&order=stationcount&reverse=true";
}

bool radio_browser_search(const std::string& query, const std::string& country, std::vector<StationResult>& results) {
    results = parse_radio_browser_stations(
        http_get_text(radio_browser_search_url(query, country), {}, radio_config().search_limits));
    return !results.empty();
}

bool tunein_search(const std::string& query, std::vector<StationResult>& results) {
    results = parse_tunein_opml(http_get_text(tunein_search_url(query), {}, radio_config().search_limits));
    return !results.empty();
}

bool iheart_search(const std::string& query, std::vector<StationResult>& results) {
    std::string answer = fetch_json(iheart_listing_url(query));
    // A fetch that failed gives an empty answer, which also sends the search to the second API.
    if (answer.empty() || !iheart_answer_has_hits(answer)) answer = fetch_json(iheart_search_url(query));
    results = parse_iheart_stations(answer);
    return !results.empty();
}

bool search_stations(int source, const std::string& query, const std::string& country,
                     std::vector<StationResult>& results) {
    switch (source) {
        case kSourceTuneIn: return tunein_search(query, results);
        case kSourceIHeart: return iheart_search(query, results);
        // Any source other than TuneIn or iHeart, including an unknown number, searches
        // radio-browser.
        default: return radio_browser_search(query, country, results);
    }
}

std::string station_row_text(const StationResult& r) {
    std::string row = r.name;
    if (!r.detail.empty()) row += " (" + r.detail + ")";
    // Name "Jazz FM", detail "UK" and bitrate 128 give "Jazz FM (UK) [128k]".
    if (r.bitrate > 0) row += format(" [%dk]", r.bitrate);
    return row;
}

// ---- the country list ------------------------------------------------------------------------------

CountryList& country_list() {
    static CountryList* list = new CountryList;   // never destroyed: see CountryList
    return *list;
}

void load_countries(std::string url, HttpLimits limits) {
    CountryList& list = country_list();
    HttpRequest request;
    request.url = std::move(url);
    request.limits = limits;
    // The worker watches the list's own cancel flag, so stop_country_download can end the request
    // from the GUI thread.
    request.cancel = &list.cancel;
    const HttpResult answer = http_request(request);
    // A failed request still ends with `loaded` set and an empty list. start_country_download then
    // refuses to fetch again for the rest of the process.
    list.names = parse_countries(body_text(answer.body));
    // `loaded` is set before `loading` is cleared, so start_country_download never sees both false
    // and starts a second worker.
    list.loaded.store(true, std::memory_order_release);
    list.loading.store(false, std::memory_order_release);
    if (list.dialog_open.load(std::memory_order_acquire)) post_message(kMsgRadioCountries, 0, 0);
}

bool start_country_download() {
    CountryList& list = country_list();
    // Loading and starting are checked and set without a compare-exchange. This relies on only the
    // GUI thread calling this function.
    if (list.loaded.load(std::memory_order_acquire) || list.loading.load(std::memory_order_acquire)) return false;
    list.loading.store(true, std::memory_order_release);
    try {
        std::thread(load_countries, countries_url(), radio_config().search_limits).detach();
    } catch (...) {
        // If the thread cannot be created, `loading` is cleared again so a later call may retry.
        list.loading.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

bool stop_country_download(int wait_ms) {
    CountryList& list = country_list();
    // Clearing dialog_open first keeps a worker that finishes now from posting a message to a
    // closing GUI.
    list.dialog_open = false;
    list.cancel = true;
    // The loop polls every 10 ms, so wait_ms 1000 allows up to 100 sleeps and wait_ms 0 does not
    // wait at all. `cancel` stays set afterwards until reset_country_list clears it.
    for (int waited = 0; list.loading.load(std::memory_order_acquire) && waited < wait_ms; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !list.loading.load(std::memory_order_acquire);
}

std::vector<std::string> country_choices() {
    // "(Any)" always comes first, translated. Country names follow only once the acquire load sees
    // `loaded`.
    std::vector<std::string> out{tr(kAny)};
    const CountryList& list = country_list();
    if (list.loaded.load(std::memory_order_acquire)) out.insert(out.end(), list.names.begin(), list.names.end());
    return out;
}

std::string country_text_after_refill(const std::string& held) { return held.empty() ? tr(kAny) : held; }

std::string country_filter(const std::string& box_text) {
    const std::string t = trim(box_text, " \t");
    // Both the untranslated and the translated "(Any)" mean no filter. Text that is empty after
    // trimming also gives an empty filter.
    if (t == kAny || t == tr(kAny)) return {};
    return t;
}

void reset_country_list() {
    CountryList& list = country_list();
    // It waits at most 3000 times 10 ms, 30 seconds, for a running worker to clear `loading`
    // before clearing the names.
    for (int i = 0; i < 3000 && list.loading.load(std::memory_order_acquire); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    list.dialog_open = false;
    list.names.clear();
    list.loaded = false;
    list.loading = false;
    list.cancel = false;
}

}  // namespace tl

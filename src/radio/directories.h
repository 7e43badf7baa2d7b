// Station search in three public directories: radio-browser (JSON, with a country filter),
// TuneIn (OPML) and iHeart (JSON), and the radio-browser country list.
//
// Searches block the calling thread (the GUI thread while the dialog waits). The country list
// is fetched once per process on a worker thread; see CountryList.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "radio/station.h"

namespace tl {

// ---- answers ---------------------------------------------------------------------------------------
// Each reads a directory's answer as the service sends it (compact or pretty-printed, keys in
// any order); entries without a name or a stream reference are left out.

// radio-browser: an array of station objects; `url_resolved`, else `url`.
std::vector<StationResult> parse_radio_browser_stations(std::string_view json);
// TuneIn OPML: every outline with type="audio", at any depth, under its own name.
std::vector<StationResult> parse_tunein_opml(std::string_view xml);
// iHeart: the station array of a listing ("hits") or of a search ("stations.results", else
// "stations"); `id` may be a string or a number.
std::vector<StationResult> parse_iheart_stations(std::string_view json);
// True when the answer has a "hits" member (a listing answer).
bool iheart_answer_has_hits(std::string_view json);
// radio-browser countries: the names in the order served.
std::vector<std::string> parse_countries(std::string_view json);

// ---- requests --------------------------------------------------------------------------------------

// The request URLs, on RadioConfig's base URLs.
std::string radio_browser_search_url(const std::string& query, const std::string& country);
std::string tunein_search_url(const std::string& query);
std::string iheart_listing_url(const std::string& query);
std::string iheart_search_url(const std::string& query);
std::string countries_url();

// Each fills `results` and returns true when at least one station was found. A failed fetch
// finds nothing.
bool radio_browser_search(const std::string& query, const std::string& country, std::vector<StationResult>& results);
bool tunein_search(const std::string& query, std::vector<StationResult>& results);
// The listing first; when its answer is empty or has no "hits", the search API.
bool iheart_search(const std::string& query, std::vector<StationResult>& results);
// By source (0 radio-browser, 1 TuneIn, 2 iHeart); `country` only counts for radio-browser.
bool search_stations(int source, const std::string& query, const std::string& country,
                     std::vector<StationResult>& results);

// A result's row: name, then " (detail)" when there is one, then " [Nk]" when the bitrate is
// known.
std::string station_row_text(const StationResult& result);

// ---- the country list ------------------------------------------------------------------------------

// Filled once per process. The worker writes `names` and then sets `loaded`; the GUI thread
// reads `names` only after it has seen `loaded`. `loading` keeps a second download from
// starting. `dialog_open` is set and cleared by the GUI thread while a radio dialog that wants
// the list exists; the worker tells the GUI only while it is set. `cancel`, set by the GUI
// thread at shutdown, ends a download still running. The list is never destroyed, so a worker
// still running while the process ends touches nothing that is gone.
struct CountryList {
    std::vector<std::string> names;   // written by the worker before `loaded`, then read-only
    std::atomic<bool> loaded{false};
    std::atomic<bool> loading{false};
    std::atomic<bool> dialog_open{false};
    std::atomic<bool> cancel{false};
};
CountryList& country_list();

// The message the worker posts when the list is there (WM_APP + 11).
inline constexpr int kMsgRadioCountries = 32779;

// GUI thread: starts the download on a worker unless the list is loaded or loading. True when
// a worker was started.
bool start_country_download();
// The worker's body: fetches and fills the list (a failure leaves it empty, but loaded), then
// posts kMsgRadioCountries while a dialog is open.
void load_countries(std::string url, HttpLimits limits);
// GUI thread, at shutdown: ends a running download and waits up to `wait_ms` for the worker to
// let go. True when no worker runs any more.
bool stop_country_download(int wait_ms = 1000);
// The country box's contents: "(Any)" and then every country once the list is loaded.
std::vector<std::string> country_choices();
// What the country box shows after a refill: the text it held, or "(Any)" when it held none.
std::string country_text_after_refill(const std::string& held);
// "(Any)" (and nothing typed) means no country.
std::string country_filter(const std::string& box_text);
// Tests: waits for a running download to end, then forgets the list.
void reset_country_list();

}  // namespace tl

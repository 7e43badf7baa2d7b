/*
 * Carries out the Search tab's commands on a SearchView. run_station_search fills the view's
 * results from a directory. The play, copy and favourite commands each map a row back to a
 * StationResult and get a URL through pick_result_stream. TuneIn and iHeart results resolve to a
 * list of streams that may need a menu choice, so every command tells a dismissed choice apart
 * from a failed lookup. Everything runs on the caller's thread and blocks while the network
 * answers.
 */
#include "radio/station_search.h"

#include "base/text.h"
#include "i18n/strings.h"
#include "radio/directories.h"
#include "radio/favorites.h"
#include "radio/resolve.h"
#include "speech/speech.h"

namespace tl {
namespace {

// Limit, in code points, that the query and country texts are cut to before they reach a
// directory; the dialog's query box uses the same 255.
constexpr size_t kFieldChars = 255;

// At most `max` characters (code points) of UTF-8 text.
std::string cut_chars(const std::string& s, size_t max) {
    // Only lead bytes (anything not 10xxxxxx) are counted, so a multi-byte character counts once
    // and the cut never splits one: with max 2 and "aéb" (bytes a, C3, A9, b), lead bytes sit at
    // 0, 1 and 3, and at index 3 chars equals 2, so "aé" comes back.
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == max) return s.substr(0, i);
    }
    return s;
}

// Null for any row outside the results, including the -1 that means no selection, so each command
// returns before touching the list.
const StationResult* row_of(const SearchView& view, int row) {
    if (row < 0 || row >= static_cast<int>(view.results.size())) return nullptr;
    return &view.results[static_cast<size_t>(row)];
}

}  // namespace

bool run_station_search(SearchView& view, int source, const std::string& query_text, const std::string& country_box) {
    const std::string query = cut_chars(query_text, kFieldChars);
    // Only radio-browser takes a country, so with other sources a leftover country box can neither
    // start a search nor narrow one.
    const std::string country = source == kSourceRadioBrowser ? country_filter(cut_chars(country_box, kFieldChars)) : "";
    if (query.empty() && country.empty()) {
        speak(tr("Enter a search term"), true);
        return false;
    }
    // Cleared only after the input check, so an empty query leaves the previous results in the
    // view.
    view.results.clear();
    speak(tr("Searching"), true);
    // Said before the wait, not after it: the GUI thread blocks while the directory answers.
    speech_flush();
    search_stations(source, query, country, view.results);
    if (view.results.empty()) {
        speak(tr("No stations found"), true);
        return false;
    }
    speak(format(tr("Found %d stations").c_str(), static_cast<int>(view.results.size())), true);
    return true;
}

PickedStream pick_result_stream(const StationResult& result, std::string& url) {
    url.clear();
    // TuneIn and iHeart go through the multi-stream path and the stream_menu hook; radio-browser,
    // and any other source value, resolves to a single URL with no choice.
    if (result.source == kSourceTuneIn || result.source == kSourceIHeart) {
        bool dismissed = false;
        url = choose_stream(resolve_station_streams(result), radio_dialogs().stream_menu, &dismissed);
        // Dismissal is checked before the URL, so a closed menu is never reported as a missing
        // stream.
        if (dismissed) return PickedStream::Dismissed;
    } else {
        url = resolve_station_stream(result);
    }
    return url.empty() ? PickedStream::NotFound : PickedStream::Found;
}

void play_search_result(const SearchView& view, int row) {
    const StationResult* result = row_of(view, row);
    if (!result) return;
    std::string url;
    switch (pick_result_stream(*result, url)) {
        case PickedStream::Found: play_url_alone(url); break;
        case PickedStream::NotFound: speak(tr("Could not get stream URL"), true); break;
        case PickedStream::Dismissed: break;
    }
}

void copy_search_result(const SearchView& view, int row) {
    const StationResult* result = row_of(view, row);
    if (!result) return;
    std::string url;
    // Unlike play, a dismissed menu is spoken here as a missing stream.
    if (pick_result_stream(*result, url) != PickedStream::Found) {
        speak(tr("Could not get stream URL"), true);
        return;
    }
    const RadioDialogs& d = radio_dialogs();
    // Without a copy_text hook, or when it returns false, nothing is said.
    if (d.copy_text && d.copy_text(url)) speak(tr("URL copied"), true);
}

bool add_search_result_to_favorites(const SearchView& view, int row) {
    const StationResult* result = row_of(view, row);
    if (!result) {
        speak(tr("Select a station first"), true);
        return false;
    }
    std::string url;
    switch (pick_result_stream(*result, url)) {
        case PickedStream::Dismissed: return false;
        case PickedStream::NotFound: speak(tr("Could not get stream URL"), true); return false;
        case PickedStream::Found: break;
    }
    // A negative return from store_favorite is the failure case.
    if (store_favorite(result->name, url) < 0) {
        speak(tr("Failed to add station"), true);
        return false;
    }
    speak(tr("Added to favorites"), true);
    return true;
}

}  // namespace tl

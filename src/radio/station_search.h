// The Search tab of the Internet Radio dialog: the search command and what Enter, Ctrl+C and
// "Add to Favorites" do with a result. GUI thread only; searches and resolution block it while
// the dialog waits. Every spoken text goes through tr() and interrupts.
#pragma once

#include <string>
#include <vector>

#include "radio/station.h"

namespace tl {

// Row i of the results list box is results[i].
struct SearchView {
    std::vector<StationResult> results;
};

// The Search command. "Enter a search term" when the query (and, for radio-browser, the
// country box, where "(Any)" counts as empty) is empty; otherwise the results are cleared,
// "Searching" is said at once, the directory is asked, and "Found %d stations" or "No stations
// found" follows. True when results came back (the dialog then selects the first row and
// focuses the list).
bool run_station_search(SearchView& view, int source, const std::string& query, const std::string& country_box);

// The stream a result stands for: radio-browser results are resolved to one URL, TuneIn and
// iHeart results to their streams with a choice when there are several.
enum class PickedStream { Found, NotFound, Dismissed };
PickedStream pick_result_stream(const StationResult& result, std::string& url);

// Enter or a double-click: the stream plays as the only playlist entry; "Could not get stream
// URL" when there is none; nothing when the choice was dismissed. Rows out of range do nothing.
void play_search_result(const SearchView& view, int row);
// Ctrl+C: the stream's URL to the clipboard and "URL copied"; "Could not get stream URL" when
// there is none (a dismissed choice included).
void copy_search_result(const SearchView& view, int row);
// "Add to Favorites": "Select a station first" without a row; else the stream is stored under
// the result's name: "Added to favorites" (true: the favourites list is refilled), "Failed to
// add station", or "Could not get stream URL".
bool add_search_result_to_favorites(const SearchView& view, int row);

}  // namespace tl

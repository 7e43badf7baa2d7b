// What internet radio passes around: a result of a directory search and one playable stream of
// a station, and where the three directories live.
#pragma once

#include <string>
#include <string_view>

#include "net/http_client.h"

namespace tl {

enum StationSource : int { kSourceRadioBrowser = 0, kSourceTuneIn = 1, kSourceIHeart = 2 };

// One station found in a directory.
struct StationResult {
    std::string name;         // as displayed
    std::string url;          // stream or tune link (empty for iHeart)
    std::string station_id;   // iHeart's station id (empty otherwise)
    std::string detail;       // radio-browser country, iHeart "city, state", TuneIn subtext
    std::string codec;        // radio-browser codec (empty otherwise)
    int bitrate = 0;          // kbps; 0 when not given
    int source = kSourceRadioBrowser;
};

// A name or detail from a directory as a row can show it: control characters (a TAB written as
// the escape "\t", line feeds, C1 controls) become spaces, runs of spaces one, both ends trimmed.
std::string clean_station_text(std::string_view text);
// Only the control characters (C0, DEL, C1) turned into spaces, one for one.
std::string controls_to_spaces(std::string_view text);

// One playable stream of a station.
struct StreamChoice {
    std::string url;
    std::string label;        // shown when the user must choose
};

// Where the directories are and how long their answers may take. The base URLs (scheme, host
// and port, no trailing "/") come from TUNELARK_RADIOBROWSER_URL, TUNELARK_TUNEIN_URL and
// TUNELARK_IHEART_URL when set, else from the built-in defaults; the paths of each directory's
// API are appended to them. GUI thread; a worker takes a copy when it starts.
struct RadioConfig {
    std::string radio_browser_base;
    std::string tunein_base;
    std::string iheart_base;
    HttpLimits search_limits;     // directory answers
    HttpLimits playlist_limits;   // remote playlists while resolving (1 MiB cap)
};
RadioConfig& radio_config();
// Back to the environment and the defaults (tests).
void reset_radio_config();

}  // namespace tl

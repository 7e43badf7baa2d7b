// Fuzz entry for the directories' JSON answers: radio-browser stations and countries, iHeart
// listings, searches and live-station answers. Plain function; a libFuzzer build wraps it in
// LLVMFuzzerTestOneInput. Seeds: corpus/station_json/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "radio/directories.h"
#include "radio/resolve.h"

int fuzz_station_json(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const tl::StationResult& r : tl::parse_radio_browser_stations(text))
        if (r.name.empty() || r.url.empty() || r.source != tl::kSourceRadioBrowser) std::abort();
    for (const tl::StationResult& r : tl::parse_iheart_stations(text))
        if (r.name.empty() || r.station_id.empty() || !r.url.empty() || r.source != tl::kSourceIHeart) std::abort();
    for (const std::string& name : tl::parse_countries(text))
        if (name.empty()) std::abort();
    for (const tl::StreamChoice& c : tl::iheart_streams_from_answer(text))
        if (c.url.empty() || c.label.empty()) std::abort();
    tl::iheart_answer_has_hits(text);
    return 0;
}

#ifdef TL_LIBFUZZER
// scripts/fuzz builds this file as a libFuzzer program of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_station_json(data, size); }
#endif

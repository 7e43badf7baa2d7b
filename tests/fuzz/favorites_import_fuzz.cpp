// Fuzz entry for the station lists a user imports as favourites (PLS read as INI, M3U with
// #EXTINF titles). Plain function; a libFuzzer build wraps it in LLVMFuzzerTestOneInput.
// Seeds: corpus/favorites_import/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "radio/favorites.h"

int fuzz_favorites_import(const std::uint8_t* data, std::size_t size) {
    // Lists of stations are small; a huge input only makes each PLS lookup slower.
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto check = [](const std::vector<tl::ImportedStation>& stations) {
        for (const tl::ImportedStation& s : stations) {
            if (!tl::istarts_with(s.url, "http://") && !tl::istarts_with(s.url, "https://")) std::abort();
            if (s.name.empty() || !tl::is_valid_utf8(s.name)) std::abort();
        }
    };
    check(tl::read_pls_stations(text));
    check(tl::read_m3u_stations(text));
    // What is stored, and written back out, never holds a line break in a name.
    if (tl::clean_station_name(text).find_first_of("\r\n") != std::string::npos) std::abort();
    return 0;
}

#ifdef TL_LIBFUZZER
// scripts/fuzz builds this file as a libFuzzer program of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_favorites_import(data, size); }
#endif

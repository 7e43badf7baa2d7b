// Fuzz entry for the remote playlist readers of stream resolution (PLS and M3U text as a
// station's server sends it). Plain function; a libFuzzer build wraps it in
// LLVMFuzzerTestOneInput. Seeds: corpus/stream_playlist/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "radio/resolve.h"

int fuzz_stream_playlist(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string first = tl::first_stream_in_playlist(text);
    if (!first.empty() && first.rfind("http", 0) != 0) std::abort();
    for (const tl::StreamChoice& c : tl::all_streams_in_playlist(text)) {
        if (c.url.rfind("http", 0) != 0 || c.label.empty()) std::abort();
        if (c.url.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    tl::is_hls_text(text);
    tl::is_playlist_url(text);
    return 0;
}

#ifdef TL_LIBFUZZER
// scripts/fuzz builds this file as a libFuzzer program of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_stream_playlist(data, size); }
#endif

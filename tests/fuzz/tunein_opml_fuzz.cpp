// Fuzz entry for TuneIn's OPML search answers. Plain function; a libFuzzer build wraps it in
// LLVMFuzzerTestOneInput. Seeds: corpus/tunein_opml/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "radio/directories.h"

int fuzz_tunein_opml(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const tl::StationResult& r : tl::parse_tunein_opml(text))
        if (r.name.empty() || r.url.empty() || r.bitrate < 0 || r.source != tl::kSourceTuneIn) std::abort();
    return 0;
}

#ifdef TL_LIBFUZZER
// scripts/fuzz builds this file as a libFuzzer program of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_tunein_opml(data, size); }
#endif

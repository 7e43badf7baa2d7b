// Fuzz entry for the JSON the podcasts read: iTunes search answers and Podcasting 2.0 chapter
// files. Plain function; a libFuzzer build wraps it in LLVMFuzzerTestOneInput. Seeds:
// corpus/podcast_json/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "podcasts/feed.h"
#include "podcasts/search.h"

int fuzz_podcast_json(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const tl::PodcastResult& r : tl::parse_itunes_results(bytes)) {
        if (r.name.empty() || r.feed_url.empty() || !r.image_url.empty()) std::abort();
        tl::podcast_result_row(r);
    }
    for (const tl::Chapter& c : tl::parse_json_chapters(bytes))
        if (!(c.start >= 0)) std::abort();
    return 0;
}

#ifdef TL_LIBFUZZER
// scripts/fuzz builds this file as a libFuzzer program of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_podcast_json(data, size); }
#endif

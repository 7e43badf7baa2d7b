// Fuzz entry for OPML subscription lists: every entry read must survive the program's own
// export and read back identical. Plain function; a libFuzzer build wraps it in
// LLVMFuzzerTestOneInput. Seeds: corpus/podcast_opml/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "podcasts/opml.h"

int fuzz_podcast_opml(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<tl::OpmlEntry> entries = tl::parse_opml(bytes);
    std::vector<tl::PodcastSubscription> list;
    for (const tl::OpmlEntry& e : entries) {
        if (e.url.empty()) std::abort();
        for (char c : e.name)
            if (static_cast<unsigned char>(c) < 0x20) std::abort();
        tl::PodcastSubscription s;
        s.name = e.name;
        s.feed_url = e.url;
        list.push_back(s);
    }
    const std::vector<tl::OpmlEntry> again = tl::parse_opml(tl::opml_text(list));
    if (again.size() != entries.size()) std::abort();
    for (std::size_t i = 0; i < again.size(); ++i)
        if (again[i].name != entries[i].name || again[i].url != entries[i].url) std::abort();
    return 0;
}

#ifdef TL_LIBFUZZER
// scripts/fuzz builds this file as a libFuzzer program of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_podcast_opml(data, size); }
#endif

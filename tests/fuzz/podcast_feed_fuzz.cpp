// Fuzz entry for podcast feeds (RSS, RSS 1.0, Atom in any charset), the episode rows and the
// plain text of their descriptions. Plain function; a libFuzzer build wraps it in
// LLVMFuzzerTestOneInput. Seeds: corpus/podcast_feed/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "podcasts/feed.h"

int fuzz_podcast_feed(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The first byte picks a charset header, as servers send one.
    static const char* const kTypes[] = {"", "text/xml; charset=iso-8859-1", "application/rss+xml; charset=windows-1252",
                                         "text/xml; charset=utf-16", "text/xml; charset=no-such-charset"};
    const char* type = kTypes[size ? data[0] % 5 : 0];
    const tl::ParsedFeed feed = tl::parse_feed(bytes, type);
    if (feed.item_tags < static_cast<std::int32_t>(feed.episodes.size())) std::abort();
    if (!tl::is_valid_utf8(feed.title)) std::abort();
    for (const tl::Episode& e : feed.episodes) {
        if (e.title.empty() || e.audio_url.empty() || e.duration < 0) std::abort();
        const std::string row = tl::episode_row_text(e);
        if (!tl::is_valid_utf8(row) || !tl::is_valid_utf8(e.title)) std::abort();
        const std::string text = tl::html_to_text(e.description);
        if (text.find("\n\n\n") != std::string::npos || text.find("\r\n\r\n\r\n") != std::string::npos) std::abort();
    }
    tl::html_to_text(bytes);
    tl::decode_entities_once(bytes);
    tl::parse_duration(bytes);
    return 0;
}

#ifdef TL_LIBFUZZER
// scripts/fuzz builds this file as a libFuzzer program of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_podcast_feed(data, size); }
#endif

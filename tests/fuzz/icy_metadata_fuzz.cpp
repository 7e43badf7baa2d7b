// What an internet radio sends: the in-stream metadata string (StreamTitle='...';), its title
// split into artist and title, and the ICY/HTTP header lines.
#include "fuzz/fuzz_target.h"

#include "info/tags.h"

TL_FUZZ_TARGET(icy_metadata) {
    const std::string meta = tl::fuzz::bytes(data, size);
    for (const char* key : {"StreamTitle", "StreamUrl", ""}) {
        const std::string v = tl::shoutcast_value(meta, key);
        FUZZ_CHECK(v.size() <= meta.size());
    }
    const tl::StreamTitleParts parts = tl::split_stream_title(meta);
    FUZZ_CHECK(parts.artist.size() <= meta.size() && parts.title.size() <= meta.size());
    (void)tl::header_value({meta}, "icy-name");
    (void)tl::header_value({meta}, "");
    // The same bytes as the metadata and the headers of a stream.
    const tl::TagFetcher tags = [&meta](tl::engine::TagKind kind, std::vector<std::string>& out) {
        using tl::engine::TagKind;
        if (kind != TagKind::Meta && kind != TagKind::Icy && kind != TagKind::Http) return false;
        out = {meta};
        return true;
    };
    (void)tl::stream_title_text(tags);
    (void)tl::station_name(tags);
    FUZZ_CHECK(tl::station_bitrate(tags) >= 0);
    for (const char* key : {"TITLE", "ARTIST", "GENRE"}) (void)tl::read_tag(tags, key);
    return 0;
}

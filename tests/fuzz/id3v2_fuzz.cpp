// ID3 tags: the ID3v2 frame walker (v2.3 and v2.4, extended header, unsynchronisation), text
// and comment frames, CHAP chapters with their embedded frames, the genre text, and ID3v1
// blocks.
#include "fuzz/fuzz_target.h"

#include "info/chapters.h"
#include "info/tags.h"

namespace {

// The input as the ID3v2 block of a stream, and its last 128 bytes as the ID3v1 block.
tl::TagFetcher fetcher(const std::string& block) {
    return [block](tl::engine::TagKind kind, std::vector<std::string>& out) {
        if (kind == tl::engine::TagKind::Id3v2) out = {block};
        else if (kind == tl::engine::TagKind::Id3 && block.size() >= 128) out = {block.substr(block.size() - 128)};
        else return false;
        return true;
    };
}

}  // namespace

TL_FUZZ_TARGET(id3v2) {
    const std::string block = tl::fuzz::bytes(data, size);
    const int major = tl::id3v2_version(block);
    FUZZ_CHECK(major == 0 || major == 3 || major == 4);
    for (const tl::Id3v2Frame& f : tl::id3v2_frames(block)) {
        FUZZ_CHECK(f.id.size() == 4);
        FUZZ_CHECK(f.data.size() <= block.size());
        (void)tl::id3v2_text(f.data);
        (void)tl::id3v2_comment(f.data);
        (void)tl::id3v2_embedded_frames(f.data, major);
    }
    for (const tl::Chapter& c : tl::id3v2_chapters(block)) FUZZ_CHECK(c.start >= 0 && !c.title.empty());
    const tl::TagFetcher tags = fetcher(block);
    for (const char* key : {"TITLE", "ARTIST", "ALBUM", "YEAR", "DATE", "TRACK", "GENRE", "COMMENT"})
        (void)tl::read_tag(tags, key);
    if (auto v1 = tl::read_id3v1(tags)) FUZZ_CHECK(v1->genre >= 0 && v1->genre <= 255);
    // Any block may reach the frame readers with a frame's data directly.
    (void)tl::id3v2_embedded_frames(block, 3);
    (void)tl::id3v2_embedded_frames(block, 4);
    return 0;
}

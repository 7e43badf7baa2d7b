// Vorbis comments as stored in FLAC and Ogg (Vorbis, Opus, FLAC) files, and the chapter
// comments read from them. The bytes are both a whole file and a bare comment block.
#include "fuzz/fuzz_target.h"

#include "info/chapters.h"
#include "engine/vorbis_comments.h"

TL_FUZZ_TARGET(vorbis_comments) {
    static const std::string path = tl::fuzz::scratch_file("comments.ogg");
    std::vector<std::string> comments;
    if (tl::fuzz::write_scratch(path, data, size) && tl::engine::detail::read_vorbis_comments(path, comments)) {
        for (const std::string& c : comments) FUZZ_CHECK(c.find('=') != std::string::npos);
        (void)tl::vorbis_chapters(comments);
    }
    const std::string block = tl::fuzz::bytes(data, size);
    if (tl::engine::detail::parse_vorbis_comment_block(block, comments)) {
        for (const std::string& c : comments) FUZZ_CHECK(c.size() < block.size());
        for (const tl::Chapter& c : tl::vorbis_chapters(comments)) FUZZ_CHECK(!c.title.empty());
    }
    return 0;
}

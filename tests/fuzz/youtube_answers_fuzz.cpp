// Fuzz entry for what comes back from YouTube and yt-dlp, and what the user pastes: yt-dlp's
// JSON lines, a Data API page, links, titles turned into file names, progress lines. Plain
// function; a libFuzzer build wraps it in LLVMFuzzerTestOneInput. Seeds: corpus/youtube_answers/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "youtube/cache.h"
#include "youtube/links.h"
#include "youtube/search.h"
#include "youtube/ytdlp.h"

int fuzz_youtube_answers(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto check_results = [](const std::vector<tl::YouTubeResult>& results) {
        for (const tl::YouTubeResult& r : results) {
            if (!tl::valid_youtube_id(r.id) || r.title.empty()) std::abort();
            if (!tl::is_valid_utf8(tl::result_line_text(r))) std::abort();
        }
    };
    check_results(tl::parse_flat_json_lines(text));
    tl::SearchPage page = tl::parse_api_page(text);
    check_results(page.results);
    if (page.ok && page.results.empty()) std::abort();
    // Links: a video or playlist id is always one that is safe in a path and on a command line.
    tl::YouTubeLink link = tl::parse_youtube_link(text);
    if ((link.kind == tl::LinkKind::Video || link.kind == tl::LinkKind::Playlist) && !tl::valid_youtube_id(link.id))
        std::abort();
    if (!text.empty() && text[0] == '-' && tl::looks_like_youtube_link(text)) std::abort();
    // A file name never leaves its folder, hides itself or comes back empty.
    std::string name = tl::sanitize_file_name(text);
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos || !tl::is_valid_utf8(name)) std::abort();
    int pct = tl::parse_progress_line(text);
    if (pct < -1 || pct > 100) std::abort();
    std::string decoded = tl::decode_html_entities(tl::valid_utf8_text(text));
    if (!tl::is_valid_utf8(decoded)) std::abort();
    return 0;
}

#ifdef TL_LIBFUZZER
// scripts/fuzz builds this file as a libFuzzer program of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_youtube_answers(data, size); }
#endif

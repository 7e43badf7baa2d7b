// The gain tags of even loudness: ReplayGain and R128 values as key=value lines and as ID3v2
// TXXX frames, the Opus header's output gain, and the gain chosen from them. The bytes are
// read as lines of a comment list, as an ID3v2 block and as a file.
#include "fuzz/fuzz_target.h"

#include <cmath>
#include <vector>

#include "engine/vorbis_comments.h"
#include "info/loudness.h"

TL_FUZZ_TARGET(loudness_tags) {
    const std::string text = tl::fuzz::bytes(data, size);
    std::vector<std::string> lines;
    for (size_t at = 0; at <= text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    for (const std::string& line : lines) {
        const std::string value = line.substr(line.find('=') == std::string::npos ? 0 : line.find('=') + 1);
        if (auto g = tl::parse_gain_db(value)) FUZZ_CHECK(std::isfinite(*g) && std::fabs(*g) <= 100.0);
        if (auto p = tl::parse_peak(value)) FUZZ_CHECK(std::isfinite(*p) && *p >= 0 && *p <= 100.0);
        if (auto q = tl::parse_q78_gain(value)) FUZZ_CHECK(*q >= -128.0 && *q < 128.0);
    }
    const tl::TagFetcher fetcher = [&](tl::engine::TagKind kind, std::vector<std::string>& out) {
        if (kind == tl::engine::TagKind::Ogg) out = lines;
        else if (kind == tl::engine::TagKind::Id3v2) out = {text};
        else return false;
        return true;
    };
    static const std::string path = tl::fuzz::scratch_file("gain.opus");
    int header_gain = 0;
    if (tl::fuzz::write_scratch(path, data, size)) tl::engine::detail::read_opus_header_gain(path, header_gain);
    FUZZ_CHECK(header_gain >= -32768 && header_gain <= 32767);
    const tl::LoudnessTags tags = tl::read_loudness_tags(fetcher, header_gain);
    tl::LoudnessFacts facts;
    facts.tags = tags;
    for (int mode = 0; mode < 4; ++mode) {
        for (bool album : {false, true}) {
            facts.in_album = album;
            const double db = tl::loudness_gain_db(static_cast<tl::LoudnessMode>(mode), facts, -18.0);
            FUZZ_CHECK(std::isfinite(db));
        }
    }
    return 0;
}

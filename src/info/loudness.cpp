/*
 * Reads ReplayGain and R128 loudness tags from a stream and turns them, or a measured loudness,
 * into one playback gain in dB. read_loudness_tags() looks each key up first in the key=value tag
 * lists, then in ID3v2 TXXX frames, and parses the text with the strict number readers here; R128
 * values fill only the gains that ReplayGain tags left empty. loudness_gain_db() then picks the
 * album or track gain for the mode, shifts it to the target loudness, and caps it so the matching
 * peak stays at or below 1.0.
 */
#include "info/loudness.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "engine/vorbis_comments.h"
#include "info/text_decode.h"

namespace tl {
namespace {

using engine::TagKind;
using Lines = std::vector<std::string>;

// Searched in this order; the first kind holding a non-blank value for the key wins.
constexpr TagKind kListKinds[] = {TagKind::Ogg, TagKind::Mp4, TagKind::Ape, TagKind::Wma, TagKind::RiffInfo, TagKind::Mf};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // The end also loses NUL, CR and LF, which the start keeps.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A plain decimal number: optional sign, digits with at most one point, at least one digit.
std::optional<double> decimal(std::string_view s) {
    // Only digits and one point are allowed, which rules out exponents, hex, "inf" and "nan"; "."
    // alone fails for lack of a digit, while ".5" and "5." pass.
    if (s.empty() || s.size() > 32) return std::nullopt;
    size_t i = 0;
    if (s[0] == '+' || s[0] == '-') ++i;
    int digits = 0, points = 0;
    for (size_t j = i; j < s.size(); ++j) {
        if (s[j] >= '0' && s[j] <= '9') ++digits;
        else if (s[j] == '.') ++points;
        else return std::nullopt;
    }
    if (digits == 0 || points > 1) return std::nullopt;
    // strtod needs a NUL-terminated string, which a string_view does not guarantee.
    const std::string copy(s);
    const double v = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// The value of a key in the key=value lists, in the order of kListKinds; "" when none.
std::string list_value(const TagFetcher& tags, std::string_view key) {
    Lines list;
    for (TagKind kind : kListKinds) {
        list.clear();
        if (!tags(kind, list)) continue;
        for (const std::string& item : list) {
            // The key is compared in any case, and only when '=' follows it directly, so
            // "REPLAYGAIN_TRACK_GAIN_X=..." does not match REPLAYGAIN_TRACK_GAIN.
            if (item.size() > key.size() && item[key.size()] == '=' && istarts_with(item, key)) {
                std::string v = item.substr(key.size() + 1);
                // A value that trims to empty is skipped, and the search goes on to later items
                // and kinds.
                if (!trim(v).empty()) return v;
            }
        }
    }
    return {};
}

// The value of the TXXX frame with this description (any case) in an ID3v2 block; "".
std::string txxx_value(std::string_view block, std::string_view description) {
    for (const Id3v2Frame& f : id3v2_frames(block)) {
        // A TXXX frame holds an encoding byte, a terminated description, then the value; a frame
        // shorter than two bytes cannot hold both.
        if (f.id != "TXXX" || f.data.size() < 2) continue;
        const int encoding = static_cast<unsigned char>(f.data[0]);
        std::string_view rest = std::string_view(f.data).substr(1);
        const size_t after = skip_id3_string(encoding, rest);
        // A description with no end marks the frame as unreadable, and the next TXXX is tried.
        if (after == std::string_view::npos) continue;
        if (!iequals(decode_id3_string(encoding, rest.substr(0, after)), description)) continue;
        return decode_id3_string(encoding, rest.substr(after));
    }
    return {};
}

}  // namespace

std::optional<double> parse_gain_db(std::string_view text) {
    std::string_view s = trimmed(text);
    // An optional "dB" suffix in any case is removed before the number: "-6.50 dB" gives -6.5.
    if (s.size() >= 2 && (s[s.size() - 2] == 'd' || s[s.size() - 2] == 'D') && (s.back() == 'b' || s.back() == 'B')) {
        s.remove_suffix(2);
        s = trimmed(s);
    }
    const std::optional<double> v = decimal(s);
    // Gains beyond ±100 dB are refused.
    if (!v || std::fabs(*v) > 100.0) return std::nullopt;
    return v;
}

std::optional<double> parse_peak(std::string_view text) {
    const std::optional<double> v = decimal(trimmed(text));
    // Peaks are accepted from 0 to 100 inclusive; negative values are refused.
    if (!v || *v < 0 || *v > 100.0) return std::nullopt;
    return v;
}

std::optional<double> parse_q78_gain(std::string_view text) {
    std::string_view s = trimmed(text);
    // Seven characters are enough for any in-range value, even with a sign and a leading zero;
    // longer texts are refused at once, which also keeps n from overflowing.
    if (s.empty() || s.size() > 7) return std::nullopt;
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    long n = 0;
    for (size_t j = i; j < s.size(); ++j) {
        if (s[j] < '0' || s[j] > '9') return std::nullopt;
        n = n * 10 + (s[j] - '0');
    }
    if (s[0] == '-') n = -n;
    // Limited to the 16-bit signed range; "-1280", for example, gives -1280 / 256 = -5.0 dB.
    if (n < -32768 || n > 32767) return std::nullopt;
    return static_cast<double>(n) / 256.0;
}

LoudnessTags read_loudness_tags(const TagFetcher& tags, int opus_header_gain) {
    LoudnessTags out;
    // An empty fetcher gives tags with no values.
    if (!tags) return out;
    Lines id3;
    std::string block;
    // Only the first ID3v2 block is searched for TXXX frames.
    if (tags(TagKind::Id3v2, id3) && !id3.empty()) block = id3.front();
    // Tag lists are tried before TXXX frames, and every lookup fetches the lists again.
    auto value = [&](std::string_view key) {
        std::string v = list_value(tags, key);
        if (v.empty() && !block.empty()) v = txxx_value(block, key);
        return v;
    };
    out.track_gain = parse_gain_db(value("REPLAYGAIN_TRACK_GAIN"));
    out.album_gain = parse_gain_db(value("REPLAYGAIN_ALBUM_GAIN"));
    out.track_peak = parse_peak(value("REPLAYGAIN_TRACK_PEAK"));
    out.album_peak = parse_peak(value("REPLAYGAIN_ALBUM_PEAK"));
    // R128 gains count from -23 LUFS: 5 dB more brings them to the -18 LUFS reference.
    constexpr double kShift = kReplayGainReference - kR128Reference;
    // Read only when no ReplayGain track gain was found; an R128 value of "-1280" becomes -5.0 + 5
    // = 0.0 dB.
    if (!out.track_gain)
        if (auto g = parse_q78_gain(value("R128_TRACK_GAIN"))) out.track_gain = *g + kShift;
    if (!out.album_gain) {
        // With no R128 album tag, a nonzero Opus header gain sets the album gain to the shift
        // alone.
        if (auto g = parse_q78_gain(value("R128_ALBUM_GAIN"))) out.album_gain = *g + kShift;
        else if (opus_header_gain != 0) out.album_gain = kShift;
    }
    return out;
}

LoudnessTags read_loudness_tags(engine::Handle stream, const std::string& path) {
    int header_gain = 0;
    // A file that cannot be read, or is not Opus, leaves header_gain at 0, which adds no album
    // gain.
    if (!path.empty()) engine::detail::read_opus_header_gain(path, header_gain);
    return read_loudness_tags(engine_tags(stream), header_gain);
}

std::string gain_db_text(double db) {
    char buf[32];
    // Values within 0.005 of zero print as "0.00 dB", so -0.004 does not show as "-0.00 dB".
    std::snprintf(buf, sizeof buf, "%.2f dB", std::fabs(db) < 0.005 ? 0.0 : db);
    return buf;
}

// -6 dB gives about 0.501, and +6 dB about 1.995.
double db_to_factor(double db) { return std::pow(10.0, db / 20.0); }

double loudness_gain_db(LoudnessMode mode, const LoudnessFacts& facts, double target_lufs) {
    if (mode == LoudnessMode::Off) return 0.0;
    // Automatic mode uses the album gain only for tracks flagged as part of an album.
    const bool album = mode == LoudnessMode::Album || (mode == LoudnessMode::Automatic && facts.in_album);
    const LoudnessTags& t = facts.tags;
    std::optional<double> gain, peak;
    // Tags take priority over a measurement; when the chosen kind of gain is missing, the other
    // kind is used.
    if (t.has_gain()) {
        gain = album ? (t.album_gain ? t.album_gain : t.track_gain) : (t.track_gain ? t.track_gain : t.album_gain);
        // The peak that goes with the gain taken, else the other one.
        const bool album_gain_taken = album ? bool(t.album_gain) : !t.track_gain;
        // In track mode with no track gain, the album gain is used, and so the album peak goes
        // with it.
        peak = album_gain_taken ? (t.album_peak ? t.album_peak : t.track_peak) : (t.track_peak ? t.track_peak : t.album_peak);
    } else if (facts.measured && std::isfinite(facts.measured->lufs)) {
        // A measured -14 LUFS against the -18 LUFS reference gives -4 dB.
        gain = kReplayGainReference - facts.measured->lufs;
        peak = facts.measured->peak;
    }
    if (!gain) return 0.0;
    // The gain shifts by the distance between target and reference: with a target of -16, -4 dB
    // becomes -2 dB.
    double db = *gain + (target_lufs - kReplayGainReference);
    if (peak && *peak > 0) {
        // The ceiling is the gain that lifts the peak exactly to 1.0: a peak of 0.5 gives about
        // 6.02 dB, so +8 dB is cut to 6.02; a zero or missing peak sets no limit.
        const double ceiling = -20.0 * std::log10(*peak);
        if (db > ceiling) db = ceiling;
    }
    return db;
}

}  // namespace tl

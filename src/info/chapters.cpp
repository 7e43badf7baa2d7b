/*
 * Keeps the single chapter list of the loaded media and builds it from a stream's tags.
 * load_chapters() either consumes a list given earlier through set_chapters(), or tries Vorbis
 * comment chapters, then ID3v2 CHAP frames, then the demuxer's chapters, keeping the first source
 * that yields any. The scanning helpers advance their position only on success, so a failed chain
 * of scans can restart at zero with another pattern.
 */
#include "info/chapters.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>

#include "base/text.h"
#include "info/tags.h"
#include "info/text_decode.h"

namespace tl {
namespace {

struct ChapterState {
    std::vector<Chapter> list;
    bool supplied = false;   // the list came from outside and survives the next load
};

ChapterState& state() {
    static ChapterState s;
    return s;
}

// ---- number parsing in the manner of scanf, independent of the locale ------------------------

void skip_spaces(std::string_view s, size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
}

// Reads an optional sign and decimal digits after whitespace; pos moves past them only when at
// least one digit is found.
bool scan_int(std::string_view s, size_t& pos, long long& out) {
    skip_spaces(s, pos);
    size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    size_t digits = p;
    long long v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        // Digits past 1000000000000 stop growing the value but are still consumed, so the long
        // long cannot overflow.
        if (v < 1000000000000LL) v = v * 10 + (s[p] - '0');
        ++p;
    }
    if (p == digits) return false;
    out = negative ? -v : v;
    pos = p;
    return true;
}

// from_chars accepts neither a '+' sign nor leading spaces, so both are handled here before
// calling it.
bool scan_double(std::string_view s, size_t& pos, double& out) {
    skip_spaces(s, pos);
    size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    // A second sign would otherwise be read by from_chars as the number's own minus; "--5" is
    // refused.
    if (p < s.size() && s[p] == '-') return false;
    double v = 0;
    auto r = std::from_chars(s.data() + p, s.data() + s.size(), v, std::chars_format::general);
    if (r.ec != std::errc()) return false;
    out = negative ? -v : v;
    pos = static_cast<size_t>(r.ptr - s.data());
    return true;
}

bool scan_char(std::string_view s, size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// format() receives an int, so the number is cast to match %d.
std::string default_title(std::size_t number) { return format("Chapter %d", static_cast<int>(number)); }

// Reads four bytes as a big-endian unsigned value, the byte order of ID3v2 frame fields.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

const std::vector<Chapter>& chapters() { return state().list; }

void reset_chapters() { state() = ChapterState{}; }

void set_chapters(std::vector<Chapter> list) {
    ChapterState& s = state();
    s.list = std::move(list);
    // An empty list is not marked as supplied, so the next load reads tags as usual.
    s.supplied = !s.list.empty();
}

double parse_chapter_time(std::string_view text) {
    {
        size_t pos = 0;
        long long h = 0, m = 0;
        double sec = 0;
        // "1:02:03.5" gives 3600 + 120 + 3.5 = 3723.5 seconds.
        if (scan_int(text, pos, h) && scan_char(text, pos, ':') && scan_int(text, pos, m) && scan_char(text, pos, ':') &&
            scan_double(text, pos, sec))
            return static_cast<double>(h) * 3600.0 + static_cast<double>(m) * 60.0 + sec;
    }
    {
        size_t pos = 0;
        long long m = 0;
        double sec = 0;
        // Reached when the first form fails: "02:03.5" fails there at the missing second colon and
        // gives 120 + 3.5 = 123.5 here.
        if (scan_int(text, pos, m) && scan_char(text, pos, ':') && scan_double(text, pos, sec))
            return static_cast<double>(m) * 60.0 + sec;
    }
    size_t pos = 0;
    double sec = 0;
    // Text that matches none of the forms, such as "abc", gives 0.
    if (scan_double(text, pos, sec)) return sec;
    return 0;
}

std::vector<Chapter> vorbis_chapters(const std::vector<std::string>& comments) {
    struct Parts {
        std::optional<double> start;
        std::optional<std::string> name;
    };
    // Keyed by chapter number, so start and name comments can arrive in any order and still come
    // out in number order.
    std::map<long long, Parts> by_number;
    constexpr std::string_view kPrefix = "CHAPTER";
    for (const std::string& c : comments) {
        std::string_view s = c;
        // The prefix matches in any case, so "chapter001=..." counts too.
        if (!istarts_with(s, kPrefix)) continue;
        size_t pos = kPrefix.size();
        if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') continue;
        long long n = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Digits past 1000000000 stop growing the number but are still skipped.
            if (n < 1000000000LL) n = n * 10 + (s[pos] - '0');
            ++pos;
        }
        // CHAPTER000, and any number made only of zeros, is ignored.
        if (n <= 0) continue;
        std::string_view rest = s.substr(pos);
        if (istarts_with(rest, "NAME=")) {
            // "CHAPTER002NAME=Intro" takes the title after the five characters of "NAME=".
            by_number[n].name = legacy_text_to_utf8(rest.substr(5));
        } else if (!rest.empty() && rest[0] == '=') {
            // "CHAPTER002=00:01:30.250" gives a start of 90.25.
            by_number[n].start = parse_chapter_time(rest.substr(1));
        }
    }
    std::vector<Chapter> out;
    for (const auto& [n, parts] : by_number) {
        const double start = parts.start.value_or(0.0);
        // A chapter with no start, or a start of 0 or less, is kept only if it is number 1:
        // CHAPTER001 at 0 stays, while number 5 with only a name is dropped.
        if (!(start > 0) && n != 1) continue;
        Chapter ch;
        ch.start = start;
        // A missing or empty name becomes "Chapter n", using the chapter's own number.
        ch.title = parts.name && !parts.name->empty() ? *parts.name : default_title(static_cast<std::size_t>(n));
        out.push_back(std::move(ch));
    }
    return out;
}

std::vector<Chapter> id3v2_chapters(std::string_view block) {
    std::vector<Chapter> out;
    const int major = id3v2_version(block);
    // A zero version means the block is not a tag that can be read, so no chapters are returned.
    if (!major) return out;
    for (const Id3v2Frame& f : id3v2_frames(block)) {
        if (f.id != "CHAP") continue;
        std::string_view d = f.data;
        size_t zero = d.find('\0');
        // The frame needs the element ID's terminating zero followed by 16 bytes of 32-bit start,
        // end and offset fields; only the first, the start in milliseconds, is used.
        if (zero == std::string_view::npos || d.size() < zero + 1 + 16) continue;
        const auto* times = reinterpret_cast<const unsigned char*>(d.data()) + zero + 1;
        Chapter ch;
        // A start of 90250 ms gives 90.25 s.
        ch.start = be32(times) / 1000.0;
        // Sub-frames follow the 16 bytes; the first TIT2 with at least two bytes supplies the
        // title.
        for (const Id3v2Frame& sub : id3v2_embedded_frames(d.substr(zero + 1 + 16), major)) {
            if (sub.id == "TIT2" && sub.data.size() >= 2) {
                ch.title = id3v2_text(sub.data);
                break;
            }
        }
        // Untitled chapters are numbered in frame order, before the sort below reorders them.
        if (ch.title.empty()) ch.title = default_title(out.size() + 1);
        out.push_back(std::move(ch));
    }
    // stable_sort keeps frame order among chapters with equal starts.
    std::stable_sort(out.begin(), out.end(), [](const Chapter& a, const Chapter& b) { return a.start < b.start; });
    return out;
}

void load_chapters(engine::Handle info) {
    ChapterState& s = state();
    // A supplied list is kept for this one load; clearing the flag makes the following load read
    // tags.
    if (s.supplied) {
        s.supplied = false;
        return;
    }
    // The old list is cleared first, so a null handle leaves no chapters.
    s.list.clear();
    if (!info) return;
    std::vector<std::string> tags;
    // Ogg comments come first; the ID3v2 and container readers below run only while the list is
    // still empty.
    if (engine::channel_get_tags(info, engine::TagKind::Ogg, tags)) s.list = vorbis_chapters(tags);
    tags.clear();
    if (s.list.empty() && engine::channel_get_tags(info, engine::TagKind::Id3v2, tags) && !tags.empty())
        s.list = id3v2_chapters(tags.front());
    if (s.list.empty()) {
        // The container's own chapters (MP4/M4B, Matroska, and Ogg, whose demuxer takes the
        // chapter comments out of the comment list).
        std::vector<engine::DemuxChapter> demuxed;
        if (engine::channel_get_chapters(info, demuxed)) {
            // Negative starts from the demuxer are clamped to 0.
            for (engine::DemuxChapter& d : demuxed) s.list.push_back(Chapter{d.start < 0 ? 0.0 : d.start, std::move(d.title)});
            std::stable_sort(s.list.begin(), s.list.end(), [](const Chapter& a, const Chapter& b) { return a.start < b.start; });
        }
    }
}

void on_chapter_download_done(engine::Handle info) {
    // Only an empty list triggers a reload; an empty list also means supplied is false, so
    // load_chapters reads the stream's tags instead of returning early.
    if (state().list.empty()) load_chapters(info);
}

}  // namespace tl

/*
 * Reads tag values from whatever a TagFetcher hands out, trying the key=value lists first, then
 * the ID3v2 block, then the in-stream title with the ICY headers, and last the HTTP headers. ID3v2
 * blocks are parsed by hand: id3v2_frames reads the tag header, undoes whole-tag unsynchronisation
 * in version 3 and skips the extended header, and walk_frames then cuts the body into frames,
 * strips per-frame prefix bytes and leaves compressed or encrypted frames empty. Frame text goes
 * through decode_id3_string and skip_id3_string. Each handle overload wraps the stream in
 * engine_tags and calls the fetcher form, so both forms share one path.
 */
#include "info/tags.h"

#include <cstdint>

#include "base/text.h"
#include "info/text_decode.h"

namespace tl {
namespace {

using engine::TagKind;
using Lines = std::vector<std::string>;

// The key=value kinds, in the order they are asked.
constexpr TagKind kListKinds[] = {TagKind::Ogg, TagKind::Ape, TagKind::Mp4, TagKind::Wma, TagKind::RiffInfo, TagKind::Mf};

// Indexed directly by the ID3v1 genre byte: id3v1_genre_name accepts 0..79 against this size of
// 80, and id3v1_short_genre_name reads only the first 20 entries, so the order of the names is the
// meaning of the numbers.
const char* const kGenres[80] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel",
    "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock"};

// Clearing first matters because callers reuse one Lines buffer across kinds, and a fetcher that
// fills nothing must not leave the previous kind's items behind. An empty std::function counts as
// finding nothing instead of being called.
bool fetch(const TagFetcher& tags, TagKind kind, Lines& out) {
    out.clear();
    return tags && tags(kind, out);
}

// The value of the first "key=value" item whose key matches (any case); "" when there is none.
std::string list_value(const Lines& list, std::string_view key) {
    // The key must be followed directly by '=', and the size check keeps item[key.size()] in
    // range. For key "TRACK", "track=5" gives "5", but "TRACKNUMBER=5" is passed over because
    // item[5] is 'N'. An empty value such as "TITLE=" returns "", which callers treat as absent.
    for (const std::string& item : list) {
        if (item.size() > key.size() && item[key.size()] == '=' && istarts_with(item, key))
            return item.substr(key.size() + 1);
    }
    return {};
}

// The ID3v2 frame holding a key, or "" when the key has none.
std::string_view id3v2_frame_for(std::string_view key) {
    // TRACK and TRACKNUMBER both map to TRCK; any key missing from this table, DESCRIPTION for
    // one, gets no ID3v2 fallback.
    static const std::pair<const char*, const char*> table[] = {
        {"TITLE", "TIT2"}, {"ARTIST", "TPE1"}, {"ALBUM", "TALB"}, {"YEAR", "TYER"},     {"DATE", "TDRC"},
        {"TRACK", "TRCK"}, {"TRACKNUMBER", "TRCK"}, {"GENRE", "TCON"}, {"COMMENT", "COMM"},
    };
    for (const auto& [k, frame] : table)
        if (iequals(key, k)) return frame;
    return {};
}

// "(17)", "(17)Rock" and "17" in a genre frame: the refinement text, else the genre's name.
std::string genre_text(const std::string& value) {
    // Only one to three ASCII digits pass, which also keeps the std::stoi calls below free of
    // signs and spaces and well inside int range.
    auto all_digits = [](std::string_view s) {
        if (s.empty() || s.size() > 3) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    std::string_view v = value;
    // For "(17)Rock", close is 3 and the digits are "17", so the non-empty rest "Rock" is
    // returned. For "(17)" the rest is empty and kGenres[17] is looked up. A number past 79 has no
    // name, and the frame text comes back unchanged.
    if (v.size() > 2 && v[0] == '(') {
        size_t close = v.find(')');
        if (close != std::string_view::npos && all_digits(v.substr(1, close - 1))) {
            std::string_view rest = v.substr(close + 1);
            if (!rest.empty()) return std::string(rest);
            const char* name = id3v1_genre_name(std::stoi(std::string(v.substr(1, close - 1))));
            return name ? name : value;
        }
    }
    // A bare number such as "17" is replaced by its name; "255" has none and falls through to the
    // text as it is.
    if (all_digits(v)) {
        const char* name = id3v1_genre_name(std::stoi(value));
        if (name) return name;
    }
    return value;
}

// Big-endian read of four bytes; the caller must make sure all four are in range.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// A syncsafe integer uses the low seven bits of each byte, 28 bits in all. For example, bytes 00
// 00 02 01 give 2*128 + 1 = 257.
std::uint32_t syncsafe(const unsigned char* p) {
    return (std::uint32_t(p[0] & 0x7f) << 21) | (std::uint32_t(p[1] & 0x7f) << 14) | (std::uint32_t(p[2] & 0x7f) << 7) |
           std::uint32_t(p[3] & 0x7f);
}

// Undoes unsynchronisation: every FF 00 becomes FF.
std::string resync(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Only a zero byte right after FF is dropped: FF 00 E0 becomes FF E0, and FF E0 is kept as it
    // is. The extra ++i skips that zero, so a following FF 00 pair is checked afresh.
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        if (static_cast<unsigned char>(bytes[i]) == 0xff && i + 1 < bytes.size() && bytes[i + 1] == 0) ++i;
    }
    return out;
}

// Walks the frames of `body` from `pos`. In version 4, `all_unsync` marks every frame as
// unsynchronised (the tag header's flag).
std::vector<Id3v2Frame> walk_frames(std::string_view body, size_t pos, int major, bool all_unsync) {
    std::vector<Id3v2Frame> frames;
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    // Each frame header is 10 bytes (a 4-byte id, a 4-byte size and two flag bytes), so the loop
    // needs a whole header left. A zero first id byte marks padding and ends the walk.
    while (pos + 10 <= body.size()) {
        const unsigned char* h = b + pos;
        if (h[0] == 0) break;
        std::uint32_t size;
        if (major >= 4) {
            // Some writers put plain sizes into version 4 tags; a byte with its top bit set
            // cannot be syncsafe.
            size = ((h[4] | h[5] | h[6] | h[7]) & 0x80) ? be32(h + 4) : syncsafe(h + 4);
        } else {
            size = be32(h + 4);
        }
        // A zero size, or one running past the body, stops the walk and keeps the frames already
        // read. The loop condition ensures pos + 10 <= body.size(), so the subtraction cannot
        // wrap.
        if (size == 0 || size > body.size() - pos - 10) break;
        Id3v2Frame f;
        f.id.assign(body.data() + pos, 4);
        std::string_view data = body.substr(pos + 10, size);
        // h[9] is the second flag byte, the format flags. Its bit positions differ between
        // versions 3 and 4, hence the two branches.
        const unsigned char format = h[9];
        bool unreadable = false;
        bool unsync = false;
        if (major >= 4) {
            size_t skip = 0;
            if (format & 0x40) skip += 1;            // group id
            if (format & 0x04) skip += 1, unreadable = true;   // encryption method
            if (format & 0x01) skip += 4;            // data length indicator
            if (format & 0x08) unreadable = true;    // compressed
            unsync = all_unsync || (format & 0x02);
            // If the flags claim more prefix bytes than the frame holds, the data becomes empty
            // instead of reading past it.
            data = skip <= data.size() ? data.substr(skip) : std::string_view();
        } else {
            size_t skip = 0;
            if (format & 0x80) skip += 4, unreadable = true;   // compressed: decompressed size
            if (format & 0x40) skip += 1, unreadable = true;   // encryption method
            if (format & 0x20) skip += 1;                       // group id
            data = skip <= data.size() ? data.substr(skip) : std::string_view();
        }
        // Unreadable frames are still pushed, with their id and empty data, so callers keep the
        // stored order but get no text. Version 3 frames are never resynced here, because
        // id3v2_frames already resynced the whole body when the tag flag asks for it.
        if (!unreadable) f.data = unsync ? resync(data) : std::string(data);
        frames.push_back(std::move(f));
        // Advances by the stored size, counted before any prefix bytes were stripped or
        // unsynchronisation was undone.
        pos += 10 + size;
    }
    return frames;
}

}  // namespace

// ---- sources --------------------------------------------------------------------------------

TagFetcher engine_tags(engine::Handle stream) {
    // The lambda holds its own copy of the handle; a 0 handle finds nothing without asking the
    // engine.
    return [stream](TagKind kind, std::vector<std::string>& out) {
        return stream != 0 && engine::channel_get_tags(stream, kind, out);
    };
}

// ---- ID3v2 ------------------------------------------------------------------------------------

int id3v2_version(std::string_view block) {
    // Only majors 3 and 4 are accepted. Version 2 tags, and anything shorter than the 10-byte
    // header, give 0, so id3v2_frames returns no frames for them.
    if (block.size() < 10 || block.substr(0, 3) != "ID3") return 0;
    int major = static_cast<unsigned char>(block[3]);
    return major == 3 || major == 4 ? major : 0;
}

std::vector<Id3v2Frame> id3v2_frames(std::string_view block) {
    const int major = id3v2_version(block);
    if (!major) return {};
    const auto* b = reinterpret_cast<const unsigned char*>(block.data());
    const unsigned char flags = b[5];
    // The tag size is syncsafe in bytes 6..9 and excludes the 10-byte header. A size larger than
    // the block is clamped, so a truncated block still yields the frames it holds.
    size_t end = 10 + static_cast<size_t>(syncsafe(b + 6));
    if (end > block.size()) end = block.size();
    std::string_view body = block.substr(10, end - 10);
    // Version 3 unsynchronises the whole tag after its header, the extended header included.
    std::string whole;
    // The resynced copy lives in `whole` so that `body` can keep viewing it for the rest of the
    // function.
    if (major == 3 && (flags & 0x80)) {
        whole = resync(body);
        body = whole;
    }
    size_t pos = 0;
    // Flag 0x40 marks an extended header. For example, a version 3 size field of 6 gives ext = 10.
    // A size running past the body gives no frames at all, rather than a guess at where the frames
    // begin.
    if (flags & 0x40) {
        if (body.size() < 4) return {};
        const auto* e = reinterpret_cast<const unsigned char*>(body.data());
        // Version 3 counts the extended header without its size field, version 4 with it.
        size_t ext = major == 3 ? 4 + static_cast<size_t>(be32(e)) : static_cast<size_t>(syncsafe(e));
        if (ext > body.size()) return {};
        pos = ext;
    }
    // Version 4 hands the tag-level unsync flag down to every frame, because its frames are
    // unsynchronised one by one.
    return walk_frames(body, pos, major, major == 4 && (flags & 0x80));
}

std::vector<Id3v2Frame> id3v2_embedded_frames(std::string_view bytes, int major) {
    // These bytes start directly with frames: there is no tag header to read, and no tag-level
    // unsync is applied.
    return walk_frames(bytes, 0, major, false);
}

std::string id3v2_text(std::string_view data) {
    // The content needs an encoding byte plus at least one byte of text; the first byte selects
    // the encoding for decode_id3_string.
    if (data.size() < 2) return {};
    return decode_id3_string(static_cast<unsigned char>(data[0]), data.substr(1));
}

std::string id3v2_comment(std::string_view data) {
    // COMM content is an encoding byte, three language bytes, a terminated descriptor, then the
    // comment. Five bytes is the least that reaches a descriptor. A descriptor without a
    // terminator gives an empty comment.
    if (data.size() < 5) return {};
    const int encoding = static_cast<unsigned char>(data[0]);
    std::string_view rest = data.substr(4);   // after the language
    size_t after = skip_id3_string(encoding, rest);
    if (after == std::string_view::npos) return {};
    return decode_id3_string(encoding, rest.substr(after));
}

std::string id3v2_frame_text(std::string_view block, std::string_view frame_id) {
    const std::vector<Id3v2Frame> frames = id3v2_frames(block);
    if (frame_id == "COMM") {
        // Players write their own comments (content descriptors "iTunNORM", "iTunSMPB", ...)
        // beside the user's; the user's comment is the first one not of that kind.
        const Id3v2Frame* first = nullptr;
        for (const Id3v2Frame& f : frames) {
            if (f.id != "COMM") continue;
            // The first COMM frame of any kind is kept as the fallback for when every frame
            // carries an iTun descriptor. Frames shorter than five bytes are never picked by the
            // descriptor test.
            if (!first) first = &f;
            if (f.data.size() >= 5) {
                const int encoding = static_cast<unsigned char>(f.data[0]);
                std::string_view rest = std::string_view(f.data).substr(4);
                size_t after = skip_id3_string(encoding, rest);
                std::string descriptor = after == std::string_view::npos ? std::string() : decode_id3_string(encoding, rest.substr(0, after));
                // The prefix test ignores case, so "ITUNNORM" is passed over too. A descriptor
                // that cannot be decoded comes out empty and counts as the user's.
                if (!istarts_with(descriptor, "iTun")) return id3v2_comment(f.data);
            }
        }
        return first ? id3v2_comment(first->data) : std::string();
    }
    // Other ids take the first frame with exactly that id. A compressed or encrypted frame has
    // empty data and so gives "".
    for (const Id3v2Frame& f : frames)
        if (f.id == frame_id) return id3v2_text(f.data);
    return {};
}

// ---- ID3v1 -------------------------------------------------------------------------------------

std::optional<Id3v1Tag> parse_id3v1(std::string_view block) {
    // Fixed layout: title at 3..32, artist at 33..62, album at 63..92, year at 93..96, comment
    // from 97, and the genre byte at 127.
    if (block.size() != 128 || block.substr(0, 3) != "TAG") return std::nullopt;
    auto field = [&](size_t from, size_t width) {
        std::string_view f = block.substr(from, width);
        // Text stops at the first zero byte and trailing spaces are trimmed before the conversion
        // to UTF-8.
        size_t zero = f.find('\0');
        if (zero != std::string_view::npos) f = f.substr(0, zero);
        while (!f.empty() && (f.back() == ' ' || f.back() == '\0')) f.remove_suffix(1);
        return legacy_text_to_utf8(f);
    };
    Id3v1Tag t;
    t.title = field(3, 30);
    t.artist = field(33, 30);
    t.album = field(63, 30);
    t.year = field(93, 4);
    // ID3v1.1 form: a zero at 125 followed by a non-zero byte at 126 makes the comment 28 bytes
    // and byte 126 the track. A zero at 126 leaves the track at 0 and reads the comment as 30
    // bytes.
    if (block[125] == 0 && block[126] != 0) {
        t.comment = field(97, 28);
        t.track = static_cast<unsigned char>(block[126]);
    } else {
        t.comment = field(97, 30);
    }
    t.genre = static_cast<unsigned char>(block[127]);
    return t;
}

std::optional<Id3v1Tag> read_id3v1(const TagFetcher& tags) {
    Lines raw;
    // The Id3 kind gives one item with the raw 128 bytes, and only that first item is parsed.
    if (!fetch(tags, TagKind::Id3, raw) || raw.empty()) return std::nullopt;
    return parse_id3v1(raw.front());
}

std::optional<Id3v1Tag> read_id3v1(engine::Handle stream) { return read_id3v1(engine_tags(stream)); }

// The bounds are checked here, so the genre byte 255 (the default in Id3v1Tag) gives nullptr.
const char* id3v1_genre_name(int genre) { return genre >= 0 && genre < 80 ? kGenres[genre] : nullptr; }

const char* id3v1_short_genre_name(int genre) { return genre >= 0 && genre < 20 ? kGenres[genre] : nullptr; }

// ---- headers and the in-stream title -------------------------------------------------------

std::string header_value(const std::vector<std::string>& headers, std::string_view name) {
    for (const std::string& item : headers) {
        std::string_view rest = item;
        // Each item may hold several lines, which are split on LF. The value is cut at CR or LF,
        // so the line "icy-name: Foo\r" gives "Foo".
        while (!rest.empty()) {
            size_t lf = rest.find('\n');
            std::string_view line = rest.substr(0, lf);
            rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
            // The name must be followed directly by ':' and matches in any case; the first match
            // over all items wins.
            if (line.size() > name.size() && line[name.size()] == ':' && istarts_with(line, name)) {
                std::string_view v = line.substr(name.size() + 1);
                while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
                size_t cut = v.find_first_of("\r\n");
                return std::string(v.substr(0, cut));
            }
        }
    }
    return {};
}

namespace {

// A header from the ICY headers, else the HTTP headers; an empty value falls through.
std::string any_header(const TagFetcher& tags, std::string_view name) {
    Lines list;
    for (TagKind kind : {TagKind::Icy, TagKind::Http}) {
        // An empty value in the ICY headers does not end the search, so the HTTP headers are asked
        // next.
        if (!fetch(tags, kind, list)) continue;
        std::string v = header_value(list, name);
        if (!v.empty()) return v;
    }
    return {};
}

std::string stream_title_value(const TagFetcher& tags) {
    Lines meta;
    // Only the first Meta item is searched for StreamTitle.
    if (!fetch(tags, TagKind::Meta, meta) || meta.empty()) return {};
    return shoutcast_value(meta.front(), "StreamTitle");
}

// The text between `from` and the next double quote (to the end when there is none).
std::string until_quote(std::string_view v, size_t from) {
    size_t q = v.find('"', from);
    return std::string(v.substr(from, q == std::string_view::npos ? std::string_view::npos : q - from));
}

}  // namespace

std::string shoutcast_value(std::string_view meta, std::string_view key) {
    // The single-quoted form is tried first, and its value ends at the first "';". Without one,
    // the value runs to the end with one trailing quote dropped, so "StreamTitle='A - B'" gives "A
    // - B".
    const std::string single = std::string(key) + "='";
    size_t at = meta.find(single);
    if (at != std::string_view::npos) {
        size_t from = at + single.size();
        size_t end = meta.find("';", from);
        if (end != std::string_view::npos) return std::string(meta.substr(from, end - from));
        std::string_view v = meta.substr(from);
        if (!v.empty() && v.back() == '\'') v.remove_suffix(1);
        return std::string(v);
    }
    // Unlike the single-quoted form, a missing closing quote gives "" here.
    const std::string dbl = std::string(key) + "=\"";
    at = meta.find(dbl);
    if (at != std::string_view::npos) {
        size_t from = at + dbl.size();
        size_t end = meta.find('"', from);
        if (end == std::string_view::npos) return {};
        return std::string(meta.substr(from, end - from));
    }
    return {};
}

StreamTitleParts split_stream_title(std::string_view v) {
    StreamTitleParts parts;
    if (v.empty()) return parts;
    constexpr std::string_view kTextMarker = " - text=\"";
    constexpr std::string_view kTitle = "title=\"";
    constexpr std::string_view kArtist = "artist=\"";
    size_t at;
    // For `Artist - text="Song" song_spot="M"` the artist is everything before the marker,
    // "Artist", and the title runs to the next quote, "Song".
    if (v.size() >= kTextMarker.size() && (at = v.find(kTextMarker)) != std::string_view::npos) {
        parts.artist = std::string(v.substr(0, at));
        parts.title = until_quote(v, at + kTextMarker.size());
    } else if ((at = v.find(kTitle)) != std::string_view::npos) {
        parts.title = until_quote(v, at + kTitle.size());
        if ((at = v.find(kArtist)) != std::string_view::npos) parts.artist = until_quote(v, at + kArtist.size());
    }
    // If neither marker form gave anything, the value splits at its first " - ", so "A - B - C"
    // gives artist "A" and title "B - C". Without one, the whole value becomes the title.
    if (parts.artist.empty() && parts.title.empty()) {
        if (v.size() > 2 && (at = v.find(" - ")) != std::string_view::npos) {
            parts.artist = std::string(v.substr(0, at));
            parts.title = std::string(v.substr(at + 3));
        } else {
            parts.artist.clear();
            parts.title = std::string(v);
        }
    }
    return parts;
}

StreamTitleParts stream_title_parts(const TagFetcher& tags) {
    std::string v = stream_title_value(tags);
    // Without a StreamTitle both parts stay empty, rather than splitting an empty value.
    if (v.empty()) return {};
    return split_stream_title(v);
}

StreamTitleParts stream_title_parts(engine::Handle stream) { return stream_title_parts(engine_tags(stream)); }

std::string stream_title_text(const TagFetcher& tags) {
    StreamTitleParts parts = stream_title_parts(tags);
    // Falls back to the raw value when the split left no title, for example a text marker followed
    // by an empty quoted title.
    if (!parts.artist.empty() && !parts.title.empty()) return parts.artist + " - " + parts.title;
    if (!parts.title.empty()) return parts.title;
    return stream_title_value(tags);
}

std::string stream_title_text(engine::Handle stream) { return stream_title_text(engine_tags(stream)); }

std::string station_name(const TagFetcher& tags) { return any_header(tags, "icy-name"); }

std::string station_name(engine::Handle stream) { return stream ? station_name(engine_tags(stream)) : std::string(); }

int station_bitrate(const TagFetcher& tags) {
    std::string v = any_header(tags, "icy-br");
    int kbps = 0;
    // Only the leading decimal digits are read: "128,64" gives 128 and "abc" gives 0. Reading
    // stops once the value passes 100000, which keeps the int from overflowing.
    for (char c : v) {
        if (c < '0' || c > '9') break;
        if (kbps > 100000) break;
        kbps = kbps * 10 + (c - '0');
    }
    return kbps;
}

int station_bitrate(engine::Handle stream) { return stream ? station_bitrate(engine_tags(stream)) : 0; }

// ---- read_tag ----------------------------------------------------------------------------------

std::string read_tag(const TagFetcher& tags, std::string_view key) {
    // An empty fetcher or key finds nothing. Sources are asked in a fixed order and the first
    // non-empty value wins, so a value in a key=value list beats ID3v2, which beats stream
    // metadata.
    if (!tags || key.empty()) return {};
    Lines list;
    for (TagKind kind : kListKinds) {
        if (!fetch(tags, kind, list)) continue;
        std::string v = list_value(list, key);
        if (!v.empty()) return v;
    }
    std::string_view frame = id3v2_frame_for(key);
    // Only the first Id3v2 item, the raw tag block, is parsed.
    if (!frame.empty() && fetch(tags, TagKind::Id3v2, list) && !list.empty()) {
        std::string v = id3v2_frame_text(list.front(), frame);
        // Genre frames holding ID3v1 numbers, bare or in parentheses, are turned into names.
        if (frame == "TCON") v = genre_text(v);
        if (!v.empty()) return v;
    }
    const bool title = iequals(key, "TITLE"), artist = iequals(key, "ARTIST"), genre = iequals(key, "GENRE");
    // The ICY fallbacks apply only when ICY headers exist, and only to TITLE, ARTIST and GENRE.
    // The parts of the in-stream title come first, then icy-name as the title or icy-genre as the
    // genre, read from the ICY headers and then the HTTP headers.
    if (fetch(tags, TagKind::Icy, list)) {
        if (title || artist) {
            StreamTitleParts parts = stream_title_parts(tags);
            const std::string& part = title ? parts.title : parts.artist;
            if (!part.empty()) return part;
        }
        if (title || genre) {
            std::string v = any_header(tags, title ? "icy-name" : "icy-genre");
            if (!v.empty()) return v;
        }
    }
    // This step is reached with no ICY headers, or when they gave nothing; plain HTTP headers may
    // still carry icy-name or icy-genre.
    if ((title || genre) && fetch(tags, TagKind::Http, list)) {
        std::string v = header_value(list, title ? "icy-name" : "icy-genre");
        if (!v.empty()) return v;
    }
    return {};
}

std::string read_tag(engine::Handle stream, std::string_view key) {
    return stream ? read_tag(engine_tags(stream), key) : std::string();
}

}  // namespace tl

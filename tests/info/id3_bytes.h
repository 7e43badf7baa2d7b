// ID3 tags written byte by byte for the tag and chapter tests: ID3v2.3 and ID3v2.4 blocks with
// or without an extended header and unsynchronisation, frames in any text encoding, CHAP
// frames, and 128-byte ID3v1 blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tl::id3test {

inline std::string be32(std::uint32_t v) {
    return {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}
inline std::string syncsafe(std::uint32_t v) {
    return {char((v >> 21) & 0x7f), char((v >> 14) & 0x7f), char((v >> 7) & 0x7f), char(v & 0x7f)};
}

// Inserts a zero after every FF that is followed by a byte >= E0 or by a zero, and after an FF
// at the end.
inline std::string unsynchronise(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        if (static_cast<unsigned char>(bytes[i]) == 0xff &&
            (i + 1 == bytes.size() || static_cast<unsigned char>(bytes[i + 1]) >= 0xe0 || bytes[i + 1] == 0))
            out += '\0';
    }
    return out;
}

struct Frame {
    std::string id;
    std::string data;
    std::uint8_t format_flags = 0;   // second flags byte (v2.4: 0x02 unsync, 0x01 length indicator)
};

// A frame's header and data for a tag of version `major`.
inline std::string frame_bytes(const Frame& f, int major) {
    const std::string size = major >= 4 ? syncsafe(static_cast<std::uint32_t>(f.data.size())) : be32(static_cast<std::uint32_t>(f.data.size()));
    return f.id + size + std::string(1, '\0') + std::string(1, char(f.format_flags)) + f.data;
}

struct TagOptions {
    int major = 3;
    bool extended_header = false;
    bool unsync = false;            // v2.3: the whole tag; v2.4: the header flag (frames unsynchronised each)
    size_t padding = 0;
};

inline std::string id3v2_tag(const std::vector<Frame>& frames, const TagOptions& o = {}) {
    std::string body;
    if (o.extended_header) {
        if (o.major >= 4) body += syncsafe(6) + std::string(1, '\x01') + std::string(1, '\0');   // size 6, no flags
        else body += be32(6) + std::string(2, '\0') + be32(0);                                 // size 6: flags, padding size
    }
    for (Frame f : frames) {
        if (o.major >= 4 && o.unsync) {
            f.data = unsynchronise(f.data);
            f.format_flags |= 0x02;
        }
        body += frame_bytes(f, o.major);
    }
    body += std::string(o.padding, '\0');
    if (o.major == 3 && o.unsync) body = unsynchronise(body);
    std::uint8_t flags = (o.unsync ? 0x80 : 0) | (o.extended_header ? 0x40 : 0);
    return std::string("ID3") + char(o.major) + '\0' + char(flags) + syncsafe(static_cast<std::uint32_t>(body.size())) + body;
}

// Text frame data in an encoding: 0 Latin-1 bytes, 1 UTF-16LE with FF FE, 2 UTF-16BE, 3 UTF-8.
// `text` is given as the bytes to store after the encoding byte.
inline Frame text_frame(const std::string& id, int encoding, const std::string& stored) {
    return Frame{id, std::string(1, char(encoding)) + stored};
}

// UTF-16 bytes of an ASCII/BMP text given as code units.
inline std::string utf16(const std::u16string& s, bool big_endian, bool bom) {
    std::string out;
    auto put = [&](char16_t u) {
        if (big_endian) { out += char(u >> 8); out += char(u & 0xff); }
        else { out += char(u & 0xff); out += char(u >> 8); }
    };
    if (bom) put(0xFEFF);
    for (char16_t u : s) put(u);
    return out;
}

// A CHAP frame: element id, start in ms, and a TIT2 sub-frame when the title is not empty.
inline Frame chap_frame(const std::string& element, std::uint32_t start_ms, const std::string& title, int major,
                        int title_encoding = 0) {
    std::string data = element + '\0' + be32(start_ms) + be32(start_ms + 1000) + be32(0xffffffff) + be32(0xffffffff);
    if (!title.empty()) data += frame_bytes(text_frame("TIT2", title_encoding, title), major);
    return Frame{"CHAP", data};
}

// A 128-byte ID3v1 block; track > 0 makes it ID3v1.1. Fields are stored as given (bytes).
inline std::string id3v1_tag(const std::string& title, const std::string& artist, const std::string& album,
                             const std::string& year, const std::string& comment, int track, int genre) {
    std::string b = "TAG";
    auto field = [&](const std::string& v, size_t width) {
        std::string f = v.substr(0, width);
        f.resize(width, '\0');
        b += f;
    };
    field(title, 30);
    field(artist, 30);
    field(album, 30);
    field(year, 4);
    if (track > 0) {
        field(comment, 28);
        b += '\0';
        b += char(track);
    } else {
        field(comment, 30);
    }
    b += char(genre);
    return b;
}

}  // namespace tl::id3test

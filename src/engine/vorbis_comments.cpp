/*
 * Reads the NAME=value comment entries of FLAC and Ogg files without decoding audio, and the
 * output gain of an Opus identification header. read_vorbis_comments checks the first four bytes
 * and dispatches to read_flac, which walks metadata block headers, or read_ogg, which rebuilds the
 * second packet of the first logical stream from page lacing. Both hand the raw block to
 * parse_vorbis_comment_block. Each reader opens its own File, which closes the handle when it goes
 * out of scope, and any failure returns false.
 */
#include "engine/vorbis_comments.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/text.h"
#include "platform/files.h"

namespace tl::engine::detail {
namespace {

constexpr std::size_t kMaxBlock = 16u << 20;   // comment blocks larger than this are not read

// The top byte is widened first so that shifting it by 24 cannot overflow a signed int.
std::uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
// FLAC metadata block lengths are 24-bit big-endian.
std::uint32_t be24(const unsigned char* p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }

struct File {
    std::FILE* f = nullptr;
    explicit File(const std::string& path) : f(open_file(path, "rb")) {}
    ~File() {
        if (f) std::fclose(f);
    }
    bool read(void* to, std::size_t n) { return f && std::fread(to, 1, n, f) == n; }
    bool skip(long n) { return f && std::fseek(f, n, SEEK_CUR) == 0; }
};

bool read_flac(File& file, std::vector<std::string>& out) {
    // Bit 7 of a header byte flags the last block, and type 4 is the comment block. The walk stops
    // after 128 blocks.
    for (int blocks = 0; blocks < 128; ++blocks) {
        unsigned char h[4];
        if (!file.read(h, 4)) return false;
        const int type = h[0] & 0x7F;
        const std::uint32_t len = be24(h + 1);
        if (type == 4) {
            // len is at most 2^24-1, so this buffer stays below kMaxBlock.
            std::string block(len, '\0');
            return file.read(block.data(), len) && parse_vorbis_comment_block(block, out);
        }
        // Reaching the last block without finding a comment block fails.
        if ((h[0] & 0x80) || !file.skip(static_cast<long>(len))) return false;
    }
    return false;
}

// The second packet of the first logical stream: the comment header of Vorbis, Opus and FLAC.
bool read_ogg(File& file, std::vector<std::string>& out) {
    std::string packet;
    int packet_index = 0;
    std::uint32_t serial = 0;
    bool have_serial = false;
    // The page cap bounds the scan through files whose comment packet never completes.
    for (int pages = 0; pages < 4096; ++pages) {
        unsigned char h[27];
        if (!file.read(h, 27) || h[0] != 'O' || h[1] != 'g' || h[2] != 'g' || h[3] != 'S') return false;
        const std::uint32_t page_serial = le32(h + 14);
        unsigned char lacing[255];
        const int segments = h[26];
        if (!file.read(lacing, static_cast<std::size_t>(segments))) return false;
        std::size_t body_len = 0;
        for (int i = 0; i < segments; ++i) body_len += lacing[i];
        std::string body(body_len, '\0');
        if (!file.read(body.data(), body_len)) return false;
        // The first page's serial fixes the stream, and pages of other streams are skipped.
        if (!have_serial) {
            serial = page_serial;
            have_serial = true;
        }
        if (page_serial != serial) continue;   // another stream of a multiplexed file
        std::size_t at = 0;
        for (int i = 0; i < segments; ++i) {
            if (packet_index == 1) packet.append(body, at, lacing[i]);
            at += lacing[i];
            // This check only bites while collecting packet 1, since earlier packets are never
            // appended.
            if (packet.size() > kMaxBlock) return false;
            // A lacing value of 255 continues the packet, possibly onto the next page. Lacings
            // 255, 255, 10 form one 520-byte packet.
            if (lacing[i] < 255) {   // a packet ends here
                if (packet_index == 1) {
                    std::string block;
                    // The prefix skipped is 7 bytes for Vorbis and 8 for Opus. FLAC in Ogg skips
                    // its 4-byte metadata block header.
                    if (packet.rfind("\x03vorbis", 0) == 0) block = packet.substr(7);
                    else if (packet.rfind("OpusTags", 0) == 0) block = packet.substr(8);
                    else if (packet.size() >= 4 && (packet[0] & 0x7F) == 4) block = packet.substr(4);   // FLAC in Ogg
                    else return false;
                    return parse_vorbis_comment_block(block, out);
                }
                ++packet_index;
            }
        }
    }
    return false;
}

}  // namespace

bool parse_vorbis_comment_block(const std::string& block, std::vector<std::string>& out) {
    out.clear();
    const auto* b = reinterpret_cast<const unsigned char*>(block.data());
    const std::size_t n = block.size();
    if (n < 8) return false;
    // The vendor length is not checked here; the next bound test catches a vendor string longer
    // than the block.
    std::size_t at = 4 + static_cast<std::size_t>(le32(b));   // after the vendor string
    if (at + 4 > n) return false;
    const std::uint32_t count = le32(b + at);
    at += 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 4 > n) return false;
        const std::size_t len = le32(b + at);
        at += 4;
        // Compared as len > n - at so that a huge len cannot wrap the sum.
        if (len > n - at) return false;
        std::string entry = block.substr(at, len);
        at += len;
        // Entries without '=' and embedded pictures (matched case-insensitively) are left out.
        if (entry.find('=') == std::string::npos || istarts_with(entry, "METADATA_BLOCK_PICTURE=")) continue;
        out.push_back(std::move(entry));
    }
    return true;
}

bool read_vorbis_comments(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    File file(path);
    char magic[4];
    if (!file.read(magic, 4)) return false;
    if (std::string(magic, 4) == "fLaC") return read_flac(file, out);
    // Rewinding lets read_ogg parse the whole first page header.
    if (std::string(magic, 4) == "OggS" && file.skip(-4)) return read_ogg(file, out);
    return false;
}

bool read_opus_header_gain(const std::string& path, int& gain) {
    gain = 0;
    File file(path);
    unsigned char h[27];
    if (!file.read(h, 27) || h[0] != 'O' || h[1] != 'g' || h[2] != 'g' || h[3] != 'S') return false;
    unsigned char lacing[255];
    if (!file.read(lacing, h[26])) return false;
    // The identification header is the first packet, alone on the first page: "OpusHead",
    // version, channels, pre-skip (2), input rate (4), then the output gain (signed 16-bit).
    unsigned char head[19];
    // The first packet must be at least 19 bytes for the gain field to exist.
    if (h[26] == 0 || lacing[0] < sizeof head || !file.read(head, sizeof head)) return false;
    if (std::string(reinterpret_cast<const char*>(head), 8) != "OpusHead") return false;
    // Bytes 16 and 17 are little-endian and signed; 0x00, 0xFF gives -256, which in Opus's Q7.8 dB
    // units is -1 dB.
    gain = static_cast<std::int16_t>(static_cast<std::uint16_t>(head[16] | (head[17] << 8)));
    return true;
}

}  // namespace tl::engine::detail

// Vorbis comments read from the files themselves: CHAPTERnnn comments arrive whole, with their
// time as written, in FLAC and in each Ogg codec.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/vorbis_comments.h"
#include "support/media.h"

namespace tl::engine::detail {
namespace {

using testmedia::TempFolder;

// Matches a whole "KEY=value" entry exactly, not a prefix.
bool has(const std::vector<std::string>& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

TEST(VorbisComments, ChapterCommentsArriveAsWritten) {
    TempFolder dir;
    struct Case {
        const char* file;
        const char* codec;
    };
    // Four cases: Ogg Vorbis, Opus, native FLAC, and FLAC inside Ogg (.oga).
    for (Case c : {Case{"a.ogg", "libvorbis"}, Case{"a.opus", "libopus"}, Case{"a.flac", "flac"}, Case{"b.oga", "flac"}}) {
        const std::string path = dir.file(c.file);
        // TITLE carries non-ASCII UTF-8 bytes, which must arrive unchanged. CHAPTER002's time
        // "00:00:01.5" must come back as written, not rewritten.
        ASSERT_TRUE(testmedia::run_shell(std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=d=2 ") +
                                         "-metadata TITLE=Caf\xc3\xa9 -metadata CHAPTER001=00:00:00.000 -metadata CHAPTER002=00:00:01.5 " +
                                         "-metadata CHAPTER002NAME=Half -c:a " + c.codec + " " + testmedia::shell_path(path)))
            << c.file;
        std::vector<std::string> comments;
        ASSERT_TRUE(read_vorbis_comments(path, comments)) << c.file;
        EXPECT_TRUE(has(comments, "TITLE=Caf\xc3\xa9")) << c.file;
        EXPECT_TRUE(has(comments, "CHAPTER002=00:00:01.5")) << c.file;
        EXPECT_TRUE(has(comments, "CHAPTER002NAME=Half")) << c.file;
    }
}

TEST(VorbisComments, OtherFilesAndBrokenBlocksGiveNothing) {
    TempFolder dir;
    const std::string mp3 = testmedia::make_tone(dir.path, "t.mp3", 1.0, "-c:a libmp3lame");
    std::vector<std::string> comments;
    // An MP3, a missing file and an Ogg page cut after six bytes all make the reader return false.
    EXPECT_FALSE(read_vorbis_comments(mp3, comments));
    EXPECT_FALSE(read_vorbis_comments(dir.file("missing.ogg"), comments));
    ASSERT_TRUE(testmedia::write_file(dir.file("cut.ogg"), "OggS\0\2"));
    EXPECT_FALSE(read_vorbis_comments(dir.file("cut.ogg"), comments));

    // vendor "v", two entries, the second one claiming more bytes than there are.
    std::string block = std::string("\1\0\0\0v\2\0\0\0", 9) + std::string("\5\0\0\0A=abc", 9) + std::string("\xff\0\0\0B=", 6);
    // Lengths are 32-bit little-endian. The second entry claims 0xff bytes but only 2 follow, so
    // the whole block is rejected, including the valid first entry.
    EXPECT_FALSE(parse_vorbis_comment_block(block, comments));
    block = std::string("\1\0\0\0v\1\0\0\0", 9) + std::string("\5\0\0\0A=abc", 9);
    ASSERT_TRUE(parse_vorbis_comment_block(block, comments));
    // The vendor string "v" is not put into the list; only the entries are.
    EXPECT_EQ(comments, std::vector<std::string>{"A=abc"});
}

// One Ogg page of stream 1 holding whole packets (the reader does not check the checksum).
std::string ogg_page(int sequence, const std::vector<std::string>& packets) {
    std::string lacing, body;
    for (const std::string& p : packets) {
        std::size_t n = p.size();
        // Lacing values split a packet into 255-byte segments plus a remainder. A 300-byte packet
        // gives 255, 45; a 255-byte packet gives 255, 0, so it stays terminated; an empty packet
        // gives a single 0.
        for (; n >= 255; n -= 255) lacing += '\xff';
        lacing += static_cast<char>(n);
        body += p;
    }
    std::string page("OggS\0\0", 6);
    page += std::string(8, '\0');                                        // granule position
    page += std::string("\1\0\0\0", 4);                                 // serial
    // The page sequence number is 32-bit little-endian; only its low byte is set, which is enough
    // for 0 and 1.
    page += std::string(1, static_cast<char>(sequence)) + std::string(3, '\0');
    page += std::string(4, '\0');                                        // checksum
    // The segment count is one byte, so the lacing must stay under 256 values, which these small
    // packets do.
    page += static_cast<char>(lacing.size());
    return page + lacing + body;
}

TEST(VorbisComments, CommentPacketsShorterThanTheirHeaderGiveNothing) {
    TempFolder dir;
    // The first packet is the FLAC-in-Ogg mapping header: 0x7F "FLAC", version 1.0, one header
    // packet to follow, "fLaC", then 38 zero bytes (a 4-byte metadata block header plus the
    // 34-byte STREAMINFO body).
    const std::string flac_mapping = std::string("\x7f" "FLAC\1\0\0\1" "fLaC", 13) + std::string(38, '\0');
    const std::string block = std::string("\1\0\0\0v\1\0\0\0\5\0\0\0A=abc", 18);
    struct Case {
        const char* name;
        std::string second_packet;
        bool readable;
    };
    // 0x84 is a FLAC metadata block header with the last-block bit set and type 4, the Vorbis
    // comment block; the next three bytes are a big-endian length, here 0x12 = 18, the size of
    // block. The other cases cut that header short, give length 0, or send a Vorbis or Opus marker
    // with no block after it.
    const Case cases[] = {
        {"FLAC comment block header alone", std::string("\x84", 1), false},
        {"FLAC comment block header cut", std::string("\x04\0\0", 3), false},
        {"FLAC comment block, no comments", std::string("\x84\0\0\0", 4), false},
        {"FLAC comment block", std::string("\x84\0\0\x12", 4) + block, true},
        {"Vorbis marker alone", "\x03vorbis", false},
        {"Opus marker alone", "OpusTags", false},
        {"empty packet", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("short.oga");
        ASSERT_TRUE(testmedia::write_file(path, ogg_page(0, {flac_mapping}) + ogg_page(1, {c.second_packet})));
        std::vector<std::string> comments;
        EXPECT_EQ(read_vorbis_comments(path, comments), c.readable);
        if (c.readable) {
            EXPECT_EQ(comments, std::vector<std::string>{"A=abc"});
        }
    }
}

}  // namespace
}  // namespace tl::engine::detail

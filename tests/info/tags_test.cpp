// Tag lookups on fixed tag lists: the order of the sources, ID3v2 frames in both versions with
// extended headers, unsynchronisation and every text encoding, ID3v1 blocks, the in-stream title
// and the ICY/HTTP headers.
#include "info/tags.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "info/id3_bytes.h"
#include "info/text_decode.h"

namespace {

using tl::engine::TagKind;
using namespace tl::id3test;
using Kinds = std::map<TagKind, std::vector<std::string>>;

// Serves the map's lines by kind. A missing kind returns false and leaves out untouched. The map
// is copied into the lambda, so a temporary argument is fine.
tl::TagFetcher fake(const Kinds& kinds) {
    return [kinds](TagKind kind, std::vector<std::string>& out) {
        auto it = kinds.find(kind);
        if (it == kinds.end()) return false;
        out = it->second;
        return true;
    };
}

// Builds an ID3v2 tag of version 2.major with default options. Most cases use 3.
std::string id3(const std::vector<Frame>& frames, int major = 3) {
    TagOptions o;
    o.major = major;
    return id3v2_tag(frames, o);
}

// ---- the order of the sources ----------------------------------------------------------------

struct OrderCase {
    const char* name;
    Kinds kinds;
    const char* key;
    const char* want;
};

// The rows fix the source order Ogg, Ape, Mp4, Wma, RiffInfo, then Mf. Any list source beats
// Id3v2. Keys match in any case but only whole, the first matching item wins, and an empty value
// moves on to the next source. For Id3v2, DATE maps to TDRC, YEAR finds nothing in a TDRC-only
// tag, and "(17)" gives Rock. Meta is read only alongside ICY headers.
std::vector<OrderCase> order_cases() {
    // One shared v2.3 tag with title, artist, numeric genre, TDRC date and track, used by all the
    // Id3v2 rows.
    const std::string v2 = id3({text_frame("TIT2", 0, "Id3 title"), text_frame("TPE1", 0, "Id3 artist"),
                                text_frame("TCON", 0, "(17)"), text_frame("TDRC", 0, "2004"), text_frame("TRCK", 0, "3/9")});
    return {
        {"VorbisKeyInLowerCase", {{TagKind::Ogg, {"title=Lower"}}}, "TITLE", "Lower"},
        {"LongerKeyIsNotTheKey", {{TagKind::Ogg, {"TITLEX=No", "ARTIST=A"}}}, "TITLE", ""},
        {"FirstMatchingItemOfAList", {{TagKind::Ogg, {"TITLE=One", "TITLE=Two"}}}, "TITLE", "One"},
        {"EmptyValueTriesTheNextSource", {{TagKind::Ogg, {"TITLE="}}, {TagKind::Ape, {"Title=Ape"}}}, "TITLE", "Ape"},
        {"OggBeforeApe", {{TagKind::Ogg, {"ALBUM=Ogg"}}, {TagKind::Ape, {"ALBUM=Ape"}}}, "ALBUM", "Ogg"},
        {"ApeBeforeMp4", {{TagKind::Ape, {"Album=Ape"}}, {TagKind::Mp4, {"album=Mp4"}}}, "ALBUM", "Ape"},
        {"Mp4BeforeWma", {{TagKind::Mp4, {"album=Mp4"}}, {TagKind::Wma, {"album=Wma"}}}, "ALBUM", "Mp4"},
        {"WmaBeforeRiff", {{TagKind::Wma, {"album=Wma"}}, {TagKind::RiffInfo, {"album=Riff"}}}, "ALBUM", "Wma"},
        {"RiffBeforeOther", {{TagKind::RiffInfo, {"album=Riff"}}, {TagKind::Mf, {"album=Mf"}}}, "ALBUM", "Riff"},
        {"OtherContainers", {{TagKind::Mf, {"genre=Mf"}}}, "GENRE", "Mf"},
        {"ListsBeforeId3v2", {{TagKind::Id3v2, {v2}}, {TagKind::Mp4, {"title=Mp4"}}}, "TITLE", "Mp4"},
        {"Id3v2Title", {{TagKind::Id3v2, {v2}}}, "title", "Id3 title"},
        {"Id3v2DateIsTdrc", {{TagKind::Id3v2, {v2}}}, "DATE", "2004"},
        {"Id3v2YearIsTyer", {{TagKind::Id3v2, {v2}}}, "YEAR", ""},
        {"Id3v2TrackNumber", {{TagKind::Id3v2, {v2}}}, "TRACKNUMBER", "3/9"},
        {"Id3v2NumericGenre", {{TagKind::Id3v2, {v2}}}, "GENRE", "Rock"},
        {"DescriptionHasNoId3v2Frame", {{TagKind::Id3v2, {id3({text_frame("TIT3", 0, "Sub")})}}}, "DESCRIPTION", ""},
        {"StreamTitleGivesTitle",
         {{TagKind::Icy, {"icy-name:Station"}}, {TagKind::Meta, {"StreamTitle='Band - Song';"}}}, "TITLE", "Song"},
        {"StreamTitleGivesArtist",
         {{TagKind::Icy, {"icy-name:Station"}}, {TagKind::Meta, {"StreamTitle='Band - Song';"}}}, "ARTIST", "Band"},
        {"NoArtistPartNoArtist", {{TagKind::Icy, {"icy-name:Station"}}, {TagKind::Meta, {"StreamTitle='Song';"}}}, "ARTIST", ""},
        {"IcyNameWithoutStreamTitle", {{TagKind::Icy, {"icy-name: Station"}}, {TagKind::Meta, {"StreamTitle='';"}}}, "TITLE", "Station"},
        {"IcyGenre", {{TagKind::Icy, {"icy-genre:Jazz"}}}, "GENRE", "Jazz"},
        {"MetaIgnoredWithoutIcyHeaders", {{TagKind::Meta, {"StreamTitle='Band - Song';"}}}, "TITLE", ""},
        {"IcyStepReadsHttpHeadersToo", {{TagKind::Icy, {"icy-br:64"}}, {TagKind::Http, {"icy-name: Over Http"}}}, "TITLE", "Over Http"},
        {"HttpHeaders", {{TagKind::Http, {"HTTP/1.1 200 OK", "icy-name: Web Radio", "icy-genre: Talk"}}}, "GENRE", "Talk"},
        {"HttpHeadersHaveNoArtist", {{TagKind::Http, {"icy-name: Web Radio"}}}, "ARTIST", ""},
        {"NothingAtAll", {}, "TITLE", ""},
    };
}

// Lets gtest print the case name instead of the struct's bytes when a case fails.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class TagsSourceOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TagsSourceOrder, FirstNonEmptySourceWins) {
    const OrderCase& c = GetParam();
    // Each row runs one read_tag lookup through a fetcher serving exactly its lists.
    EXPECT_EQ(tl::read_tag(fake(c.kinds), c.key), c.want);
}

// Each case is named by its name field. Those names must be unique and valid identifiers for
// gtest.
INSTANTIATE_TEST_SUITE_P(Cases, TagsSourceOrder, ::testing::ValuesIn(order_cases()),
                         [](const ::testing::TestParamInfo<OrderCase>& p) { return std::string(p.param.name); });

// A zero handle gives an empty text, no ID3v1 tag and a bitrate of 0 from every lookup.
TEST(Tags, StreamZeroFindsNothing) {
    EXPECT_EQ(tl::read_tag(tl::engine::Handle(0), "TITLE"), "");
    EXPECT_FALSE(tl::read_id3v1(tl::engine::Handle(0)).has_value());
    EXPECT_EQ(tl::station_name(tl::engine::Handle(0)), "");
    EXPECT_EQ(tl::station_bitrate(tl::engine::Handle(0)), 0);
    EXPECT_EQ(tl::stream_title_text(tl::engine::Handle(0)), "");
}

// ---- ID3v2 frames -----------------------------------------------------------------------------

struct Id3Case {
    const char* name;
    std::string block;
    const char* frame;
    std::string want;   // UTF-8
};

std::vector<Id3Case> id3_cases() {
    const std::string long_text(300, 'x');   // frame size past 127: syncsafe and plain sizes differ
    TagOptions v4;
    v4.major = 4;
    TagOptions v3ext;
    v3ext.extended_header = true;
    TagOptions v4ext = v4;
    v4ext.extended_header = true;
    TagOptions v3unsync;
    v3unsync.unsync = true;
    TagOptions v4unsync = v4;
    v4unsync.unsync = true;
    // UTF-16 with a little-endian byte-order mark. Its accented letters check the conversion to
    // UTF-8.
    const Frame utf16_title = text_frame("TIT2", 1, utf16(u"Caf\u00e9 \u00fcber", false, true));
    // A Latin-1 TALB frame placed before TIT2, so the reader must step over one frame.
    const Frame before = text_frame("TALB", 0, "Album");
    // A frame with a data length indicator (v2.4): four syncsafe bytes before the content.
    Frame with_length = text_frame("TIT2", 3, "Length");
    // v2.4 puts four syncsafe bytes holding the content length before the content when format flag
    // 0x01 is set. The reader must skip them to reach the encoding byte.
    with_length.data = syncsafe(static_cast<std::uint32_t>(with_length.data.size())) + with_length.data;
    with_length.format_flags = 0x01;
    // A grouped frame (v2.3): one group byte before the content.
    Frame grouped{"TIT2", std::string(1, '\x07') + std::string(1, '\0') + "Grouped"};
    // A lone high surrogate, bytes 00 D8, decodes to U+FFFD (EF BF BD). When the first TIT2 holds
    // only an encoding byte, the result is empty and the second TIT2 is not consulted. Latin-1
    // stops at the first zero. Encoding 7 gives nothing. Comment frames skip the language and the
    // descriptor, and a UTF-16 descriptor ends at a two-byte zero.
    return {
        {"V3Utf16LittleEndianMark", id3({before, utf16_title}), "TIT2", "Caf\xc3\xa9 \xc3\xbc" "ber"},
        {"V3Utf16BigEndianMark", id3({text_frame("TIT2", 1, utf16(u"Big", true, true))}), "TIT2", "Big"},
        {"Utf16WithoutMarkKeepsFirstLetter", id3({text_frame("TIT2", 1, utf16(u"Hello", false, false))}), "TIT2", "Hello"},
        {"Utf16SurrogatePair", id3({text_frame("TIT2", 1, utf16(u"A\U0001F3B5", false, true))}), "TIT2", "A\xf0\x9f\x8e\xb5"},
        {"Utf16UnpairedSurrogate", id3({text_frame("TIT2", 1, utf16(u"A", false, true) + std::string("\x00\xd8", 2))}), "TIT2",
         "A\xef\xbf\xbd"},
        {"Utf16BigEndianNoMark", id3({text_frame("TIT2", 2, utf16(u"Plain BE", true, false))}), "TIT2", "Plain BE"},
        {"Latin1BecomesUtf8", id3({text_frame("TPE1", 0, "Bj\xf6rk Gu\xf0mundsd\xf3ttir")}), "TPE1",
         "Bj\xc3\xb6rk Gu\xc3\xb0mundsd\xc3\xb3ttir"},
        {"Latin1EndsAtFirstZero", id3({text_frame("TIT2", 0, std::string("One\0Two\0", 8))}), "TIT2", "One"},
        {"Utf8", id3({text_frame("TIT2", 3, "Na\xc3\xafve\0")}, 4), "TIT2", "Na\xc3\xafve"},
        {"UnknownEncodingIsEmpty", id3({text_frame("TIT2", 7, "x")}), "TIT2", ""},
        {"EncodingByteOnlyIsEmpty", id3({Frame{"TIT2", std::string(1, '\0')}, text_frame("TIT2", 0, "Second")}), "TIT2", ""},
        {"V4SyncsafeFrameSizes", id3v2_tag({text_frame("TALB", 0, long_text), text_frame("TIT2", 0, "After long")}, v4), "TIT2",
         "After long"},
        {"V3PlainFrameSizes", id3({text_frame("TALB", 0, long_text), text_frame("TIT2", 0, "After long")}), "TIT2", "After long"},
        {"V3ExtendedHeader", id3v2_tag({before, text_frame("TIT2", 0, "Ext3")}, v3ext), "TIT2", "Ext3"},
        {"V4ExtendedHeader", id3v2_tag({before, text_frame("TIT2", 0, "Ext4")}, v4ext), "TIT2", "Ext4"},
        {"V4ExtendedHeaderFirstFrame", id3v2_tag({text_frame("TIT2", 0, "First")}, v4ext), "TIT2", "First"},
        {"V3WholeTagUnsynchronised", id3v2_tag({before, utf16_title}, v3unsync), "TIT2", "Caf\xc3\xa9 \xc3\xbc" "ber"},
        {"V4FramesUnsynchronised", id3v2_tag({before, utf16_title}, v4unsync), "TIT2", "Caf\xc3\xa9 \xc3\xbc" "ber"},
        {"V4DataLengthIndicator", id3v2_tag({with_length}, v4), "TIT2", "Length"},
        {"V3GroupByte", id3({Frame{"TIT2", grouped.data, 0x20}}), "TIT2", "Grouped"},
        {"V3ExtendedHeaderAndUnsync", [&] {
             // Extended header and whole-tag unsynchronisation together, in v2.3.
             TagOptions o = v3ext;
             o.unsync = true;
             return id3v2_tag({utf16_title}, o);
         }(), "TIT2", "Caf\xc3\xa9 \xc3\xbc" "ber"},
        {"PaddingEndsTheWalk", [&] {
             TagOptions o;
             // The 64 zero bytes after the frames end the frame walk, so TIT2 is not found.
             o.padding = 64;
             return id3v2_tag({before}, o);
         }(), "TIT2", ""},
        {"VersionTwoNotRead", [] {
             std::string b = id3({text_frame("TIT2", 0, "x")});
             // Byte 3 is the major version. A 2.2 tag is not read, so the result is empty.
             b[3] = 2;
             return b;
         }(), "TIT2", ""},
        {"FrameBeyondTagEndStops", [] {
             std::string b = id3({text_frame("TIT2", 0, "Cut")});
             // The frame header starts at byte 10, and its four size bytes sit at 14–17. Setting
             // the last one to 0x7f claims 127 bytes in a tag far shorter, so the walk stops.
             b[10 + 7] = 0x7f;   // frame size far past the tag
             return b;
         }(), "TIT2", ""},
        {"CommentAfterLanguageAndDescriptor",
         id3({Frame{"COMM", std::string("\0eng", 4) + std::string("desc\0", 5) + "The comment"}}), "COMM", "The comment"},
        {"Utf16CommentDescriptorEndsWithZeroUnit",
         id3({Frame{"COMM", std::string("\x01" "eng", 4) + utf16(u"d", false, true) + std::string(2, '\0') + utf16(u"Wide", false, true)}}),
         "COMM", "Wide"},
        {"PlayerCommentsSkipped",
         id3({Frame{"COMM", std::string("\0eng", 4) + std::string("iTunNORM\0", 9) + " 0000 1111"},
              Frame{"COMM", std::string("\0eng", 4) + std::string("\0", 1) + "Mine"}}),
         "COMM", "Mine"},
    };
}

void PrintTo(const Id3Case& c, std::ostream* os) { *os << c.name; }

class TagsId3v2 : public ::testing::TestWithParam<Id3Case> {};

TEST_P(TagsId3v2, FrameText) {
    const Id3Case& c = GetParam();
    // id3v2_frame_text returns the decoded UTF-8 text of the first frame with that id.
    EXPECT_EQ(tl::id3v2_frame_text(c.block, c.frame), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, TagsId3v2, ::testing::ValuesIn(id3_cases()),
                         [](const ::testing::TestParamInfo<Id3Case>& p) { return std::string(p.param.name); });

TEST(Tags, Id3v2FramesKeepTheirOrderAndIds) {
    TagOptions o;
    o.major = 4;
    o.extended_header = true;
    // A v2.4 tag with an extended header, so the frame list must start after that header.
    auto frames = tl::id3v2_frames(id3v2_tag({text_frame("TIT2", 0, "a"), text_frame("TPE1", 0, "b")}, o));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].id, "TIT2");
    EXPECT_EQ(frames[1].id, "TPE1");
    // Frame data stays raw, with the encoding byte still in front of the text.
    EXPECT_EQ(frames[1].data, std::string("\0b", 2));
}

// ---- ID3v1 -------------------------------------------------------------------------------------

TEST(Tags, Id3v1FieldsStrippedAndLatin1Decoded) {
    // The arguments are title, artist, album, year, comment, track and genre. Trailing spaces are
    // stripped, Latin-1 0xE9 becomes C3 A9, and the track and genre come back as numbers.
    auto t = tl::parse_id3v1(id3v1_tag("Caf\xe9 Song   ", "Ren\xe9", "Album", "1999", "Note", 5, 17));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->title, "Caf\xc3\xa9 Song");
    EXPECT_EQ(t->artist, "Ren\xc3\xa9");
    EXPECT_EQ(t->album, "Album");
    EXPECT_EQ(t->year, "1999");
    EXPECT_EQ(t->comment, "Note");
    EXPECT_EQ(t->track, 5);
    EXPECT_EQ(t->genre, 17);
}

TEST(Tags, Id3v1WithoutTrackHasThirtyByteComment) {
    const std::string comment(30, 'c');
    // A 30-byte comment fills the byte an ID3v1.1 track number would use, so the track reads as 0.
    auto t = tl::parse_id3v1(id3v1_tag("T", "A", "B", "2000", comment, 0, 255));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->comment, comment);
    EXPECT_EQ(t->track, 0);
}

TEST(Tags, Id3v1KeepsTextThatIsAlreadyUtf8) {
    // Bytes that already form valid UTF-8 are kept rather than encoded a second time.
    auto t = tl::parse_id3v1(id3v1_tag("Caf\xc3\xa9", "", "", "", "", 0, 0));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->title, "Caf\xc3\xa9");
}

TEST(Tags, Id3v1NeedsTheMarkerAnd128Bytes) {
    // 128 zero bytes lack the "TAG" marker, and 127 bytes are one short.
    EXPECT_FALSE(tl::parse_id3v1(std::string(128, '\0')).has_value());
    EXPECT_FALSE(tl::parse_id3v1(id3v1_tag("T", "", "", "", "", 0, 0).substr(0, 127)).has_value());
    // read_id3v1 takes its block from the Id3 kind of the fetcher.
    auto t = tl::read_id3v1(fake({{TagKind::Id3, {id3v1_tag("Title", "", "", "", "", 0, 0)}}}));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->title, "Title");
}

TEST(Tags, GenreTables) {
    EXPECT_STREQ(tl::id3v1_genre_name(0), "Blues");
    EXPECT_STREQ(tl::id3v1_genre_name(1), "Classic Rock");
    EXPECT_STREQ(tl::id3v1_genre_name(17), "Rock");
    EXPECT_STREQ(tl::id3v1_genre_name(25), "Euro-Techno");
    EXPECT_STREQ(tl::id3v1_genre_name(67), "Psychadelic");
    EXPECT_STREQ(tl::id3v1_genre_name(79), "Hard Rock");
    // The main table ends at 79, so 80 gives nullptr. The short table ends at 19.
    EXPECT_EQ(tl::id3v1_genre_name(80), nullptr);
    EXPECT_STREQ(tl::id3v1_short_genre_name(19), "Industrial");
    EXPECT_EQ(tl::id3v1_short_genre_name(20), nullptr);
}

// ---- text decoding ----------------------------------------------------------------------------

TEST(Tags, LegacyTextUsesWindowsPunctuation) {
    // 0x93/0x94 are curly quotes in the Windows code page, not control characters.
    EXPECT_EQ(tl::latin1_to_utf8("\x93Hi\x94"), "\xe2\x80\x9cHi\xe2\x80\x9d");
    // Encoding 3 is UTF-8, but a lone 0xE9 is not valid UTF-8. The bytes are read as Latin-1
    // instead and give C3 A9.
    EXPECT_EQ(tl::decode_id3_string(3, "Caf\xe9"), "Caf\xc3\xa9");   // not UTF-8 after all
}

// ---- the in-stream title ----------------------------------------------------------------------

struct SplitCase {
    const char* name;
    const char* value;
    const char* artist;
    const char* title;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class TagsStreamTitle : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TagsStreamTitle, Split) {
    const SplitCase& c = GetParam();
    // Splits a stream title into artist and title parts.
    tl::StreamTitleParts p = tl::split_stream_title(c.value);
    EXPECT_EQ(p.artist, c.artist);
    EXPECT_EQ(p.title, c.title);
}

// The value splits at the first " - ". A text="…" marker after the artist gives the title. A title
// and artist attribute pair gives both parts. A lone artist attribute, "-" or text with no
// separator stays whole as the title.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagsStreamTitle,
    ::testing::Values(SplitCase{"ArtistDashTitle", "Band - Song", "Band", "Song"},
                      SplitCase{"TwoSeparatorsSplitAtFirst", "Band - Song - Live", "Band", "Song - Live"},
                      SplitCase{"TextMarker", "Band - text=\"Song\" song_spot=\"M\"", "Band", "Song"},
                      SplitCase{"TitleAndArtistAttributes", "title=\"Song\" artist=\"Band\"", "Band", "Song"},
                      SplitCase{"OnlyArtistAttributeIsWholeTitle", "artist=\"Band\"", "", "artist=\"Band\""},
                      SplitCase{"NoSeparator", "Just a title", "", "Just a title"},
                      SplitCase{"ShortValue", "-", "", "-"},
                      SplitCase{"Empty", "", "", ""}),
    [](const ::testing::TestParamInfo<SplitCase>& p) { return std::string(p.param.name); });

TEST(Tags, ShoutcastValues) {
    // A single-quoted value ends at "';", and doubled quotes inside it are kept as they are. A
    // missing terminator runs to the end, with a final quote dropped. A double-quoted value must
    // close, or the result is empty. A missing key or an empty value also gives empty.
    EXPECT_EQ(tl::shoutcast_value("StreamTitle='It''s - Fine';StreamUrl='x';", "StreamTitle"), "It''s - Fine");
    EXPECT_EQ(tl::shoutcast_value("StreamTitle='No end'", "StreamTitle"), "No end");
    EXPECT_EQ(tl::shoutcast_value("StreamTitle='No end", "StreamTitle"), "No end");
    EXPECT_EQ(tl::shoutcast_value("StreamTitle=\"Double\";", "StreamTitle"), "Double");
    EXPECT_EQ(tl::shoutcast_value("StreamTitle=\"Open", "StreamTitle"), "");
    EXPECT_EQ(tl::shoutcast_value("StreamUrl='x';", "StreamTitle"), "");
    EXPECT_EQ(tl::shoutcast_value("StreamTitle='';", "StreamTitle"), "");
}

TEST(Tags, StreamTitleText) {
    auto text = [](const char* meta) { return tl::stream_title_text(fake({{TagKind::Meta, {meta}}})); };
    EXPECT_EQ(text("StreamTitle='Band - Song';"), "Band - Song");
    // Attribute pairs are rejoined as "artist - title".
    EXPECT_EQ(text("StreamTitle='title=\"Song\" artist=\"Band\"';"), "Band - Song");
    EXPECT_EQ(text("StreamTitle='Song';"), "Song");
    // Only an artist attribute with an empty title: the raw value.
    EXPECT_EQ(text("StreamTitle='title=\"\" artist=\"Band\"';"), "title=\"\" artist=\"Band\"");
    EXPECT_EQ(text("StreamTitle='';"), "");
    // No Meta list at all gives an empty text.
    EXPECT_EQ(tl::stream_title_text(fake({})), "");
}

// ---- headers ------------------------------------------------------------------------------------

TEST(Tags, HeaderAfterStatusLineWithoutLeadingSpaces) {
    // The status line is skipped, the header name is found among later lines, and the spaces after
    // the colon are trimmed.
    auto tags = fake({{TagKind::Http, {"HTTP/1.0 200 OK", "Content-Type: audio/mpeg", "icy-name:   My Station"}}});
    EXPECT_EQ(tl::station_name(tags), "My Station");
}

TEST(Tags, HeaderLinesInsideOneString) {
    // A single string holding CRLF-separated lines is split. Names match in any case, but only
    // whole: "icy-names" is not "icy-name".
    EXPECT_EQ(tl::header_value({"ICY 200 OK\r\nicy-name: Packed\r\nicy-br: 96\r\n"}, "icy-name"), "Packed");
    EXPECT_EQ(tl::header_value({"ICY 200 OK\r\nICY-BR: 96\r\n"}, "icy-br"), "96");
    EXPECT_EQ(tl::header_value({"icy-names: x"}, "icy-name"), "");
}

TEST(Tags, StationBitrate) {
    EXPECT_EQ(tl::station_bitrate(fake({{TagKind::Icy, {"icy-br: 128"}}})), 128);
    // Only the number before the comma is read.
    EXPECT_EQ(tl::station_bitrate(fake({{TagKind::Icy, {"icy-br:128,128"}}})), 128);
    // An empty ICY value falls through to the HTTP headers.
    EXPECT_EQ(tl::station_bitrate(fake({{TagKind::Icy, {"icy-br:"}}, {TagKind::Http, {"icy-br: 64"}}})), 64);
    // Text that is not a number and a missing header both give 0.
    EXPECT_EQ(tl::station_bitrate(fake({{TagKind::Icy, {"icy-br: fast"}}})), 0);
    EXPECT_EQ(tl::station_bitrate(fake({})), 0);
}

}  // namespace

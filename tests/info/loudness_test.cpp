// Even loudness: the gain values as tags write them, the gains each container carries, and the
// gain chosen for each mode with its target and peak protection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "info/loudness.h"
#include "support/media.h"

namespace tl {
namespace {

using testmedia::TempFolder;

// A sentinel that no case uses as a real gain, peak or loudness. opt() turns it into an empty
// optional, and the parse tables compare want against it to expect a refusal.
constexpr double kNone = 999;   // "no value" in the tables

// Builds the expected optionals and the LoudnessFacts fields from the tables. For example,
// opt(-6.5) holds -6.5 and opt(999) is empty.
std::optional<double> opt(double v) { return v == kNone ? std::nullopt : std::optional<double>(v); }

// The accepted rows take an optional sign, a decimal point with or without a leading digit,
// surrounding spaces, and a dB suffix in any case with or without a space before it, or no suffix
// at all. The refused rows cover an exponent, hex, a comma decimal, a doubled value, NaN, inf, a
// sign with no digits, trailing letters and a magnitude of 150.
TEST(LoudnessValues, GainTextsParseAndGarbageIsRefused) {
    struct Case {
        const char* text;
        double want;   // kNone: refused
    };
    const Case cases[] = {
        {"-6.50 dB", -6.5}, {"-6.5 dB", -6.5}, {"+1.2 dB", 1.2}, {"-6.5dB", -6.5}, {"  -7.10 DB ", -7.1},
        {"0 dB", 0}, {"3", 3}, {"-0.25 db", -0.25}, {".5 dB", 0.5},
        {"", kNone}, {"dB", kNone}, {"loud", kNone}, {"-6.5 dBx", kNone}, {"1e3 dB", kNone}, {"--1 dB", kNone},
        {"1.2.3 dB", kNone}, {"nan dB", kNone}, {"inf", kNone}, {"+ dB", kNone}, {"150 dB", kNone}, {"-6,5 dB", kNone},
        {"-6.5 dB -6.5 dB", kNone}, {"0x10 dB", kNone},
    };
    for (const Case& c : cases) {
        // ASSERT_TRUE below ends the test before an empty optional could be dereferenced.
        const std::optional<double> got = parse_gain_db(c.text);
        if (c.want == kNone) {
            // The quotes make leading spaces, trailing spaces and the empty text visible in a
            // failure message.
            EXPECT_FALSE(got) << '"' << c.text << '"';
        } else {
            ASSERT_TRUE(got) << '"' << c.text << '"';
            EXPECT_DOUBLE_EQ(*got, c.want) << c.text;
        }
    }
}

// Both parsers share one table through a function pointer. Q7.8 values are signed 16-bit integers
// divided by 256, so -1280 gives -5.0 and 256 gives 1.0. Anything outside -32768..32767, a
// fraction or a unit is refused. Peaks above 1 such as 1.2 are accepted, while negative values and
// 101 are not.
TEST(LoudnessValues, PeaksAndQ78GainsParse) {
    struct Case {
        // Both parse_peak and parse_q78_gain fit this signature, so each row names the parser it
        // checks.
        std::optional<double> (*parse)(std::string_view);
        const char* text;
        double want;
    };
    const Case cases[] = {
        {parse_peak, "0.988547", 0.988547}, {parse_peak, "1", 1.0}, {parse_peak, "1.2", 1.2},
        {parse_peak, "-0.1", kNone}, {parse_peak, "x", kNone}, {parse_peak, "", kNone}, {parse_peak, "101", kNone},
        {parse_q78_gain, "-1280", -5.0}, {parse_q78_gain, "256", 1.0}, {parse_q78_gain, "+512", 2.0},
        {parse_q78_gain, "0", 0.0}, {parse_q78_gain, "32767", 32767 / 256.0}, {parse_q78_gain, "-32768", -128.0},
        {parse_q78_gain, " 12 ", 12 / 256.0},
        {parse_q78_gain, "32768", kNone}, {parse_q78_gain, "-32769", kNone}, {parse_q78_gain, "1.5", kNone},
        {parse_q78_gain, "", kNone}, {parse_q78_gain, "-", kNone}, {parse_q78_gain, "12a", kNone},
        {parse_q78_gain, "-5 dB", kNone},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = c.parse(c.text);
        if (c.want == kNone) {
            EXPECT_FALSE(got) << '"' << c.text << '"';
        } else {
            ASSERT_TRUE(got) << '"' << c.text << '"';
            EXPECT_DOUBLE_EQ(*got, c.want) << c.text;
        }
    }
    // gain_db_text writes two decimals and a " dB" suffix.
    EXPECT_EQ(gain_db_text(-6.5), "-6.50 dB");
    EXPECT_EQ(gain_db_text(1.2), "1.20 dB");
    // -0.001 rounds to zero and comes out without a minus sign.
    EXPECT_EQ(gain_db_text(-0.001), "0.00 dB");
}

// The fetcher answers only for the Ogg kind, so read_loudness_tags sees these lines as Vorbis
// comments. Every other kind reports false. The lines are captured by value, so the returned
// function outlives the argument.
TagFetcher list_tags(std::vector<std::string> lines) {
    return [lines](engine::TagKind kind, std::vector<std::string>& out) {
        if (kind != engine::TagKind::Ogg) return false;
        out = lines;
        return true;
    };
}

// The expected values are relative to the -18 LUFS reference, so an R128 value x/256 dB counted
// from -23 LUFS comes out as x/256 + 5. For example, -512 gives -2 + 5 = 3.0. A nonzero header
// gain with no album tag yields an album gain of 5.0, and an album tag still overrides it. An R128
// value written in dB is refused.
TEST(LoudnessTagsRead, R128TagsAndTheOpusHeaderCountFromMinus23Lufs) {
    struct Case {
        std::vector<std::string> lines;
        // The raw integer passed to read_loudness_tags as the Opus header gain.
        int header_gain;
        double track, album;
    };
    const Case cases[] = {
        // -5 dB from -23 LUFS is -18 LUFS: no change at the ReplayGain reference.
        {{"R128_TRACK_GAIN=-1280", "R128_ALBUM_GAIN=256"}, 0, 0.0, 6.0},
        {{"R128_TRACK_GAIN=0"}, 0, 5.0, kNone},
        // The header's output gain brings the album to -23 LUFS when no album tag says more.
        {{"R128_TRACK_GAIN=-512"}, 700, 3.0, 5.0},
        {{"R128_TRACK_GAIN=-512", "R128_ALBUM_GAIN=-256"}, 700, 3.0, 4.0},
        // ReplayGain keys go first; an unreadable value leaves room for the R128 one.
        {{"REPLAYGAIN_TRACK_GAIN=-6.50 dB", "R128_TRACK_GAIN=0"}, 0, -6.5, kNone},
        {{"replaygain_track_gain=garbage", "R128_TRACK_GAIN=256"}, 0, 6.0, kNone},
        {{"R128_TRACK_GAIN=-6.5 dB"}, 0, kNone, kNone},
    };
    for (const Case& c : cases) {
        const LoudnessTags t = read_loudness_tags(list_tags(c.lines), c.header_gain);
        // The first tag line names the case in a failure message.
        EXPECT_EQ(t.track_gain, opt(c.track)) << c.lines.front();
        EXPECT_EQ(t.album_gain, opt(c.album)) << c.lines.front();
    }
}

// ---- the containers, written by ffmpeg ------------------------------------------------------------

void put_be32(std::string& b, size_t at, std::uint32_t v) {
    // Writes v big-endian over four existing bytes, shifting by 24, 16, 8 and 0. For example, 24
    // becomes 00 00 00 18. The string must already hold at + 4 bytes.
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}
std::uint32_t be32(const std::string& b, size_t at) {
    std::uint32_t v = 0;
    // The cast to unsigned char keeps bytes of 0x80 and above from sign-extending into the higher
    // bits.
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}
// An MP4 box is a four-byte big-endian size that counts the 8-byte header, then the four-character
// type, then the body. For example, a 16-byte body gives a size of 24.
std::string box(const std::string& type, const std::string& body) {
    std::string b(4, '\0');
    put_be32(b, 0, static_cast<std::uint32_t>(8 + body.size()));
    return b + type + body;
}

// Adds "----:com.apple.iTunes:NAME" atoms to the ilst of an MP4 file whose moov follows its
// media data (ffmpeg's order, so that no chunk offset moves). False when the layout is another.
bool add_freeform_atoms(const std::string& path, const std::vector<std::pair<std::string, std::string>>& atoms) {
    std::string b = testmedia::read_file(path);
    std::string added;
    // Each "----" atom holds mean, name and data boxes. The mean and name bodies start with four
    // zero bytes of version and flags. The data body starts with eight bytes: type code 1, for
    // UTF-8 text, and a zero locale.
    for (const auto& [name, value] : atoms)
        added += box("----", box("mean", std::string(4, '\0') + "com.apple.iTunes") + box("name", std::string(4, '\0') + name) +
                                 box("data", std::string("\0\0\0\x01\0\0\0\0", 8) + value));
    // The path of boxes down to ilst; meta has four bytes of version and flags first.
    const char* const route[] = {"moov", "udta", "meta", "ilst"};
    // Offsets of moov, udta, meta and ilst, whose sizes must all grow by the inserted bytes.
    std::vector<size_t> parents;
    // [from, end) bounds the search to the children of the box found last, starting with the whole
    // file.
    size_t from = 0, end = b.size();
    // The top-level walk stops at moov, so this is set only when mdat comes before moov. Inserting
    // after mdat leaves the chunk offsets pointing at the same samples.
    bool seen_mdat = false;
    for (const char* want : route) {
        size_t at = from;
        bool found = false;
        // Needs a full 8-byte header before reading a size and type.
        while (at + 8 <= end) {
            const std::uint32_t size = be32(b, at);
            // Sizes below 8, including the 0 and 1 markers, and boxes running past their parent
            // make the layout unusable, so the function gives up.
            if (size < 8 || at + size > end) return false;
            if (b.compare(at + 4, 4, "mdat") == 0) seen_mdat = true;
            if (b.compare(at + 4, 4, want) == 0) {
                found = true;
                break;
            }
            at += size;
        }
        if (!found) return false;
        parents.push_back(at);
        // The found box's end becomes the new bound. For ilst, this is where the new atoms go,
        // after its existing items.
        end = at + be32(b, at);
        // Children start after the 8-byte header, plus 4 more bytes for meta's version and flags.
        from = at + 8 + (std::string(want) == "meta" ? 4 : 0);
    }
    if (!seen_mdat) return false;
    // Every parent header lies before this point, so the offsets in parents stay valid after the
    // insert.
    b.insert(end, added);
    // Reads each current size and adds the inserted length, for example 0x200 plus 0x60 gives
    // 0x260.
    for (size_t at : parents) put_be32(b, at, be32(b, at) + static_cast<std::uint32_t>(added.size()));
    return testmedia::write_file(path, b);
}

// Each case writes a tone with make_tone, opens it with the engine, and reads the gains through
// the handle and the path. MP3 gains come from TXXX frames, FLAC and Ogg gains from Vorbis
// comments, and Opus gains from R128 tags moved to the -18 reference (-1280 gives 0, -2560 gives
// -5). The m4a case gets its gains only from the freeform atoms added afterwards.
TEST(LoudnessTagsRead, EachContainerCarriesItsGains) {
    TempFolder dir;
    struct Case {
        const char* file;
        const char* args;    // codec and metadata
        bool freeform;       // the gains go into MP4 freeform atoms afterwards
        double track, album, track_peak;
    };
    const Case cases[] = {
        {"id3v2.mp3", "-c:a libmp3lame -metadata 'REPLAYGAIN_TRACK_GAIN=-6.50 dB' -metadata 'REPLAYGAIN_ALBUM_GAIN=-7.10 dB' "
                      "-metadata REPLAYGAIN_TRACK_PEAK=0.5", false, -6.5, -7.1, 0.5},
        // TXXX descriptions in any case.
        {"lower.mp3", "-c:a libmp3lame -metadata 'replaygain_track_gain=+1.2 dB'", false, 1.2, kNone, kNone},
        {"garbage.mp3", "-c:a libmp3lame -metadata 'REPLAYGAIN_TRACK_GAIN=loud' -metadata 'REPLAYGAIN_ALBUM_GAIN=-3 dB'",
         false, kNone, -3.0, kNone},
        {"vorbis.flac", "-c:a flac -metadata 'REPLAYGAIN_TRACK_GAIN=-6.5 dB' -metadata 'REPLAYGAIN_ALBUM_GAIN=-7.10 dB' "
                        "-metadata REPLAYGAIN_TRACK_PEAK=0.988547", false, -6.5, -7.1, 0.988547},
        {"vorbis.ogg", "-c:a libvorbis -metadata 'REPLAYGAIN_TRACK_GAIN=+1.2 dB'", false, 1.2, kNone, kNone},
        {"r128.opus", "-c:a libopus -metadata R128_TRACK_GAIN=-1280 -metadata R128_ALBUM_GAIN=-2560", false, 0.0, -5.0, kNone},
        {"freeform.m4a", "-c:a aac -metadata title=Tone", true, -6.5, -7.1, 0.5},
    };
    for (const Case& c : cases) {
        const std::string path = testmedia::make_tone(dir.path, c.file, 0.5, c.args);
        // An empty path means the tone could not be made, so the test stops there.
        ASSERT_FALSE(path.empty()) << c.file;
        if (c.freeform) {
            // These texts match the m4a row's expected -6.5, -7.1 and 0.5.
            ASSERT_TRUE(add_freeform_atoms(path, {{"replaygain_track_gain", "-6.50 dB"},
                                                  {"replaygain_album_gain", "-7.10 dB"},
                                                  {"replaygain_track_peak", "0.500000"}}))
                << c.file;
        }
        engine::Handle h = engine::stream_create_file(path, engine::kDecode | engine::kSampleFloat);
        // A zero handle means the engine could not open the file.
        ASSERT_NE(h, 0u) << c.file;
        const LoudnessTags t = read_loudness_tags(h, path);
        // The stream is freed before the ASSERTs below, so a failing assert, which returns early,
        // leaves no handle open.
        engine::stream_free(h);
        // Presence is checked first, so an unexpected or missing value fails without dereferencing
        // an empty optional.
        ASSERT_EQ(bool(t.track_gain), c.track != kNone) << c.file;
        if (t.track_gain) {
            EXPECT_NEAR(*t.track_gain, c.track, 1e-9) << c.file;
        }
        ASSERT_EQ(bool(t.album_gain), c.album != kNone) << c.file;
        if (t.album_gain) {
            EXPECT_NEAR(*t.album_gain, c.album, 1e-9) << c.file;
        }
        ASSERT_EQ(bool(t.track_peak), c.track_peak != kNone) << c.file;
        if (t.track_peak) {
            EXPECT_NEAR(*t.track_peak, c.track_peak, 1e-9) << c.file;
        }
    }
}

// ---- the gain chosen -----------------------------------------------------------------------------

TEST(LoudnessGain, ModeTargetAndPeakDecideTheGain) {
    struct Case {
        const char* what;
        LoudnessMode mode;
        double track, album, track_peak, album_peak;
        double lufs, peak;   // the measurement, kNone for none
        bool in_album;
        double target;
        double want;
    };
    using M = LoudnessMode;
    // 20·log10(2) ≈ 6.0206 dB is the largest gain a 0.5 peak allows.
    const double limit_half = -20.0 * std::log10(0.5);   // 6.0206 dB brings 0.5 to full scale
    // Off gives 0. Automatic takes the album gain inside an album and the track gain otherwise. A
    // missing gain falls back to the other one. The target shifts the -18-based gain: -6.5 + (-23
    // + 18) = -11.5. A measurement gives target minus LUFS: -18 - (-23) = 5, and -18 - (-30) = 12,
    // capped to 6.02 by a 0.5 peak. The peak of the chosen gain limits it, and a 1.5 peak cuts -3
    // down to -3.52. Tags win over a measurement.
    const Case cases[] = {
        {"off", M::Off, -6.5, -7.1, kNone, kNone, kNone, kNone, true, -18, 0.0},
        {"track", M::Track, -6.5, -7.1, kNone, kNone, kNone, kNone, true, -18, -6.5},
        {"album", M::Album, -6.5, -7.1, kNone, kNone, kNone, kNone, false, -18, -7.1},
        {"automatic inside an album", M::Automatic, -6.5, -7.1, kNone, kNone, kNone, kNone, true, -18, -7.1},
        {"automatic shuffled", M::Automatic, -6.5, -7.1, kNone, kNone, kNone, kNone, false, -18, -6.5},
        {"album without album gain", M::Album, -6.5, kNone, kNone, kNone, kNone, kNone, true, -18, -6.5},
        {"track without track gain", M::Track, kNone, -7.1, kNone, kNone, kNone, kNone, false, -18, -7.1},
        {"target -23", M::Track, -6.5, kNone, kNone, kNone, kNone, kNone, false, -23, -11.5},
        {"target -14", M::Track, -6.5, kNone, kNone, kNone, kNone, kNone, false, -14, -2.5},
        {"peak limits a boost", M::Track, 10, kNone, 0.5, kNone, kNone, kNone, false, -18, limit_half},
        {"peak under the boost", M::Track, 3, kNone, 0.5, kNone, kNone, kNone, false, -18, 3},
        {"album peak goes with album gain", M::Album, 1, 8, 0.3, 0.9, kNone, kNone, true, -18, -20.0 * std::log10(0.9)},
        {"track peak goes with track gain", M::Track, 8, 1, 0.9, 0.3, kNone, kNone, true, -18, -20.0 * std::log10(0.9)},
        {"a peak above full scale cuts further", M::Track, -3, kNone, 1.5, kNone, kNone, kNone, false, -18, -20.0 * std::log10(1.5)},
        {"measured -23 LUFS", M::Track, kNone, kNone, kNone, kNone, -23, 0.1, false, -18, 5.0},
        {"measured -23 LUFS, target -23", M::Automatic, kNone, kNone, kNone, kNone, -23, 0.1, true, -23, 0.0},
        {"measured loud", M::Album, kNone, kNone, kNone, kNone, -10, 1.0, true, -18, -8.0},
        {"measured quiet, peak limited", M::Track, kNone, kNone, kNone, kNone, -30, 0.5, false, -18, limit_half},
        {"tags win over a measurement", M::Track, -2, kNone, kNone, kNone, -30, 0.1, false, -18, -2},
        {"nothing known", M::Track, kNone, kNone, kNone, kNone, kNone, kNone, false, -18, 0.0},
    };
    for (const Case& c : cases) {
        LoudnessFacts f;
        f.tags.track_gain = opt(c.track);
        f.tags.album_gain = opt(c.album);
        f.tags.track_peak = opt(c.track_peak);
        f.tags.album_peak = opt(c.album_peak);
        // The measurement is set only when a loudness is given, and its peak goes with it.
        if (c.lufs != kNone) f.measured = LoudnessMeasure{c.lufs, c.peak};
        f.in_album = c.in_album;
        EXPECT_NEAR(loudness_gain_db(c.mode, f, c.target), c.want, 1e-9) << c.what;
    }
    // db_to_factor turns decibels into an amplitude factor, so 6.0206 dB doubles the amplitude.
    EXPECT_NEAR(db_to_factor(-20.0 * std::log10(0.5)), 2.0, 1e-12);
}

}  // namespace
}  // namespace tl

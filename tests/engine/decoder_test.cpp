/*
 * Exercises the engine decoder on local files, synthesized MIDI and HTTP streams: what it reports
 * when opening, reading until the end, sample-accurate seeks, tag blocks for each container,
 * chapters, error codes, and the background reading of URL streams with its events. The test media
 * are made with ffmpeg in temporary folders or built byte by byte, and a full decode often serves
 * as the reference that later reads must match. Every test follows the same sequence:
 * decoder_open_file, decoder_open_midi or decoder_open_url, then decoder_info, then reads and
 * seeks, then decoder_close, usually through DecoderCloser so that a failed ASSERT still closes
 * the decoder.
 */
#include "engine/decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "support/http_server.h"
#include "support/media.h"
#include "support/test_os.h"

namespace tl::engine::detail {
namespace {

using namespace std::chrono_literals;
using testmedia::TempFolder;

// Closes the decoder when the scope ends. A failed ASSERT returns from the test early, and without
// this the decoder would stay open.
struct DecoderCloser {
    Decoder* d;
    ~DecoderCloser() { decoder_close(d); }
};

// Reads 4096 frames at a time until decoder_read returns zero or less. n counts frames, so n *
// chans floats are appended and the result stays interleaved.
std::vector<float> decode_all(Decoder* d) {
    std::vector<float> all;
    int ch = decoder_info(d).chans;
    // Room for 4096 frames of every channel.
    std::vector<float> buf(std::size_t(4096) * ch);
    for (;;) {
        int n = decoder_read(d, buf.data(), 4096);
        if (n <= 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + std::ptrdiff_t(n) * ch);
    }
    return all;
}

// Returns 0 for no samples instead of dividing by zero.
double rms(const float* s, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += double(s[i]) * s[i];
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

// Root mean square of one channel of interleaved samples.
double channel_rms(const std::vector<float>& s, int chans, int channel) {
    double sum = 0;
    // A trailing partial frame is left out by the integer division.
    std::size_t frames = s.size() / std::size_t(chans);
    for (std::size_t i = 0; i < frames; ++i) sum += double(s[i * chans + channel]) * s[i * chans + channel];
    return frames ? std::sqrt(sum / double(frames)) : 0.0;
}

// The largest absolute difference between two sample runs. 0 means they are identical.
double max_abs_diff(const float* a, const float* b, std::size_t count) {
    double m = 0;
    for (std::size_t i = 0; i < count; ++i) m = std::max(m, double(std::fabs(a[i] - b[i])));
    return m;
}

// Zero crossings per second of one channel: tells 440 Hz from 660 Hz.
double crossings_per_second(const std::vector<float>& s, int chans, int channel, int rate) {
    // A sine crosses zero twice per cycle, so 440 Hz gives about 880 crossings per second. The
    // count is scaled by rate / frames: 1760 crossings in 88200 frames at 44100 Hz gives 1760 *
    // 44100 / 88200 = 880.
    std::size_t frames = s.size() / std::size_t(chans);
    int count = 0;
    for (std::size_t i = 1; i < frames; ++i)
        if ((s[(i - 1) * chans + channel] < 0) != (s[i * chans + channel] < 0)) ++count;
    return frames ? count * double(rate) / double(frames) : 0.0;
}

// Polls pred every 5 ms. It returns false once the time limit has passed, so callers can ASSERT on
// it instead of hanging.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = 20000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// ---- decoding each format ------------------------------------------------------------------

struct FormatCase {
    // The file name in the suite's folder; it also tells whether the file was already made.
    const char* file;
    // ffmpeg encoder arguments handed to make_tone.
    const char* args;
    // The sample rate the decoder must report. Only 48000 is passed on to make_tone; every other
    // case is made at 44100.
    int rate;
    bool exact_length;   // length_frames equals the frames delivered
    int kbps;            // nominal bitrate, 0 = not checked
    // The vbr flag that decoder_info must report.
    bool vbr;
};
// Readable parameter names in test listings.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.file; }

// WMA is the only format whose reported length is not required to match the frames delivered
// exactly, and Opus the only one at 48000 Hz.
const FormatCase kFormats[] = {
    {"tone.mp3", "-c:a libmp3lame -b:a 128k", 44100, true, 128, false},
    {"tone_vbr.mp3", "-c:a libmp3lame -q:a 2", 44100, true, 0, true},
    {"tone.ogg", "-c:a libvorbis -q:a 4", 44100, true, 0, true},
    {"tone.opus", "-c:a libopus -b:a 96k", 48000, true, 0, true},
    {"tone.flac", "-c:a flac", 44100, true, 0, true},
    {"tone.m4a", "-c:a aac -b:a 128k -movflags +faststart", 44100, true, 0, false},
    {"tone.wav", "-c:a pcm_s16le", 44100, true, 1411, false},
    {"tone.wma", "-c:a wmav2 -b:a 128k", 44100, false, 128, false},
};

// One temporary folder is shared by the whole suite, so each format's file is encoded once and
// reused by both parameterized tests.
class DecoderFormat : public ::testing::TestWithParam<FormatCase> {
protected:
    static TempFolder* dir;
    static void SetUpTestSuite() { dir = new TempFolder; }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    std::string make(const FormatCase& c) {
        std::string p = dir->file(c.file);
        // The second test finds the file the first one made and skips encoding it again.
        if (std::filesystem::exists(p)) return p;
        return testmedia::make_tone(dir->path, c.file, 2.0, c.args, c.rate == 48000 ? 48000 : 44100);
    }
};
TempFolder* DecoderFormat::dir = nullptr;

TEST_P(DecoderFormat, DecodesWholeFileWithItsRateAndLength) {
    const FormatCase& c = GetParam();
    std::string path = make(c);
    ASSERT_FALSE(path.empty());
    int err = -1;
    // err starts at -1, so finding kOk afterwards proves the decoder wrote it.
    Decoder* d = decoder_open_file(path, err);
    ASSERT_NE(d, nullptr) << "error " << err;
    DecoderCloser closer{d};
    EXPECT_EQ(err, kOk);
    const DecoderInfo& info = decoder_info(d);
    EXPECT_EQ(info.freq, c.rate);
    EXPECT_EQ(info.chans, 2);
    EXPECT_TRUE(info.seekable);
    EXPECT_TRUE(decoder_ready(d));
    EXPECT_EQ(info.vbr, c.vbr);
    // A kbps of 0 means only a positive bitrate is required; otherwise the reported value must be
    // within 2 of the nominal one.
    if (c.kbps) {
        EXPECT_NEAR(info.bitrate_kbps, c.kbps, 2);
    } else {
        EXPECT_GT(info.bitrate_kbps, 0);
    }

    std::vector<float> all = decode_all(d);
    // Two floats per frame, since every format here is stereo.
    auto frames = std::int64_t(all.size() / 2);
    EXPECT_TRUE(decoder_ended(d));
    EXPECT_EQ(decoder_position(d), frames);
    // Within 5% of two seconds: ±2205 frames at 44100 Hz.
    EXPECT_NEAR(double(frames), 2.0 * c.rate, 0.05 * c.rate);
    EXPECT_NEAR(double(info.length_frames), 2.0 * c.rate, 0.05 * c.rate);
    if (c.exact_length) {
        EXPECT_EQ(info.length_frames, frames);
    }
    // The channels stay apart and in order: 440 Hz left, 660 Hz right (measured away from
    // the codecs' edges).
    std::vector<float> middle(all.begin() + c.rate / 2, all.begin() + 3 * c.rate);
    // middle runs from rate/2 to 3*rate floats, that is from 0.25 s to 1.5 s. A half-scale sine
    // has an RMS of about 0.5 / √2 ≈ 0.354, so 0.3 shows the tone is present on both channels.
    EXPECT_GT(channel_rms(middle, 2, 0), 0.3);
    EXPECT_GT(channel_rms(middle, 2, 1), 0.3);
    // 880 crossings per second means 440 Hz on the left and 1320 means 660 Hz on the right.
    // Swapped or mixed channels would fail these checks.
    EXPECT_NEAR(crossings_per_second(middle, 2, 0, c.rate), 880, 10);
    EXPECT_NEAR(crossings_per_second(middle, 2, 1, c.rate), 1320, 10);
    if (c.vbr) {
        // For VBR streams, the current bitrate must also be positive after reading.
        EXPECT_GT(decoder_bitrate(d), 0);
    }
}

// Decodes the whole file once as the reference. Each seek must then land on the exact frame and
// give the same samples as the reference at that offset.
TEST_P(DecoderFormat, SeekIsSampleAccurate) {
    const FormatCase& c = GetParam();
    std::string path = make(c);
    ASSERT_FALSE(path.empty());
    int err = -1;
    Decoder* d = decoder_open_file(path, err);
    ASSERT_NE(d, nullptr);
    DecoderCloser closer{d};
    std::vector<float> all = decode_all(d);
    // A one-frame slip of a 660 Hz tone at half scale changes samples by 0.047: the tolerance
    // for lossy codecs stays well below that.
    double tolerance = c.exact_length && std::strstr(c.args, "flac") ? 0.0 : 0.01;
    // Tolerance is zero only for FLAC, through the check above, and for PCM. Lossy formats get
    // 0.01.
    if (std::strstr(c.args, "pcm")) tolerance = 0.0;
    const std::int64_t total = std::int64_t(all.size() / 2);
    // The order tests a forward seek first, then a seek back to 0, then 12345, then one 3000
    // frames before the end. Each read of 2048 frames still fits before the end.
    for (std::int64_t target : {std::int64_t(c.rate) + 777, std::int64_t(0), std::int64_t(12345),
                                total - 3000}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder_seek(d, target));
        EXPECT_EQ(decoder_position(d), target);
        EXPECT_FALSE(decoder_ended(d));
        std::vector<float> buf(2 * 2048);
        int n = decoder_read(d, buf.data(), 2048);
        ASSERT_EQ(n, std::min<std::int64_t>(2048, total - target));
        EXPECT_EQ(decoder_position(d), target + n);
        // The reference is interleaved stereo, so frame target starts at float target * 2.
        EXPECT_LE(max_abs_diff(buf.data(), all.data() + target * 2, std::size_t(n) * 2), tolerance);
    }
    // Past the end: nothing more to read.
    ASSERT_TRUE(decoder_seek(d, total + 100000));
    std::vector<float> buf(2 * 2048);
    EXPECT_EQ(decoder_read(d, buf.data(), 2048), 0);
    EXPECT_TRUE(decoder_ended(d));
}

// Test names may hold only letters, digits and '_', so every other character is replaced:
// "tone.mp3" becomes "tone_mp3".
INSTANTIATE_TEST_SUITE_P(Formats, DecoderFormat, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& p) {
                             std::string n = p.param.file;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(DecoderFile, KeepsAMonoStreamMono) {
    TempFolder dir;
    std::string path = testmedia::make_tone(dir.path, "mono.flac", 1.0, "-ac 1 -c:a flac", 22050);
    int err = -1;
    Decoder* d = decoder_open_file(path, err);
    ASSERT_NE(d, nullptr);
    DecoderCloser closer{d};
    // A one-channel file stays one channel.
    EXPECT_EQ(decoder_info(d).chans, 1);
    EXPECT_EQ(decoder_info(d).freq, 22050);
    std::vector<float> all = decode_all(d);
    // With one channel, the float count equals the frame count, so it can be compared with
    // length_frames directly.
    EXPECT_EQ(std::int64_t(all.size()), decoder_info(d).length_frames);
}

// ---- tags and chapters ---------------------------------------------------------------------

bool has_item(const std::vector<std::string>& list, const std::string& key, const std::string& value) {
    // An item matches when it has the form "KEY=value", its key equals key ignoring ASCII case,
    // and its value equals value exactly.
    for (const std::string& item : list) {
        std::size_t eq = item.find('=');
        // Items without '=' or with a key of another length are skipped before comparing
        // characters.
        if (eq == std::string::npos || eq != key.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < eq; ++i)
            if (std::tolower(static_cast<unsigned char>(item[i])) != std::tolower(static_cast<unsigned char>(key[i])))
                same = false;
        if (same && item.substr(eq + 1) == value) return true;
    }
    return false;
}

// A container to make, its ffmpeg arguments, the TagKind that must answer for it, and the title
// expected in that list.
struct ListTagCase {
    const char* file;
    const char* args;
    TagKind kind;
    const char* title;
};

// Each container must answer its own TagKind with the title, and return false for each of the
// other kinds tried.
TEST(DecoderTags, KeyValueListsByContainer) {
    TempFolder dir;
    const ListTagCase cases[] = {
        {"v.ogg", "-c:a libvorbis -metadata title='Vorbis Song' -metadata artist=Someone", TagKind::Ogg, "Vorbis Song"},
        {"o.opus", "-c:a libopus -metadata title='Opus Song'", TagKind::Ogg, "Opus Song"},
        {"f.flac", "-c:a flac -metadata title='Flac Song'", TagKind::Ogg, "Flac Song"},
        {"m.m4a", "-c:a aac -movflags +faststart -metadata title='Mp4 Song'", TagKind::Mp4, "Mp4 Song"},
        {"w.wma", "-c:a wmav2 -metadata title='Wma Song'", TagKind::Wma, "Wma Song"},
        {"r.wav", "-c:a pcm_s16le -metadata title='Wav Song'", TagKind::RiffInfo, "Wav Song"},
        {"k.mka", "-c:a flac -metadata title='Mka Song'", TagKind::Mf, "Mka Song"},
    };
    for (const ListTagCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = testmedia::make_tone(dir.path, c.file, 0.5, c.args);
        ASSERT_FALSE(path.empty());
        int err = -1;
        Decoder* d = decoder_open_file(path, err);
        ASSERT_NE(d, nullptr);
        DecoderCloser closer{d};
        std::vector<std::string> list;
        ASSERT_TRUE(decoder_tags(d, c.kind, list));
        EXPECT_TRUE(has_item(list, "TITLE", c.title)) << ::testing::PrintToString(list);
        // Only the kind of this container is given, and no raw ID3 block.
        for (TagKind other : {TagKind::Ogg, TagKind::Mp4, TagKind::Wma, TagKind::RiffInfo, TagKind::Id3v2, TagKind::Id3}) {
            if (other == c.kind) continue;
            std::vector<std::string> none;
            EXPECT_FALSE(decoder_tags(d, other, none)) << int(other);
        }
    }
}

// Runs once for ID3v2.3 and once for ID3v2.4. Each time, the Id3v2 kind must return the raw tag
// block as the only entry.
TEST(DecoderTags, RawId3v2BlocksOfBothVersions) {
    TempFolder dir;
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        std::string path = testmedia::make_tone(
            dir.path, "v" + std::to_string(version) + ".mp3", 0.5,
            "-c:a libmp3lame -id3v2_version " + std::to_string(version) + " -metadata title=Tagged");
        int err = -1;
        Decoder* d = decoder_open_file(path, err);
        ASSERT_NE(d, nullptr);
        DecoderCloser closer{d};
        std::vector<std::string> out;
        ASSERT_TRUE(decoder_tags(d, TagKind::Id3v2, out));
        ASSERT_EQ(out.size(), 1u);
        const std::string& b = out[0];
        ASSERT_GE(b.size(), 10u);
        EXPECT_EQ(b.substr(0, 3), "ID3");
        // The byte after "ID3" is the major version, 3 or 4.
        EXPECT_EQ(int(b[3]), version);
        // Each size byte carries 7 bits, so the top bit is masked off.
        auto ss = [&](int i) { return std::size_t(static_cast<unsigned char>(b[i]) & 0x7f); };
        // Joins the four 7-bit size bytes, most significant first: 0,0,2,1 gives 2*128 + 1 = 257
        // body bytes.
        std::size_t body = (ss(6) << 21) | (ss(7) << 14) | (ss(8) << 7) | ss(9);
        // The body size plus the 10-byte header: 257 + 10 = 267 bytes in that example.
        EXPECT_EQ(b.size(), body + 10);   // the whole tag, header included
        // The raw block is exactly the start of the file.
        EXPECT_EQ(testmedia::read_file(path).substr(0, b.size()), b);
        EXPECT_NE(b.find("TIT2"), std::string::npos);
        EXPECT_NE(b.find("Tagged"), std::string::npos);
        std::vector<std::string> v1;
        // No ID3v1 block was written, so the Id3 kind must report none.
        EXPECT_FALSE(decoder_tags(d, TagKind::Id3, v1));
    }
}

// The Id3 kind returns exactly the file's last 128 bytes. They start with "TAG", and the title is
// at offset 3.
TEST(DecoderTags, Id3v1BlockIsTheLast128Bytes) {
    TempFolder dir;
    std::string path = testmedia::make_tone(dir.path, "old.mp3", 0.5,
                                            "-c:a libmp3lame -write_id3v1 1 -metadata title=OldSong");
    int err = -1;
    Decoder* d = decoder_open_file(path, err);
    ASSERT_NE(d, nullptr);
    DecoderCloser closer{d};
    std::vector<std::string> out;
    ASSERT_TRUE(decoder_tags(d, TagKind::Id3, out));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 128u);
    EXPECT_EQ(out[0].substr(0, 3), "TAG");
    EXPECT_EQ(out[0].substr(3, 7), "OldSong");
    std::string file = testmedia::read_file(path);
    EXPECT_EQ(file.substr(file.size() - 128), out[0]);
}

// Least significant byte first: le32(258) gives bytes 2, 1, 0, 0.
std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * i)) & 0xff);
    return s;
}

// Each item is its value length, a zero flags word, the key, a NUL and the value. Header and
// footer are the same 32-byte block apart from their flags. The size field counts the items plus
// one 32-byte block.
std::string ape_tag(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string body;
    for (const auto& [k, v] : items) body += le32(std::uint32_t(v.size())) + le32(0) + k + '\0' + v;
    auto block = [&](std::uint32_t flags) {
        return std::string("APETAGEX") + le32(2000) + le32(std::uint32_t(body.size() + 32)) +
               le32(std::uint32_t(items.size())) + le32(flags) + std::string(8, '\0');
    };
    return block(0xA0000000u) + body + block(0x80000000u);   // header, items, footer
}

// The MP3 gets no ID3v2 tag. An APE tag and then an empty ID3v1 block are appended after the
// audio, so the decoder must find the APE footer just before the last 128 bytes.
TEST(DecoderTags, ApeFooterBeforeAnId3v1Block) {
    TempFolder dir;
    std::string path = testmedia::make_tone(dir.path, "ape.mp3", 0.5, "-c:a libmp3lame -id3v2_version 0");
    std::string bytes = testmedia::read_file(path);
    // "TAG" plus 125 zero bytes makes a 128-byte ID3v1 block with every field empty.
    std::string id3v1 = "TAG" + std::string(125, '\0');
    bytes += ape_tag({{"Title", "Ape Song"}, {"Artist", std::string("One\0Two", 7)}}) + id3v1;
    ASSERT_TRUE(testmedia::write_file(path, bytes));
    int err = -1;
    Decoder* d = decoder_open_file(path, err);
    ASSERT_NE(d, nullptr);
    DecoderCloser closer{d};
    std::vector<std::string> out;
    ASSERT_TRUE(decoder_tags(d, TagKind::Ape, out));
    EXPECT_TRUE(has_item(out, "TITLE", "Ape Song")) << ::testing::PrintToString(out);
    // The artist value holds two strings separated by a NUL, and they are reported joined by "; ".
    EXPECT_TRUE(has_item(out, "ARTIST", "One; Two")) << ::testing::PrintToString(out);
}

// The chapters come from an ffmetadata file with a 1/1000 timebase, so START=1500 means 1.5 s.
// Both MP3 and M4A must report them in seconds with their titles.
TEST(DecoderTags, ChaptersFromMetadataFile) {
    TempFolder dir;
    std::string meta = dir.file("chapters.txt");
    ASSERT_TRUE(testmedia::write_file(meta,
                                      ";FFMETADATA1\n"
                                      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Intro\n"
                                      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Main part\n"));
    const char* cases[][2] = {
        {"ch.mp3", "-c:a libmp3lame -id3v2_version 3"},
        {"ch.m4a", "-c:a aac -movflags +faststart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        // The metadata file is the second ffmpeg input (index 1); its metadata and chapters are
        // mapped into the output.
        std::string path = testmedia::make_tone(
            dir.path, c[0], 3.0,
            "-i " + testmedia::shell_path(meta) + " -map 0 -map_metadata 1 -map_chapters 1 " + c[1]);
        ASSERT_FALSE(path.empty());
        int err = -1;
        Decoder* d = decoder_open_file(path, err);
        ASSERT_NE(d, nullptr);
        DecoderCloser closer{d};
        std::vector<DemuxChapter> ch;
        ASSERT_TRUE(decoder_chapters(d, ch));
        ASSERT_EQ(ch.size(), 2u);
        EXPECT_NEAR(ch[0].start, 0.0, 0.01);
        EXPECT_EQ(ch[0].title, "Intro");
        EXPECT_NEAR(ch[1].start, 1.5, 0.01);
        EXPECT_EQ(ch[1].title, "Main part");
    }
}

// ---- failures --------------------------------------------------------------------------------

TEST(DecoderFile, OpenFailuresGiveTheirCodes) {
    TempFolder dir;
    std::string text = dir.file("notes.mp3");
    // 2000 'x' bytes and a line of text, under an .mp3 name.
    ASSERT_TRUE(testmedia::write_file(text, std::string(2000, 'x') + "\nThis is not audio at all.\n"));
    std::string empty = dir.file("empty.ogg");
    ASSERT_TRUE(testmedia::write_file(empty, ""));
    std::string video = dir.file("video.mkv");
    // A 0.2 s video-only file.
    ASSERT_TRUE(testmedia::run_shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=d=0.2:s=64x48 -c:v ffv1 " +
                                     testmedia::shell_path(video)));
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {dir.file("missing.mp3"), kErrFileOpen},
        {dir.path, kErrFileOpen},
        {"", kErrFileOpen},
        {text, kErrFileForm},
        {empty, kErrFileForm},
        {video, kErrFileForm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int err = kOk;
        Decoder* d = decoder_open_file(c.path, err);
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(err, c.error);
        decoder_close(d);
    }
}

// ---- MIDI ------------------------------------------------------------------------------------

std::string be32(std::uint32_t v) {
    // Most significant byte first: be32(6) gives bytes 0, 0, 0, 6.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Format 1, two tracks, 480 ticks per quarter: 120 bpm for 960 ticks (1 s), then 240 bpm for
// 960 ticks (0.5 s). An organ plays C4 from tick 0 to 900 (0.9375 s) and G4 from tick 1500
// (1.28125 s) to 1900.
std::string tiny_smf() {
    // A chunk is its four-character id, its data length as 4 big-endian bytes, then the data.
    auto chunk = [](const std::string& id, const std::string& data) { return id + be32(std::uint32_t(data.size())) + data; };
    std::string header = chunk("MThd", std::string("\x00\x01\x00\x02\x01\xE0", 6));
    std::string tempo_track = std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7) +     // 500000 us
                              std::string("\x87\x40\xFF\x51\x03\x03\xD0\x90", 8) + // +960: 250000 us
                              std::string("\x87\x40\xFF\x2F\x00", 5);              // +960: end
    std::string notes = std::string("\x00\xC0\x13", 3) +          // church organ
                        std::string("\x00\x90\x3C\x64", 4) +      // C4 on
                        std::string("\x87\x04\x3C\x00", 4) +      // +900: C4 off (running status)
                        std::string("\x84\x58\x43\x64", 4) +      // +600: G4 on
                        std::string("\x83\x10\x80\x43\x00", 5) +  // +400: G4 off
                        std::string("\x14\xFF\x2F\x00", 4);       // +20: end
    return header + chunk("MTrk", tempo_track) + chunk("MTrk", notes);
}

// FluidSynth is loaded when the program runs: a Windows build has it only when
// libfluidsynth-3.dll was put in lib\ beside the executable.
#ifdef _WIN32
#define TL_NEEDS_FLUIDSYNTH() \
    if (fluidsynth_version().empty()) GTEST_SKIP() << "no libfluidsynth-3.dll in lib\\ beside the tests"
#else
// On other platforms FluidSynth is required, and the macro does nothing.
#define TL_NEEDS_FLUIDSYNTH() static_cast<void>(0)
#endif

// Wraps the SMF in a RIFF "RMID" file: a "data" chunk with a little-endian size, inside RIFF whose
// size counts the 4 bytes of "RMID" plus that chunk.
std::string rmid(const std::string& smf) {
    std::string data = "data" + le32(std::uint32_t(smf.size())) + smf;
    return "RIFF" + le32(std::uint32_t(4 + data.size())) + "RMID" + data;
}

// The plain .mid and the RIFF-wrapped .rmi must both give 1.5 s at 44100 Hz, which is 66150
// frames.
TEST(DecoderMidi, RendersTheSongWithItsTempoMap) {
    TL_NEEDS_FLUIDSYNTH();
    // Rendering needs a sound font found on the system.
    ASSERT_FALSE(find_system_sound_font().empty());
    TempFolder dir;
    for (const char* name : {"song.mid", "song.rmi"}) {
        SCOPED_TRACE(name);
        std::string path = dir.file(name);
        ASSERT_TRUE(testmedia::write_file(path, std::strcmp(name, "song.mid") == 0 ? tiny_smf() : rmid(tiny_smf())));
        MidiOptions opt;
        int err = -1;
        Decoder* d = decoder_open_midi(path, opt, err);
        ASSERT_NE(d, nullptr) << "error " << err;
        DecoderCloser closer{d};
        const DecoderInfo& info = decoder_info(d);
        EXPECT_EQ(info.format, "midi");
        EXPECT_EQ(info.freq, 44100);
        EXPECT_EQ(info.chans, 2);
        EXPECT_EQ(info.length_frames, 66150);   // 1.5 s
        std::vector<float> all = decode_all(d);
        EXPECT_TRUE(decoder_ended(d));
        EXPECT_EQ(all.size() / 2, 66150u);
        EXPECT_EQ(decoder_position(d), 66150);
        // The first 40000 frames (about 0.91 s) fall within C4, so they must not be silent.
        EXPECT_GT(rms(all.data(), 2 * 40000), 0.01);
    }
}

// At 48000 Hz the song is 1.5 s, 72000 frames. Frame 60000 is 1.25 s, which leaves 12000 frames
// after the seek.
TEST(DecoderMidi, SeekFollowsTheTempoChange) {
    TL_NEEDS_FLUIDSYNTH();
    TempFolder dir;
    std::string path = dir.file("song.mid");
    ASSERT_TRUE(testmedia::write_file(path, tiny_smf()));
    MidiOptions opt;
    // Non-default rate, interpolation and voice limit exercise the options path; the length
    // follows the new rate.
    opt.freq = 48000;
    opt.sinc_interpolation = true;
    opt.max_voices = 32;
    int err = -1;
    Decoder* d = decoder_open_midi(path, opt, err);
    ASSERT_NE(d, nullptr);
    DecoderCloser closer{d};
    EXPECT_EQ(decoder_info(d).length_frames, 72000);
    // 1.25 s lies in the fast part, 31 ms before G4 starts. A seek that ignored the tempo change
    // would land at tick 1200 instead of 1440, 156 ms before G4; a seek that did nothing would
    // sound C4 at once.
    ASSERT_TRUE(decoder_seek(d, 60000));
    EXPECT_EQ(decoder_position(d), 60000);
    std::vector<float> rest = decode_all(d);
    ASSERT_EQ(rest.size() / 2, 12000u);
    // 1000 frames at 48 kHz are about 21 ms, before G4 starts 31 ms in.
    EXPECT_LT(rms(rest.data(), 2 * 1000), 1e-4);               // first 21 ms: silence
    // Frames 2880 to 7680 are 60 ms to 160 ms after the seek point.
    EXPECT_GT(rms(rest.data() + 2 * 2880, 2 * 4800), 0.005);  // 60 ms to 160 ms: G4
    // And back to the start: C4 sounds at once.
    ASSERT_TRUE(decoder_seek(d, 0));
    EXPECT_FALSE(decoder_ended(d));
    std::vector<float> again = decode_all(d);
    ASSERT_EQ(again.size() / 2, 72000u);
    // After seeking to 0, C4 (from tick 0) sounds within the first 160 ms, and the full 72000
    // frames come again.
    EXPECT_GT(rms(again.data() + 2 * 2880, 2 * 4800), 0.005);
}

// A .kar file opened through decoder_open_file goes to the synthesizer with the defaults set
// beforehand: 1.5 s at 22050 Hz gives 33075 frames.
TEST(DecoderMidi, FileOpenHandsMidiToTheSynthesizerWithTheDefaults) {
    TL_NEEDS_FLUIDSYNTH();
    TempFolder dir;
    std::string path = dir.file("song.kar");
    ASSERT_TRUE(testmedia::write_file(path, tiny_smf()));
    MidiOptions defaults;
    defaults.freq = 22050;
    decoder_set_midi_defaults(defaults);
    int err = -1;
    Decoder* d = decoder_open_file(path, err);
    // The defaults are restored before the ASSERT, so a failed open cannot leave 22050 Hz for
    // later tests.
    decoder_set_midi_defaults(MidiOptions{});
    ASSERT_NE(d, nullptr) << "error " << err;
    DecoderCloser closer{d};
    EXPECT_EQ(decoder_info(d).format, "midi");
    EXPECT_EQ(decoder_info(d).freq, 22050);
    EXPECT_EQ(decoder_info(d).length_frames, 33075);
}

TEST(DecoderMidi, SoundFontCanBeReplaced) {
    TL_NEEDS_FLUIDSYNTH();
    TempFolder dir;
    std::string path = dir.file("song.mid");
    ASSERT_TRUE(testmedia::write_file(path, tiny_smf()));
    int err = -1;
    Decoder* d = decoder_open_midi(path, MidiOptions{}, err);
    ASSERT_NE(d, nullptr);
    DecoderCloser closer{d};
    // A missing font is refused. Swapping in the system font must still render the notes.
    EXPECT_FALSE(decoder_midi_set_font(d, dir.file("missing.sf2")));
    EXPECT_TRUE(decoder_midi_set_font(d, find_system_sound_font()));
    std::vector<float> all = decode_all(d);
    EXPECT_GT(rms(all.data(), 2 * 40000), 0.005);   // the replacement plays the notes

    std::string wav = testmedia::make_tone(dir.path, "tone.wav", 0.2, "-c:a pcm_s16le");
    Decoder* w = decoder_open_file(wav, err);
    ASSERT_NE(w, nullptr);
    // A decoder that is not MIDI refuses a sound font. It has no DecoderCloser, so it is closed by
    // hand.
    EXPECT_FALSE(decoder_midi_set_font(w, find_system_sound_font()));
    decoder_close(w);
}

// A missing file gives kErrFileOpen and text gives kErrFileForm. A valid song with a missing sound
// font gives kErrNotAvail.
TEST(DecoderMidi, OpenFailures) {
    TempFolder dir;
    std::string text = dir.file("text.mid");
    ASSERT_TRUE(testmedia::write_file(text, "not a midi file at all"));
    std::string song = dir.file("song.mid");
    ASSERT_TRUE(testmedia::write_file(song, tiny_smf()));
    MidiOptions bad_font;
    bad_font.sound_font = dir.file("missing.sf2");
    struct Case {
        std::string path;
        MidiOptions opt;
        int error;
    } cases[] = {
        {dir.file("missing.mid"), MidiOptions{}, kErrFileOpen},
        {text, MidiOptions{}, kErrFileForm},
        {song, bad_font, kErrNotAvail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int err = kOk;
        Decoder* d = decoder_open_midi(c.path, c.opt, err);
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(err, c.error);
        decoder_close(d);
    }
}

TEST(DecoderVersions, NameTheLibraries) {
    // The FFmpeg version string starts with "FFmpeg " and names libavformat.
    EXPECT_EQ(ffmpeg_version().rfind("FFmpeg ", 0), 0u);
    EXPECT_NE(ffmpeg_version().find("(libavformat "), std::string::npos);
#ifdef _WIN32
    if (fluidsynth_version().empty()) return;   // no libfluidsynth-3.dll beside the tests
#endif
    EXPECT_EQ(fluidsynth_version().rfind("FluidSynth 2.", 0), 0u);
}

// ---- URL streams -------------------------------------------------------------------------------

struct EventCounts {
    // Atomics let the test thread read counts that the callbacks may update from another thread.
    std::atomic<int> meta{0};
    std::atomic<int> done{0};
};

// user is the EventCounts pointer given to decoder_set_events.
void count_meta(void* user) { ++static_cast<EventCounts*>(user)->meta; }
void count_done(void* user) { ++static_cast<EventCounts*>(user)->done; }

// Reads a URL stream until it ends (or `max_frames`), waiting while the buffer is empty.
std::vector<float> read_url(Decoder* d, std::size_t max_frames = SIZE_MAX) {
    std::vector<float> all;
    std::vector<float> buf(2 * 4096);
    // A 30 s limit keeps a stalled stream from hanging the test.
    auto limit = std::chrono::steady_clock::now() + 30s;
    while (all.size() / 2 < max_frames && std::chrono::steady_clock::now() < limit) {
        // Never asks for more than the frames still wanted.
        int want = int(std::min<std::size_t>(4096, max_frames - all.size() / 2));
        int n = decoder_read(d, buf.data(), want);
        if (n > 0) {
            all.insert(all.end(), buf.begin(), buf.begin() + 2 * n);
        } else {
            // An empty read ends the loop only once the stream has ended. Otherwise the buffer is
            // just empty, so it waits 2 ms and tries again.
            if (decoder_ended(d)) break;
            std::this_thread::sleep_for(2ms);
        }
    }
    return all;
}

// The suite makes a tagged CBR MP3 whose bytes the test server sends, plus a local decode of it as
// the reference. It also keeps a second MP3's bytes for the live routes.
class DecoderUrl : public ::testing::Test {
protected:
    static TempFolder* dir;
    static std::string mp3;       // 3 s CBR with tags
    static std::string stream;    // raw MPEG frames for looping
    static std::vector<float> reference;

    static void SetUpTestSuite() {
        dir = new TempFolder;
        std::string p = testmedia::make_tone(dir->path, "song.mp3", 3.0,
                                             "-c:a libmp3lame -b:a 128k -id3v2_version 3 -metadata title=Remote");
        mp3 = testmedia::read_file(p);
        // No ID3v2 tag and no Xing header, so sending the bytes over and over gives only MPEG
        // frames.
        std::string s = testmedia::make_tone(dir->path, "loop.mp3", 3.0,
                                             "-c:a libmp3lame -b:a 128k -id3v2_version 0 -write_xing 0");
        stream = testmedia::read_file(s);
        int err;
        Decoder* d = decoder_open_file(p, err);
        // If the local open fails, reference stays empty; the tests that need it ASSERT that it is
        // not empty.
        if (d) {
            reference = decode_all(d);
            decoder_close(d);
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
};
TempFolder* DecoderUrl::dir = nullptr;
std::string DecoderUrl::mp3;
std::string DecoderUrl::stream;
std::vector<float> DecoderUrl::reference;

// A finite HTTP download must report the local file's length and bitrate, and decode bit-identical
// to the local decode. The done event fires exactly once, and the meta event never fires without
// ICY data.
TEST_F(DecoderUrl, FiniteDownloadPlaysToTheEnd) {
    ASSERT_FALSE(reference.empty());
    testhttp::Route route;
    route.path = "/song.mp3";
    route.body = mp3;
    testhttp::ServerGuard server({route});
    UrlOptions opt;
    opt.user_agent = "TunelarkTest/1.0";
    int err = -1;
    Decoder* d = decoder_open_url(server.url("/song.mp3"), opt, err);
    ASSERT_NE(d, nullptr) << "error " << err;
    DecoderCloser closer{d};
    EventCounts events;
    decoder_set_events(d, count_meta, count_done, &events);
    const DecoderInfo& info = decoder_info(d);
    EXPECT_EQ(info.freq, 44100);
    EXPECT_EQ(info.format, "mp3");
    EXPECT_EQ(info.length_frames, std::int64_t(reference.size() / 2));
    EXPECT_TRUE(info.seekable);
    EXPECT_NEAR(info.bitrate_kbps, 128, 2);

    std::vector<std::string> tags;
    // The Http kind lists the response's header lines.
    ASSERT_TRUE(decoder_tags(d, TagKind::Http, tags));
    EXPECT_NE(std::find(tags.begin(), tags.end(), "Content-Type: audio/mpeg"), tags.end())
        << ::testing::PrintToString(tags);
    ASSERT_TRUE(decoder_tags(d, TagKind::Id3v2, tags));
    EXPECT_EQ(tags[0].substr(0, 3), "ID3");
    EXPECT_NE(tags[0].find("Remote"), std::string::npos);
    // The server sent no ICY headers, so there is no Icy list.
    EXPECT_FALSE(decoder_tags(d, TagKind::Icy, tags));

    EXPECT_TRUE(wait_until([&] { return decoder_ready(d); }));
    std::vector<float> got = read_url(d);
    EXPECT_TRUE(decoder_ended(d));
    ASSERT_EQ(got.size(), reference.size());
    EXPECT_EQ(max_abs_diff(got.data(), reference.data(), got.size()), 0.0);
    EXPECT_EQ(decoder_position(d), std::int64_t(got.size() / 2));
    EXPECT_TRUE(wait_until([&] { return events.done.load() == 1; }));
    // Waits a little after the first done event, to catch a second one.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(events.done.load(), 1);
    EXPECT_EQ(events.meta.load(), 0);
}

// 500 ms of buffer covers little of the 3 s song. Seeking to frame 100000 (about 2.27 s) and back
// to 5000 makes new requests, which the request count of at least 2 confirms.
TEST_F(DecoderUrl, SeeksAFiniteDownload) {
    ASSERT_FALSE(reference.empty());
    testhttp::Route route;
    route.path = "/song.mp3";
    route.body = mp3;
    testhttp::ServerGuard server({route});
    UrlOptions opt;
    opt.buffer_ms = 500;   // far less than the song: the seek needs a new request
    int err = -1;
    Decoder* d = decoder_open_url(server.url("/song.mp3"), opt, err);
    ASSERT_NE(d, nullptr) << "error " << err;
    DecoderCloser closer{d};
    ASSERT_TRUE(wait_until([&] { return decoder_ready(d); }));
    for (std::int64_t target : {std::int64_t(100000), std::int64_t(5000)}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(decoder_seek(d, target));
        EXPECT_EQ(decoder_position(d), target);
        std::vector<float> got = read_url(d, 4096);
        ASSERT_EQ(got.size(), 2u * 4096);
        // After each seek, the 4096 frames read match the reference at the target exactly.
        EXPECT_EQ(max_abs_diff(got.data(), reference.data() + target * 2, got.size()), 0.0);
        EXPECT_EQ(decoder_position(d), target + 4096);
    }
    EXPECT_GE(testhttp::server_requests(server.server, "/song.mp3"), 2);
}

TEST_F(DecoderUrl, BlockStreamRefusesSeeking) {
    testhttp::Route route;
    route.path = "/song.mp3";
    route.body = mp3;
    testhttp::ServerGuard server({route});
    UrlOptions opt;
    // In block mode the stream is not seekable and a seek fails, but reading still delivers the
    // whole song.
    opt.block = true;
    int err = -1;
    Decoder* d = decoder_open_url(server.url("/song.mp3"), opt, err);
    ASSERT_NE(d, nullptr) << "error " << err;
    DecoderCloser closer{d};
    EXPECT_FALSE(decoder_info(d).seekable);
    EXPECT_FALSE(decoder_seek(d, 1000));
    EXPECT_EQ(read_url(d).size(), reference.size());
}

struct IcyCase {
    const char* name;
    // Whether the test server answers with an ICY status line; the stream must work either way.
    bool icy_status_line;
};
void PrintTo(const IcyCase& c, std::ostream* os) { *os << c.name; }

class DecoderIcy : public DecoderUrl, public ::testing::WithParamInterface<IcyCase> {};

TEST_P(DecoderIcy, LiveStreamReportsTitleChanges) {
    ASSERT_FALSE(stream.empty());
    testhttp::Route route;
    route.path = "/live";
    route.body = stream;
    route.live = true;
    route.icy_status_line = GetParam().icy_status_line;
    // A metadata block every 8192 bytes of audio.
    route.metaint = 8192;
    // One header has a space after its colon and one does not. Both appear in the Icy list with no
    // space after the colon.
    route.headers = {"icy-name: Test Radio", "icy-genre:Jazz", "icy-br: 128"};
    // The second title comes after what opening the stream reads (up to 64 kB), so that it arrives
    // as a change of its own.
    route.titles = {{0, "Artist - One"}, {120000, "Artist - Two"}};
    testhttp::ServerGuard server({route});
    UrlOptions opt;
    opt.buffer_ms = 10000;   // 160 kB of stream: both titles arrive without reading
    int err = -1;
    Decoder* d = decoder_open_url(server.url("/live"), opt, err);
    ASSERT_NE(d, nullptr) << "error " << err;
    DecoderCloser closer{d};
    EventCounts events;
    decoder_set_events(d, count_meta, count_done, &events);
    // A live stream has no length (-1) and refuses seeking.
    EXPECT_EQ(decoder_info(d).length_frames, -1);
    EXPECT_FALSE(decoder_info(d).seekable);
    EXPECT_FALSE(decoder_seek(d, 44100));

    std::vector<std::string> icy;
    ASSERT_TRUE(decoder_tags(d, TagKind::Icy, icy));
    EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-name:Test Radio"), icy.end()) << ::testing::PrintToString(icy);
    EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-genre:Jazz"), icy.end());

    ASSERT_TRUE(wait_until([&] { return events.meta.load() >= 2; })) << events.meta.load();
    std::vector<std::string> meta;
    ASSERT_TRUE(decoder_tags(d, TagKind::Meta, meta));
    // The Meta kind holds only the latest title, not one per change.
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta[0], "StreamTitle='Artist - Two';");
    EXPECT_TRUE(decoder_ready(d));

    // The reader keeps at most buffer_ms of audio: one big read gets no more than that.
    std::this_thread::sleep_for(300ms);
    std::vector<float> big(2 * 44100 * 20);
    // Asks for 20 s. The answer must be more than 5 s and at most the 10 s of buffer_ms.
    int n = decoder_read(d, big.data(), 44100 * 20);
    EXPECT_GT(n, 44100 * 5);
    EXPECT_LE(n, 44100 * 10);
    // Above 0.2 RMS, so the delivered audio is the tone and not silence.
    EXPECT_GT(rms(big.data(), std::size_t(n) * 2), 0.2);
    EXPECT_FALSE(decoder_ended(d));
    EXPECT_EQ(events.meta.load(), 2);
    EXPECT_EQ(events.done.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(StatusLines, DecoderIcy,
                         ::testing::Values(IcyCase{"Icy", true}, IcyCase{"Http10", false}),
                         [](const ::testing::TestParamInfo<IcyCase>& p) { return std::string(p.param.name); });

// An unused port must fail with kErrFileOpen or kErrNoNet, a missing path with kErrFileOpen, an
// HTML page with kErrFileForm, a server that never answers with kErrTimeout within 300 ms, and
// HTTPS to a plain HTTP server with kErrSsl.
TEST_F(DecoderUrl, OpenFailuresGiveTheirCodes) {
    testhttp::Route text;
    text.path = "/page.html";
    text.content_type = "text/html";
    text.body = "<html><body>" + std::string(4000, 'x') + "</body></html>";
    testhttp::Route silent;
    silent.path = "/silent";
    silent.silent = true;
    testhttp::ServerGuard server({text, silent});
    std::string https = server.url("/page.html");
    https.replace(0, 4, "https");
    struct Case {
        std::string url;
        int timeout_ms;
        std::vector<int> errors;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(testhttp::unused_port()) + "/x.mp3", 5000, {kErrFileOpen, kErrNoNet}},
        {server.url("/missing.mp3"), 5000, {kErrFileOpen}},
        {server.url("/page.html"), 5000, {kErrFileForm}},
        {server.url("/silent"), 300, {kErrTimeout}},
        {https, 5000, {kErrSsl}},
    };
    if (testos::under_wine()) {
        // Wine's sockets do not report a refused connection or a refused certificate to FFmpeg's
        // wait for the socket, which then ends at the time limit.
        cases[0].errors.push_back(kErrTimeout);
        cases[4].errors.push_back(kErrTimeout);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        UrlOptions opt;
        opt.timeout_ms = c.timeout_ms;
        int err = kOk;
        Decoder* d = decoder_open_url(c.url, opt, err);
        EXPECT_EQ(d, nullptr);
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), err), c.errors.end()) << "error " << err;
        decoder_close(d);
    }
}

// For a finite and a live route, the server stops sending after 20000 bytes without closing.
// Closing the decoder must still return within 10 s.
TEST_F(DecoderUrl, CloseReturnsWhileTheServerStalls) {
    for (bool live : {false, true}) {
        SCOPED_TRACE(live);
        testhttp::Route route;
        route.path = "/stall";
        route.body = live ? stream : mp3;
        route.live = live;
        route.stall_after = 20000;
        testhttp::ServerGuard server({route});
        UrlOptions opt;
        // 60 s is well beyond the 10 s allowed for closing, so only the close itself can end the
        // wait.
        opt.timeout_ms = 60000;   // the stall must not end by the timeout
        int err = -1;
        Decoder* d = decoder_open_url(server.url("/stall"), opt, err);
        ASSERT_NE(d, nullptr) << "error " << err;
        // Reading never waits for the network: what was sent is delivered, then 0.
        std::vector<float> got = read_url(d, 22050);
        // 20000 bytes at 128 kbps hold about 1.25 s of audio, more than the 22050 frames (0.5 s)
        // asked for.
        EXPECT_EQ(got.size(), 2u * 22050);
        std::this_thread::sleep_for(300ms);
        std::vector<float> buf(2 * 1024);
        // Drains whatever is left of the bytes that were sent.
        while (decoder_read(d, buf.data(), 1024) > 0) {
        }
        EXPECT_EQ(decoder_read(d, buf.data(), 1024), 0);
        // The stream stalled but did not finish, so it has not ended.
        EXPECT_FALSE(decoder_ended(d));
        // Closed on another thread, so a close that blocks on the stalled connection shows as a
        // timeout of the wait.
        auto closing = std::async(std::launch::async, [d] { decoder_close(d); });
        EXPECT_EQ(closing.wait_for(10s), std::future_status::ready);
    }
}

}  // namespace
}  // namespace tl::engine::detail

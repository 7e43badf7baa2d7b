// tunelark-cli render writes the input's own rate and channel count; only --rate, which plays
// the file faster or slower, goes through the engine's resampling to 44100 Hz stereo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/media.h"

namespace {

using tl::testcli::run_cli;
using tl::testmedia::TempFolder;

// Filled by read_wav; every field stays zero when the header is rejected, which the tests catch
// through their ASSERT_GT on rate. Only the first channel's samples are kept, scaled to floats
// from -1.0 up to just below 1.0.
struct Wav {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<float> left;   // the first channel
};

// Reads an unsigned little-endian value of the given byte count, starting at the highest byte and
// shifting each lower one in. For example, the bytes 44 AC 00 00 give 0xAC44, which is 44100.
// There is no bounds check, so the caller must have at least at + bytes bytes.
std::uint32_t le(const std::string& b, size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

// The tool's 16-bit WAV: a 44-byte header, then the samples.
Wav read_wav(const std::string& path) {
    const std::string b = tl::testmedia::read_file(path);
    Wav w;
    // A file shorter than 44 bytes or without these tags gives the all-zero Wav. Because the size
    // check comes first, every fixed-offset read below stays inside the buffer. The fmt chunk is
    // assumed to follow directly, with the data size at offset 40.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0) return w;
    w.channels = static_cast<int>(le(b, 22, 2));
    w.rate = static_cast<int>(le(b, 24, 4));
    w.bits = static_cast<int>(le(b, 34, 2));
    const std::uint32_t data = le(b, 40, 4);
    // The data chunk must run exactly to the end of the file, so any trailing chunk fails here.
    EXPECT_EQ(data, b.size() - 44);
    // With 16-bit samples, for example 22050 Hz mono, this gives 22050 * 1 * 2 = 44100 bytes per
    // second.
    EXPECT_EQ(le(b, 28, 4), static_cast<std::uint32_t>(w.rate * w.channels * 2));   // bytes per second
    EXPECT_EQ(le(b, 32, 2), static_cast<std::uint32_t>(w.channels * 2));            // bytes per frame
    // Without this guard, a zero channel count would make the loop step by zero bytes forever.
    if (w.channels < 1) return w;
    // Steps one whole frame at a time and reads that frame's first two bytes. A partial frame at
    // the end is dropped.
    for (size_t at = 44; at + 2 * static_cast<size_t>(w.channels) <= b.size(); at += 2 * static_cast<size_t>(w.channels)) {
        std::int16_t v;
        std::memcpy(&v, b.data() + at, 2);
        // Dividing by 32768 maps -32768 to exactly -1.0.
        w.left.push_back(v / 32768.0f);
    }
    return w;
}

// Frequency from rising zero crossings between 20 % and 80 % of the signal.
double frequency(const std::vector<float>& x, int rate) {
    // The first and last fifths are left out, so start-up and flushed tails do not skew the count.
    const size_t from = x.size() / 5, to = x.size() * 4 / 5;
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        // A rising crossing goes from a negative sample to a non-negative one.
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Interpolates where the line between the two samples crosses zero. With -0.2 then
            // 0.2, the crossing lands halfway, at i - 1 + 0.5.
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            // The first crossing only marks the start; each later crossing completes one more
            // period.
            if (first < 0) first = t;
            else ++crossings;
            last = t;
        }
    }
    // The result is periods per sample span times the rate. For example, 10 periods over 501.1
    // samples at 22050 Hz give about 440 Hz. With fewer than two crossings the result is 0, which
    // fails any nearness check.
    return crossings > 0 ? crossings * rate / (last - first) : 0;
}

TEST(CliRenderFormat, TheFileKeepsTheInputsRateAndChannels) {
    TempFolder dir;
    struct Case {
        int rate;
        int channels;
        std::vector<std::string> options;
        int want_rate, want_channels;
        double want_seconds;   // of 4 s of input
        double want_hz;        // of the 440 Hz tone
    };
    // A tempo of 100 halves the 4 s, and a pitch of 12 doubles 440 Hz to 880 Hz, as these expected
    // values show.
    const Case cases[] = {
        {22050, 1, {}, 22050, 1, 4.0, 440},
        {48000, 2, {}, 48000, 2, 4.0, 440},
        {22050, 1, {"--algorithm", "1", "--tempo", "100", "--nonlinear", "0"}, 22050, 1, 2.0, 440},
        {32000, 2, {"--algorithm", "2", "--tempo", "100"}, 32000, 2, 2.0, 440},
        {22050, 1, {"--algorithm", "0", "--pitch", "12"}, 22050, 1, 4.0, 880},
        // Twice the rate: half as long, an octave up, at the engine's 44100 Hz stereo.
        {22050, 1, {"--rate", "2"}, 44100, 2, 2.0, 880},
    };
    // Numbers each case so it writes its own in/out files and has its own trace label.
    int n = 0;
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.rate) + " Hz x" + std::to_string(c.channels) + " case " + std::to_string(n);
        SCOPED_TRACE(label);
        const std::string in = dir.file("in" + std::to_string(n) + ".wav"), out = dir.file("out" + std::to_string(n) + ".wav");
        ++n;
        // Makes 4 s of a 440 Hz sine at the case's rate and channel count, at half amplitude, as
        // 16-bit PCM.
        ASSERT_TRUE(tl::testmedia::run_shell("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=" +
                                             std::to_string(c.rate) + ":duration=4' -af volume=0.5 -ac " +
                                             std::to_string(c.channels) + " -c:a pcm_s16le " + tl::testmedia::shell_path(in)));
        std::vector<std::string> args = {"render", in, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = run_cli(args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const Wav w = read_wav(out);
        EXPECT_EQ(w.rate, c.want_rate);
        EXPECT_EQ(w.channels, c.want_channels);
        EXPECT_EQ(w.bits, 16);
        ASSERT_GT(w.rate, 0);
        // The stretchers' flushed tails add a little beyond the exact length on so short a file.
        EXPECT_NEAR(static_cast<double>(w.left.size()) / w.rate, c.want_seconds, c.want_seconds * 0.02);
        // A 0.3 % margin, so 440 Hz may be off by ±1.32 Hz.
        EXPECT_NEAR(frequency(w.left, w.rate), c.want_hz, c.want_hz * 0.003);
    }
}

// The speech stretchers past SoundTouch's 3 times keep the pitch, and the length within 5 %;
// the nonlinear speed-up keeps its own rule, only faster than at 3 times.
TEST(CliRenderFormat, TheSpeechStretchersGoUpToFiveTimes) {
    TempFolder dir;
    // Uses EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void. The 20 s length makes the expected lengths 20 / 4 = 5 s and 20 / 5 = 4 s.
    auto tone = [&](int rate) {
        const std::string in = dir.file("tone" + std::to_string(rate) + ".wav");
        EXPECT_TRUE(tl::testmedia::run_shell("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=" +
                                             std::to_string(rate) + ":duration=20' -af volume=0.5 -ac 1 -c:a pcm_s16le " +
                                             tl::testmedia::shell_path(in)));
        return in;
    };
    const std::string t22 = tone(22050), t44 = tone(44100);
    // Every call overwrites the same out.wav, so each result must be read before the next render.
    auto render = [&](const std::string& in, const std::vector<std::string>& options) {
        std::vector<std::string> args = {"render", in, dir.file("out.wav")};
        args.insert(args.end(), options.begin(), options.end());
        const auto run = run_cli(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return read_wav(dir.file("out.wav"));
    };
    struct Case { const std::string* in; std::vector<std::string> options; double want_seconds; };
    const Case cases[] = {
        {&t22, {"--algorithm", "1", "--tempo", "300", "--nonlinear", "0"}, 5.0},
        {&t44, {"--algorithm", "1", "--tempo", "400", "--nonlinear", "0"}, 4.0},
        {&t44, {"--algorithm", "2", "--tempo", "300"}, 5.0},
        {&t22, {"--algorithm", "2", "--tempo", "400"}, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1] + " " + c.options[3]);
        const Wav w = render(*c.in, c.options);
        ASSERT_GT(w.rate, 0);
        // Unlike the first test, this one allows a 5 % margin on both length and pitch.
        EXPECT_NEAR(static_cast<double>(w.left.size()) / w.rate, c.want_seconds, c.want_seconds * 0.05);
        EXPECT_NEAR(frequency(w.left, w.rate), 440, 440 * 0.05);
    }
    // Tempo 200 and 300 mean 3 and 4 times. Only the shorter output and the kept pitch are
    // checked, with the nonlinear option left at its default.
    const Wav three = render(t44, {"--algorithm", "1", "--tempo", "200"});
    const Wav four = render(t44, {"--algorithm", "1", "--tempo", "300"});
    EXPECT_LT(four.left.size(), three.left.size());
    EXPECT_NEAR(frequency(four.left, four.rate), 440, 440 * 0.05);
}

// Skip silence on a file with known gaps (2 s and 0.3 s of silence between 1 s tones): the
// 2 s gap comes out as 0.4 s with every stretcher, and at double tempo the rest is halved.
TEST(CliRenderFormat, SkipSilenceShortensTheLongGapsOnly) {
    TempFolder dir;
    const std::string in = dir.file("gaps.wav");
    // The tones and gaps add up to 1 + 2 + 1 + 0.3 + 1 = 5.3 s.
    ASSERT_TRUE(tl::testmedia::run_shell("sox -n -r 22050 -c 1 -b 16 " + tl::testmedia::shell_path(in) +
                                         " synth 1 sine 440 vol 0.5 : synth 2 sine 440 vol 0 : synth 1 sine 440 vol 0.5"
                                         " : synth 0.3 sine 440 vol 0 : synth 1 sine 440 vol 0.5"));
    struct Case { std::vector<std::string> options; double want_seconds; };
    // At 400 ms, the 2 s gap becomes 0.4 s: 5.3 - 1.6 = 3.7 s. At 200 ms, the 2 s gap goes to 0.2
    // s and the 0.3 s gap to 0.2 s: 5.3 - 1.9 = 3.4 s. At 5000 ms no gap is long enough, so the
    // file stays 5.3 s.
    const Case cases[] = {
        {{"--skip-silence", "400"}, 3.7},
        {{"--skip-silence", "400", "--algorithm", "1"}, 3.7},
        {{"--skip-silence", "400", "--algorithm", "2"}, 3.7},
        {{"--skip-silence", "400", "--algorithm", "1", "--tempo", "100", "--nonlinear", "0"}, 1.85},
        {{"--skip-silence", "200"}, 3.4},
        {{"--skip-silence", "5000"}, 5.3},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", in, dir.file("out.wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options[1] + (c.options.size() > 3 ? " kind " + c.options[3] : ""));
        const auto run = run_cli(args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const Wav w = read_wav(dir.file("out.wav"));
        ASSERT_GT(w.rate, 0);
        // An absolute margin of 0.06 s, rather than a share of the length.
        EXPECT_NEAR(static_cast<double>(w.left.size()) / w.rate, c.want_seconds, 0.06);
        // A length of 2 s or less is the double-tempo case; it is held to the same 1.6 s as the
        // case at normal tempo.
        const double skipped = 5.3 - (c.want_seconds > 2 ? c.want_seconds : 3.7);
        // std::to_string prints six decimals, so the first four characters give, for example,
        // "1.60", or "0.00" when nothing is skipped.
        EXPECT_NE(run.out.find("skipped " + std::to_string(skipped).substr(0, 4)), std::string::npos) << run.out;
    }
    // A negative threshold is refused with exit code 2.
    EXPECT_EQ(run_cli({"render", in, dir.file("out.wav"), "--skip-silence", "-5"}).exit_code, 2);
}

// Each stretcher's tempo range: SoundTouch stops at 200 %, the speech stretchers at 400 %.
TEST(CliRenderFormat, TheTempoRangeFollowsTheStretcher) {
    TempFolder dir;
    const std::string in = dir.file("in.wav");
    // A 1 s tone at ffmpeg's default sample rate, since no rate is given.
    ASSERT_TRUE(tl::testmedia::run_shell("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:duration=1' -c:a pcm_s16le " +
                                         tl::testmedia::shell_path(in)));
    struct Case { std::vector<std::string> options; int want_exit; };
    // The default stretcher accepts 200 but not 205; stretcher 0 refuses 300; stretcher 1 allows
    // up to 400; -80 falls below the -75 floor.
    const Case cases[] = {
        {{"--tempo", "200"}, 0},
        {{"--tempo", "205"}, 2},
        {{"--tempo", "300", "--algorithm", "0"}, 2},
        {{"--tempo", "400", "--algorithm", "1"}, 0},
        {{"--tempo", "405", "--algorithm", "1"}, 2},
        {{"--tempo", "350", "--algorithm", "2"}, 0},
        {{"--tempo", "-80", "--algorithm", "2"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", in, dir.file("out.wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = run_cli(args);
        EXPECT_EQ(run.exit_code, c.want_exit) << c.options[1] << " " << run.err;
        // Only the message's start is matched, because its upper bound depends on the stretcher.
        if (c.want_exit == 2) EXPECT_NE(run.err.find("--tempo must be between -75 and"), std::string::npos) << run.err;
    }
}

// With every effect off, a 16-bit file comes out as it went in: each of the 65,536 sample values,
// in order, unchanged.
TEST(CliRenderFormat, SixteenBitSamplesPassThroughBitExact) {
    TempFolder dir;
    std::string samples;
    // A ramp through every 16-bit value from -32768 to 32767, low byte first: 131,072 bytes.
    for (int v = -32768; v <= 32767; ++v) {
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        samples += static_cast<char>(u & 0xFF);
        samples += static_cast<char>(u >> 8);
    }
    auto u32 = [](std::uint32_t v) {
        std::string b;
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    };
    auto u16 = [](std::uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; };
    // The RIFF size is 36 plus the data size. The header declares PCM format 1, mono, 44100 Hz,
    // 88200 bytes per second (44100 * 1 * 2), 2-byte frames and 16 bits.
    const std::string header = "RIFF" + u32(36 + static_cast<std::uint32_t>(samples.size())) + "WAVEfmt " + u32(16) + u16(1) +
                               u16(1) + u32(44100) + u32(88200) + u16(2) + u16(16) + "data" +
                               u32(static_cast<std::uint32_t>(samples.size()));
    const std::string in = dir.file("ramp.wav"), out = dir.file("out.wav");
    ASSERT_TRUE(tl::testmedia::write_file(in, header + samples));
    const auto run = run_cli({"render", in, out});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string got = tl::testmedia::read_file(out);
    // The output must hold at least the 44-byte header plus every input sample.
    ASSERT_GE(got.size(), 44u + samples.size());
    int changed = 0;
    // Compares each two-byte sample after the output's 44-byte header and counts the ones that
    // differ.
    for (size_t i = 0; i + 1 < samples.size(); i += 2) changed += got.compare(44 + i, 2, samples, i, 2) != 0;
    EXPECT_EQ(changed, 0) << "of 65536 values";
}

}  // namespace

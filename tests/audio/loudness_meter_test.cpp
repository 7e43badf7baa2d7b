// The EBU R128 measurement of a decoded file against libebur128 run directly on the same
// samples, and against the reference relation: a 1 kHz sine at A dBFS reads A LUFS in
// stereo and A - 3.01 LUFS in one channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "audio/loudness_meter.h"
#include "support/media.h"

#ifdef TL_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace tl {
namespace {

#ifdef TL_HAVE_EBUR128

// libebur128 itself on interleaved frames.
double direct_loudness(const std::vector<float>& frames, int channels, int rate) {
    ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_I);
    // The frames are interleaved, so the frame count is the sample count divided by channels:
    // 480,000 samples of stereo make 240,000 frames.
    ebur128_add_frames_float(st, frames.data(), frames.size() / static_cast<size_t>(channels));
    double lufs = 0;
    // The integrated loudness over everything added, with the standard's gating applied.
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

// Each case makes the same sine twice: as a WAV file through ffmpeg for measure_file_loudness, and
// as frames in memory for libebur128 and for the meter.
TEST(LoudnessMeter, AFileMeasuresAsLibebur128AndTheReferenceSay) {
    testmedia::TempFolder dir;
    struct Case {
        int channels;
        double dbfs;
        double reference;   // LUFS
    };
    const int rate = 48000;
    const double seconds = 5;
    // The mono case reads 3.01 LU lower because one channel carries half the summed power of two
    // equal channels.
    for (const Case& c : {Case{2, -20, -20.0}, Case{1, -20, -23.01}, Case{2, -6, -6.0}}) {
        // For example, -20 dBFS gives an amplitude of 0.1, and -6 dBFS gives about 0.501.
        const double amplitude = std::pow(10.0, c.dbfs / 20.0);
        const std::string name = "sine" + std::to_string(c.channels) + "_" + std::to_string(static_cast<int>(-c.dbfs)) + ".wav";
        char expr[160];
        std::snprintf(expr, sizeof expr, "%.9f*sin(2*PI*1000*t)", amplitude);
        // aevalsrc separates channel expressions with "|", so the stereo file has two identical
        // channels.
        const std::string source = c.channels == 2 ? std::string(expr) + "|" + expr : std::string(expr);
        const std::string path = dir.file(name);
        ASSERT_TRUE(testmedia::run_shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " +
                                         testmedia::shell_quote("aevalsrc=" + source + ":s=48000:d=5") +
                                         " -c:a pcm_f32le " + testmedia::shell_path(path)));
        std::vector<float> frames;
        // This is 5 s at 48 kHz, so 240,000 frames, each value repeated once per channel to
        // interleave it.
        for (int i = 0; i < static_cast<int>(rate * seconds); ++i) {
            const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * i / rate));
            for (int ch = 0; ch < c.channels; ++ch) frames.push_back(v);
        }
        const double direct = direct_loudness(frames, c.channels, rate);
        const std::optional<LoudnessMeasure> m = measure_file_loudness(path);
        ASSERT_TRUE(m) << name;
        // The file goes through ffmpeg and a decoder, so it gets 0.1 LU. The meter at 250 is fed
        // the very same frames, so it is held to 0.01.
        EXPECT_NEAR(m->lufs, direct, 0.1) << name;
        EXPECT_NEAR(m->lufs, c.reference, 0.1) << name;
        // The peak is a linear sample value: 0.1 ± 0.001 for the -20 dBFS cases.
        EXPECT_NEAR(m->peak, amplitude, amplitude * 0.01) << name;

        // Fed in pieces through the meter, the same.
        LoudnessMeter meter(c.channels, rate);
        ASSERT_TRUE(meter.ok());
        // The position advances in samples while the count passed is in frames. The min clamps the
        // last piece when the length is not a multiple of 1000 frames.
        for (size_t at = 0; at < frames.size(); at += 1000 * static_cast<size_t>(c.channels))
            meter.add(frames.data() + at, std::min<size_t>(1000, (frames.size() - at) / static_cast<size_t>(c.channels)));
        ASSERT_TRUE(meter.result());
        EXPECT_NEAR(meter.result()->lufs, direct, 0.01) << name;
    }
}

TEST(LoudnessMeter, SilenceAndUnreadableFilesGiveNothing) {
    testmedia::TempFolder dir;
    const std::string silent = dir.file("silent.wav");
    ASSERT_TRUE(testmedia::run_shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i anullsrc=d=2 -c:a pcm_s16le " +
                                     testmedia::shell_path(silent)));
    // Two seconds of digital silence must give no measurement at all, not a number.
    EXPECT_FALSE(measure_file_loudness(silent));
    const std::string text = dir.file("text.mp3");
    ASSERT_TRUE(testmedia::write_file(text, "not audio at all"));
    EXPECT_FALSE(measure_file_loudness(text));
    EXPECT_FALSE(measure_file_loudness(dir.file("missing.flac")));
    // The flag is already set before the call starts.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(measure_file_loudness(silent, &cancel));
}

#else

// Without the library, the meter reports that it is unavailable and a constructed meter has no
// result.
TEST(LoudnessMeter, WithoutLibebur128NothingIsMeasured) {
    EXPECT_FALSE(loudness_meter_available());
    EXPECT_FALSE(LoudnessMeter(2, 48000).result());
}

#endif

}  // namespace
}  // namespace tl

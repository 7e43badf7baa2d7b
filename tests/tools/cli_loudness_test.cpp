// tunelark-cli and even loudness: the gain lines of info, its --loudness measurement, and
// render --level with --target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "audio/loudness_meter.h"
#include "support/cli.h"
#include "support/media.h"

namespace {

using tl::testcli::run_cli;
using tl::testmedia::TempFolder;

// Putting "\n" in front lets the first line match as well; the "\n" after the line makes only
// whole lines count, so a line longer than the one sought, or a last line with no newline, does
// not match.
bool has_line(const std::string& out, const std::string& line) { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }

// The peak of a 16-bit WAV the tool wrote, after its first tenth (past the encoder's start).
double wav_peak(const std::string& path) {
    // The file is read whole; fewer than 44 bytes means no room even for the header, reported as
    // -1.
    const std::string b = tl::testmedia::read_file(path);
    if (b.size() < 44) return -1;
    double p = 0;
    // The samples are taken to start right after a 44-byte header; the start skips a tenth of the
    // data, rounded down to an even byte so it stays on a sample boundary: 1000 data bytes give 44
    // + 100 = 144.
    for (size_t at = 44 + (b.size() - 44) / 10 / 2 * 2; at + 2 <= b.size(); at += 2) {
        std::int16_t v;
        // memcpy reads the 16-bit sample in the host's byte order without an unaligned access.
        std::memcpy(&v, b.data() + at, 2);
        // Dividing by 32768 puts full scale at 1.0, so a value can be compared with the tone's
        // peak of 0.5.
        p = std::max(p, std::fabs(v / 32768.0));
    }
    return p;
}

// info prints each gain with two decimals and no plus sign (+1.2 dB gives "1.20 dB"); the Opus
// album gain is a Q7.8 value, so -2560 / 256 = -10 dB, and the expected line shows that plus 5 dB,
// -5.00 dB.
TEST(CliLoudness, InfoPrintsTheTaggedGains) {
    TempFolder dir;
    struct Case {
        const char* file;
        const char* args;
        const char* track;   // the expected line, "" for none
        const char* album;
    };
    const Case cases[] = {
        {"a.mp3", "-c:a libmp3lame -metadata 'REPLAYGAIN_TRACK_GAIN=-6.5 dB' -metadata 'REPLAYGAIN_ALBUM_GAIN=-7.10 dB'",
         "replaygain-track: -6.50 dB", "replaygain-album: -7.10 dB"},
        {"b.flac", "-c:a flac -metadata 'REPLAYGAIN_TRACK_GAIN=+1.2 dB'", "replaygain-track: 1.20 dB", ""},
        {"c.opus", "-c:a libopus -metadata R128_ALBUM_GAIN=-2560", "", "replaygain-album: -5.00 dB"},
        {"d.ogg", "-c:a libvorbis", "", ""},
    };
    for (const Case& c : cases) {
        const std::string path = tl::testmedia::make_tone(dir.path, c.file, 0.5, c.args);
        ASSERT_FALSE(path.empty()) << c.file;
        const auto run = run_cli({"info", path});
        ASSERT_EQ(run.exit_code, 0) << c.file << run.err;
        // Without --loudness, info must not measure; only the tagged gains appear.
        EXPECT_EQ(run.out.find("loudness:"), std::string::npos) << c.file;
        // Each pair holds the expected line and the label that starts it; an empty expected line
        // means the label must not appear anywhere in the output.
        const std::pair<const char*, const char*> lines[] = {{c.track, "replaygain-track:"}, {c.album, "replaygain-album:"}};
        for (const auto& [line, start] : lines) {
            if (*line) {
                EXPECT_TRUE(has_line(run.out, line)) << c.file << "\n" << run.out;
            } else {
                EXPECT_EQ(run.out.find(start), std::string::npos) << c.file;
            }
        }
    }
}

TEST(CliLoudness, InfoMeasuresWithLoudness) {
    if (!tl::loudness_meter_available()) GTEST_SKIP() << "built without libebur128";
    TempFolder dir;
    // One channel of a 1 kHz sine at -20 dBFS: -23 LUFS.
    const std::string path = dir.file("mono.wav");
    ASSERT_TRUE(tl::testmedia::run_shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                         "'aevalsrc=0.1*sin(2*PI*1000*t):s=48000:d=4' -c:a pcm_s16le " +
                                         tl::testmedia::shell_path(path)));
    const auto run = run_cli({"info", path, "--loudness"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_line(run.out, "loudness: -23.0 LUFS")) << run.out;
    // "--loud" is only a prefix of "--loudness" and must be rejected, so options are not matched
    // by prefix.
    EXPECT_NE(run_cli({"info", path, "--loud"}).exit_code, 0);
}

TEST(CliLoudness, RenderAppliesTheLevel) {
    TempFolder dir;
    // make_tone's tone peaks at 0.5; its gain tags say 6.02 dB too loud (track) and 12.04 dB (album).
    const std::string tagged = tl::testmedia::make_tone(dir.path, "tagged.flac", 2.0,
                                                        "-c:a flac -metadata 'REPLAYGAIN_TRACK_GAIN=-6.0206 dB' "
                                                        "-metadata 'REPLAYGAIN_ALBUM_GAIN=-12.0412 dB' -metadata REPLAYGAIN_TRACK_PEAK=0.5");
    const std::string boosted = tl::testmedia::make_tone(dir.path, "boost.flac", 2.0,
                                                         "-c:a flac -metadata 'REPLAYGAIN_TRACK_GAIN=+10 dB' -metadata REPLAYGAIN_TRACK_PEAK=0.5");
    ASSERT_FALSE(tagged.empty());
    ASSERT_FALSE(boosted.empty());
    struct Case {
        const std::string* input;
        std::vector<std::string> options;
        double peak;
    };
    // The numbers follow from a 0.5 peak: -6.02 dB halves it to 0.25 and -12.04 dB quarters it to
    // 0.125; "auto" picks the track gain here. The target cases imply gains taken relative to -18:
    // -12 adds 6 dB back, giving 0.5, and -24 takes 6 dB more off the album gain, giving 0.0625.
    const Case cases[] = {
        {&tagged, {}, 0.5},
        {&tagged, {"--level", "track"}, 0.25},
        {&tagged, {"--level", "album"}, 0.125},
        {&tagged, {"--level", "auto"}, 0.25},
        {&tagged, {"--level", "track", "--target", "-12"}, 0.5},
        {&tagged, {"--level", "album", "--target", "-24"}, 0.0625},
        // +10 dB would clip: the peak stops at full scale.
        {&boosted, {"--level", "track"}, 1.0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case writes its own file, so one run cannot leave output that a later check reads.
        const std::string out = dir.file("out" + std::to_string(n++) + ".wav");
        std::vector<std::string> args = {"render", *c.input, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = run_cli(args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // args.back() names the case when the peak is off by more than 0.01.
        EXPECT_NEAR(wav_peak(out), c.peak, 0.01) << args.back();
    }
    // Bad option values end with exit code 2, not the 1 of a failed run.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--level", "loud"}, {"--level", "track", "--target", "x"}}) {
        std::vector<std::string> args = {"render", tagged, dir.file("bad.wav")};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(run_cli(args).exit_code, 2) << bad.back();
    }
}

}  // namespace

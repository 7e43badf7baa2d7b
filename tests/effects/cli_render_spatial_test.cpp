// tunelark-cli render --effects 3d: the file goes through the same 3D rendering as playback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/media.h"

namespace tl {
namespace {

using testcli::run_cli;

constexpr double kPi = 3.14159265358979323846;

std::vector<float> read_wav(const std::string& path) {
    const std::string bytes = testmedia::read_file(path);
    std::vector<float> out;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + i, 2);
        out.push_back(v / 32768.0f);
    }
    return out;
}

double tone_db(const std::vector<float>& stereo, int channel, double freq) {
    const double c = 2 * std::cos(2 * kPi * freq / 44100);
    double s1 = 0, s2 = 0;
    for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2) {
        const double s0 = stereo[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 10 * std::log10(s1 * s1 + s2 * s2 - c * s1 * s2 + 1e-30);
}

TEST(CliRenderSpatialTest, EffectsThreeDPlacesTheChannels) {
    testmedia::TempFolder folder;
    // 440 Hz on the left, 660 Hz on the right.
    const std::string in = testmedia::make_tone(folder.path, "tone.flac", 1.0, "-c:a flac");
    ASSERT_FALSE(in.empty());
    const std::string plain = folder.path + "/plain.wav", spatial = folder.path + "/spatial.wav";
    ASSERT_EQ(run_cli({"render", in, plain}).exit_code, 0);
    const auto run = run_cli({"render", in, spatial, "--effects", "3d", "--param", "31=90"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    const std::vector<float> dry = read_wav(plain), wet = read_wav(spatial);
    ASSERT_EQ(wet.size(), dry.size());
    // Without 3D each ear hears only its own channel; with it both, the near side louder.
    EXPECT_LT(tone_db(dry, 1, 440), tone_db(dry, 0, 440) - 60);
    EXPECT_GT(tone_db(wet, 1, 440), tone_db(wet, 0, 440) - 20);
    EXPECT_GT(tone_db(wet, 0, 440), tone_db(wet, 1, 440) + 2);
    EXPECT_GT(tone_db(wet, 1, 660), tone_db(wet, 0, 660) + 2);
}

TEST(CliRenderSpatialTest, BadEffectOptionsAreRefused) {
    testmedia::TempFolder folder;
    const std::string in = testmedia::make_tone(folder.path, "tone.flac", 0.2, "-c:a flac");
    const std::string out = folder.path + "/out.wav";
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
             {"--effects", "chorus"}, {"--param", "99=1"}, {"--param", "31"}, {"--param", "x=1"}}) {
        std::vector<std::string> args = {"render", in, out};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto run = run_cli(args);
        EXPECT_EQ(run.exit_code, 2) << extra[0] << " " << extra[1];
    }
}

}  // namespace
}  // namespace tl

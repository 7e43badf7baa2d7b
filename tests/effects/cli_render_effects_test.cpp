// tunelark-cli render with --effects, --param and --ir: the effect chain of playback on the
// rendered file, measured in the written WAV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/media.h"

namespace {

using tl::testcli::run_cli;
using tl::testmedia::TempFolder;

// The left channel of a 16-bit stereo WAV written by the tool (44-byte header).
std::vector<float> left_of(const std::string& path) {
    const std::string bytes = tl::testmedia::read_file(path);
    std::vector<float> out;
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
        const auto lo = static_cast<unsigned char>(bytes[at]);
        const auto hi = static_cast<unsigned char>(bytes[at + 1]);
        out.push_back(static_cast<float>(static_cast<std::int16_t>(lo | (hi << 8))) / 32768.0f);
    }
    return out;
}

double rms(const std::vector<float>& v, double from_s, double to_s) {
    const size_t a = static_cast<size_t>(from_s * 44100), b = std::min(v.size(), static_cast<size_t>(to_s * 44100));
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(v[i]) * v[i];
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

class CliRenderEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        burst_ = dir_.file("burst.wav");
        ASSERT_TRUE(tl::testmedia::run_shell("ffmpeg -v error -y -f lavfi -i 'sine=f=1000:r=44100:d=0.1,apad=pad_dur=1' -ac 2 " +
                                             tl::testmedia::shell_path(burst_)));
    }
    TempFolder dir_;
    std::string burst_;
};

TEST_F(CliRenderEffectsTest, EchoAndEqChangeTheRenderedSound) {
    const std::string dry = dir_.file("dry.wav"), echo = dir_.file("echo.wav"), eq = dir_.file("eq.wav");
    ASSERT_EQ(run_cli({"render", burst_, dry}).exit_code, 0);
    auto r = run_cli({"render", burst_, echo, "--effects", "echo", "--param", "14=500", "--param", "15=0", "--param", "16=50"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_cli({"render", burst_, eq, "--effects", "eq", "--param", "19=12"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<float> d = left_of(dry), e = left_of(echo), q = left_of(eq);
    EXPECT_LT(rms(d, 0.5, 0.6), 1e-3);
    // Half the burst comes back 500 ms later; the dry half stays in place.
    EXPECT_NEAR(rms(e, 0.52, 0.58) / rms(d, 0.02, 0.08), 0.5, 0.05);
    EXPECT_NEAR(rms(e, 0.02, 0.08) / rms(d, 0.02, 0.08), 0.5, 0.05);
    EXPECT_NEAR(20 * std::log10(rms(q, 0.03, 0.08) / rms(d, 0.03, 0.08)), 12.0, 0.5);
}

TEST_F(CliRenderEffectsTest, ConvolutionWithAnImpulseFile) {
    const std::string ir = dir_.file("ir.wav"), out = dir_.file("conv.wav");
    // An impulse that is a single click 300 ms in: the convolution is a plain delay.
    ASSERT_TRUE(tl::testmedia::run_shell("ffmpeg -v error -y -f lavfi -i 'aevalsrc=if(eq(n\\,13230)\\,1\\,0):s=44100:d=0.31' " +
                                         tl::testmedia::shell_path(ir)));
    const std::string dry = dir_.file("dry.wav");
    ASSERT_EQ(run_cli({"render", burst_, dry}).exit_code, 0);
    auto r = run_cli({"render", burst_, out, "--effects", "convolution", "--param", "28=100", "--ir", ir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<float> c = left_of(out), d = left_of(dry);
    EXPECT_LT(rms(c, 0.0, 0.3), 1e-3);
    // The burst whole, 300 ms + one block of 1024 frames later.
    EXPECT_NEAR(rms(c, 0.33, 0.4) / rms(d, 0.01, 0.08), 1.0, 0.02);
}

// A loud impulse file (1.5 s of peak-normalised white noise) neither saturates the output at the
// default Mix and Gain nor makes the wet signal louder than the dry one.
TEST_F(CliRenderEffectsTest, TheImpulseIsScaledToUnitEnergy) {
    const std::string ir = dir_.file("noise_ir.wav"), noise = dir_.file("noise.wav");
    ASSERT_TRUE(tl::testmedia::run_shell("ffmpeg -v error -y -f lavfi -i 'anoisesrc=d=1.5:c=white:r=44100:a=1:s=7' "
                                         "-af 'afade=t=out:st=0:d=1.5,volume=0.99' -ac 2 " + tl::testmedia::shell_path(ir)));
    ASSERT_TRUE(tl::testmedia::run_shell("ffmpeg -v error -y -f lavfi -i 'anoisesrc=d=4:c=white:r=44100:a=0.25:s=3' -ac 2 " +
                                         tl::testmedia::shell_path(noise)));
    const std::string dry = dir_.file("dry.wav"), wet = dir_.file("wet.wav"), mixed = dir_.file("mixed.wav");
    ASSERT_EQ(run_cli({"render", noise, dry}).exit_code, 0);
    auto r = run_cli({"render", noise, wet, "--effects", "convolution", "--param", "28=100", "--ir", ir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_cli({"render", noise, mixed, "--effects", "convolution", "--ir", ir});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<float> d = left_of(dry), w = left_of(wet), m = left_of(mixed);
    // Once the response is under way, wet noise has the dry noise's power.
    EXPECT_NEAR(rms(w, 2.0, 3.9) / rms(d, 2.0, 3.9), 1.0, 0.15);
    int clipped = 0;
    for (float v : m) clipped += std::fabs(v) >= 32767.0f / 32768.0f;
    EXPECT_EQ(clipped, 0);
}

TEST_F(CliRenderEffectsTest, BadOptionsAreRefused) {
    const std::string out = dir_.file("out.wav");
    auto r = run_cli({"render", burst_, out, "--effects", "echo,flanger"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("unknown effect flanger"), std::string::npos);
    for (const char* p : {"3=2", "40=1", "x=1", "14"}) {
        r = run_cli({"render", burst_, out, "--param", p});
        EXPECT_EQ(r.exit_code, 2) << p;
        EXPECT_NE(r.err.find("an id from 4 to 37"), std::string::npos) << p << ": " << r.err;
    }
    // A good id with a bad value: the value is blamed, not the id.
    r = run_cli({"render", burst_, out, "--param", "15=abc"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("the value \"abc\" is not a number"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("id from"), std::string::npos) << r.err;
    r = run_cli({"render", burst_, out, "--effects", "convolution", "--ir", dir_.file("missing.wav")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot load the impulse response"), std::string::npos);
    // 3D joins the chain as in playback.
    r = run_cli({"render", burst_, out, "--effects", "reverb2,3d"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("not available"), std::string::npos) << r.err;
}

}  // namespace

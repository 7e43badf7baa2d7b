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

// Returns every 16-bit sample after the 44-byte header, still interleaved, so for a stereo file
// the even indices are the left channel and the odd ones the right, each scaled by 1/32768 into
// [-1, 1).
std::vector<float> read_wav(const std::string& path) {
    const std::string bytes = testmedia::read_file(path);
    std::vector<float> out;
    // The i + 1 bound stops before a trailing odd byte, so a half sample is never read past the
    // end.
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + i, 2);
        out.push_back(v / 32768.0f);
    }
    return out;
}

// The Goertzel recurrence over one channel, starting at index `channel` and stepping by 2, gives
// the power of the stereo signal at one frequency; the dB value grows with the file's length, so
// it is only compared between channels or files of equal length.
double tone_db(const std::vector<float>& stereo, int channel, double freq) {
    // The recurrence coefficient 2·cos(2πf/44100); for 440 Hz that is about 2·cos(0.0627), roughly
    // 1.996.
    const double c = 2 * std::cos(2 * kPi * freq / 44100);
    double s1 = 0, s2 = 0;
    for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2) {
        const double s0 = stereo[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The 1e-30 keeps log10 finite when the channel is silent at that frequency, which the dry
    // render's far side comes close to.
    return 10 * std::log10(s1 * s1 + s2 * s2 - c * s1 * s2 + 1e-30);
}

// The tone file puts a different frequency on each side, so each frequency shows where its own
// channel ended up after rendering.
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
    // Equal sizes show the 3D rendering adds no frames, so the two files' tone_db values can be
    // compared directly.
    ASSERT_EQ(wet.size(), dry.size());
    // Without 3D each ear hears only its own channel; with it both, the near side louder.
    EXPECT_LT(tone_db(dry, 1, 440), tone_db(dry, 0, 440) - 60);
    // Wet: the far ear now hears the left tone within 20 dB of the near ear, while the next two
    // checks keep each tone at least 2 dB louder on its own side.
    EXPECT_GT(tone_db(wet, 1, 440), tone_db(wet, 0, 440) - 20);
    EXPECT_GT(tone_db(wet, 0, 440), tone_db(wet, 1, 440) + 2);
    EXPECT_GT(tone_db(wet, 1, 660), tone_db(wet, 0, 660) + 2);
}

#ifdef TL_HAVE_MYSOFA
// --hrtf points 3D audio at another file: the .hrtf file made from the system's SOFA file
// renders what the SOFA file renders.
TEST(CliRenderSpatialTest, TheOwnHrtfFileRendersLikeTheSofaFile) {
    testmedia::TempFolder folder;
    const std::string in = testmedia::make_tone(folder.path, "tone.flac", 1.0, "-c:a flac");
    ASSERT_FALSE(in.empty());
    const std::string hrtf = folder.path + "/default.hrtf";
    // The SOFA file is first converted with hrtf-export; each case then renders once from the SOFA
    // file and once from the converted file with identical effect parameters.
    const auto exported = run_cli({"hrtf-export", "/usr/share/libmysofa/default.sofa", hrtf});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    struct Case {
        std::vector<std::string> params;   // width 90; surround turned by 30; a listener raised, part blend
    };
    // SCOPED_TRACE names each case by its first parameter so a failure shows which of the three
    // settings diverged.
    for (const Case& c : {Case{{"31=90"}}, Case{{"33=1", "34=1", "32=30"}}, Case{{"31=45", "36=0.4", "30=70"}}}) {
        SCOPED_TRACE(c.params.front());
        std::vector<std::string> args = {"--effects", "3d"};
        // Each parameter becomes a separate "--param" "id=value" pair after "--effects 3d".
        for (const std::string& p : c.params) args.insert(args.end(), {"--param", p});
        std::vector<std::string> with_sofa = {"render", in, folder.path + "/sofa.wav", "--hrtf", "/usr/share/libmysofa/default.sofa"};
        std::vector<std::string> with_own = {"render", in, folder.path + "/own.wav", "--hrtf", hrtf};
        with_sofa.insert(with_sofa.end(), args.begin(), args.end());
        with_own.insert(with_own.end(), args.begin(), args.end());
        const auto a = run_cli(with_sofa), b = run_cli(with_own);
        ASSERT_EQ(a.exit_code, 0) << a.err;
        ASSERT_EQ(b.exit_code, 0) << b.err;
        const std::vector<float> sofa = read_wav(folder.path + "/sofa.wav"), own = read_wav(folder.path + "/own.wav");
        ASSERT_EQ(own.size(), sofa.size());
        // More than 40000 stereo frames, about 0.9 s at 44100 Hz, so most of the one-second tone
        // is compared and not a truncated file.
        ASSERT_GT(sofa.size(), 2u * 40000);
        double diff = 0, level = 0;
        for (size_t i = 0; i < sofa.size(); ++i) {
            diff += (own[i] - sofa[i]) * (own[i] - sofa[i]);
            level += sofa[i] * sofa[i];
        }
        // The RMS difference per sample must stay under 1e-4, about 80 dB below full scale, for
        // the two HRTF sources to count as rendering the same sound.
        EXPECT_LT(std::sqrt(diff / sofa.size()), 1e-4);
        EXPECT_GT(std::sqrt(level / sofa.size()), 0.05);   // not two silences
    }
}
#endif

TEST(CliRenderSpatialTest, BadEffectOptionsAreRefused) {
    testmedia::TempFolder folder;
    const std::string in = testmedia::make_tone(folder.path, "tone.flac", 0.2, "-c:a flac");
    const std::string out = folder.path + "/out.wav";
    // Each option set alone is refused with exit code 2: an unknown effect name, an id outside the
    // table, an id with no value and a non-numeric id.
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

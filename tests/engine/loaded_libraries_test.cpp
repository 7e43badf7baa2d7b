// SDL2 and FluidSynth are loaded when first needed: rendering a file to WAV loads neither, the
// device list loads SDL2. The dynamic loader's own trace (LD_DEBUG=files) says what was loaded.
#include <gtest/gtest.h>

#include <string>

#include "support/cli.h"
#include "support/media.h"

namespace {

using tl::testcli::run_cli;

const char* const kTrace = "LD_DEBUG=files";
const char* const kAlwaysLoaded = "libavformat";
const char* const kSdl = "libSDL2";

TEST(LoadedLibraries, RenderingAFileLoadsNeitherSdlNorFluidSynth) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no loader trace a program can capture (wine writes its own elsewhere)";
#endif
    tl::testmedia::TempFolder dir;
    const std::string in = tl::testmedia::make_tone(dir.path, "tone.wav", 0.5, "-c:a pcm_s16le");
    ASSERT_FALSE(in.empty());
    const auto render = run_cli({"render", in, dir.file("out.wav"), "--algorithm", "1", "--tempo", "100"}, {kTrace});
    ASSERT_EQ(render.exit_code, 0) << render.err;
    ASSERT_NE(render.err.find(kAlwaysLoaded), std::string::npos) << "no loader trace";
    EXPECT_EQ(render.err.find(kSdl), std::string::npos);
    EXPECT_EQ(render.err.find("libfluidsynth"), std::string::npos);

    // The device list does need the sound library, and loads it.
    const auto devices = run_cli({"devices"}, {kTrace, "SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(devices.exit_code, 0) << devices.err;
    EXPECT_NE(devices.err.find(kSdl), std::string::npos);
    EXPECT_NE(devices.out.find("No sound"), std::string::npos) << devices.out;
}

}  // namespace

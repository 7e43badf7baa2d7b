// 3D audio on the output stream: the Ctrl+= switch and what it says, the error box when the
// HRTF file is missing, parameters reaching the renderer, and the rendered stream measured.
#include "effects/spatial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/effect_table.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "effects/dsp_switches.h"
#include "effects/effect_cycle.h"
#include "i18n/strings.h"
#include "engine/engine.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/media.h"

namespace engine = tl::engine;
using tl::testmedia::TempFolder;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Power of one frequency in one channel of interleaved stereo (Goertzel).
double tone_power(const std::vector<float>& stereo, int channel, double freq, int rate) {
    const double w = 2 * kPi * freq / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2) {
        const double s0 = stereo[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

class SpatialTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        // 440 Hz on the left, 660 Hz on the right.
        stereo_ = tl::testmedia::make_tone(folder_->path, "tone.flac", 2.0, "-c:a flac");
        mono_ = folder_->path + "/mono.flac";
        ASSERT_TRUE(tl::testmedia::run_shell("ffmpeg -v error -y -f lavfi -i sine=f=500:d=2:r=44100 -ac 1 -c:a flac " +
                                             tl::testmedia::shell_path(mono_)));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ui_ = &tl::test::install_fake_ui();
        speech_ = &tl::test::install_fake_speech();
        tl::reset_settings();
        tl::set_language("en");
        tl::settings().playback.device_name = "No sound";
        tl::playlist() = tl::Playlist{};
        tl::reset_playback_state();
        tl::reset_transport();
        tl::reset_effects_state();
        tl::reset_spatial();
        tl::reset_dsp_effects();
        tl::install_effect_hooks();
        tl::install_spatial_hooks();
        ASSERT_TRUE(tl::init_audio());
    }
    void TearDown() override {
        if (engine::is_initialised()) tl::free_audio();
        tl::reset_spatial();
        tl::reset_dsp_effects();
        tl::spatial_stage() = tl::SpatialStage{};
        tl::output_hooks() = tl::OutputHooks{};
        tl::reset_playback_state();
        tl::reset_transport();
        tl::reset_effects_state();
        tl::test::remove_fake_speech();
        tl::clear_messages();
        tl::reset_ui();
        tl::reset_strings();
        tl::reset_settings();
        tl::playlist() = tl::Playlist{};
    }
    static void load_paused(const std::string& path) {
        tl::playlist().entries = {path};
        tl::play_item(0, false);
        ASSERT_NE(tl::playback().output, 0u);
    }
    std::vector<std::string> toggle() {
        EXPECT_TRUE(tl::effect_command(251));
        return speech_->flush();
    }
    static std::vector<float> render(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        const int got = engine::channel_render(tl::playback().output, out.data(), frames);
        out.resize(static_cast<size_t>(got) * 2);
        return out;
    }
    static bool switched_on() { return tl::settings().dsp.enabled[tl::kSpatialGroup]; }

    tl::test::FakeUi* ui_ = nullptr;
    tl::test::FakeSpeech* speech_ = nullptr;
    static TempFolder* folder_;
    static std::string stereo_, mono_;
};

TempFolder* SpatialTest::folder_ = nullptr;
std::string SpatialTest::stereo_;
std::string SpatialTest::mono_;

TEST_F(SpatialTest, CtrlEqualsSwitchesThePlayingStreamAndSpeaks) {
    load_paused(stereo_);
    EXPECT_EQ(toggle(), (std::vector<std::string>{"3D Audio enabled"}));
    EXPECT_TRUE(switched_on());
    EXPECT_NE(tl::spatial_state().dsp, 0u);
    EXPECT_EQ(tl::spatial_state().channel, tl::playback().output);
    EXPECT_TRUE(ui_->boxes.empty());

    EXPECT_EQ(toggle(), (std::vector<std::string>{"3D Audio disabled"}));
    EXPECT_FALSE(switched_on());
    EXPECT_EQ(tl::spatial_state().dsp, 0u);
}

// Width 90: the left channel's 440 Hz comes from the left, the right channel's 660 Hz from the
// right; each is louder in the ear on its side, where without 3D each ear hears only its own.
TEST_F(SpatialTest, TheRenderedStreamPlacesEachChannelOnItsSide) {
    tl::set_effect_value(31, 90);
    load_paused(stereo_);
    toggle();
    ASSERT_NE(tl::spatial_state().dsp, 0u);
    const std::vector<float> out = render(44100);
    ASSERT_EQ(out.size(), 2u * 44100);
    const double left440 = tone_power(out, 0, 440, 44100), right440 = tone_power(out, 1, 440, 44100);
    const double left660 = tone_power(out, 0, 660, 44100), right660 = tone_power(out, 1, 660, 44100);
    EXPECT_GT(right440, 0.0);   // rendered: each ear hears both sources
    EXPECT_GT(left660, 0.0);
    EXPECT_GT(10 * std::log10(left440 / right440), 2.0);
    EXPECT_GT(10 * std::log10(right660 / left660), 2.0);
}

// A mono stream is not rendered: both device channels carry the source's own sine (1/8 of full
// scale), where rendering would give two different ears.
TEST_F(SpatialTest, MonoStreamsPassUnchanged) {
    load_paused(mono_);
    toggle();
    ASSERT_NE(tl::spatial_state().dsp, 0u);
    const std::vector<float> out = render(20000);
    ASSERT_EQ(out.size(), 2u * 20000);
    float peak = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
        ASSERT_EQ(out[i], out[i + 1]) << "frame " << i / 2;
        peak = std::max(peak, std::fabs(out[i]));
    }
    EXPECT_NEAR(peak, 0.125f, 0.002f);
}

TEST_F(SpatialTest, EveryNewStreamGetsTheRenderer) {
    toggle();   // nothing loaded: the switch alone
    EXPECT_TRUE(switched_on());
    load_paused(stereo_);
    const engine::Handle first = tl::playback().output;
    EXPECT_EQ(tl::spatial_state().channel, first);
    load_paused(stereo_);
    EXPECT_NE(tl::playback().output, first);
    EXPECT_EQ(tl::spatial_state().channel, tl::playback().output);
    EXPECT_NE(tl::spatial_state().dsp, 0u);
}

TEST_F(SpatialTest, ParametersReachTheRenderer) {
    load_paused(stereo_);
    toggle();
    const tl::SpatialRenderer& r = tl::spatial_state().renderer;
    tl::set_effect_value(33, 1);
    EXPECT_EQ(r.settings().mode, tl::SpatialMode::Surround);
    tl::set_effect_value(34, 0);
    EXPECT_FALSE(r.settings().rear_speaker);
    tl::set_effect_value(31, 60);
    tl::set_effect_value(32, -30);
    tl::set_effect_value(35, 2);
    tl::set_effect_value(37, -1);
    EXPECT_EQ(r.settings().width, 60);
    EXPECT_EQ(r.settings().rotation, -30);
    EXPECT_EQ(r.settings().listener_x, 2);
    EXPECT_EQ(r.settings().listener_z, -1);
    tl::set_effect_value(30, 50);
    EXPECT_FLOAT_EQ(r.blend(), 0.5f);
    tl::set_effect_value(30, 0);
    EXPECT_FLOAT_EQ(r.blend(), 0.0f);
    EXPECT_FALSE(render(4096).empty());   // still playing through
}

// The HRTF file missing: the box says so in the user's language, 3D audio switches itself off
// and says so, never that it was enabled; the stream plays on dry.
TEST_F(SpatialTest, MissingHrtfFileShowsTheErrorAndSwitchesOff) {
    struct Case {
        const char* language;
        std::string path, text, title;
    };
    // A SOFA file comes with libmysofa's data; Tunelark's own .hrtf file (Windows) with the program.
    const std::string path = folder_->path + "/absent.sofa", own = folder_->path + "/default.hrtf";
    const Case cases[] = {
        {"en", path, "HRTF file not found: " + path + ". Make sure the libmysofa data files are installed.", "3D Audio Error"},
        {"fr", path, "Fichier HRTF introuvable : " + path + ". Vérifiez que les fichiers de données de libmysofa sont installés.",
         "Erreur de l'audio 3D"},
        {"en", own,
         "HRTF file not found: " + own + ". The HRTF data file (lib\\default.hrtf) is missing; reinstalling Tunelark puts it back.",
         "3D Audio Error"},
        {"fr", own,
         "Fichier HRTF introuvable : " + own +
             ". Le fichier de données HRTF (lib\\default.hrtf) est manquant ; réinstaller Tunelark le remet en place.",
         "Erreur de l'audio 3D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.path);
        tl::set_language(c.language);
        tl::reset_spatial();
        tl::spatial_state().sofa_path = c.path;
        ui_->boxes.clear();
        load_paused(stereo_);
        EXPECT_EQ(toggle(), (std::vector<std::string>{"3D Audio disabled"}));
        EXPECT_FALSE(switched_on());
        EXPECT_EQ(tl::spatial_state().dsp, 0u);
        ASSERT_EQ(ui_->boxes.size(), 1u);
        EXPECT_EQ(ui_->boxes[0].text, c.text);
        EXPECT_EQ(ui_->boxes[0].title, c.title);
        EXPECT_EQ(ui_->boxes[0].icon, tl::MessageIcon::Error);
        EXPECT_EQ(render(4096).size(), 2u * 4096);
    }
}

// Switched on while nothing plays, the failure shows when the next stream starts.
TEST_F(SpatialTest, AFailureAtTheNextStreamSwitchesOff) {
    const std::string garbage = folder_->path + "/garbage.sofa";
    ASSERT_TRUE(tl::testmedia::write_file(garbage, "not an HDF5 file at all"));
    tl::spatial_state().sofa_path = garbage;
    EXPECT_EQ(toggle(), (std::vector<std::string>{"3D Audio enabled"}));
    load_paused(stereo_);
    EXPECT_FALSE(switched_on());
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].text.rfind("HRTF file could not be read (error ", 0), 0u) << ui_->boxes[0].text;
    EXPECT_NE(ui_->boxes[0].text.find(garbage + ". The file may be damaged or not a SOFA file."), std::string::npos);
}

}  // namespace

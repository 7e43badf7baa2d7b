// The SoundTouch tempo processor over real decoded files: output length follows the tempo,
// pitch moves the frequency, seeks and positions are in source time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/tempo_processor.h"
#include "base/settings.h"
#include "playback/engine/engine.h"
#include "support/engine_env.h"
#include "support/media.h"

namespace engine = tl::engine;
using tl::testmedia::TempFolder;

namespace {

class TempoProcessorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        wav_ = tl::testmedia::make_tone(folder_->path, "tone.wav", 6.0, "-c:a pcm_s16le");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(wav_.empty());
        tl::reset_settings();
        ASSERT_TRUE(engine::init(tl::test::no_sound_device(), 44100));
    }
    void TearDown() override {
        tl::destroy_tempo_processor();
        engine::free();
    }

    // Opens the tone through the current processor with the given tempo and pitch.
    engine::Handle open(float tempo, float pitch) {
        engine::Handle source = engine::stream_create_file(wav_, engine::kDecode | engine::kSampleFloat);
        EXPECT_NE(source, 0u);
        tl::TempoProcessor* tp = tl::current_tempo_processor();
        tp->setTempo(tempo);
        tp->setPitch(pitch);
        engine::Handle out = tp->createStream(source, 44100);
        EXPECT_NE(out, 0u);
        return out;
    }

    static std::vector<float> render_all(engine::Handle out) {
        std::vector<float> all, block(4096 * 2);
        for (int n; (n = engine::channel_render(out, block.data(), 4096)) > 0;)
            all.insert(all.end(), block.begin(), block.begin() + n * 2);
        return all;
    }

    // Rising zero crossings per second of the left channel over [from, to) seconds.
    static double left_frequency(const std::vector<float>& stereo, double from, double to) {
        size_t a = static_cast<size_t>(from * 44100), b = static_cast<size_t>(to * 44100);
        int crossings = 0;
        for (size_t i = a + 1; i < b && i * 2 < stereo.size(); ++i)
            if (stereo[(i - 1) * 2] < 0 && stereo[i * 2] >= 0) ++crossings;
        return crossings / (to - from);
    }

    static TempFolder* folder_;
    static std::string wav_;
};

TempFolder* TempoProcessorTest::folder_ = nullptr;
std::string TempoProcessorTest::wav_;

TEST_F(TempoProcessorTest, OutputLengthFollowsTheTempo) {
    for (float tempo : {0.0f, 50.0f, -50.0f, 100.0f, -75.0f, 200.0f}) {
        tl::destroy_tempo_processor();
        engine::Handle out = open(tempo, 0);
        double seconds = render_all(out).size() / 2 / 44100.0;
        double expected = 6.0 / ((100.0 + tempo) / 100.0);
        EXPECT_NEAR(seconds, expected, expected * 0.01 + 0.05) << "tempo " << tempo;
    }
}

TEST_F(TempoProcessorTest, PitchMovesTheFrequencyAndKeepsTheLength) {
    struct Case {
        float pitch;
        double frequency;
    };
    for (Case c : {Case{0, 440}, Case{12, 880}, Case{-12, 220}, Case{7, 440 * std::pow(2.0, 7.0 / 12)}}) {
        tl::destroy_tempo_processor();
        std::vector<float> pcm = render_all(open(0, c.pitch));
        EXPECT_NEAR(pcm.size() / 2 / 44100.0, 6.0, 0.1) << "pitch " << c.pitch;
        EXPECT_NEAR(left_frequency(pcm, 1.0, 5.0), c.frequency, c.frequency * 0.01) << "pitch " << c.pitch;
    }
}

TEST_F(TempoProcessorTest, TempoKeepsThePitch) {
    std::vector<float> pcm = render_all(open(50, 0));
    EXPECT_NEAR(left_frequency(pcm, 0.5, 3.5), 440, 5);
}

TEST_F(TempoProcessorTest, LengthAndSeekAreInSourceTime) {
    engine::Handle out = open(100, 0);
    tl::TempoProcessor* tp = tl::current_tempo_processor();
    EXPECT_NEAR(tp->lengthSeconds(), 6.0, 0.01);
    tp->seekSeconds(4.5);
    EXPECT_NEAR(tp->positionSeconds(), 4.5, 0.01);
    // What is left of the source plays at double speed.
    std::vector<float> rest = render_all(out);
    EXPECT_NEAR(rest.size() / 2 / 44100.0, 0.75, 0.06);
}

TEST_F(TempoProcessorTest, EveryKindIsMadeAsSoundTouchForNow) {
    for (int kind : {0, 1, 2, 7, -1}) {
        tl::destroy_tempo_processor();
        tl::select_tempo_algorithm(kind);
        EXPECT_EQ(tl::selected_tempo_algorithm(), kind >= 0 && kind <= 2 ? kind : 0);
        EXPECT_EQ(tl::current_tempo_processor()->kind(), 0);
    }
}

TEST_F(TempoProcessorTest, ReleaseFreesTheSourceWithTheOutput) {
    int before = engine::live_handle_count();
    open(0, 0);
    EXPECT_EQ(engine::live_handle_count(), before + 2);   // the source stays valid beside its tempo stream
    tl::destroy_tempo_processor();
    EXPECT_EQ(engine::live_handle_count(), before);
    EXPECT_EQ(tl::existing_tempo_processor(), nullptr);
}

TEST_F(TempoProcessorTest, PlayingAtDoubleTempoAdvancesTwiceAsFast) {
    engine::Handle out = open(100, 0);
    tl::TempoProcessor* tp = tl::current_tempo_processor();
    ASSERT_TRUE(engine::channel_play(out, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double p1 = tp->positionSeconds();
    auto t1 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    double p2 = tp->positionSeconds();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    EXPECT_NEAR((p2 - p1) / wall, 2.0, 0.25);
}

}  // namespace

namespace {

TEST_F(TempoProcessorTest, ATempoChangeIsHeardAtOnce) {
    engine::Handle out = open(0, 0);
    tl::TempoProcessor* tp = tl::current_tempo_processor();
    ASSERT_TRUE(engine::channel_play(out, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));   // the buffer is full of normal speed
    tp->setTempo(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    double p1 = tp->positionSeconds();
    auto t1 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    double p2 = tp->positionSeconds();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    // Still at normal speed here would mean the change waits behind the buffer.
    EXPECT_NEAR((p2 - p1) / wall, 2.0, 0.3);
}

}  // namespace

// The SoundTouch tempo processor over real decoded files: output length follows the tempo,
// pitch moves the frequency, seeks and positions are in source time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/tempo_processor.h"
#include "base/settings.h"
#include "engine/engine.h"
#include "support/engine_env.h"
#include "support/media.h"
#include "support/signal.h"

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

TEST_F(TempoProcessorTest, EachKindIsMadeAsItsOwnStretcher) {
    for (int kind : {0, 1, 2, 7, -1}) {
        tl::destroy_tempo_processor();
        tl::select_tempo_algorithm(kind);
        const int want = kind >= 0 && kind <= 2 ? kind : 0;
        EXPECT_EQ(tl::selected_tempo_algorithm(), want);
        EXPECT_EQ(tl::current_tempo_processor()->kind(), want);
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

// ---- kinds 1 and 2: user streams with a pull callback over the source ----------------------

namespace {

namespace ts = tl::testsignal;

class StretcherKindsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        long_ = tl::testmedia::make_tone(folder_->path, "long.wav", 20.0, "-c:a pcm_s16le");
        // 440 Hz for 3 s, then 880 Hz for 3 s, on both sides.
        halves_ = folder_->file("halves.wav");
        if (!tl::testmedia::run_shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                      "'aevalsrc=0.5*sin(2*PI*if(lt(t\\,3)\\,440\\,880)*t):s=44100:d=6' -ac 2 -c:a pcm_s16le " +
                                      tl::testmedia::shell_path(halves_)))
            halves_.clear();
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(long_.empty());
        ASSERT_FALSE(halves_.empty());
        tl::reset_settings();
        tl::settings().speedy.nonlinear_speedup = false;   // uniform speed unless a test says otherwise
        ASSERT_TRUE(engine::init(tl::test::no_sound_device(), 44100));
    }
    void TearDown() override {
        tl::destroy_tempo_processor();
        if (source_) engine::stream_free(source_);   // kinds 1 and 2 leave the source to its owner
        source_ = 0;
        engine::free();
    }

    engine::Handle open(int kind, const std::string& path, float tempo, float pitch) {
        tl::destroy_tempo_processor();
        if (source_) engine::stream_free(source_);
        source_ = engine::stream_create_file(path, engine::kDecode | engine::kSampleFloat);
        EXPECT_NE(source_, 0u);
        tl::select_tempo_algorithm(kind);
        tl::TempoProcessor* tp = tl::current_tempo_processor();
        EXPECT_EQ(tp->kind(), kind);
        tp->setTempo(tempo);
        tp->setPitch(pitch);
        engine::Handle out = tp->createStream(source_, 44100);
        EXPECT_NE(out, 0u);
        return out;
    }

    static std::vector<float> render(engine::Handle out, double seconds = 1e9) {
        std::vector<float> all, block(4096 * 2);
        const std::size_t most = static_cast<std::size_t>(std::min(seconds, 1e6) * 44100);
        for (int n; all.size() / 2 < most && (n = engine::channel_render(out, block.data(),
                                                                          static_cast<int>(std::min<std::size_t>(4096, most - all.size() / 2)))) > 0;)
            all.insert(all.end(), block.begin(), block.begin() + n * 2);
        return all;
    }

    // Power of one frequency in the left channel over frames [from, to).
    static double power_at(const std::vector<float>& stereo, std::size_t from, std::size_t to, double hz) {
        std::complex<double> sum;
        for (std::size_t i = from; i < to && i * 2 < stereo.size(); ++i)
            sum += static_cast<double>(stereo[i * 2]) * std::polar(1.0, -2 * ts::kPi * hz * static_cast<double>(i) / 44100);
        return std::norm(sum);
    }

    static TempFolder* folder_;
    static std::string long_, halves_;
    engine::Handle source_ = 0;
};

TempFolder* StretcherKindsTest::folder_ = nullptr;
std::string StretcherKindsTest::long_, StretcherKindsTest::halves_;

TEST_F(StretcherKindsTest, SpeedsAndPitchFactorsFromTheSettings) {
    struct Case {
        float tempo, rate, speedy, signalsmith;
    };
    for (Case c : {Case{100, 1, 2.0f, 2.0f}, Case{600, 1, 6.0f, 7.0f}, Case{-95, 1, 0.1f, 0.1f}, Case{0, 1, 1.0f, 1.0f},
                   Case{50, 2, 3.0f, 3.0f}, Case{2000, 1, 6.0f, 10.0f}}) {
        EXPECT_FLOAT_EQ(tl::SpeedyProcessor::speed_for(c.tempo, c.rate), c.speedy) << c.tempo;
        EXPECT_FLOAT_EQ(tl::SignalsmithProcessor::speed_for(c.tempo, c.rate), c.signalsmith) << c.tempo;
    }
    EXPECT_FLOAT_EQ(tl::SpeedyProcessor::pitch_factor_for(12), 2.0f);
    EXPECT_FLOAT_EQ(tl::SpeedyProcessor::pitch_factor_for(-12), 0.5f);
}

TEST_F(StretcherKindsTest, OutputDurationFollowsTheTempoWithinOnePercent) {
    for (int kind : {1, 2}) {
        for (float tempo : {-50.0f, 50.0f, 100.0f, 200.0f}) {
            const double seconds = render(open(kind, long_, tempo, 0)).size() / 2 / 44100.0;
            const double expected = 20.0 / ((100.0 + tempo) / 100.0);
            std::printf("kind %d, tempo %+.0f: %.3f s for %.3f s asked (%+.2f %%)\n", kind, tempo, seconds, expected,
                        100 * (seconds / expected - 1));
            EXPECT_NEAR(seconds, expected, expected * 0.01) << "kind " << kind << ", tempo " << tempo;
        }
    }
}

TEST_F(StretcherKindsTest, TheSpectralStretcherTransposesAnOctaveWithinFiveCents) {
    auto pcm = render(open(2, long_, 0, 12));
    const double hz = ts::tone_frequency(pcm, 2, 0, 44100 * 2, 44100 * 18, 44100);
    std::printf("kind 2, +12 semitones: 440 Hz came out at %.4f Hz (%+.3f cents)\n", hz, ts::cents(hz, 880));
    EXPECT_NEAR(ts::cents(hz, 880), 0.0, 5.0);
    EXPECT_NEAR(pcm.size() / 2 / 44100.0, 20.0, 0.2);   // the length stays
}

TEST_F(StretcherKindsTest, TheSpeechSpeedUpTransposesBothSidesOfAStereoTone) {
    // sonic alone leaves a stereo stream's pitch as it is; each side must move, by the same.
    struct Case {
        float tempo, semitones;
        bool nonlinear;
    };
    for (Case c : {Case{0, 12, false}, Case{0, -12, false}, Case{50, 12, false}, Case{100, 12, true}}) {
        tl::settings().speedy.nonlinear_speedup = c.nonlinear;
        auto pcm = render(open(1, long_, c.tempo, c.semitones));
        const std::size_t n = pcm.size() / 2;
        const double factor = std::pow(2.0, c.semitones / 12.0);
        for (auto [channel, source] : {std::pair{0, 440.0}, std::pair{1, 660.0}}) {
            const double want = source * factor;
            const double hz = ts::peak_frequency(pcm, 2, channel, n / 2 - 22050, n / 2 + 22050, 44100, want - 30, want + 30);
            EXPECT_NEAR(ts::cents(hz, want), 0.0, 5.0) << "tempo " << c.tempo << ", " << c.semitones << " semitones, channel " << channel;
        }
        const double expected = 20.0 / ((100.0 + c.tempo) / 100.0);
        EXPECT_NEAR(n / 44100.0, expected, expected * (c.nonlinear ? 0.05 : 0.01)) << "tempo " << c.tempo;
    }
}

TEST_F(StretcherKindsTest, FasterTempoKeepsAToneWithinFiveCents) {
    for (int kind : {1, 2}) {
        auto pcm = render(open(kind, long_, 50, 0));
        const std::size_t n = pcm.size() / 2;
        for (auto [channel, want] : {std::pair{0, 440.0}, std::pair{1, 660.0}}) {
            const double hz = ts::peak_frequency(pcm, 2, channel, n / 2 - 44100, n / 2 + 44100, 44100, want - 20, want + 20);
            std::printf("kind %d, tempo +50: %.0f Hz came out at %.2f Hz (%+.2f cents)\n", kind, want, hz, ts::cents(hz, want));
            EXPECT_NEAR(ts::cents(hz, want), 0.0, 5.0) << "kind " << kind << ", channel " << channel;
        }
    }
}

TEST_F(StretcherKindsTest, LengthPositionAndSeekAreInSourceTime) {
    for (int kind : {1, 2}) {
        engine::Handle out = open(kind, long_, 100, 0);
        tl::TempoProcessor* tp = tl::current_tempo_processor();
        EXPECT_TRUE(tp->isReady());
        EXPECT_EQ(tp->sourceStream(), source_);
        EXPECT_NEAR(tp->lengthSeconds(), 20.0, 0.01);
        render(out, 1.0);
        EXPECT_GT(tp->positionSeconds(), 1.9);   // the decoding position, ahead of what is heard
        tp->seekSeconds(15.0);
        EXPECT_NEAR(tp->positionSeconds(), 15.0, 0.01);
        // What is left of the source comes out at double speed. The spectral stretcher is not
        // primed after a seek: its latency (half its 0.12 s block of input, and as much of
        // output) comes first.
        const double rest = render(out).size() / 2 / 44100.0;
        EXPECT_NEAR(rest, kind == 2 ? 2.5 + 0.03 + 0.06 : 2.5, 0.05) << "kind " << kind;
    }
}

TEST_F(StretcherKindsTest, ASeekDropsWhatWasQueuedBeforeIt) {
    // Playing the 440 Hz half, then a seek into the 880 Hz half: nothing of 440 Hz follows.
    for (int kind : {1, 2}) {
        engine::Handle out = open(kind, halves_, 0, 0);
        auto before = render(out, 0.5);
        ASSERT_GT(power_at(before, 0, before.size() / 2, 440), 100 * power_at(before, 0, before.size() / 2, 880));
        tl::current_tempo_processor()->seekSeconds(4.0);
        auto after = render(out, 0.5);
        ASSERT_EQ(after.size() / 2, 22050u);
        const double p440 = power_at(after, 0, 22050, 440), p880 = power_at(after, 0, 22050, 880);
        EXPECT_LT(p440, 0.001 * p880) << "kind " << kind;
    }
}

TEST_F(StretcherKindsTest, ReleaseFreesTheOutputAndLeavesTheSource) {
    for (int kind : {1, 2}) {
        tl::destroy_tempo_processor();
        if (source_) engine::stream_free(source_);
        source_ = 0;
        const int before = engine::live_handle_count();
        open(kind, long_, 0, 0);
        EXPECT_EQ(engine::live_handle_count(), before + 2);
        tl::destroy_tempo_processor();
        EXPECT_EQ(engine::live_handle_count(), before + 1) << "kind " << kind;
        EXPECT_EQ(tl::existing_tempo_processor(), nullptr);
    }
}

TEST_F(StretcherKindsTest, ChangesAndSeeksWhilePlayingAndAFreeWhilePlaying) {
    // The GUI thread changes tempo and pitch, seeks and asks the position while the mixing
    // thread pulls; then the processor goes while the stream plays. Nothing blocks or breaks.
    for (int kind : {1, 2}) {
        engine::Handle out = open(kind, long_, 0, 0);
        tl::TempoProcessor* tp = tl::current_tempo_processor();
        ASSERT_TRUE(engine::channel_play(out, false));
        unsigned seed = 9;
        for (int i = 0; i < 200; ++i) {
            seed = seed * 1103515245u + 12345u;
            switch (seed >> 29) {
            case 0: case 1: tp->setTempo(static_cast<float>(static_cast<int>(seed >> 8) % 300 - 75)); break;
            case 2: tp->setPitch(static_cast<float>(static_cast<int>(seed >> 8) % 25 - 12)); break;
            case 3: tp->seekSeconds((seed >> 8) % 20); break;
            default: EXPECT_GE(tp->positionSeconds(), 0.0); break;
            }
            if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(engine::channel_is_active(out), engine::Active::Playing) << "kind " << kind;
        tl::destroy_tempo_processor();
        EXPECT_EQ(engine::channel_is_active(out), engine::Active::Stopped);   // freed with the processor
    }
}

// What a played output stream will be heard saying: its left channel as the DSP chain sees it,
// less what the engine threw away to render again (as the recorder keeps it).
struct HeardTap {
    std::vector<float> left = std::vector<float>(44100 * 12);   // sized before the mixing thread writes
    std::atomic<std::size_t> frames{0};
};

void tap_frames(engine::Handle, engine::Handle, float* samples, int frames, int chans, void* user) {
    auto* tap = static_cast<HeardTap*>(user);
    std::size_t n = tap->frames.load();
    for (int i = 0; i < frames && n < tap->left.size(); ++i) tap->left[n++] = samples[static_cast<std::size_t>(i) * chans];
    tap->frames.store(n);
}

void tap_rewind(engine::Handle, engine::Handle, std::uint64_t frames, void* user) {
    auto* tap = static_cast<HeardTap*>(user);
    tap->frames.store(tap->frames.load() - std::min<std::size_t>(tap->frames.load(), frames));
}

bool wait_for_frames(const HeardTap& tap, std::size_t frames) {
    for (int i = 0; i < 2000 && tap.frames.load() < frames; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return tap.frames.load() >= frames;
}

TEST_F(StretcherKindsTest, ATempoOrPitchChangeIsHeardAtOnce) {
    // Three seconds of 440 Hz, then 880 Hz. The engine renders three seconds ahead and the
    // stream is paused; then tempo (to 5 x) or pitch (an octave up) changes. What follows the
    // frames the device may be copying is rendered again from the same source time with the
    // new setting, instead of the buffered old audio.
    enum class Change { Tempo, Pitch };
    for (int kind : {1, 2}) {
        for (Change change : {Change::Tempo, Change::Pitch}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (change == Change::Tempo ? ", tempo" : ", pitch"));
            engine::Handle out = open(kind, halves_, 0, 0);
            tl::TempoProcessor* tp = tl::current_tempo_processor();
            ASSERT_TRUE(engine::channel_set_attribute(out, engine::Attrib::Buffer, 3.0f));
            HeardTap tap;
            const engine::Handle dsp = engine::channel_set_dsp(out, tap_frames, &tap, 0);
            ASSERT_TRUE(engine::channel_set_dsp_rewind(out, dsp, tap_rewind));
            ASSERT_TRUE(engine::channel_play(out, false));
            ASSERT_TRUE(wait_for_frames(tap, 44100 * 2));
            ASSERT_TRUE(engine::channel_pause(out));
            const std::size_t rendered = tap.frames.load();
            const std::size_t heard = engine::channel_get_position(out) / (2 * sizeof(float));
            ASSERT_LT(heard + 44100, rendered);   // a second and more is waiting in the buffer
            ASSERT_LT(heard, 44100 * 2);          // and the source's 440 Hz half is still ahead

            if (change == Change::Tempo) tp->setTempo(400);
            else tp->setPitch(12);
            const std::size_t kept = tap.frames.load();
            // Only what the device may be copying stays: 2 periods and 10 ms on the silent output.
            EXPECT_LE(kept, heard + 44100 / 10);
            EXPECT_GE(kept, heard);
            // Until the change the output ran at normal speed from the start of the source.
            const double source_at_kept = static_cast<double>(kept) / 44100;
            // The source went back (the decoding position was 2 s and more): it is read only as far
            // as the spectral stretcher's priming at the new speed.
            EXPECT_LT(tp->positionSeconds(), source_at_kept + 0.5);

            ASSERT_TRUE(engine::channel_play(out, false));
            // 0.7 s of output: at 5 x, 3.5 s of the source, which has 6 s.
            const std::size_t span = 44100 * 7 / 10;
            ASSERT_TRUE(wait_for_frames(tap, kept + span));
            ASSERT_TRUE(engine::channel_pause(out));
            std::vector<float> after(tap.left.begin() + static_cast<std::ptrdiff_t>(kept),
                                     tap.left.begin() + static_cast<std::ptrdiff_t>(kept + span));
            auto power = [&](std::size_t from, std::size_t to, double hz) {
                std::complex<double> sum;
                for (std::size_t i = from; i < to; ++i)
                    sum += static_cast<double>(after[i]) * std::polar(1.0, -2 * ts::kPi * hz * static_cast<double>(i) / 44100);
                return std::norm(sum);
            };
            if (change == Change::Pitch) {
                // The source is still in its 440 Hz half: heard an octave up from the first block.
                EXPECT_GT(power(0, 4410, 880), 10 * power(0, 4410, 440));
                EXPECT_GT(power(4410, 22050, 880), 100 * power(4410, 22050, 440));
            } else {
                // At 5 x the 880 Hz half comes after (3 s - source time) / 5 of output.
                const double want = (3.0 - source_at_kept) / 5.0;
                double onset = -1;
                for (std::size_t at = 0; at + 441 <= after.size(); at += 441)
                    if (power(at, at + 441, 880) > power(at, at + 441, 440)) {
                        onset = static_cast<double>(at) / 44100;
                        break;
                    }
                std::printf("kind %d: 880 Hz came %.3f s after the change, %.3f s expected\n", kind, onset, want);
                EXPECT_NEAR(onset, want, 0.05);
            }
            engine::channel_stop(out);
        }
    }
}

std::atomic<int> g_stretcher_ends{0};

TEST_F(StretcherKindsTest, PlayingToTheEndEndsTheOutputStream) {
    const std::string short_tone = tl::testmedia::make_tone(folder_->path, "short.wav", 0.6, "-c:a pcm_s16le");
    ASSERT_FALSE(short_tone.empty());
    for (int kind : {1, 2}) {
        g_stretcher_ends = 0;
        engine::Handle out = open(kind, short_tone, 100, 0);
        ASSERT_NE(engine::channel_set_sync(out, engine::SyncType::End, 0,
                                           [](engine::Handle, engine::Handle, std::uint32_t, void*) { ++g_stretcher_ends; }, nullptr),
                  0u);
        ASSERT_TRUE(engine::channel_play(out, false));
        for (int i = 0; i < 500 && g_stretcher_ends == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(g_stretcher_ends, 1) << "kind " << kind;
        EXPECT_EQ(engine::channel_is_active(out), engine::Active::Stopped);
    }
}

}  // namespace

namespace {

// 1 s of tone, 2 s of silence, 1 s of tone, 0.3 s of silence, 1 s of tone (5.3 s, stereo).
std::string make_gaps(const TempFolder& folder) {
    const std::string path = folder.file("gaps.wav");
    if (!tl::testmedia::run_shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                  "'aevalsrc=0.5*sin(2*PI*440*t)*(lt(t\\,1)+between(t\\,3\\,4)+gte(t\\,4.3)):s=44100:d=5.3' "
                                  "-ac 2 -c:a pcm_s16le " + tl::testmedia::shell_path(path)))
        return {};
    return path;
}

}  // namespace

// Skipping silence shortens the 2 s gap to 0.4 s before every stretcher, and the clock the seek
// bar and resume positions read stays in source time: 2.5 s of output lie 4.1 s into the file.
TEST_F(StretcherKindsTest, SkippedSilenceKeepsTheClockInSourceTime) {
    TempFolder dir;
    const std::string gaps = make_gaps(dir);
    ASSERT_FALSE(gaps.empty());
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        tl::destroy_tempo_processor();
        if (source_) engine::stream_free(source_);
        source_ = engine::stream_create_file(gaps, engine::kDecode | engine::kSampleFloat);
        ASSERT_NE(source_, 0u);
        ASSERT_TRUE(engine::channel_set_attribute(source_, engine::Attrib::SkipSilence, 400));
        tl::select_tempo_algorithm(kind);
        tl::TempoProcessor* tp = tl::current_tempo_processor();
        engine::Handle out = tp->createStream(source_, 44100);
        ASSERT_NE(out, 0u);
        if (kind == 0) source_ = 0;   // the tempo stream owns it
        EXPECT_NEAR(tp->lengthSeconds(), 5.3, 0.01);
        const double first = render(out, 2.5).size() / 2 / 44100.0;
        EXPECT_NEAR(first, 2.5, 0.01);
        // Counting only what came out would say about 2.5 s; the decoder may be a little ahead.
        // (SoundTouch's stream tells the position heard, and this one is rendered, not played.)
        if (kind != 0) {
            EXPECT_GT(tp->positionSeconds(), 4.0);
            EXPECT_LT(tp->positionSeconds(), 4.6);
        }
        const double rest = render(out).size() / 2 / 44100.0;
        EXPECT_NEAR(first + rest, 3.7, 0.12);
        float skipped = 0;
        EXPECT_TRUE(engine::channel_get_attribute(kind == 0 ? out : source_, engine::Attrib::SkippedSilence, skipped));
        EXPECT_NEAR(skipped, 1.6, 0.01);
        // A seek into the long gap: what is left of it counts from the jump. (The spectral
        // stretcher is not primed after a seek: its latency comes first.)
        tp->seekSeconds(1.5);
        if (kind != 0) EXPECT_NEAR(tp->positionSeconds(), 1.5, 0.01);
        EXPECT_NEAR(render(out).size() / 2 / 44100.0, 0.4 + 1 + 0.3 + 1 + (kind == 2 ? 0.09 : 0), 0.06);
    }
}

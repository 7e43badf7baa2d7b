// The nonlinear speech speed-up: its sizes, its speed rules, the silence path, the flush, and
// durations over sonic with the speed-up off and on (speech made by espeak-ng).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/speedy.h"
#include "engine/engine.h"
#include "support/media.h"
#include "support/signal.h"

namespace {

using tl::SpeedyStream;
namespace ts = tl::testsignal;
namespace tm = tl::testmedia;

// Writes everything in pieces of at most 2048 frames, flushes and returns all output frames.
std::vector<float> run(SpeedyStream& s, const std::vector<float>& interleaved, int channels) {
    std::vector<float> out, buf(65536 * static_cast<std::size_t>(channels));
    auto drain = [&] {
        for (int got; (got = s.read(buf.data(), 65536)) > 0;) out.insert(out.end(), buf.begin(), buf.begin() + got * channels);
    };
    const int frames = static_cast<int>(interleaved.size()) / channels;
    for (int i = 0; i < frames; i += 2048) {
        EXPECT_TRUE(s.write(interleaved.data() + static_cast<std::size_t>(i) * channels, std::min(2048, frames - i)));
        drain();
    }
    s.flush();
    drain();
    return out;
}

// The decoded samples of a file (through the engine's decoder), with the rate and channel count.
std::vector<float> decode(const std::string& path, int& rate, int& channels) {
    namespace engine = tl::engine;
    std::vector<float> out;
    engine::Handle h = engine::stream_create_file(path, engine::kDecode | engine::kSampleFloat);
    engine::ChannelInfo info;
    if (!h || !engine::channel_get_info(h, info)) return out;
    rate = info.freq;
    channels = info.chans;
    std::vector<float> buf(4096 * static_cast<std::size_t>(channels));
    for (std::uint32_t got; (got = engine::channel_get_data(h, buf.data(), static_cast<std::uint32_t>(buf.size() * sizeof(float)))) > 0 &&
                            got != engine::kBadData;)
        out.insert(out.end(), buf.begin(), buf.begin() + got / sizeof(float));
    engine::stream_free(h);
    return out;
}

TEST(Speedy, BlockWindowAndTransformSizesFollowTheRate) {
    struct Case {
        int rate, block, window, fft;
    };
    for (Case c : {Case{44100, 441, 661, 1322}, Case{22050, 220, 330, 660}, Case{8000, 80, 120, 240}, Case{48000, 480, 720, 1440}}) {
        auto s = SpeedyStream::create(c.rate, 2, 2048);
        ASSERT_TRUE(s) << c.rate;
        EXPECT_EQ(s->block_frames(), c.block) << c.rate;
        EXPECT_EQ(s->window_samples(), c.window) << c.rate;
        EXPECT_EQ(s->fft_size(), c.fft) << c.rate;
    }
    EXPECT_FALSE(SpeedyStream::create(44100, 0, 2048));
}

TEST(Speedy, SpeedFromTension) {
    struct Case {
        float requested, tension, speed;
    };
    const Case cases[] = {
        {2.0f, 0.5f, 1.5f},   {2.0f, -0.5f, 2.5f}, {2.0f, 3.0f, 1.0f},   // never below normal speed when faster
        {0.5f, 0.5f, 0.25f},  {0.5f, 2.0f, 0.01f},                        // held at 0.01
        {0.5f, -2.0f, 1.0f},                                               // never above normal when slower
        {1.0f, 0.9f, 1.0f},   {1.0f, -0.9f, 1.0f},                        // no effect at normal speed
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SpeedyStream::speed_from_tension(c.requested, c.tension), c.speed, 1e-6) << c.requested << " at tension " << c.tension;
}

TEST(Speedy, AtNormalSpeedEveryBlockGoesAtLeastOnePercentFaster) {
    auto s = SpeedyStream::create(44100, 1, 2048);
    s->enable_nonlinear(1.0f);
    s->set_speed(1.0f);
    const auto tone = ts::sine(300, 3.0, 44100, 0.5);
    std::vector<float> sink(65536);
    int emitted = 0;
    for (std::size_t i = 0; i + 441 <= tone.size(); i += 441) {
        s->write(tone.data() + i, 441);
        while (s->read(sink.data(), 65536) > 0) {
        }
        if (s->actual_time() > 0) {
            ++emitted;
            EXPECT_GE(s->last_block_speed(), 1.01f - 1e-6f);
        }
    }
    EXPECT_GT(emitted, 250);
}

TEST(Speedy, SilenceKeepsTheSpeedTermAndGoesFaster) {
    // Digital silence at twice the speed: energy term 0, speed term kept at 0, so the tension is
    // (0 - 1) * 0.25 + (0 - 0.7) * 0.5 = -0.6, the speed 2 + 0.6 = 2.6, and the feedback adds
    // its least, 0.01, since silence renders shorter than asked.
    auto s = SpeedyStream::create(44100, 2, 2048);
    s->enable_nonlinear(1.0f);
    s->set_speed(2.0f);
    std::vector<float> silence(44100 * 2, 0.0f);
    auto out = run(*s, silence, 2);
    EXPECT_NEAR(s->last_block_speed(), 2.61f, 1e-4);
    EXPECT_LT(s->actual_time(), s->requested_time());
}

TEST(Speedy, WithoutTheSpeedUpSonicGivesTheRequestedDuration) {
    const auto tone = ts::sine(220, 10.0, 44100, 0.4);
    std::vector<float> stereo;
    for (float v : tone) {
        stereo.push_back(v);
        stereo.push_back(0.5f * v);
    }
    for (float speed : {0.5f, 1.5f, 2.0f, 3.0f}) {
        auto s = SpeedyStream::create(44100, 2, 2048);
        s->set_speed(speed);
        auto out = run(*s, stereo, 2);
        const double seconds = out.size() / 2 / 44100.0;
        EXPECT_NEAR(seconds, 10.0 / speed, 10.0 / speed * 0.01) << "speed " << speed;
        // A steady tone keeps its pitch, to sonic's splicing of whole periods: its strongest
        // frequency stays within 10 cents (measured on 2 s).
        const std::size_t n = out.size() / 2;
        const double hz = ts::peak_frequency(out, 2, 0, n / 2 - 44100, n / 2 + 44100, 44100, 200, 240);
        std::printf("speed %.1f: %.3f s for %.3f s asked; 220 Hz came out at %.2f Hz (%+.1f cents)\n", speed, seconds, 10.0 / speed, hz,
                    ts::cents(hz, 220));
        EXPECT_NEAR(ts::cents(hz, 220), 0.0, 10.0) << "speed " << speed;
    }
}

TEST(Speedy, ThePartlyFilledLastBlockIsNotWritten) {
    // Ten blocks and ten blocks plus 300 frames give the same output.
    const auto tone = ts::sine(300, 1.0, 44100, 0.5);
    std::size_t lengths[2];
    for (int extra : {0, 1}) {
        auto s = SpeedyStream::create(44100, 1, 2048);
        s->enable_nonlinear(1.0f);
        s->set_speed(1.5f);
        std::vector<float> x(tone.begin(), tone.begin() + 10 * 441 + extra * 300);
        lengths[extra] = run(*s, x, 1).size();
    }
    EXPECT_EQ(lengths[0], lengths[1]);
}

TEST(Speedy, PitchChangesBetweenWritesKeepGoing) {
    // A new pitch while sonic is half-way through its resampling must not trip sonic up (it ends
    // the program when its resampling position does not fit the pitch).
    const auto tone = ts::sine(200, 0.05, 44100, 0.3);   // 2205 frames
    std::vector<float> stereo;
    for (float v : tone) stereo.insert(stereo.end(), {v, v});
    for (bool nonlinear : {false, true}) {
        auto s = SpeedyStream::create(44100, 2, 2205);
        if (nonlinear) s->enable_nonlinear(1.0f);
        s->set_speed(1.3f);
        std::vector<float> sink(65536 * 2);
        std::size_t out = 0;
        unsigned seed = 9;
        for (int i = 0; i < 600; ++i) {
            seed = seed * 1103515245u + 12345u;
            if (seed >> 30 == 0) s->set_pitch(static_cast<float>(std::pow(2.0, (static_cast<int>(seed >> 8) % 25 - 12) / 12.0)));
            ASSERT_TRUE(s->write(stereo.data(), 2205));
            for (int got; (got = s->read(sink.data(), 65536)) > 0;) out += static_cast<std::size_t>(got);
        }
        EXPECT_GT(out, 600u * 2205 / 2) << (nonlinear ? "nonlinear" : "uniform");
    }
}

TEST(Speedy, ARestartedStreamGivesWhatANewOneGives) {
    // Half a second of a tone first, then a restart: the same output for the same input as a
    // stream made afresh, and the bookkeeping starts again.
    const auto tone = ts::sine(300, 1.0, 44100, 0.5);
    const auto other = ts::sine(500, 2.0, 44100, 0.3);
    auto fresh = SpeedyStream::create(44100, 1, 2048);
    auto used = SpeedyStream::create(44100, 1, 2048);
    for (auto* s : {fresh.get(), used.get()}) {
        s->enable_nonlinear(1.0f);
        s->set_speed(2.0f);
    }
    run(*used, tone, 1);
    used->restart();
    EXPECT_EQ(used->actual_time(), 0.0);
    EXPECT_EQ(used->requested_time(), 0.0);
    const auto a = run(*fresh, other, 1), b = run(*used, other, 1);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "frame " << i;
}

TEST(Speedy, NonlinearSpeechStaysWithinItsDurationFeedback) {
    // A minute of speech. The stream books, per 10 ms block, the time it rendered and the time
    // that was asked, and the feedback pushes the speed up by a tenth of the difference: the
    // rendered time can run ahead of the asked time by no more than where that push outweighs
    // the slowest speed the tension rule gives (1), 10 x (speed - 1) seconds. sonic follows the
    // booked speeds with some give: a copy it starts at a speed near 1 runs on after the speed
    // has changed (up to a hundred pitch periods at 1.01), here within 5 % of the asked time.
    tm::TempFolder folder;
    const std::string wav = folder.file("speech.wav");
    const std::string paragraph =
        "The quick brown fox jumps over the lazy dog. Our listeners speed up speech all day, and every word has to stay "
        "clear at two or three times the normal rate. Pauses between sentences go faster than the words themselves. "
        "Numbers like one hundred and twenty three, dates such as the fourth of July, and names remain intelligible. "
        "A second paragraph follows, so that the measure covers more than a few sentences of varied speech. ";
    ASSERT_TRUE(tm::run_shell("espeak-ng -w " + tm::shell_path(wav) + " " + tm::shell_quote(paragraph + paragraph + paragraph)));
    int rate = 0, channels = 0;
    const auto speech = decode(wav, rate, channels);
    ASSERT_GT(speech.size(), 50u * rate);
    const double input_seconds = speech.size() / static_cast<double>(channels) / rate;
    for (float speed : {1.5f, 2.0f, 3.0f}) {
        auto s = SpeedyStream::create(rate, channels, 2048);
        s->enable_nonlinear(1.0f);
        s->set_speed(speed);
        const auto out = run(*s, speech, channels);
        const double seconds = out.size() / static_cast<double>(channels) / rate;
        const double requested = input_seconds / speed;
        // The booked times count 10 ms per block; a block is block_frames() / rate long.
        const double unit = s->block_frames() / (rate * 0.01);
        const double gap = (s->actual_time() - s->requested_time()) * unit;
        std::printf("speed %.1f: %.2f s of speech gave %.3f s for %.3f s asked (%+.2f %%); booked %+.3f s against asked\n", speed,
                    input_seconds, seconds, requested, 100 * (seconds / requested - 1), gap);
        EXPECT_LE(gap, 10.0 * (speed - 1.0)) << "speed " << speed;
        EXPECT_NEAR(seconds, requested + gap, 0.05 * requested) << "speed " << speed;
    }
}

// ---- the per-block speeds against a straightforward reference ---------------------------------

// The nonlinear rule written out plainly: whole arrays instead of rings, a direct transform in
// double precision, each step as it is stated. The stream's fast path (the prime-size
// transform routes, the cached norms and maxima, the rings) must give the same speed to every
// block.
std::vector<float> reference_block_speeds(const std::vector<float>& mono, int rate, float requested, float nonlinear) {
    constexpr int kLookAhead = 12, kLookBack = 8;
    constexpr float kEpsilon = 2.2204e-16f;
    constexpr float kDifferenceOffset = 123.979f * 0.01f;
    constexpr float kSpeedTermCap = 4.0f * 0.971975f;
    constexpr float kSilenceThreshold = 0.04f * 1.41421f;
    constexpr double kPi = 3.14159265358979323846;
    const float smoothing = static_cast<float>(std::exp(-0.01));
    const int block = rate / 100;
    const int window = static_cast<int>(std::floor(rate * 1.5 / 100.0));
    const int size = 2 * window;   // the window, zero-padded to twice its length
    const int half = size / 2;
    std::vector<short> x(mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        x[i] = static_cast<short>(std::min(std::max(mono[i] * 32768.0f, -32768.0f), 32767.0f));
    const int blocks = static_cast<int>(x.size()) / block;

    std::vector<double> cosines(static_cast<std::size_t>(size)), sines(static_cast<std::size_t>(size));
    for (int n = 0; n < size; ++n) {
        cosines[static_cast<std::size_t>(n)] = std::cos(2 * kPi * n / size);
        sines[static_cast<std::size_t>(n)] = std::sin(2 * kPi * n / size);
    }
    std::vector<double> hamming(static_cast<std::size_t>(window));
    for (int j = 0; j < window; ++j) hamming[static_cast<std::size_t>(j)] = 0.54 - 0.46 * std::cos(2.0 * kPi * j / (window - 1));

    // Analysis k (1 .. blocks - 1) looks at the window that starts at block k - 1.
    std::vector<std::vector<float>> spectra(static_cast<std::size_t>(blocks), std::vector<float>(static_cast<std::size_t>(half) + 1, 0.0f));
    std::vector<double> powers(static_cast<std::size_t>(blocks), 0.0);
    std::vector<float> largest(static_cast<std::size_t>(blocks), 0.0f), energies(static_cast<std::size_t>(blocks), 0.0f);
    float energy_average = 2.14204f;
    for (int k = 1; k < blocks; ++k) {
        const std::size_t start = static_cast<std::size_t>(k - 1) * block;
        const float before = k >= 2 ? x[start - block + window - 1] / 32768.0f : 0.0f;   // the last sample of the window before
        std::vector<double> in(static_cast<std::size_t>(window));
        for (int j = 0; j < window; ++j) {
            const float previous = j == 0 ? before : x[start + j - 1] / 32768.0f;
            in[static_cast<std::size_t>(j)] = static_cast<float>((x[start + j] / 32768.0f - 0.97f * previous) * static_cast<float>(hamming[static_cast<std::size_t>(j)]));
        }
        std::vector<float>& magnitude = spectra[static_cast<std::size_t>(k)];
        for (int b = 0; b <= half; ++b) {
            double re = 0, im = 0;
            for (int n = 0; n < window; ++n) {
                const std::size_t t = static_cast<std::size_t>((static_cast<long>(b) * n) % size);
                re += in[static_cast<std::size_t>(n)] * cosines[t];
                im -= in[static_cast<std::size_t>(n)] * sines[t];
            }
            magnitude[static_cast<std::size_t>(b)] = static_cast<float>(std::sqrt(re * re + im * im));
        }
        double s = 0;
        float top = 0;
        for (int b = 1; b < half; ++b) {
            s += static_cast<double>(magnitude[static_cast<std::size_t>(b)]) * magnitude[static_cast<std::size_t>(b)];
            top = std::max(top, magnitude[static_cast<std::size_t>(b)]);
        }
        powers[static_cast<std::size_t>(k)] = s;
        largest[static_cast<std::size_t>(k)] = top;
        energy_average = (1.0f - smoothing) * static_cast<float>(s) + smoothing * energy_average;
        energies[static_cast<std::size_t>(k)] = s > 0 ? static_cast<float>(std::sqrt(std::min(energy_average > 0 ? s / energy_average : 2.0, 2.0))) : 0.0f;
    }
    auto energy = [&](int i) { return i >= 1 && i < blocks ? energies[static_cast<std::size_t>(i)] : 0.0f; };

    std::vector<float> speeds;
    float difference_average = 123.837f, speed_term = 0;
    int gate = 1;
    double actual = 0, asked = 0;
    for (int k = 0; k + kLookAhead <= blocks - 1; ++k) {
        float forward = 0, backward = 0;
        for (int m = 0; m <= kLookAhead; ++m) forward = std::max(forward, energy(k + m) * static_cast<float>(kLookAhead - m) / kLookAhead);
        for (int m = 0; m <= kLookBack; ++m) backward = std::max(backward, energy(k - m) * static_cast<float>(kLookBack - m) / kLookBack);
        const float energy_term = (forward + backward) * 0.5f;
        const double qa = k >= 1 ? powers[static_cast<std::size_t>(k)] : 0.0, qp = k >= 2 ? powers[static_cast<std::size_t>(k - 1)] : 0.0;
        if (qa <= kSilenceThreshold) gate = 1;
        if (gate > 0) {
            gate = 0;
            difference_average *= smoothing;
        } else {
            const std::vector<float>& a = spectra[static_cast<std::size_t>(k)];
            const std::vector<float>& p = spectra[static_cast<std::size_t>(k - 1)];
            const float norm_a = static_cast<float>(std::sqrt(qa)) + kEpsilon, norm_p = static_cast<float>(std::sqrt(qp)) + kEpsilon;
            const float threshold = largest[static_cast<std::size_t>(k)] / 100.0f;
            double d = 0;
            for (int b = 1; b < half; ++b) {
                const float ab = a[static_cast<std::size_t>(b)], pb = p[static_cast<std::size_t>(b)];
                if (ab > threshold && pb > threshold) d += std::fabs(std::log((ab * (1.0f / norm_a) + kEpsilon) / (pb * (1.0f / norm_p) + kEpsilon)));
            }
            const float weighted = static_cast<float>(d) * energy_term;
            difference_average = (1.0f - smoothing) * weighted + smoothing * difference_average;
            speed_term = std::min(weighted / (kDifferenceOffset + difference_average), kSpeedTermCap);
        }
        const float tension = (speed_term - 1.0f) * 0.25f + (energy_term - 0.7f) * 0.5f;
        float v = SpeedyStream::speed_from_tension(requested, tension);
        v += std::max(0.01f, static_cast<float>(actual - asked) * 0.1f);
        actual += 0.01 / v;
        asked += 0.01 / requested;
        speeds.push_back((1.0f - nonlinear) * requested + nonlinear * v);
    }
    return speeds;
}

TEST(Speedy, EveryBlockGetsTheSpeedOfAStraightforwardReference) {
    tm::TempFolder folder;
    const std::string spoken = folder.file("spoken.wav");
    ASSERT_TRUE(tm::run_shell("espeak-ng -w " + tm::shell_path(spoken) + " " +
                              tm::shell_quote("The quick brown fox jumps over the lazy dog. Numbers like one hundred and three.")));
    for (int rate : {22050, 44100}) {
        // Digital silence first, for the silent path and the gate.
        const std::string wav = folder.file("speech" + std::to_string(rate) + ".wav");
        ASSERT_TRUE(tm::run_shell("sox " + tm::shell_path(spoken) + " -r " + std::to_string(rate) + " " + tm::shell_path(wav) + " pad 0.3 0"));
        int got_rate = 0, channels = 0;
        const std::vector<float> mono = decode(wav, got_rate, channels);
        ASSERT_EQ(got_rate, rate);
        ASSERT_EQ(channels, 1);
        for (float requested : {2.0f, 3.0f}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz at " + std::to_string(requested));
            const std::vector<float> want = reference_block_speeds(mono, rate, requested, 1.0f);
            auto s = SpeedyStream::create(rate, 1, 2048);
            ASSERT_NE(s, nullptr);
            s->enable_nonlinear(1.0f);
            s->set_speed(requested);
            std::vector<float> got;
            std::vector<float> sink(65536);
            const int block = s->block_frames();
            for (std::size_t at = 0; at + static_cast<std::size_t>(block) <= mono.size(); at += static_cast<std::size_t>(block)) {
                const double before = s->requested_time();
                ASSERT_TRUE(s->write(mono.data() + at, block));
                if (s->requested_time() != before) got.push_back(s->last_block_speed());
                while (s->read(sink.data(), 65536) > 0) {
                }
            }
            ASSERT_EQ(got.size(), want.size());
            ASSERT_GT(got.size(), 200u);
            float worst = 0;
            std::size_t worst_at = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (std::fabs(got[i] - want[i]) > worst) {
                    worst = std::fabs(got[i] - want[i]);
                    worst_at = i;
                }
            }
            std::printf("%d Hz at %.0f times: %zu blocks, largest difference %.2g\n", rate, requested, got.size(), worst);
            EXPECT_LT(worst, 1e-4f) << "block " << worst_at << ": " << got[worst_at] << " against " << want[worst_at];
        }
    }
}

}  // namespace

// The spectral stretcher on synthesized signals, driven the way the tempo processor drives it:
// its latency primed away, 1024 input frames per call, the latency pushed out with silence at
// the end. Durations, tone frequencies, onset times, the stereo image and transients are
// measured on what comes out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "audio/spectral_stretch.h"
#include "support/signal.h"

namespace {

using tl::SpectralStretch;
namespace ts = tl::testsignal;

constexpr int kRate = 44100;

struct Shape {
    double speed = 1.0;
    float semitones = 0;
    float limit = 0;           // fraction of the sample rate
    bool cheaper = false;      // the second preset: shorter block, longer interval, split computation
};

// Planar channels in, planar channels out. The output's first output_latency() frames follow
// the input at the speed of the priming (1); from there on input time T comes out at
// latency + (T - latency) / speed.
std::vector<std::vector<float>> stretch(const std::vector<std::vector<float>>& in, const Shape& s, double* latency_seconds = nullptr) {
    const int channels = static_cast<int>(in.size());
    SpectralStretch st;
    const int block = static_cast<int>(kRate * (s.cheaper ? 0.1 : 0.12));
    const int interval = static_cast<int>(kRate * (s.cheaper ? 0.04 : 0.03));
    EXPECT_TRUE(st.configure(channels, block, interval, s.cheaper));
    st.set_transpose_semitones(s.semitones, s.limit);
    st.reset();
    const int latency = st.input_latency() + st.output_latency();
    if (latency_seconds) *latency_seconds = st.output_latency() / static_cast<double>(kRate);
    const std::size_t frames = in[0].size();
    // Input followed by enough silence to push the last of it out.
    const int tail = st.input_latency() + static_cast<int>(std::lround(st.output_latency() * s.speed));
    std::vector<std::vector<float>> src(in);
    for (auto& ch : src) ch.resize(frames + static_cast<std::size_t>(tail), 0.0f);
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels));
    std::vector<std::vector<float>> buf(static_cast<std::size_t>(channels), std::vector<float>(20000));
    std::vector<const float*> ip(static_cast<std::size_t>(channels));
    std::vector<float*> op(static_cast<std::size_t>(channels));
    std::size_t pos = 0;
    auto call = [&](int n, int m, bool keep) {
        for (int c = 0; c < channels; ++c) {
            ip[c] = src[c].data() + pos;
            op[c] = buf[c].data();
        }
        st.process(ip.data(), n, op.data(), m);
        pos += static_cast<std::size_t>(n);
        if (keep)
            for (int c = 0; c < channels; ++c) out[c].insert(out[c].end(), buf[c].begin(), buf[c].begin() + m);
    };
    call(latency, latency, false);   // priming: the output starts with the input's start
    while (pos < src[0].size()) {
        const int n = static_cast<int>(std::min<std::size_t>(1024, src[0].size() - pos));
        const int m = std::max(1, static_cast<int>(std::floor(n / s.speed + 0.5)));
        call(n, m, true);
    }
    return out;
}

TEST(SpectralStretch, ConfigureRejectsBadSizesAndReportsItsLatency) {
    SpectralStretch st;
    EXPECT_FALSE(st.configure(0, 4096, 1024, false));
    EXPECT_FALSE(st.configure(2, 32, 8, false));
    EXPECT_FALSE(st.configure(2, 4096, 3000, false));   // interval above half the block
    ASSERT_TRUE(st.configure(2, 5292, 1323, false));
    EXPECT_EQ(st.input_latency(), 2646);
    EXPECT_EQ(st.output_latency(), 2646);
    ASSERT_TRUE(st.configure(1, 4410, 1764, true));
    EXPECT_EQ(st.output_latency(), 2205 + 1764);         // split computation adds one interval
}

TEST(SpectralStretch, AtNormalSpeedWithoutTranspositionTheOutputIsTheInput) {
    std::vector<std::vector<float>> in = {ts::sine(440, 2.0, kRate, 0.5), ts::sine(660, 2.0, kRate, 0.3)};
    // Some noise on top, so that more than one partial is tested.
    unsigned seed = 1;
    for (auto& ch : in)
        for (float& v : ch) v += ((seed = seed * 1103515245u + 12345u) >> 9) * (0.1f / (1u << 23)) - 0.05f;
    for (bool cheaper : {false, true}) {
        Shape s;
        s.cheaper = cheaper;
        auto out = stretch(in, s);
        ASSERT_EQ(out[0].size(), in[0].size());
        double worst = 0;
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < in[0].size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(out[c][i] - in[c][i])));
        EXPECT_LT(worst, 1e-4) << (cheaper ? "cheaper preset" : "default preset");
    }
}

TEST(SpectralStretch, TonesKeepOrMoveTheirFrequencyWithinFiveCents) {
    struct Case {
        double speed;
        float semitones;
        double input_hz;
        double want_hz;
        bool cheaper;
    };
    const Case cases[] = {
        {1.5, 0, 440, 440, false},  {0.5, 0, 440, 440, false}, {3.0, 0, 440, 440, false},   {1.0, 12, 440, 880, false},
        {1.0, -12, 440, 220, false}, {2.0, 7, 440, 440 * std::pow(2.0, 7 / 12.0), false}, {1.5, 0, 1234.5, 1234.5, true},
        {1.0, 12, 440, 880, true},
    };
    for (const Case& k : cases) {
        Shape s;
        s.speed = k.speed;
        s.semitones = k.semitones;
        s.cheaper = k.cheaper;
        auto out = stretch({ts::sine(k.input_hz, 6.0, kRate)}, s);
        const std::size_t n = out[0].size();
        const double hz = ts::tone_frequency(out[0], 1, 0, n / 5, n * 4 / 5, kRate);
        std::printf("speed %.1f, %+.0f semitones%s: %.3f Hz for %.3f Hz (%+.3f cents)\n", k.speed, k.semitones,
                    k.cheaper ? " (cheaper preset)" : "", hz, k.want_hz, ts::cents(hz, k.want_hz));
        EXPECT_NEAR(ts::cents(hz, k.want_hz), 0.0, 5.0)
            << "speed " << k.speed << ", " << k.semitones << " semitones: " << hz << " Hz, want " << k.want_hz;
    }
}

TEST(SpectralStretch, AboveTheTonalityLimitFrequenciesMoveByTheLimitsOffset) {
    // An octave up with the limit at 1000 Hz: 300 Hz is scaled to 600 Hz; 3000 Hz moves by the
    // same 1000 Hz as the limit, to 4000 Hz.
    Shape s;
    s.semitones = 12;
    s.limit = 1000.0f / kRate;
    for (auto [in_hz, want_hz] : {std::pair{300.0, 600.0}, std::pair{3000.0, 4000.0}}) {
        auto out = stretch({ts::sine(in_hz, 4.0, kRate)}, s);
        const std::size_t n = out[0].size();
        const double hz = ts::tone_frequency(out[0], 1, 0, n / 5, n * 4 / 5, kRate);
        EXPECT_NEAR(ts::cents(hz, want_hz), 0.0, 5.0) << in_hz << " Hz gave " << hz << " Hz";
    }
}

TEST(SpectralStretch, OutputLengthAndOnsetTimesFollowTheSpeed) {
    // Silence, a tone from 1 s to 3 s, silence to 5 s: the tone starts and stops where the
    // speed puts them, and the output is as long as the speed asks.
    std::vector<float> x(static_cast<std::size_t>(5 * kRate), 0.0f);
    const auto tone = ts::sine(440, 2.0, kRate);
    std::copy(tone.begin(), tone.end(), x.begin() + kRate);
    for (double speed : {0.5, 1.5, 2.0, 3.0}) {
        Shape s;
        s.speed = speed;
        double lag = 0;
        auto out = stretch({x}, s, &lag);
        auto at = [&](double t) { return lag + (t - lag) / speed; };
        // As long as the speed asks, but for the first output latency, which went at the speed
        // of the priming.
        EXPECT_NEAR(out[0].size() / static_cast<double>(kRate), 5.0 / speed + lag * (1 - 1 / speed), 0.002) << "speed " << speed;
        // Where the level first and last passes half of the tone's.
        const auto& y = out[0];
        const std::size_t win = kRate / 100;
        double start = -1, stop = -1;
        for (std::size_t i = 0; i + win < y.size(); i += win / 2) {
            if (ts::rms(y, 1, 0, i, i + win) > 0.5 * 0.5 / std::sqrt(2.0)) {
                if (start < 0) start = (i + win / 2) / static_cast<double>(kRate);
                stop = (i + win / 2) / static_cast<double>(kRate);
            }
        }
        std::printf("speed %.1f: tone from %.4f s (want %.4f) to %.4f s (want %.4f)\n", speed, start, at(1.0), stop, at(3.0));
        // Within a fifth of the block for the start, a quarter for the end.
        EXPECT_NEAR(start, at(1.0), 0.025) << "speed " << speed;
        EXPECT_NEAR(stop, at(3.0), 0.035) << "speed " << speed;
    }
}

TEST(SpectralStretch, NoiseAndTonesKeepTheirLevel) {
    // Noise below about 6 kHz (so that a transposition up keeps all of it) and a tone.
    unsigned seed = 3;
    std::vector<float> noise(static_cast<std::size_t>(6 * kRate));
    double y1 = 0, y2 = 0;
    for (float& v : noise) {
        const double white = ((seed = seed * 1103515245u + 12345u) >> 9) * (0.6 / (1u << 23)) - 0.3;
        y1 += 0.35 * (white - y1);
        y2 += 0.35 * (y1 - y2);
        v = static_cast<float>(2.5 * y2);
    }
    std::vector<float> tone = ts::sine(523.25, 6.0, kRate, 0.5);
    for (double speed : {0.5, 1.5, 3.0}) {
        for (float semitones : {0.0f, 5.0f, -7.0f}) {
            for (std::vector<float>* x : {&noise, &tone}) {
                Shape s;
                s.speed = speed;
                s.semitones = semitones;
                auto out = stretch(std::vector<std::vector<float>>{*x}, s);
                const std::size_t n = out[0].size();
                const double in_level = ts::rms(*x, 1, 0, x->size() / 5, x->size() * 4 / 5);
                const double out_level = ts::rms(out[0], 1, 0, n / 5, n * 4 / 5);
                const double db = 20 * std::log10(out_level / in_level);
                std::printf("speed %.1f, %+.0f semitones, %s: level %+.2f dB\n", speed, semitones, x == &noise ? "noise" : "tone", db);
                EXPECT_NEAR(db, 0.0, 1.0) << "speed " << speed << ", " << semitones << " semitones, " << (x == &noise ? "noise" : "tone");
            }
        }
    }
}

TEST(SpectralStretch, TheStereoImageStays) {
    // The right channel is the left one turned by 60 degrees at 0.4 of its level; after
    // stretching and transposing, the turn and the level ratio are still there.
    const double turn = ts::kPi / 3;
    for (auto [speed, semitones] : {std::pair{1.5, 0.0f}, std::pair{0.7, 0.0f}, std::pair{1.0, 5.0f}}) {
        Shape s;
        s.speed = speed;
        s.semitones = semitones;
        auto out = stretch({ts::sine(440, 5.0, kRate, 0.5), ts::sine(440, 5.0, kRate, 0.2, -turn)}, s);
        const std::size_t n = out[0].size(), a = n / 4, b = n * 3 / 4;
        const double f = 440 * std::pow(2.0, semitones / 12.0);
        // Projections on the output tone give each channel's phase.
        std::complex<double> l, r;
        for (std::size_t i = a; i < b; ++i) {
            std::complex<double> e = std::polar(1.0, -2 * ts::kPi * f * i / kRate);
            l += static_cast<double>(out[0][i]) * e;
            r += static_cast<double>(out[1][i]) * e;
        }
        double difference = std::arg(l) - std::arg(r);
        difference = std::remainder(difference, 2 * ts::kPi);
        EXPECT_NEAR(difference * 180 / ts::kPi, 60.0, 3.0) << "speed " << speed << ", " << semitones << " semitones";
        EXPECT_NEAR(std::abs(r) / std::abs(l), 0.4, 0.02) << "speed " << speed << ", " << semitones << " semitones";
    }
}

// The share of a click's energy in the output that lies within `half_width` seconds of where it
// belongs, for clicks every half second in the input.
double click_share(double speed, double half_width) {
    std::vector<float> x(static_cast<std::size_t>(6 * kRate), 0.0f);
    std::vector<double> times;
    for (double t = 0.5; t < 5.6; t += 0.5) {
        // A short decaying burst: a drum-like attack.
        const std::size_t at = static_cast<std::size_t>(t * kRate);
        unsigned seed = 5;
        for (int i = 0; i < kRate / 50; ++i) {
            seed = seed * 1103515245u + 12345u;
            x[at + i] = static_cast<float>(0.8 * std::exp(-i / (kRate * 0.003)) * (((seed >> 9) & 0xffff) / 32768.0 - 1.0));
        }
        times.push_back(t);
    }
    Shape s;
    s.speed = speed;
    double lag = 0;
    auto out = stretch({x}, s, &lag);
    const auto& y = out[0];
    double near = 0, all = 0;
    for (double t : times) {
        const long centre = static_cast<long>((lag + (t - lag) / speed) * kRate);
        for (long i = centre - static_cast<long>(0.2 / speed * kRate); i < centre + static_cast<long>(0.2 / speed * kRate); ++i) {
            if (i < 0 || i >= static_cast<long>(y.size())) continue;
            const double e = static_cast<double>(y[i]) * y[i];
            all += e;
            if (i >= centre - static_cast<long>(0.002 * kRate) && i < centre + static_cast<long>(half_width * kRate)) near += e;
        }
    }
    return all > 0 ? near / all : 0;
}

TEST(SpectralStretch, AttacksStayWhereTheyBelong) {
    // Without transient handling a 120 ms block spreads each attack over the block.
    for (double speed : {0.5, 1.5, 2.0}) {
        const double share = click_share(speed, 0.025);
        RecordProperty("click_share_" + std::to_string(speed), std::to_string(share));
        std::printf("speed %.2f: %.1f %% of the attack's energy within 25 ms\n", speed, share * 100);
        EXPECT_GT(share, 0.7) << "speed " << speed;
    }
}

}  // namespace

// The sound effects measured on synthesised signals: equaliser bell, compressor settling and
// timing, echo repeats, reverb decay times, stereo width, centre cancel, convolution.
#include "audio/dsp_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/convolver.h"

namespace {

constexpr double kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Fills both interleaved channels with the same sine, starting at phase zero, so left and right
// are identical in every frame. The frame count is `seconds * rate` truncated: 2.0 s at 44100
// gives 88200 frames, 176400 floats.
std::vector<float> stereo_sine(double hz, double amplitude, double seconds, double rate = kRate) {
    const size_t n = static_cast<size_t>(seconds * rate);
    std::vector<float> v(n * 2);
    for (size_t i = 0; i < n; ++i) v[2 * i] = v[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * i / rate));
    return v;
}

// A fixed seed makes every run produce the same noise. Left and right come from successive draws,
// so the two channels are uncorrelated, uniform in [-scale, scale).
std::vector<float> stereo_noise(size_t frames, unsigned seed, float scale = 0.5f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(frames * 2);
    for (float& x : v) x = d(gen);
    return v;
}

// Root mean square of the left channel over frames [from, to).
double rms_left(const std::vector<float>& v, size_t from, size_t to) {
    // Callers must pass from < to; the sum is over squares of left samples only, in double.
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[2 * i]) * v[2 * i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Largest absolute left sample in [from, to); an empty range gives 0.
double peak_left(const std::vector<float>& v, size_t from, size_t to) {
    double p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(static_cast<double>(v[2 * i])));
    return p;
}

// Amplitude ratio to decibels: 2.0 gives about 6.02 dB, 0.5 about -6.02 dB, and 0 gives minus
// infinity.
double db(double ratio) { return 20 * std::log10(ratio); }

// Runs a processor over a stereo buffer in blocks of 512 frames, as the engine would.
template <typename F>
void in_blocks(std::vector<float>& v, F&& process) {
    // The last block is usually shorter: 88200 frames are 172 full blocks (88064 frames) and one
    // of 136. The channel count passed is always 2, and the offset is doubled because samples are
    // interleaved.
    const int frames = static_cast<int>(v.size() / 2);
    for (int at = 0; at < frames; at += 512) process(v.data() + at * 2, std::min(512, frames - at), 2);
}

// The reverberation time of an impulse response (left channel, from `from`): the Schroeder
// backward-integrated energy, its fall between -5 and -25 dB extrapolated to 60 dB.
double rt60(const std::vector<float>& v, size_t from, double rate = kRate) {
    const size_t n = v.size() / 2;
    // edc[i - from] holds the energy from frame i to the end, so it never rises as i grows.
    std::vector<double> edc(n - from);
    double acc = 0;
    // `i-- > from` runs i from n - 1 down to `from` inclusive without unsigned wrap-around.
    for (size_t i = n; i-- > from;) {
        acc += static_cast<double>(v[2 * i]) * v[2 * i];
        edc[i - from] = acc;
    }
    // The whole energy from `from` on, so the curve starts at 0 dB.
    const double total = edc[0];
    size_t t5 = 0, t25 = 0;
    for (size_t i = 0; i < edc.size(); ++i) {
        const double level = 10 * std::log10(edc[i] / total);
        // Index 0 is always at 0 dB and can never match, so 0 can stand for "not found" in both t5
        // and t25.
        if (!t5 && level <= -5) t5 = i;
        // Because the curve only falls, the -5 dB point is always found at or before the -25 dB
        // point, and the search stops there.
        if (!t25 && level <= -25) {
            t25 = i;
            break;
        }
    }
    // A decay that never falls 25 dB within the buffer reports 0, which fails the callers'
    // tolerance checks.
    if (!t5 || !t25) return 0;
    // The 20 dB span is tripled to 60 dB: t25 - t5 = 14700 frames gives 3 * 14700 / 44100 = 1.0 s.
    return 3.0 * static_cast<double>(t25 - t5) / rate;
}

// ---- equaliser -----------------------------------------------------------------------------

// An analogue bell of the same centre, gain and bandwidth: what the band should draw.
double analogue_bell_db(double gain_db, double bandwidth_octaves, double ratio) {
    // `a` is the square root of the linear gain, and q_inv is 1/Q from the bandwidth in octaves.
    // For 2.5 octaves, 2 sinh(0.866) gives about 1.96.
    const double a = std::pow(10.0, gain_db / 40), q_inv = 2 * std::sinh(std::log(2.0) / 2 * bandwidth_octaves);
    // s = j * ratio evaluates the normalised analogue response at probe/centre on the frequency
    // axis.
    const std::complex<double> s(0, ratio);
    // At ratio 1 the s² + 1 terms cancel and |h| = a², so 12 dB gives exactly 12 dB. Far from the
    // centre, h tends to 1 (0 dB).
    const std::complex<double> h = (s * s + s * (a * q_inv) + 1.0) / (s * s + s * (q_inv / a) + 1.0);
    return 20 * std::log10(std::abs(h));
}

TEST(PeakingEq, TwelveDecibelsAtTheCentreAndTheBellAround) {
    struct Case {
        double centre, probe;
    };
    // The first of each centre pair probes the centre, which must reach 12 dB ± 0.5. The others
    // probe two octaves away (4000 and 250 around 1000, 3000 below 12000). 50 and 12000 Hz test
    // the ends of the range.
    for (Case c : {Case{1000, 1000}, Case{1000, 4000}, Case{1000, 250}, Case{50, 50}, Case{12000, 12000}, Case{12000, 3000}}) {
        tl::PeakingEq eq;
        // The bandwidth here matches the 2.5 octaves given to analogue_bell_db below, so the
        // digital band is compared with the same bell.
        eq.prepare(kRate, c.centre, 2.5);
        eq.set_gain_db(12);
        std::vector<float> v = stereo_sine(c.probe, 0.1, 2.0);
        std::vector<float> ref = v;
        in_blocks(v, [&](float* s, int f, int ch) { eq.process(s, f, ch); });
        const size_t n = v.size() / 2;
        // Only the second half is measured, so the filter's start-up transient is left out. The
        // same frames of the untouched copy are the reference.
        const double measured = db(rms_left(v, n / 2, n) / rms_left(ref, n / 2, n));
        if (c.centre == c.probe) {
            EXPECT_NEAR(measured, 12.0, 0.5) << c.centre;
        } else {
            // Off the centre the band may differ from the analogue bell by 3 dB, but it must stay
            // strictly between 0.5 and 11.5 dB.
            EXPECT_NEAR(measured, analogue_bell_db(12, 2.5, c.probe / c.centre), 3.0) << c.centre << " " << c.probe;
            EXPECT_GT(measured, 0.5);
            EXPECT_LT(measured, 11.5);
        }
    }
}

// With no gain set, the output must be bit-identical, not merely close.
TEST(PeakingEq, ZeroDecibelsIsBitExactAndGainsCanChangeWhileRunning) {
    tl::PeakingEq eq;
    eq.prepare(kRate, 1000, 2.5);
    std::vector<float> v = stereo_noise(20000, 1), ref = v;
    in_blocks(v, [&](float* s, int f, int ch) { eq.process(s, f, ch); });
    EXPECT_EQ(v, ref);
    // The gain changes on a running band without a new prepare; the same object must then cut 12
    // dB.
    eq.set_gain_db(-12);
    std::vector<float> tone = stereo_sine(1000, 0.5, 1.0), tone_ref = tone;
    in_blocks(tone, [&](float* s, int f, int ch) { eq.process(s, f, ch); });
    const size_t n = tone.size() / 2;
    EXPECT_NEAR(db(rms_left(tone, n / 2, n) / rms_left(tone_ref, n / 2, n)), -12.0, 0.5);
}

TEST(PeakingEq, CentreAboveHalfTheRateIsHeldBelowIt) {
    tl::PeakingEq eq;
    // The centre of 15000 Hz lies above the 11025 Hz Nyquist limit of a 22050 Hz rate; only finite
    // output is required.
    eq.prepare(22050, 15000, 2.5);
    eq.set_gain_db(6);
    std::vector<float> v = stereo_noise(4096, 2);
    // Processed in one call of 4096 frames rather than in blocks.
    eq.process(v.data(), 4096, 2);
    for (float x : v) ASSERT_TRUE(std::isfinite(x));
}

TEST(Preamp, GainInDecibels) {
    tl::Preamp p;
    // 64 floats are 32 stereo frames; the default gain must leave them exactly equal.
    std::vector<float> v(64, 0.5f), ref = v;
    p.process(v.data(), 32, 2);
    EXPECT_EQ(v, ref);
    p.set_gain_db(-6);
    p.process(v.data(), 32, 2);
    // -6 dB scales by 10^(-0.3), so 0.5 becomes about 0.2506.
    EXPECT_NEAR(v[0], 0.5 * std::pow(10.0, -6.0 / 20), 1e-6);
}

// ---- compressor ----------------------------------------------------------------------------

struct CompressorRun {
    // The signal after compression, processed in place.
    std::vector<float> out;
    // Peak of the last quarter of the output, in dB relative to full scale.
    double settled_db;
};

// input_db is the sine's peak level: -10 dB gives amplitude 10^(-0.5), about 0.316.
CompressorRun compress(double input_db, float threshold, float ratio, float attack, float release, float gain) {
    tl::Compressor c;
    c.prepare(kRate);
    c.set(tl::Compressor::kThresholdDb, threshold);
    c.set(tl::Compressor::kRatio, ratio);
    c.set(tl::Compressor::kAttackMs, attack);
    c.set(tl::Compressor::kReleaseMs, release);
    c.set(tl::Compressor::kGainDb, gain);
    CompressorRun r{stereo_sine(1000, std::pow(10.0, input_db / 20), 2.0), 0};
    in_blocks(r.out, [&](float* s, int f, int ch) { c.process(s, f, ch); });
    const size_t n = r.out.size() / 2;
    // The last quarter (frames 66150 to 88200, the final 0.5 s) lies well past the attack, so the
    // gain has settled.
    r.settled_db = db(peak_left(r.out, n - n / 4, n));
    return r;
}

TEST(Compressor, SettlesAtThresholdPlusTheRatiosShareAndTheMakeUpGain) {
    struct Case {
        float threshold, ratio, gain;
        double expected;
    };
    // Expected = threshold + (input - threshold) / ratio + gain, with the input 10 dB over the
    // threshold. That gives -20 + 10/4 = -17.5, plus 6 gives -11.5, and -30 + 10/2 = -25. Ratio 1
    // leaves the input at -10.
    for (Case c : {Case{-20, 4, 0, -17.5}, Case{-20, 4, 6, -11.5}, Case{-30, 2, 0, -25}, Case{-20, 1, 0, -10}}) {
        const CompressorRun r = compress(c.threshold + 10, c.threshold, c.ratio, 20, 200, c.gain);
        EXPECT_NEAR(r.settled_db, c.expected, 1.0) << c.threshold << " " << c.ratio << " " << c.gain;
    }
    // Below the threshold only the make-up gain acts.
    EXPECT_NEAR(compress(-30, -20, 4, 20, 200, 3).settled_db, -27, 0.2);
}

// Frames until the output's peak per 10 ms window stays within 1 dB of its final value.
size_t settle_frames(const std::vector<float>& v, size_t from) {
    // 441 frames are 10 ms at 44100 Hz. The final level is the peak over the last four windows (40
    // ms).
    const size_t n = v.size() / 2, win = 441;
    const double final_db = db(peak_left(v, n - 4 * win, n));
    size_t last_off = from;
    // last_off becomes the end of the last window more than 1 dB from the final level. If every
    // window is within 1 dB the result is 0.
    for (size_t at = from; at + win <= n; at += win)
        if (std::fabs(db(peak_left(v, at, at + win)) - final_db) > 1.0) last_off = at + win;
    return last_off - from;
}

TEST(Compressor, AttackAndReleaseTimesOrder) {
    // A -10 dB input sits 10 dB over the -20 dB threshold, so gain reduction must act; only the
    // attack time differs, 5 against 100 ms.
    const size_t fast = settle_frames(compress(-10, -20, 4, 5, 200, 0).out, 0);
    const size_t slow = settle_frames(compress(-10, -20, 4, 100, 200, 0).out, 0);
    EXPECT_LT(fast, slow);
    // The 100 ms attack must take longer than 0.05 * 44100 = 2205 frames (50 ms) to settle.
    EXPECT_GT(slow, static_cast<size_t>(0.05 * kRate));
    // Release: loud then quiet; the gain comes back faster with the shorter release.
    auto recover = [](float release) {
        tl::Compressor c;
        c.prepare(kRate);
        c.set(tl::Compressor::kThresholdDb, -20);
        c.set(tl::Compressor::kRatio, 10);
        c.set(tl::Compressor::kAttackMs, 1);
        c.set(tl::Compressor::kReleaseMs, release);
        c.set(tl::Compressor::kGainDb, 0);
        std::vector<float> v = stereo_sine(1000, 0.5, 1.0);
        // 0.01 is -40 dB, under the threshold, so after the loud second the gain must rise back to
        // unity.
        std::vector<float> quiet = stereo_sine(1000, 0.01, 2.0);
        v.insert(v.end(), quiet.begin(), quiet.end());
        in_blocks(v, [&](float* s, int f, int ch) { c.process(s, f, ch); });
        // Settling is counted from frame 44100, where the loud part ends.
        return settle_frames(v, static_cast<size_t>(kRate));
    };
    EXPECT_LT(recover(50), recover(800));
}

// ---- echo ----------------------------------------------------------------------------------

TEST(Echo, RepeatsAtTheDelayWithFeedbackAmplitudes) {
    tl::Echo e;
    e.prepare(kRate);
    e.set(tl::Echo::kDry, 0.7f);
    e.set(tl::Echo::kWet, 0.3f);
    e.set(tl::Echo::kFeedback, 0.4f);
    e.set(tl::Echo::kDelaySeconds, 0.3f);
    e.set(tl::Echo::kStereo, 1);
    // 1.5 s of silence with a unit impulse in both channels at frame 0.
    std::vector<float> v(static_cast<size_t>(1.5 * kRate) * 2, 0.0f);
    v[0] = v[1] = 1.0f;
    in_blocks(v, [&](float* s, int f, int ch) { e.process(s, f, ch); });
    // d = 13230 frames for 0.3 s.
    const size_t d = static_cast<size_t>(0.3 * kRate);
    // Frame 0 carries only the dry share, 0.7 times the impulse; the first repeat comes a delay
    // later.
    EXPECT_NEAR(v[0], 0.7, 1e-6);
    // Repeat k has amplitude wet * feedback^(k-1): 0.3, 0.12, 0.048, 0.0192. The fourth, at frame
    // 52920, still fits in the 66150 frames.
    double expected = 0.3;
    for (size_t k = 1; k <= 4; ++k) {
        EXPECT_NEAR(v[2 * k * d], expected, 1e-5) << k;
        EXPECT_NEAR(v[2 * k * d + 1], expected, 1e-5) << k;
        // The frame after each repeat must be silent, so each repeat is a single sample.
        EXPECT_NEAR(v[2 * (k * d + 1)], 0.0, 1e-6);
        expected *= 0.4;
    }
    // Nothing between the repeats.
    EXPECT_NEAR(peak_left(v, 1, d), 0.0, 1e-6);
}

TEST(Echo, StereoSendsEachChannelsRepeatsToTheOther) {
    tl::Echo e;
    e.prepare(kRate);
    // Dry 0 leaves only the echo path, with wet 1 and feedback 0.5.
    e.set(tl::Echo::kDry, 0);
    e.set(tl::Echo::kWet, 1);
    e.set(tl::Echo::kFeedback, 0.5f);
    e.set(tl::Echo::kDelaySeconds, 0.1f);
    e.set(tl::Echo::kStereo, 1);
    std::vector<float> v(static_cast<size_t>(0.5 * kRate) * 2, 0.0f);
    v[0] = 1.0f;   // left only
    in_blocks(v, [&](float* s, int f, int ch) { e.process(s, f, ch); });
    // d = 4410 frames for 0.1 s.
    const size_t d = static_cast<size_t>(0.1 * kRate);
    EXPECT_NEAR(v[2 * d], 1.0, 1e-6);          // first repeat on the left
    EXPECT_NEAR(v[2 * d + 1], 0.0, 1e-6);
    // The second repeat, wet * feedback = 0.5, appears on the right and not on the left. With
    // identical channels, as in the test above, this crossing cannot be seen.
    EXPECT_NEAR(v[2 * 2 * d + 1], 0.5, 1e-6);  // fed back to the right
    EXPECT_NEAR(v[2 * 2 * d], 0.0, 1e-6);
}

// ---- reverbs -------------------------------------------------------------------------------

std::vector<float> impulse_response(size_t frames, const std::function<void(float*, int, int)>& process) {
    // A unit impulse in both channels at frame 0, run through the processor in 512-frame blocks.
    std::vector<float> v(frames * 2, 0.0f);
    v[0] = v[1] = 1.0f;
    in_blocks(v, process);
    return v;
}

TEST(DecayReverb, DecayFollowsTheReverbTime) {
    for (float ms : {500.0f, 1000.0f, 2500.0f}) {
        tl::DecayReverb r;
        r.prepare(kRate);
        r.set(tl::DecayReverb::kInGainDb, 0);
        r.set(tl::DecayReverb::kMixDb, 0);
        r.set(tl::DecayReverb::kTimeMs, ms);
        r.set(tl::DecayReverb::kHfRatio, 0.5f);
        // Twice the reverb time is recorded: 500 ms gives 44100 frames.
        std::vector<float> ir = impulse_response(static_cast<size_t>(ms / 1000 * 2 * kRate), [&](float* s, int f, int c) { r.process(s, f, c); });
        // Starting at frame 1 leaves the input impulse's own frame out of the energy curve.
        const double t = rt60(ir, 1);
        EXPECT_NEAR(t, ms / 1000, 0.25 * ms / 1000) << ms;
    }
}

TEST(DecayReverb, MixAtMinimumIsTheDrySignal) {
    tl::DecayReverb r;
    r.prepare(kRate);
    // At -96 the output must be bit-identical to the input.
    r.set(tl::DecayReverb::kMixDb, -96);
    r.set(tl::DecayReverb::kTimeMs, 1000);
    r.set(tl::DecayReverb::kHfRatio, 0.5f);
    std::vector<float> v = stereo_noise(10000, 3), ref = v;
    in_blocks(v, [&](float* s, int f, int c) { r.process(s, f, c); });
    EXPECT_EQ(v, ref);
}

TEST(RoomReverb, DecayFollowsTheDecayTime) {
    // Three decay times for each of two densities: six runs.
    for (float seconds : {0.5f, 1.49f, 4.0f}) {
        for (float density : {0.0f, 100.0f}) {
            tl::RoomReverb r;
            r.prepare(kRate);
            r.set(tl::RoomReverb::kRoom, -1000);
            r.set(tl::RoomReverb::kDecayTime, seconds);
            r.set(tl::RoomReverb::kDecayHfRatio, 0.83f);
            r.set(tl::RoomReverb::kReflections, -2602);
            r.set(tl::RoomReverb::kReflectionsDelay, 0.007f);
            r.set(tl::RoomReverb::kReverb, 200);
            r.set(tl::RoomReverb::kReverbDelay, 0.011f);
            r.set(tl::RoomReverb::kDiffusion, 100);
            r.set(tl::RoomReverb::kDensity, density);
            r.set(tl::RoomReverb::kHfReference, 5000);
            // The response is recorded for twice the decay time.
            std::vector<float> ir = impulse_response(static_cast<size_t>(seconds * 2 * kRate), [&](float* s, int f, int c) { r.process(s, f, c); });
            // Nothing before the reflections delay.
            EXPECT_NEAR(peak_left(ir, 1, static_cast<size_t>(0.006 * kRate)), 0.0, 1e-9);
            EXPECT_NEAR(rt60(ir, 1), seconds, 0.25 * seconds) << seconds << " density " << density;
        }
    }
}

TEST(RoomReverb, RoomLevelScalesTheWetSignal) {
    auto tail = [](float room) {
        tl::RoomReverb r;
        r.prepare(kRate);
        r.set(tl::RoomReverb::kRoom, room);
        r.set(tl::RoomReverb::kDecayTime, 1.0f);
        r.set(tl::RoomReverb::kDecayHfRatio, 0.83f);
        r.set(tl::RoomReverb::kReverb, 200);
        r.set(tl::RoomReverb::kReflections, -2602);
        r.set(tl::RoomReverb::kDiffusion, 100);
        r.set(tl::RoomReverb::kDensity, 100);
        r.set(tl::RoomReverb::kHfReference, 5000);
        std::vector<float> ir = impulse_response(static_cast<size_t>(kRate), [&](float* s, int f, int c) { r.process(s, f, c); });
        // RMS of the whole 1 s response after frame 0.
        return rms_left(ir, 1, ir.size() / 2);
    };
    // The test requires that lowering kRoom from 0 to -2000 lowers the wet signal by 20 dB ± 0.5.
    EXPECT_NEAR(db(tail(-2000) / tail(0)), -20.0, 0.5);
}

TEST(Freeverb, LargerRoomGivesALongerTailAndMixZeroIsDry) {
    auto tail_energy = [](float room) {
        tl::Freeverb f;
        f.prepare(kRate);
        f.set(tl::Freeverb::kDry, 0.7f);
        f.set(tl::Freeverb::kWet, 0.9f);
        f.set(tl::Freeverb::kRoom, room);
        f.set(tl::Freeverb::kDamp, 0.5f);
        f.set(tl::Freeverb::kWidth, 1);
        std::vector<float> ir = impulse_response(static_cast<size_t>(3 * kRate), [&](float* s, int n, int c) { f.process(s, n, c); });
        // The first value is the decay time from frame 1; the second is the RMS over the last 2 s
        // (frames 44100 to 132300).
        return std::pair{rt60(ir, 1), rms_left(ir, static_cast<size_t>(kRate), ir.size() / 2)};
    };
    const auto small = tail_energy(0.2f), large = tail_energy(0.9f);
    EXPECT_GT(large.first, small.first * 1.5);
    EXPECT_GT(large.second, small.second * 2);

    tl::Freeverb f;
    f.prepare(kRate);
    // Dry 1 and wet 0 must give bit-identical output.
    f.set(tl::Freeverb::kDry, 1);
    f.set(tl::Freeverb::kWet, 0);
    f.set(tl::Freeverb::kRoom, 0.5f);
    f.set(tl::Freeverb::kDamp, 0.5f);
    f.set(tl::Freeverb::kWidth, 1);
    std::vector<float> v = stereo_noise(10000, 4), ref = v;
    in_blocks(v, [&](float* s, int n, int c) { f.process(s, n, c); });
    EXPECT_EQ(v, ref);
}

TEST(Reverbs, MonoBlocksStayFinite) {
    tl::Freeverb f;
    f.prepare(48000);
    f.set(tl::Freeverb::kWet, 1);
    tl::DecayReverb d;
    d.prepare(48000);
    d.set(tl::DecayReverb::kTimeMs, 1000);
    tl::RoomReverb r;
    r.prepare(48000);
    r.set(tl::RoomReverb::kDecayTime, 1);
    // 4800 floats at one channel are 4800 frames, 0.1 s at 48000 Hz. The three reverbs run in turn
    // on the same buffer, so each gets the one before's output.
    std::vector<float> v(4800, 0.3f);
    f.process(v.data(), 4800, 1);
    d.process(v.data(), 4800, 1);
    r.process(v.data(), 4800, 1);
    for (float x : v) ASSERT_TRUE(std::isfinite(x));
}

// ---- stereo --------------------------------------------------------------------------------

TEST(StereoWidth, UnchangedMonoAndDoubleSide) {
    // Two frames, (0.8, 0.2) and (-0.4, 0.4); their mids are 0.5 and 0, their sides 0.3 and -0.4.
    std::vector<float> in = {0.8f, 0.2f, -0.4f, 0.4f};
    std::vector<float> v = in;
    tl::stereo_width(v.data(), 2, 2, 1.0f);
    EXPECT_EQ(v, in);
    v = in;
    // Width 0 keeps only the mid, (L + R) / 2, in both channels.
    tl::stereo_width(v.data(), 2, 2, 0.0f);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], 0.5f);
    EXPECT_FLOAT_EQ(v[2], 0.0f);
    v = in;
    // Width 2 doubles the side: 0.5 + 0.6 = 1.1 and 0.5 - 0.6 = -0.1.
    tl::stereo_width(v.data(), 2, 2, 2.0f);
    EXPECT_FLOAT_EQ(v[0], 0.5f + 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.5f - 0.6f);
    std::vector<float> mono = {0.1f, 0.2f, 0.3f};
    // With one channel, width 0 leaves the samples as they were.
    tl::stereo_width(mono.data(), 3, 1, 0.0f);
    EXPECT_FLOAT_EQ(mono[1], 0.2f);
}

TEST(CenterCancel, NarrowingToMonoAndRemovingTheCentre) {
    tl::CenterCancel cc;
    // prepare must succeed before any process call.
    ASSERT_TRUE(cc.prepare());
    std::vector<float> v = stereo_noise(2000, 5);
    // Amount -1 must make both channels equal in every one of the 2000 frames.
    cc.process(v.data(), 2000, 2, -1.0f);
    for (size_t i = 0; i < 2000; ++i) ASSERT_FLOAT_EQ(v[2 * i], v[2 * i + 1]);

    // Mono content (same in both channels): strongly attenuated after the first frame.
    std::vector<float> tone = stereo_sine(440, 0.5, 2.0), ref = tone;
    in_blocks(tone, [&](float* s, int f, int c) { cc.process(s, f, c, 1.0f); });
    // The output lags by kFrame - 1 frames, the same lag the next test allows for, so those first
    // frames are exactly zero.
    EXPECT_EQ(peak_left(tone, 0, tl::CenterCancel::kFrame - 1), 0.0);
    const size_t n = tone.size() / 2;
    // The second half of identical-channel content must be at least 30 dB down.
    EXPECT_LT(db(rms_left(tone, n / 2, n) / rms_left(ref, n / 2, n)), -30.0);

    // Cleared (a new stream): nothing of the last one comes out, only the start-up silence.
    std::vector<float> loud = stereo_noise(20000, 9);
    in_blocks(loud, [&](float* s, int f, int c) { cc.process(s, f, c, 0.5f); });
    cc.clear();
    std::vector<float> next = stereo_noise(8192, 10);
    in_blocks(next, [&](float* s, int f, int c) { cc.process(s, f, c, 0.5f); });
    // After clear the start-up silence returns, so no sample of the loud stream leaks into the new
    // one.
    EXPECT_EQ(peak_left(next, 0, tl::CenterCancel::kFrame - 1), 0.0);
    EXPECT_GT(peak_left(next, tl::CenterCancel::kFrame, 8192), 0.01);
}

TEST(CenterCancel, SmallAmountKeepsTheLevelOfUncorrelatedChannels) {
    // Overlap-added Hann frames must rebuild the input at its own level (delayed by a frame).
    tl::CenterCancel cc;
    ASSERT_TRUE(cc.prepare());
    // Amount 0.001 barely removes anything, so the output should be the input delayed by kFrame -
    // 1 frames.
    std::vector<float> v = stereo_noise(60000, 6), ref = v;
    in_blocks(v, [&](float* s, int f, int c) { cc.process(s, f, c, 0.001f); });
    const size_t lag = tl::CenterCancel::kFrame - 1;
    double err = 0, sig = 0;
    // From frame 20000 on, well past the start-up, only the left channel is compared.
    for (size_t i = 20000; i < 60000; ++i) {
        const double d = v[2 * i] - ref[2 * (i - lag)];
        err += d * d;
        sig += static_cast<double>(ref[2 * (i - lag)]) * ref[2 * (i - lag)];
    }
    // The error must stay under -40 dB, 1% of the signal's amplitude.
    EXPECT_LT(db(std::sqrt(err / sig)), -40.0);
}

// ---- convolution ---------------------------------------------------------------------------

TEST(Convolution, MatchesDirectConvolutionOneBlockLate) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> d(-1, 1);
    // 2500 stereo frames of random taps, scaled to 0.05 so the output stays small.
    const long ir_frames = 2500;
    std::vector<float> ir(static_cast<size_t>(ir_frames) * 2);
    for (float& x : ir) x = d(gen) * 0.05f;
    auto impulse = tl::make_impulse_response(ir.data(), ir_frames, 2, 44100);
    ASSERT_TRUE(impulse);
    // At 1024 frames a block, the delay the mono test below expects, 2500 frames take three
    // partitions (1024 + 1024 + 452).
    EXPECT_EQ(impulse->partitions, 3);
    tl::ConvolutionEngine e;
    ASSERT_TRUE(e.init(impulse));
    // out starts as a copy of in and is convolved in place.
    std::vector<float> in = stereo_noise(9000, 8), out = in;
    // The mono test shows a mix of 0.25 leaving 0.75 dry, so a mix of 1.0 leaves only the
    // convolved signal.
    in_blocks(out, [&](float* s, int f, int c) { e.process(s, f, c, 1.0f, 1.0f); });
    const long lag = tl::ImpulseResponse::kBlock;
    double worst = 0;
    for (long t = 0; t < 9000; ++t) {
        for (int c = 0; c < 2; ++c) {
            double expected = 0;
            // Each channel is convolved with its own impulse channel, with no cross terms, and
            // delayed by one block. k <= t - lag keeps the input index from going negative.
            for (long k = 0; k < ir_frames && k <= t - lag; ++k) expected += ir[static_cast<size_t>(2 * k + c)] * in[static_cast<size_t>(2 * (t - lag - k) + c)];
            worst = std::max(worst, std::fabs(expected - out[static_cast<size_t>(2 * t + c)]));
        }
    }
    EXPECT_LT(worst, 1e-4);
}

TEST(Convolution, MonoImpulseServesBothChannelsAndMixGain) {
    // A mono impulse of 3000 frames with a unit tap at 0 and a 0.5 tap at 1500.
    std::vector<float> ir(3000, 0.0f);
    ir[0] = 1.0f;
    ir[1500] = 0.5f;
    auto impulse = tl::make_impulse_response(ir.data(), 3000, 1, 48000);
    ASSERT_TRUE(impulse);
    EXPECT_EQ(impulse->partitions, 3);
    tl::ConvolutionEngine e;
    ASSERT_TRUE(e.init(impulse));
    std::vector<float> v(8000 * 2, 0.0f);
    v[0] = v[1] = 1.0f;
    // +6 dB, a linear gain of about 1.995.
    const float gain = std::pow(10.0f, 6.0f / 20);
    in_blocks(v, [&](float* s, int f, int c) { e.process(s, f, c, 0.25f, gain); });
    // Frame 0 holds only the dry share, 1 - 0.25, because the wet part arrives a block later.
    EXPECT_NEAR(v[0], 0.75, 1e-6);   // dry
    for (int c = 0; c < 2; ++c) {
        // Frame 1024 gets 0.25 * gain (about 0.499), and frame 2524 gets half that, in both
        // channels from the one mono impulse.
        EXPECT_NEAR(v[2 * 1024 + c], 0.25 * gain, 1e-4);
        EXPECT_NEAR(v[2 * (1024 + 1500) + c], 0.125 * gain, 1e-4);
    }
}

TEST(ConvolutionSlot, NewEngineIsTakenOverAtTheNextBlockAndTheOldOneHandedBack) {
    // One-tap impulses of 1 and 0.5.
    std::vector<float> one(1, 1.0f), half(1, 0.5f);
    auto a = std::make_unique<tl::ConvolutionEngine>();
    auto b = std::make_unique<tl::ConvolutionEngine>();
    ASSERT_TRUE(a->init(tl::make_impulse_response(one.data(), 1, 1, 44100)));
    ASSERT_TRUE(b->init(tl::make_impulse_response(half.data(), 1, 1, 44100)));
    tl::ConvolutionSlot slot;
    std::vector<float> v(4096 * 2, 0.0f);
    // With no engine offered, the block passes and current() stays null.
    slot.process(v.data(), 4096, 2, 1, 1);   // nothing offered: passes
    EXPECT_EQ(slot.current(), nullptr);
    const tl::ConvolutionEngine* first = a.get();
    // offer takes ownership of the engine; it becomes current only when the next block is
    // processed.
    slot.offer(std::move(a));
    slot.process(v.data(), 4096, 2, 1, 1);
    EXPECT_EQ(slot.current(), first);
    const tl::ConvolutionEngine* second = b.get();
    slot.offer(std::move(b));
    std::vector<float> w(4096 * 2, 0.0f);
    w[0] = 1.0f;
    slot.process(w.data(), 4096, 2, 1, 1);
    EXPECT_EQ(slot.current(), second);
    // The impulse at frame 0 comes out at 1024 scaled by 0.5, so the newly offered engine already
    // handles the block in which it is taken over.
    EXPECT_NEAR(w[2 * 1024], 0.5, 1e-5);   // the new impulse from the first block on
    slot.collect();                        // frees the first engine (checked by the sanitizers)
}

TEST(Convolution, EmptyImpulseIsRefused) {
    // A frame count of 0 is refused, with a null pointer and with valid data alike.
    EXPECT_EQ(tl::make_impulse_response(nullptr, 0, 2, 44100), nullptr);
    std::vector<float> x(4, 0.0f);
    EXPECT_EQ(tl::make_impulse_response(x.data(), 0, 2, 44100), nullptr);
}

}  // namespace

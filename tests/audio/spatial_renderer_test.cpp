// The binaural renderer, measured on synthesised signals with the system's default HRTF file.
#include "audio/spatial_renderer.h"

#include "audio/hrtf_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <atomic>
#include <fstream>
#include <thread>
#include <string>
#include <vector>


namespace tl {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Fills frames*2 interleaved stereo samples with a linear congruential sequence, so one seed
// always gives the same signal; seed >> 8 keeps the top 24 bits, and dividing by 2^24 and
// subtracting 0.5 puts each sample in [-0.5, 0.5).
std::vector<float> noise(int frames, std::uint32_t seed) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (float& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return out;
}

// Renders `in` in chunks of the sizes given, cycling through them.
std::vector<float> render(SpatialRenderer& r, std::vector<float> in, const std::vector<int>& chunks) {
    // `in` is interleaved stereo, so each frame is two floats; a trailing odd float would be left
    // unprocessed.
    const int frames = static_cast<int>(in.size() / 2);
    size_t c = 0;
    for (int pos = 0; pos < frames;) {
        // Cycles through the chunk sizes and trims the last one to what is left; with {100, 333}
        // over 3000 frames the calls take 100, 333, 100, ... and the final one only the remainder.
        const int n = std::min(chunks[c++ % chunks.size()], frames - pos);
        // process works in place on the by-value copy, which is what the function returns, so the
        // caller's vector stays the input.
        r.process(in.data() + 2 * static_cast<size_t>(pos), n);
        pos += n;
    }
    return in;
}

// Returns the first frame whose magnitude reaches a tenth of the channel's peak. On an all-silent
// channel the threshold is 0, so frame 0 qualifies; -1 comes only from an empty vector.
int onset(const std::vector<float>& stereo, int channel) {
    float peak = 0;
    for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2) peak = std::max(peak, std::fabs(stereo[i]));
    for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2)
        if (std::fabs(stereo[i]) >= 0.1f * peak) return static_cast<int>(i / 2);
    return -1;
}

// Sum of squares for one channel of an interleaved signal, accumulated in double.
double energy(const std::vector<float>& stereo, int channel) {
    double e = 0;
    for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2) e += double(stereo[i]) * stereo[i];
    return e;
}

class SpatialRendererTest : public ::testing::Test {
protected:
    // A failed ASSERT here only leaves this helper; the calling test goes on, so callers rely on
    // gtest having marked the failure. The status code is printed to tell why init failed.
    void init(SpatialRenderer& r, const SpatialSettings& s, int rate = 44100) {
        int code = -1;
        ASSERT_EQ(r.init(default_hrtf_path(), rate, s, code), HrtfStatus::Ok) << "code " << code;
        ASSERT_TRUE(r.ready());
    }
};

// A click in one input channel, placed at -90 or +90 degrees by a width of 90: the ear on that
// side hears it first and louder.
TEST_F(SpatialRendererTest, LateralSourceReachesTheNearEarFirstAndLouder) {
    struct Case {
        int rate;
        // The width of 90 places input channel 0 at -90 degrees and channel 1 at +90.
        int channel;   // input channel carrying the click: 0 left (-90), 1 right (+90)
    };
    for (const Case& c : {Case{44100, 0}, Case{44100, 1}, Case{48000, 0}, Case{48000, 1}}) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " channel " + std::to_string(c.channel));
        SpatialRenderer r;
        SpatialSettings s;
        s.width = 90;
        init(r, s, c.rate);
        std::vector<float> in(2 * 4096, 0.0f);
        // One unit sample at frame 100 in the chosen channel; everything else is silence.
        in[2 * 100 + static_cast<size_t>(c.channel)] = 1.0f;
        const std::vector<float> out = render(r, in, {4096});
        const int near = c.channel, far = 1 - c.channel;
        const int near_onset = onset(out, near), far_onset = onset(out, far);
        // The click enters at frame 100, so nothing can reach the output before one processing
        // block has passed.
        ASSERT_GE(near_onset, 100 + kSpatialBlock);   // one block of latency
        // The interaural time difference at 90 degrees is about 0.6 ms.
        EXPECT_GE(far_onset - near_onset, static_cast<int>(0.0003 * c.rate));
        EXPECT_LE(far_onset - near_onset, static_cast<int>(0.0012 * c.rate));
        // The near ear must carry more than four times the far ear's energy (6 dB).
        EXPECT_GT(10 * std::log10(energy(out, near) / energy(out, far)), 6.0);
    }
}

TEST_F(SpatialRendererTest, FiltersFollowTheFileAndTheRate) {
    SpatialRenderer r;
    init(r, SpatialSettings{});
    // At 44100 Hz the HRTF file gives 512-tap filters split into 4 partitions.
    EXPECT_EQ(r.filter_length(), 512);
    EXPECT_EQ(r.partitions(), 4);
    SpatialRenderer r48;
    init(r48, SpatialSettings{}, 48000);
    // At 48000 Hz the filters are resampled: 512 * 48000 / 44100 is 557 in integer arithmetic,
    // with 2 taps of slack.
    EXPECT_NEAR(r48.filter_length(), 512 * 48000 / 44100, 2);
}

TEST_F(SpatialRendererTest, BlendZeroPassesTheInputUnchanged) {
    SpatialRenderer r;
    init(r, SpatialSettings{});
    r.set_blend(0.0f);
    const std::vector<float> in = noise(3000, 7);
    // With blend 0 the output equals the input exactly and without the block latency the rendered
    // path has, even across uneven chunks of 100 and 333 frames.
    EXPECT_EQ(render(r, in, {100, 333}), in);
}

// Between 0 and 1 the rendered signal mixes with the input delayed by the same block, so the
// two add up without comb filtering.
TEST_F(SpatialRendererTest, HalfBlendMixesRenderedAndAlignedDry) {
    const std::vector<float> in = noise(4000, 11);
    SpatialRenderer wet, half;
    init(wet, SpatialSettings{});
    init(half, SpatialSettings{});
    half.set_blend(0.5f);
    const std::vector<float> w = render(wet, in, {256});
    const std::vector<float> h = render(half, in, {256});
    for (size_t i = 0; i < in.size(); ++i) {
        // The dry path is delayed by kSpatialBlock frames, which is 2 * kSpatialBlock interleaved
        // samples; before that it is silence.
        const float dry = i >= 2 * kSpatialBlock ? in[i - 2 * kSpatialBlock] : 0.0f;
        ASSERT_NEAR(h[i], 0.5f * w[i] + 0.5f * dry, 1e-6f) << "sample " << i;
    }
}

// Whatever the host's block sizes, the output is the same, and it is the exact convolution of
// the whole signal with the impulse responses: block boundaries leave no trace.
TEST_F(SpatialRendererTest, BlockwiseRenderingEqualsOneShotConvolution) {
    for (SpatialMode mode : {SpatialMode::Binaural, SpatialMode::Surround}) {
        for (bool rear : {true, false}) {
            // Binaural mode runs only once, with the rear flag set; the no-rear variant is tried
            // only in surround.
            if (mode == SpatialMode::Binaural && !rear) continue;
            SCOPED_TRACE(std::string(mode == SpatialMode::Binaural ? "binaural" : "surround") + (rear ? "" : " no rear"));
            SpatialSettings s;
            s.mode = mode;
            s.rear_speaker = rear;
            s.width = 30;
            s.rotation = 20;
            s.listener_x = 0.5;
            const int frames = 3000;
            const std::vector<float> in = noise(frames, 3);
            SpatialRenderer one, many;
            init(one, s);
            init(many, s);
            const std::vector<float> a = render(one, in, {frames});
            // Chunks of 1 frame and ones just below and above 128 cross block boundaries at many
            // different offsets; the output must match the single call bit for bit.
            const std::vector<float> b = render(many, in, {1, 37, 128, 500, 127, 129});
            ASSERT_EQ(a, b);

            // Reference: direct convolution of each speaker feed with its responses.
            const SpeakerLayout layout = speaker_layout(s);
            // The reference is accumulated in double, so the float renderer is compared against a
            // more precise result.
            std::vector<double> ref(static_cast<size_t>(frames) * 2, 0.0);
            for (int spk = 0; spk < layout.count; ++spk) {
                std::vector<float> hl, hr;
                ASSERT_TRUE(one.impulse_responses(layout.azimuth[static_cast<size_t>(spk)], hl, hr));
                std::vector<double> feed(static_cast<size_t>(frames));
                for (int n = 0; n < frames; ++n) {
                    const double l = in[2 * static_cast<size_t>(n)], r = in[2 * static_cast<size_t>(n) + 1];
                    const double m = (l + r) / 2, sd = (l - r) / 2;
                    // Speaker feeds in layout order: left, right, 0.6 of the mid, left half plus
                    // side, right half minus side, 0.9 of the mid. For l = 1, r = 0 they are 1, 0,
                    // 0.3, 1, -0.5 and 0.45.
                    const double f[6] = {l, r, 0.6 * m, 0.5 * l + sd, 0.5 * r - sd, 0.9 * m};
                    feed[static_cast<size_t>(n)] = f[spk];
                }
                // Each speaker's contribution is scaled by its own gain and by the layout's
                // overall mix scale.
                const double g = layout.gain[static_cast<size_t>(spk)] * double(layout.mix_scale);
                // The reference output lags by kSpatialBlock frames, so its first block stays
                // zero, as in the renderer.
                for (int n = kSpatialBlock; n < frames; ++n) {
                    double yl = 0, yr = 0;
                    const int t = n - kSpatialBlock;
                    // The k <= t bound drops the taps that would reach before the signal's start.
                    for (int k = 0; k < static_cast<int>(hl.size()) && k <= t; ++k) {
                        yl += hl[static_cast<size_t>(k)] * feed[static_cast<size_t>(t - k)];
                        yr += hr[static_cast<size_t>(k)] * feed[static_cast<size_t>(t - k)];
                    }
                    ref[2 * static_cast<size_t>(n)] += g * yl;
                    ref[2 * static_cast<size_t>(n) + 1] += g * yr;
                }
            }
            double worst = 0, peak = 0;
            for (size_t i = 0; i < ref.size(); ++i) {
                worst = std::max(worst, std::fabs(ref[i] - a[i]));
                peak = std::max(peak, std::fabs(ref[i]));
            }
            // A near-silent reference would make the tolerance check meaningless, so some output
            // must be present.
            EXPECT_GT(peak, 0.01);
            // The error bound is relative to the peak once the peak exceeds 1.
            EXPECT_LT(worst, 1e-4 * std::max(1.0, peak));
        }
    }
}

// Turning the scene while a tone plays crossfades the filters over one block: no step in the
// output larger than a steady rendering shows.
TEST_F(SpatialRendererTest, NewDirectionsCrossfadeWithoutAClick) {
    const int frames = 44100 / 2;
    std::vector<float> in(static_cast<size_t>(frames) * 2);
    for (int n = 0; n < frames; ++n) in[2 * static_cast<size_t>(n)] = in[2 * static_cast<size_t>(n) + 1] = 0.5f * static_cast<float>(std::sin(2 * kPi * 440 * n / 44100.0));
    SpatialRenderer r;
    SpatialSettings s;
    init(r, s);
    std::vector<float> out;
    const int chunk = 441;
    double steady_step = 0, changed_step = 0;
    for (int pos = 0, turn = 0; pos < frames; pos += chunk, ++turn) {
        std::vector<float> block(in.begin() + 2 * pos, in.begin() + 2 * (pos + chunk));
        // From chunk 10 on, every fifth chunk turns the scene by 90 degrees, wrapping past 180: 0,
        // 90, 180, -180, -90, 0, ... That gives eight turns at chunks 10, 15, ..., 45.
        if (turn >= 10 && turn % 5 == 0) {
            s.rotation = s.rotation + 90 > 180 ? -180 : s.rotation + 90;
            r.configure(s);
        }
        r.process(block.data(), chunk);
        out.insert(out.end(), block.begin(), block.end());
    }
    // Starts past frame 2048 to skip the onset. Each step compares a sample with the same
    // channel's sample one frame earlier; the first 10 chunks (4410 frames) set the steady
    // reference.
    for (size_t i = 2 * 2048 + 2; i < out.size(); ++i) {
        const double step = std::fabs(out[i] - out[i - 2]);
        if (i < 2 * 441 * 10) steady_step = std::max(steady_step, step);
        else changed_step = std::max(changed_step, step);
    }
    ASSERT_GT(steady_step, 0.0);
    // The turns may not produce a jump of twice the largest step seen while the scene held still.
    EXPECT_LT(changed_step, 2.0 * steady_step);
}

// Switching the layout while playing keeps the shared front speakers' history; once the new
// speakers have heard a filter length of input the output equals a renderer that started in
// that layout.
TEST_F(SpatialRendererTest, ModeChangeWhilePlayingSwitchesTheLayout) {
    SpatialSettings binaural, surround;
    surround.mode = SpatialMode::Surround;
    const std::vector<float> in = noise(8192, 5);
    SpatialRenderer switched, fresh;
    init(switched, binaural);
    init(fresh, surround);
    // The switch happens after 2048 frames of binaural rendering.
    const int split = 2048;
    std::vector<float> a(in.begin(), in.begin() + 2 * split), b(in.begin() + 2 * split, in.end());
    switched.process(a.data(), split);
    switched.configure(surround);
    switched.process(b.data(), static_cast<int>(b.size() / 2));
    const std::vector<float> ref = render(fresh, in, {8192});
    // Output counts as settled once the partitions plus two further blocks have passed since the
    // switch; the value is in interleaved samples.
    const size_t settled = 2 * static_cast<size_t>(split + (switched.partitions() + 2) * kSpatialBlock);
    // b holds only the frames after the split, hence the shifted index.
    for (size_t i = settled; i < in.size(); ++i) ASSERT_NEAR(b[i - 2 * split], ref[i], 1e-5f) << "sample " << i;
}

// The mixing thread never waits: while another thread changes the scene again and again, every
// block comes back whole and finite, either rendered or (lock busy) untouched.
TEST_F(SpatialRendererTest, SettingsChangeSafelyWhileRendering) {
    SpatialRenderer r;
    init(r, SpatialSettings{});
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // A plain bool written only by the mixer thread; it is read after join, which orders the
    // accesses.
    bool finite = true;
    std::thread mixer([&] {
        const std::vector<float> in = noise(512, 9);
        std::vector<float> block;
        while (!stop.load()) {
            block = in;
            r.process(block.data(), 512);
            // A block passes if every sample is finite and below 8 in magnitude, whether it was
            // rendered or returned untouched.
            for (float v : block) finite = finite && std::isfinite(v) && std::fabs(v) < 8.0f;
            blocks.fetch_add(1);
        }
    });
    SpatialSettings s;
    // Sixty changes sweep rotation in 15-degree steps, switch mode every five, drop the rear
    // speaker every third, move listener_x from -3 to 3, and step blend through 0, 0.25, ..., 1.
    for (int i = 0; i < 60; ++i) {
        s.rotation = -180 + 15 * (i % 24);
        s.mode = i % 10 < 5 ? SpatialMode::Binaural : SpatialMode::Surround;
        s.rear_speaker = i % 3 != 0;
        s.listener_x = (i % 7) - 3;
        r.configure(s);
        r.set_blend(static_cast<float>(i % 5) / 4.0f);
    }
    while (blocks.load() < 50) std::this_thread::yield();
    stop = true;
    mixer.join();
    EXPECT_TRUE(finite);
}

TEST(SpatialLayout, SpeakersSitWhereTheSettingsPutThem) {
    struct Case {
        SpatialMode mode;
        bool rear;
        double width, rotation;
        std::vector<double> azimuths;
        float scale;
    };
    // Expected azimuths are in speaker order, matching the feeds used above. The rotated surround
    // rear speaker is expected at 190, not wrapped into [-180, 180]. Without the rear speaker,
    // five speakers remain and the mix scale rises to 0.38.
    const Case cases[] = {
        {SpatialMode::Binaural, true, 45, 0, {-45, 45}, 0.707f},
        {SpatialMode::Binaural, true, 30, 10, {-40, 20}, 0.707f},
        {SpatialMode::Surround, true, 45, 0, {-45, 45, 0, -157.5, 157.5, 180}, 0.33f},
        {SpatialMode::Surround, false, 60, 0, {-60, 60, 0, -109.8, 109.8}, 0.38f},
        {SpatialMode::Surround, true, 45, 10, {-35, 55, 10, -147.5, 167.5, 190}, 0.33f},
    };
    for (const Case& c : cases) {
        SpatialSettings s;
        s.mode = c.mode;
        s.rear_speaker = c.rear;
        s.width = c.width;
        s.rotation = c.rotation;
        const SpeakerLayout l = speaker_layout(s);
        ASSERT_EQ(l.count, static_cast<int>(c.azimuths.size()));
        for (int i = 0; i < l.count; ++i) EXPECT_NEAR(l.azimuth[static_cast<size_t>(i)], c.azimuths[static_cast<size_t>(i)], 1e-9);
        EXPECT_FLOAT_EQ(l.mix_scale, c.scale);
    }
    SpatialSettings s;
    s.mode = SpatialMode::Surround;
    const SpeakerLayout l = speaker_layout(s);
    // Default surround gains per speaker: fronts 0.9, centre 0.7, the rest 1.
    EXPECT_EQ(std::vector<float>(l.gain.begin(), l.gain.end()), (std::vector<float>{0.9f, 0.9f, 0.7f, 1.0f, 1.0f, 1.0f}));
}

TEST(SpatialLayout, DirectionsAreSeenFromTheListener) {
    struct Case {
        double azimuth, x, y, z;
        Direction want;
    };
    const double h = std::sqrt(0.5);
    // Ahead is -z and azimuth +90 is +x. The source sits at unit distance, and the listener offset
    // is subtracted and the result normalised: a listener at y = 1, z = 1 sees (0, -1, -2) /
    // sqrt(5). A listener on the source gets the zero vector, which is expected to come back as
    // straight ahead.
    const Case cases[] = {
        {0, 0, 0, 0, {0, 0, -1}},
        {90, 0, 0, 0, {1, 0, 0}},
        {-90, 0, 0, 0, {-1, 0, 0}},
        {180, 0, 0, 0, {0, 0, 1}},
        {0, 1, 0, 0, {-h, 0, -h}},        // listener to the right: the front source is ahead-left
        {0, 0, 1, 1, {0, -1 / std::sqrt(5.0), -2 / std::sqrt(5.0)}},   // listener above and behind
        {0, 0, 0, -1, {0, 0, -1}},        // listener on the source: straight ahead
    };
    for (const Case& c : cases) {
        const Direction d = source_direction(c.azimuth, c.x, c.y, c.z);
        EXPECT_NEAR(d.x, c.want.x, 1e-9) << c.azimuth;
        EXPECT_NEAR(d.y, c.want.y, 1e-9) << c.azimuth;
        EXPECT_NEAR(d.z, c.want.z, 1e-9) << c.azimuth;
    }
}

TEST(SpatialRendererErrors, FailuresSayWhy) {
    const std::string garbage = ::testing::TempDir() + "spatial_garbage.sofa";
    {
        std::ofstream f(garbage, std::ios::binary);
        f << "this is not a SOFA file, only some text standing in for one";
    }
    struct Case {
        std::string path;
        int rate;
        HrtfStatus want;
    };
    // Covers a missing path, a text file, a directory, and rates of 0 and one million.
    const Case cases[] = {
        {"/nonexistent/dir/none.sofa", 44100, HrtfStatus::FileMissing},
        {garbage, 44100, HrtfStatus::Unreadable},
        {::testing::TempDir(), 44100, HrtfStatus::Unreadable},
        {default_hrtf_path(), 0, HrtfStatus::UnsupportedRate},
        {default_hrtf_path(), 1000000, HrtfStatus::UnsupportedRate},
    };
    for (const Case& c : cases) {
        SpatialRenderer r;
        int code = 0;
        EXPECT_EQ(r.init(c.path, c.rate, SpatialSettings{}, code), c.want) << c.path << " " << c.rate;
        // A failed init must leave the renderer not ready, whatever the cause.
        EXPECT_FALSE(r.ready());
        std::vector<float> block = noise(300, 1), before = block;
        r.process(block.data(), 300);
        EXPECT_EQ(block, before);   // not ready: the audio passes
    }
    // Deletes the temporary text file written at the start of the test.
    std::remove(garbage.c_str());
}

}  // namespace
}  // namespace tl

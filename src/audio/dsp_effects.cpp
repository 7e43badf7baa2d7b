/*
 * Implements in-place effects on interleaved float frames: a peaking equaliser, a preamp, a comb
 * and all-pass reverb, an eight-line feedback delay network driven by two reverbs, a multi-channel
 * echo, a peak compressor, stereo width and a spectral centre canceller. Most effects reread their
 * parameters only when params_.changed(seen_) reports a change, derive their coefficients then and
 * reuse them for every frame. prepare sizes the delay buffers for the sample rate, and several
 * process methods return untouched while those buffers are empty. DecayReverb and RoomReverb each
 * feed a mono mix into a DelayNetwork one frame at a time through tick.
 */
#include "audio/dsp_effects.h"

#include <algorithm>
#include <cmath>

namespace tl {
namespace {

constexpr double kPi = 3.14159265358979323846;

// 20 dB per factor of 10 in amplitude: -20 dB gives 0.1, and +6 dB gives about 2.
float db_to_gain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// A smoothing coefficient for a time constant in ms.
float time_coef(double ms, double rate) {
    // The coefficient falls to 1/e over the time constant: 10 ms at 48000 Hz is 480 samples,
    // giving exp(-1 / 480) ≈ 0.9979. Times under 0.001 ms are held there.
    const double samples = std::max(ms, 0.001) * 0.001 * rate;
    return static_cast<float>(std::exp(-1.0 / samples));
}

size_t scaled_length(double samples_at_44k, double rate) {
    // Lengths are given for 44100 Hz and scaled: 1116 samples at 48000 Hz become round(1214.7) =
    // 1215, and the result is never below 1.
    return std::max<size_t>(1, static_cast<size_t>(std::lround(samples_at_44k * rate / 44100.0)));
}

}  // namespace

// ---- equaliser -----------------------------------------------------------------------------

void PeakingEq::prepare(double rate, double centre_hz, double bandwidth_octaves) {
    rate_ = rate > 0 ? rate : 44100;
    // A centre at or above half the rate has no bell to draw: it is held below.
    centre_ = std::clamp(centre_hz, 1.0, 0.45 * rate_);
    bandwidth_ = bandwidth_octaves;
    // z_ holds two state values per channel; zeroing it drops any ringing left from the old rate.
    for (auto& z : z_) z = {0, 0};
    seen_ = 0;
}

void PeakingEq::update() {
    const double gain = params_.get(kGainDb);
    // At 0 dB a = 1, the numerator and denominator coincide and the filter is the identity, so
    // process skips it exactly.
    flat_ = gain == 0.0;
    // a is the square root of the linear gain, so the bell peaks at the gain in dB: 6 dB gives a =
    // 10^0.15 ≈ 1.41 and a² ≈ 2.
    const double a = std::pow(10.0, gain / 40.0);
    const double w0 = 2 * kPi * centre_ / rate_;
    const double sn = std::sin(w0), cs = std::cos(w0);
    // alpha sets the width from the bandwidth in octaves; dividing every coefficient by a0 leaves
    // the recursion with a leading 1.
    const double alpha = sn * std::sinh(std::log(2.0) / 2 * bandwidth_ * w0 / sn);
    const double a0 = 1 + alpha / a;
    b0_ = (1 + alpha * a) / a0;
    b1_ = -2 * cs / a0;
    b2_ = (1 - alpha * a) / a0;
    a1_ = -2 * cs / a0;
    a2_ = (1 - alpha / a) / a0;
}

double PeakingEq::response_db(double hz) const {
    const double w = 2 * kPi * hz / rate_;
    // e1 = e^-jw, computed in float and then widened; H = (b0 + b1 e1 + b2 e1²) / (1 + a1 e1 + a2
    // e1²) evaluated on the unit circle.
    const Complex z1 = std::polar(1.0f, static_cast<float>(-w));
    const std::complex<double> e1(z1.real(), z1.imag());
    const std::complex<double> e2 = e1 * e1;
    const std::complex<double> h = (b0_ + b1_ * e1 + b2_ * e2) / (1.0 + a1_ * e1 + a2_ * e2);
    return 20 * std::log10(std::abs(h));
}

void PeakingEq::process(float* samples, int frames, int chans) {
    // Coefficients are recomputed only when params_.changed reports a change since seen_.
    if (params_.changed(seen_)) update();
    if (flat_) return;
    // Channels past kDspMaxChannels pass through unfiltered, since z_ holds no state for them.
    const int n = std::min(chans, kDspMaxChannels);
    for (int c = 0; c < n; ++c) {
        double z1 = z_[static_cast<size_t>(c)][0], z2 = z_[static_cast<size_t>(c)][1];
        for (int i = 0; i < frames; ++i) {
            float& s = samples[i * chans + c];
            const double x = s;
            // Transposed direct form II: z1 and z2 carry partial sums into the next sample, kept
            // in double across the whole block.
            const double y = b0_ * x + z1;
            z1 = b1_ * x - a1_ * y + z2;
            z2 = b2_ * x - a2_ * y;
            s = static_cast<float>(y);
        }
        // Denormals would slow the mixing thread down in silence.
        if (std::fabs(z1) < 1e-25) z1 = 0;
        if (std::fabs(z2) < 1e-25) z2 = 0;
        z_[static_cast<size_t>(c)] = {z1, z2};
    }
}

void Preamp::process(float* samples, int frames, int chans) {
    const float db = params_.get(0);
    // 0 dB is exactly unity gain, so the loop is skipped; otherwise every channel gets the same
    // gain.
    if (db == 0.0f) return;
    const float g = db_to_gain(db);
    const int n = frames * chans;
    for (int i = 0; i < n; ++i) samples[i] *= g;
}

// ---- Freeverb ------------------------------------------------------------------------------

namespace {
constexpr std::array<int, 8> kCombTuning = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> kAllpassTuning = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr float kFixedGain = 0.015f;
}  // namespace

void Freeverb::prepare(double rate) {
    for (size_t i = 0; i < 8; ++i) {
        // The first eight combs serve the left side and the next eight the right, each longer by
        // kStereoSpread samples before rate scaling; the all-passes split the same way, four per
        // side.
        combs_[i].buf.assign(scaled_length(kCombTuning[i], rate), 0.0f);
        combs_[i + 8].buf.assign(scaled_length(kCombTuning[i] + kStereoSpread, rate), 0.0f);
    }
    for (size_t i = 0; i < 4; ++i) {
        allpasses_[i].buf.assign(scaled_length(kAllpassTuning[i], rate), 0.0f);
        allpasses_[i + 4].buf.assign(scaled_length(kAllpassTuning[i] + kStereoSpread, rate), 0.0f);
    }
    // Positions and the comb low-pass memory restart; the buffers are already zero from assign.
    for (auto& c : combs_) c.pos = 0, c.store = 0;
    for (auto& a : allpasses_) a.pos = 0;
    seen_ = 0;
}

void Freeverb::process(float* samples, int frames, int chans) {
    // Nothing is done before prepare has sized the combs.
    if (combs_[0].buf.empty()) return;
    if (params_.changed(seen_)) {
        // Room 0..1 maps the feedback to 0.7..0.98 and damp to 0..0.4; damp1_ weighs the old
        // low-pass value and damp2_ the new sample.
        feedback_ = std::clamp(params_.get(kRoom), 0.0f, 1.0f) * 0.28f + 0.7f;
        damp1_ = std::clamp(params_.get(kDamp), 0.0f, 1.0f) * 0.4f;
        damp2_ = 1 - damp1_;
        dry_ = params_.get(kDry);
        const float wet = params_.get(kWet), width = std::clamp(params_.get(kWidth), 0.0f, 1.0f);
        // Width 1 gives wet1 = wet and wet2 = 0, so the sides stay separate; width 0 gives wet / 2
        // each, the same mix on both sides. wet1 + wet2 always equals wet.
        wet1_ = wet * (width / 2 + 0.5f);
        wet2_ = wet * ((1 - width) / 2);
    }
    const bool stereo = chans >= 2;
    for (int i = 0; i < frames; ++i) {
        float* f = samples + i * chans;
        const float l = f[0], r = stereo ? f[1] : f[0];
        // Both sides get the same mono sum; only their delay lengths differ.
        const float in = (l + r) * kFixedGain;
        float out[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            float acc = 0;
            for (size_t k = 0; k < 8; ++k) {
                Comb& c = combs_[static_cast<size_t>(side) * 8 + k];
                const float y = c.buf[c.pos];
                // A one-pole low-pass inside the comb's feedback path: a higher damp removes more
                // high frequencies on every pass.
                c.store = y * damp2_ + c.store * damp1_;
                if (std::fabs(c.store) < 1e-25f) c.store = 0;
                c.buf[c.pos] = in + c.store * feedback_;
                if (++c.pos == c.buf.size()) c.pos = 0;
                acc += y;
            }
            for (size_t k = 0; k < 4; ++k) {
                Allpass& a = allpasses_[static_cast<size_t>(side) * 4 + k];
                const float b = a.buf[a.pos];
                // All-pass with coefficient 0.5: the buffered value minus the input goes out, and
                // the input plus half the buffered value goes back in.
                const float y = -acc + b;
                a.buf[a.pos] = acc + b * 0.5f;
                if (++a.pos == a.buf.size()) a.pos = 0;
                acc = y;
            }
            out[side] = acc;
        }
        if (stereo) {
            f[0] = out[0] * wet1_ + out[1] * wet2_ + l * dry_;
            f[1] = out[1] * wet1_ + out[0] * wet2_ + r * dry_;
        } else {
            // Mono output averages both sides at the full wet level wet1 + wet2.
            f[0] = (out[0] + out[1]) * 0.5f * (wet1_ + wet2_) + l * dry_;
        }
    }
}

// ---- delay network -------------------------------------------------------------------------

namespace {
// Mutually prime-ish lengths in ms, shortest first.
constexpr std::array<double, 8> kLineMs = {29.7, 37.1, 41.1, 43.7, 53.3, 59.3, 67.9, 73.1};
constexpr std::array<double, 4> kDiffuserSamples = {142, 107, 379, 277};

// In-place 8-point Walsh-Hadamard transform scaled to keep energy (orthogonal).
void hadamard8(std::array<float, 8>& v) {
    // Three butterfly passes (len 1, 2, 4) of sums and differences. Scaling by 1 / sqrt(8) keeps
    // the energy: all ones give v[0] = 8 × 0.3536 ≈ 2.83 and zeros elsewhere, and 2.83² = 8.
    for (int len = 1; len < 8; len <<= 1) {
        for (int i = 0; i < 8; i += len << 1) {
            for (int j = i; j < i + len; ++j) {
                const float a = v[static_cast<size_t>(j)], b = v[static_cast<size_t>(j + len)];
                v[static_cast<size_t>(j)] = a + b;
                v[static_cast<size_t>(j + len)] = a - b;
            }
        }
    }
    const float scale = 0.35355339f;   // 1 / sqrt(8)
    for (float& x : v) x *= scale;
}
}  // namespace

void DelayNetwork::prepare(double rate, double density) {
    rate_ = rate > 0 ? rate : 44100;
    // Sized for the longest lines; set_density() uses a part of them.
    for (size_t i = 0; i < kLines; ++i) lines_[i].assign(static_cast<size_t>(std::lround(kLineMs[i] * rate_ / 1000)) + 2, 0.0f);
    for (size_t i = 0; i < diffusers_.size(); ++i) diffusers_[i].assign(scaled_length(kDiffuserSamples[i], rate_), 0.0f);
    // -1 never equals a clamped density, so set_density always sizes the lines here.
    density_ = -1;
    set_density(density);
}

void DelayNetwork::set_density(double density) {
    density = std::clamp(density, 0.0, 1.0);
    if (density == density_) return;
    density_ = density;
    // Density 0..1 shortens every line to 40..100 % of its length: 29.7 ms × 0.4 at 48000 Hz is
    // 570 samples, held between 2 and the buffer size.
    const double spread = 0.4 + 0.6 * density;
    for (size_t i = 0; i < kLines; ++i) {
        len_[i] = std::clamp<size_t>(static_cast<size_t>(std::lround(kLineMs[i] * spread * rate_ / 1000)), 2, lines_[i].size());
    }
    // Clearing restarts the read positions inside the new lengths and drops echoes spaced at the
    // old ones.
    clear();
}

void DelayNetwork::clear() {
    for (auto& l : lines_) std::fill(l.begin(), l.end(), 0.0f);
    for (auto& d : diffusers_) std::fill(d.begin(), d.end(), 0.0f);
    pos_.fill(0);
    diff_pos_.fill(0);
    state_.fill(0);
}

void DelayNetwork::set_decay(double seconds, double hf_ratio, double hf_reference_hz) {
    seconds = std::max(seconds, 0.001);
    const double w = 2 * kPi * std::clamp(hf_reference_hz, 20.0, 0.45 * rate_) / rate_;
    for (size_t i = 0; i < kLines; ++i) {
        const double len = static_cast<double>(len_[i]);
        // -60 dB after `seconds`: the line's share of it for one pass.
        const double g = std::pow(10.0, -3.0 * len / (seconds * rate_));
        // With len = 1426, seconds = 2 and 48000 Hz, g = 10^(-3 × 1426 / 96000) ≈ 0.902.
        gain_[i] = static_cast<float>(g);
        // A one-pole low-pass (unity at DC) whose gain at the reference frequency makes the
        // high frequencies fall in seconds x hf_ratio.
        double b = 0;
        if (hf_ratio > 0 && hf_ratio < 1) {
            const double g_hf = std::pow(10.0, -3.0 * len / (seconds * hf_ratio * rate_));
            const double r = g_hf / g;   // wanted low-pass magnitude at w
            const double a = 1 - r * r, c = 1 - r * r * std::cos(w);
            // Solves (1 - b)² / (1 - 2b cos w + b²) = r² for b, that is a b² - 2c b + a = 0,
            // taking the root below 1. An hf_ratio of 1 or more, or of 0 or less, leaves b = 0 and
            // no low-pass.
            if (a > 1e-12) b = (c - std::sqrt(std::max(0.0, c * c - a * a))) / a;
        }
        lowpass_[i] = static_cast<float>(std::clamp(b, 0.0, 0.999));
    }
}

// Diffusion 0..1 maps to an all-pass coefficient of 0..0.75.
void DelayNetwork::set_diffusion(double diffusion) { diffusion_ = static_cast<float>(0.75 * std::clamp(diffusion, 0.0, 1.0)); }

void DelayNetwork::tick(float in, float& left, float& right) {
    // Input diffusion: all-passes in series.
    float x = in;
    for (size_t k = 0; k < diffusers_.size(); ++k) {
        std::vector<float>& d = diffusers_[k];
        size_t& p = diff_pos_[k];
        const float delayed = d[p];
        // Each diffuser is an all-pass with coefficient diffusion_: v goes into the buffer and
        // delayed - diffusion_ × v comes out.
        const float v = x + diffusion_ * delayed;
        d[p] = v;
        if (++p == d.size()) p = 0;
        x = delayed - diffusion_ * v;
    }
    std::array<float, kLines> out;
    for (size_t i = 0; i < kLines; ++i) {
        float y = lines_[i][pos_[i]];
        // The per-line one-pole low-pass and decay gain apply once per pass through the line.
        state_[i] = (1 - lowpass_[i]) * y + lowpass_[i] * state_[i];
        if (std::fabs(state_[i]) < 1e-25f) state_[i] = 0;
        out[i] = state_[i] * gain_[i];
    }
    // Even lines make the left output and odd lines the right, with alternating signs.
    left = (out[0] - out[2] + out[4] - out[6]) * 0.5f;
    right = (out[1] - out[3] + out[5] - out[7]) * 0.5f;
    // The outputs are taken before the Hadamard mix, which spreads each line's output into all
    // eight feedback inputs.
    hadamard8(out);
    for (size_t i = 0; i < kLines; ++i) {
        // The diffused input enters every line at half level, with its sign flipped on odd lines.
        lines_[i][pos_[i]] = out[i] + ((i & 1) ? -x : x) * 0.5f;
        // Positions wrap at len_, which can be shorter than the buffer after set_density.
        if (++pos_[i] >= len_[i]) pos_[i] = 0;
    }
}

// ---- the decay-time reverb -----------------------------------------------------------------

void DecayReverb::prepare(double rate) {
    rate_ = rate > 0 ? rate : 44100;
    net_.prepare(rate_, 1.0);
    // Full density; diffusion 0.8 becomes an all-pass coefficient of 0.6.
    net_.set_diffusion(0.8);
    seen_ = 0;
}

void DecayReverb::process(float* samples, int frames, int chans) {
    if (params_.changed(seen_)) {
        in_gain_ = db_to_gain(params_.get(kInGainDb));
        const float mix = params_.get(kMixDb);
        // At or below -96 dB the mix is treated as silence.
        wet_ = mix <= -96.0f ? 0.0f : db_to_gain(mix);
        // The time parameter is in ms; high frequencies are referenced at 5000 Hz.
        net_.set_decay(params_.get(kTimeMs) / 1000.0, params_.get(kHfRatio), 5000.0);
    }
    const bool stereo = chans >= 2;
    for (int i = 0; i < frames; ++i) {
        float* f = samples + i * chans;
        // The input gain scales the dry path as well as the reverb feed.
        const float l = f[0] * in_gain_, r = (stereo ? f[1] : f[0]) * in_gain_;
        float wl, wr;
        net_.tick((l + r) * 0.5f, wl, wr);
        if (stereo) {
            f[0] = l + wet_ * wl;
            f[1] = r + wet_ * wr;
        } else {
            f[0] = l + wet_ * 0.5f * (wl + wr);
        }
    }
}

// ---- the environmental reverb --------------------------------------------------------------

namespace {
// Early reflection pattern: offsets after the reflections delay (ms) and gains (left taps are
// the even ones).
constexpr std::array<double, 6> kTapMs = {0.0, 3.1, 5.3, 7.9, 11.3, 13.7};
constexpr std::array<float, 6> kTapGain = {1.0f, 0.84f, 0.71f, 0.6f, 0.5f, 0.42f};
constexpr double kMaxReflectionsDelay = 0.3, kMaxReverbDelay = 0.1;
// Millibels are hundredths of a dB: -2000 mB is -20 dB, a gain of 0.1, and 0 mB is 1.
float millibels(double mb) { return static_cast<float>(std::pow(10.0, mb / 2000.0)); }
}  // namespace

void RoomReverb::prepare(double rate) {
    rate_ = rate > 0 ? rate : 44100;
    // Room for the longest reflections delay, the longest reverb delay and 20 ms of tap offsets:
    // at 48000 Hz, 0.42 × 48000 + 2 = 20162 samples.
    const size_t longest = static_cast<size_t>((kMaxReflectionsDelay + kMaxReverbDelay + 0.02) * rate_) + 2;
    input_.assign(longest, 0.0f);
    input_pos_ = 0;
    seen_ = 0;
    net_.prepare(rate_, 1.0);
}

void RoomReverb::update() {
    room_ = millibels(std::clamp(params_.get(kRoom), -10000.0f, 0.0f));
    // Room HF: a one-pole low-pass on the wet input, its gain at the HF reference the level.
    const double hf_ref = std::clamp(static_cast<double>(params_.get(kHfReference)), 20.0, 0.45 * rate_);
    const double r = millibels(std::clamp(params_.get(kRoomHf), -10000.0f, 0.0f));
    double b = 0;
    // The same one-pole solution as in DelayNetwork::set_decay; at 0 mB r = 1 and the low-pass
    // stays off.
    if (r < 1) {
        const double w = 2 * kPi * hf_ref / rate_;
        const double a = 1 - r * r, c = 1 - r * r * std::cos(w);
        b = (c - std::sqrt(std::max(0.0, c * c - a * a))) / a;
    }
    room_hf_coef_ = static_cast<float>(std::clamp(b, 0.0, 0.999));
    reflections_ = millibels(std::clamp(params_.get(kReflections), -10000.0f, 1000.0f));
    late_ = millibels(std::clamp(params_.get(kReverb), -10000.0f, 2000.0f));
    const double refl_delay = std::clamp(static_cast<double>(params_.get(kReflectionsDelay)), 0.0, kMaxReflectionsDelay);
    const double late_delay = std::clamp(static_cast<double>(params_.get(kReverbDelay)), 0.0, kMaxReverbDelay);
    // Each tap lies the reflections delay plus its offset back: 20 ms at 48000 Hz puts the first
    // tap at 960 samples and the last (33.7 ms) at 1617.
    for (size_t k = 0; k < taps_.size(); ++k) taps_[k] = static_cast<size_t>((refl_delay + kTapMs[k] / 1000) * rate_);
    // The late reverb starts after both delays together.
    late_delay_ = static_cast<size_t>((refl_delay + late_delay) * rate_);
    net_.set_density(std::clamp(params_.get(kDensity), 0.0f, 100.0f) / 100.0);
    net_.set_diffusion(std::clamp(params_.get(kDiffusion), 0.0f, 100.0f) / 100.0);
    net_.set_decay(std::clamp(params_.get(kDecayTime), 0.1f, 20.0f), std::clamp(params_.get(kDecayHfRatio), 0.1f, 2.0f),
                   hf_ref);
}

void RoomReverb::process(float* samples, int frames, int chans) {
    if (input_.empty()) return;
    if (params_.changed(seen_)) update();
    const bool stereo = chans >= 2;
    const size_t size = input_.size();
    for (int i = 0; i < frames; ++i) {
        float* f = samples + i * chans;
        const float l = f[0], r = stereo ? f[1] : f[0];
        float in = (l + r) * 0.5f;
        room_hf_state_ = (1 - room_hf_coef_) * in + room_hf_coef_ * room_hf_state_;
        if (std::fabs(room_hf_state_) < 1e-25f) room_hf_state_ = 0;
        input_[input_pos_] = room_hf_state_;
        float el = 0, er = 0;
        for (size_t k = 0; k < taps_.size(); ++k) {
            // Adding size before the modulo keeps the index unsigned, and a tap of 0 reads the
            // sample just written. Even taps sum to the left, odd taps to the right.
            const float v = input_[(input_pos_ + size - taps_[k]) % size] * kTapGain[k];
            if (k & 1) er += v;
            else el += v;
        }
        const float late_in = input_[(input_pos_ + size - late_delay_) % size];
        // Advanced only after every read, so all delays count back from the current input.
        if (++input_pos_ == size) input_pos_ = 0;
        float wl, wr;
        net_.tick(late_in, wl, wr);
        // room_ scales both the early and the late parts; the dry signal is added unscaled.
        const float outl = room_ * (reflections_ * el + late_ * wl);
        const float outr = room_ * (reflections_ * er + late_ * wr);
        if (stereo) {
            f[0] = l + outl;
            f[1] = r + outr;
        } else {
            f[0] = l + 0.5f * (outl + outr);
        }
    }
}

// ---- echo ----------------------------------------------------------------------------------

void Echo::prepare(double rate, double max_seconds) {
    rate_ = rate > 0 ? rate : 44100;
    // Two extra samples leave room for the longest delay after the clamp in process.
    const size_t len = static_cast<size_t>(max_seconds * rate_) + 2;
    for (auto& l : lines_) l.assign(len, 0.0f);
    pos_ = 0;
}

void Echo::process(float* samples, int frames, int chans) {
    if (lines_[0].empty()) return;
    const float dry = params_.get(kDry), wet = params_.get(kWet), fb = params_.get(kFeedback);
    const bool stereo = params_.get(kStereo) != 0 && chans >= 2;
    const size_t size = lines_[0].size();
    // The delay in samples is held between 1 and size - 1, so the read never lands on the sample
    // about to be written.
    const size_t delay = std::clamp<size_t>(static_cast<size_t>(std::lround(params_.get(kDelaySeconds) * rate_)), 1, size - 1);
    const int n = std::min(chans, kDspMaxChannels);
    for (int i = 0; i < frames; ++i) {
        float* f = samples + i * chans;
        const size_t read = (pos_ + size - delay) % size;
        float delayed[kDspMaxChannels];
        for (int c = 0; c < n; ++c) delayed[c] = lines_[static_cast<size_t>(c)][read];
        for (int c = 0; c < n; ++c) {
            // Stereo: each channel's repeats come back on its neighbour (L <-> R, and so on).
            const int other = (c ^ 1) < n ? (c ^ 1) : c;
            // With an odd channel count the last channel feeds itself: for n = 3, channel 2 feeds
            // back into 2.
            const float back = stereo ? delayed[other] : delayed[c];
            // The feedback sum uses the input before the dry scaling below.
            float v = f[c] + fb * back;
            if (std::fabs(v) < 1e-25f) v = 0;
            lines_[static_cast<size_t>(c)][pos_] = v;
            f[c] = dry * f[c] + wet * delayed[c];
        }
        if (++pos_ == size) pos_ = 0;
    }
}

// ---- compressor ----------------------------------------------------------------------------

void Compressor::prepare(double rate) {
    rate_ = rate > 0 ? rate : 44100;
    envelope_ = 0;
    seen_ = 0;
}

void Compressor::process(float* samples, int frames, int chans) {
    if (params_.changed(seen_)) {
        attack_ = time_coef(params_.get(kAttackMs), rate_);
        release_ = time_coef(params_.get(kReleaseMs), rate_);
        threshold_ = params_.get(kThresholdDb);
        const float ratio = std::max(1.0f, params_.get(kRatio));
        // slope_ is the share of the overshoot removed: ratio 4 gives 0.75, and ratios under 1 are
        // raised to 1, which gives no compression.
        slope_ = 1 - 1 / ratio;
        makeup_ = db_to_gain(params_.get(kGainDb));
    }
    for (int i = 0; i < frames; ++i) {
        float* f = samples + i * chans;
        float peak = 0;
        // One envelope follows the loudest channel, so every channel gets the same gain.
        for (int c = 0; c < chans; ++c) peak = std::max(peak, std::fabs(f[c]));
        // Rising peaks follow the attack coefficient, falling ones the release.
        const float coef = peak > envelope_ ? attack_ : release_;
        envelope_ = coef * envelope_ + (1 - coef) * peak;
        if (envelope_ < 1e-20f) envelope_ = 0;
        float g = makeup_;
        if (envelope_ > 0) {
            const float level = 20 * std::log10(envelope_);
            const float over = level - threshold_;
            // Threshold -20 dB, ratio 4, envelope at -8 dB: 12 dB over, 9 dB of reduction, leaving
            // -17 dB before makeup.
            if (over > 0) g *= std::pow(10.0f, -over * slope_ / 20);
        }
        for (int c = 0; c < chans; ++c) f[c] *= g;
    }
}

// ---- stereo --------------------------------------------------------------------------------

void stereo_width(float* samples, int frames, int chans, float width) {
    if (chans != 2 || width == 1.0f) return;
    for (int i = 0; i < frames; ++i) {
        float* f = samples + i * 2;
        // Width scales only the side signal: 0 gives mono, 2 doubles the difference, and 1 returns
        // early.
        const float mid = (f[0] + f[1]) * 0.5f, side = (f[0] - f[1]) * 0.5f * width;
        f[0] = mid + side;
        f[1] = mid - side;
    }
}

bool CenterCancel::prepare() {
    if (!fft_.init(kFrame)) return false;
    window_.resize(kFrame);
    // Hann window over kFrame samples, 0 at both ends.
    for (int i = 0; i < kFrame; ++i) window_[static_cast<size_t>(i)] = static_cast<float>((1 - std::cos(2 * kPi * i / (kFrame - 1))) / 2);
    for (auto& b : input_) b.assign(kFrame, 0.0f);
    // The output ring holds two frames, so a new frame can be added from the read position on
    // while earlier samples still wait to be played.
    for (auto& r : ring_) r.assign(2 * kFrame, 0.0f);
    for (auto* v : {&work_, &time_l_, &time_r_}) v->assign(kFrame, 0.0f);
    for (auto* v : {&spec_l_, &spec_r_}) v->assign(kFrame / 2 + 1, Complex{});
    clear();
    return true;
}

void CenterCancel::clear() {
    for (auto& b : input_) std::fill(b.begin(), b.end(), 0.0f);
    for (auto& r : ring_) std::fill(r.begin(), r.end(), 0.0f);
    fill_ = 0;
    read_ = 0;
    available_ = 0;
}

void CenterCancel::analyse(float amount) {
    // The channels are real: their spectra are known by bins 0 .. N/2.
    for (int i = 0; i < kFrame; ++i) work_[static_cast<size_t>(i)] = input_[0][static_cast<size_t>(i)] * window_[static_cast<size_t>(i)];
    fft_.forward(work_.data(), spec_l_.data());
    for (int i = 0; i < kFrame; ++i) work_[static_cast<size_t>(i)] = input_[1][static_cast<size_t>(i)] * window_[static_cast<size_t>(i)];
    fft_.forward(work_.data(), spec_r_.data());
    // In plain floats: complex temporaries here went through memory at every bin.
    float* sl = reinterpret_cast<float*>(spec_l_.data());
    float* sr = reinterpret_cast<float*>(spec_r_.data());
    for (size_t k = 0; k <= static_cast<size_t>(kFrame / 2); ++k) {
        const float lre = sl[2 * k], lim = sl[2 * k + 1], rre = sr[2 * k], rim = sr[2 * k + 1];
        // Per bin, mid and side replace left and right; only the mid is scaled, so L = gM + S and
        // R = gM - S.
        const float mre = (lre + rre) * 0.5f, mim = (lim + rim) * 0.5f;
        const float sre = (lre - rre) * 0.5f, sim = (lim - rim) * 0.5f;
        const float am = std::sqrt(mre * mre + mim * mim);
        const float t = am + std::sqrt(sre * sre + sim * sim);
        // Silent bins are left as they are.
        if (t < 1e-10f) continue;
        // ratio is the mid's share of the mid plus side magnitudes, near 1 when both channels are
        // equal.
        const float ratio = am / (t + 1e-10f);
        // The cosine of the phase difference between the channels, without the angles:
        // Re(L conj R) / (|L| |R|); 1 when one channel is silent (nothing to compare).
        const float ll = lre * lre + lim * lim, rr = rre * rre + rim * rim;
        const float lr = std::sqrt(ll * rr);
        const float cosphi = lr > 1e-30f ? (lre * rre + lim * rim) / lr : 1.0f;
        // Identical channels give cosphi = 1 and ratio ≈ 1, so g = 1 - amount, and amount 1
        // removes the mid entirely; bins with less shared, in-phase content keep more of it.
        const float g = std::max(0.0f, 1 - ((cosphi * 0.5f + 0.5f) * 0.3f + ratio * 0.7f) * amount);
        sl[2 * k] = g * mre + sre;
        sl[2 * k + 1] = g * mim + sim;
        sr[2 * k] = g * mre - sre;
        sr[2 * k + 1] = g * mim - sim;
    }
    fft_.inverse(spec_l_.data(), time_l_.data());
    fft_.inverse(spec_r_.data(), time_r_.data());
    // Hann analysis and synthesis at 75 % overlap add up to 1.5: the frames are scaled back by
    // 1 / 1.5, and by 1 / N for the unnormalised inverse.
    const float scale = 1.0f / (1.5f * kFrame);
    const size_t size = ring_[0].size();
    // The frame lands from the read position on, wrapping once at the ring's end: two straight
    // runs, without a division for every sample.
    const size_t start = read_ % size;
    const size_t first = std::min(static_cast<size_t>(kFrame), size - start);
    float* left = ring_[0].data();
    float* right = ring_[1].data();
    const float* w = window_.data();
    const float* l = time_l_.data();
    const float* r = time_r_.data();
    for (size_t i = 0; i < first; ++i) {
        left[start + i] += l[i] * (w[i] * scale);
        right[start + i] += r[i] * (w[i] * scale);
    }
    for (size_t i = first; i < static_cast<size_t>(kFrame); ++i) {
        left[i - first] += l[i] * (w[i] * scale);
        right[i - first] += r[i] * (w[i] * scale);
    }
    // The next kHop samples from read_ get no later frame, since the next one starts kHop further
    // on.
    available_ += kHop;
}

void CenterCancel::process(float* samples, int frames, int chans, float amount) {
    if (chans != 2 || amount == 0.0f) return;
    if (amount < 0) {
        // Negative amounts only narrow the side signal: -1 gives keep = 0, which is mono, and -0.5
        // halves the side.
        const float keep = 1 + std::max(amount, -1.0f);
        for (int i = 0; i < frames; ++i) {
            float* f = samples + i * 2;
            const float m = (f[0] + f[1]) * 0.5f;
            f[0] = (f[0] - m) * keep + m;
            f[1] = (f[1] - m) * keep + m;
        }
        return;
    }
    if (window_.empty()) return;
    amount = std::min(amount, 1.0f);
    const size_t size = ring_[0].size();
    for (int i = 0; i < frames; ++i) {
        float* f = samples + i * 2;
        input_[0][static_cast<size_t>(fill_)] = f[0];
        input_[1][static_cast<size_t>(fill_)] = f[1];
        if (++fill_ == kFrame) {
            analyse(amount);
            // Keeping the last kFrame - kHop samples makes consecutive frames overlap, and the
            // next analysis runs after kHop new frames.
            for (auto& b : input_) std::copy(b.begin() + kHop, b.end(), b.begin());
            fill_ = kFrame - kHop;
        }
        if (available_ > 0) {
            f[0] = ring_[0][read_];
            f[1] = ring_[1][read_];
            // Samples are zeroed once read, so the slot can collect the overlap-add of a later
            // frame.
            ring_[0][read_] = ring_[1][read_] = 0;
            read_ = (read_ + 1) % size;
            --available_;
        } else {
            // For the first kFrame - 1 frames, before any analysis, the output is silence.
            f[0] = f[1] = 0;
        }
    }
}

}  // namespace tl

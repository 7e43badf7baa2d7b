#include "audio/spectral_stretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tl {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// process() works in pieces of at most this many input and output frames, so that every
// buffer has a fixed size.
constexpr int kMaxPiece = 4096;
constexpr float kTiny = 1e-30f;
// A region whose level is this many times what the previous frame gave out there is an attack.
constexpr float kRise = 2.0f;

// Rotation of a complex number by the unit vector r.
inline Complex rotate(const Complex& x, const Complex& r) {
    return Complex(x.real() * r.real() - x.imag() * r.imag(), x.real() * r.imag() + x.imag() * r.real());
}

}  // namespace

bool SpectralStretch::configure(int channels, int block_samples, int interval_samples, bool split_computation) {
    if (channels < 1 || channels > 16 || block_samples < 64 || interval_samples < 1) return false;
    const int n = block_samples + (block_samples & 1);
    if (interval_samples > n / 2) return false;
    channels_ = channels;
    block_ = n;
    interval_ = interval_samples;
    split_ = split_computation;
    fft_size_ = fast_even_size(n);
    bins_ = fft_size_ / 2 + 1;
    if (!analysis_dft_.init(fft_size_, false) || !synthesis_dft_.init(fft_size_, true) || !real_dft_.init(fft_size_)) return false;

    // Periodic Hann window centred on n / 2, its slope, and its product with the time from the centre.
    window_.assign(static_cast<size_t>(n), 0.0f);
    window_slope_.assign(static_cast<size_t>(n), 0.0f);
    window_time_.assign(static_cast<size_t>(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        const double phase = kTwoPi * i / n;
        window_[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(phase));
        window_slope_[static_cast<size_t>(i)] = static_cast<float>(kPi / n * std::sin(phase));
        window_time_[static_cast<size_t>(i)] = static_cast<float>((i - n / 2) * (0.5 - 0.5 * std::cos(phase)));
    }
    // Where only the first frames after a reset cover the output, the normalisation is held
    // at half of the smallest steady sum.
    double smallest = 1e30;
    for (int t = 0; t < interval_; ++t) {
        double sum = 0;
        for (int i = t; i < n; i += interval_) sum += static_cast<double>(window_[static_cast<size_t>(i)]) * window_[static_cast<size_t>(i)];
        smallest = std::min(smallest, sum);
    }
    norm_floor_ = static_cast<float>(0.5 * smallest);
    // The level of frames that add up without any phase relation against frames that add up in
    // phase, under the same normalisation: the most noise can lose.
    {
        double coherent = 0, incoherent = 0;
        for (int t = 0; t < interval_; ++t) {
            double a = 0, b = 0;
            for (int i = t; i < n; i += interval_) {
                const double w2 = static_cast<double>(window_[static_cast<size_t>(i)]) * window_[static_cast<size_t>(i)];
                a += w2;
                b += w2 * w2;
            }
            coherent += a * a;
            incoherent += b;
        }
        noise_gain_ = std::sqrt(coherent / incoherent);
    }

    fft_in_.assign(static_cast<size_t>(fft_size_), Complex());
    fft_out_.assign(static_cast<size_t>(fft_size_), Complex());
    synth_in_.assign(static_cast<size_t>(fft_size_), Complex());
    synth_out_.assign(static_cast<size_t>(fft_size_), Complex());
    real_in_.assign(static_cast<size_t>(fft_size_), 0.0f);
    real_out_.assign(static_cast<size_t>(fft_size_), 0.0f);

    input_.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n + kMaxPiece + 8), 0.0f));
    accum_.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(kMaxPiece + 2 * n + 2 * interval_ + 8), 0.0f));
    norm_.assign(accum_[0].size(), 0.0f);

    spectrum_.assign(static_cast<size_t>(channels), std::vector<Complex>(static_cast<size_t>(bins_)));
    result_.assign(static_cast<size_t>(channels), std::vector<Complex>(static_cast<size_t>(bins_)));
    sum_.assign(static_cast<size_t>(bins_), Complex());
    magnitude_.assign(static_cast<size_t>(bins_), 0.0f);
    power_.assign(static_cast<size_t>(bins_), 0.0f);
    omega_.assign(static_cast<size_t>(bins_), 0.0f);
    local_time_.assign(static_cast<size_t>(bins_), 0.0f);
    previous_out_.assign(static_cast<size_t>(bins_), Complex());
    turns_.assign(static_cast<size_t>(bins_), Complex());
    peaks_.assign(static_cast<size_t>(bins_), 0);
    region_end_.assign(static_cast<size_t>(bins_), 0);
    in_ptrs_.assign(static_cast<size_t>(channels), nullptr);
    out_ptrs_.assign(static_cast<size_t>(channels), nullptr);
    reset();
    return true;
}

void SpectralStretch::set_transpose_semitones(float semitones, float tonality_limit) {
    factor_ = static_cast<float>(std::pow(2.0, semitones / 12.0));
    limit_omega_ = tonality_limit > 0 ? kTwoPi * std::min(tonality_limit, 0.5f) : 0.0;
}

double SpectralStretch::map_frequency(double omega) const {
    if (limit_omega_ <= 0 || omega <= limit_omega_) return factor_ * omega;
    return factor_ * limit_omega_ + (omega - limit_omega_);
}

void SpectralStretch::reset() {
    if (channels_ == 0) return;
    // The input starts with one block of silence before the first frame.
    for (auto& ch : input_) std::fill(ch.begin(), ch.end(), 0.0f);
    in_start_ = -block_;
    in_count_ = block_;
    in_head_ = 0;
    for (auto& ch : accum_) std::fill(ch.begin(), ch.end(), 0.0f);
    std::fill(norm_.begin(), norm_.end(), 0.0f);
    out_head_ = 0;
    next_centre_ = block_ / 2;
    pending_ = false;
    pending_centre_ = 0;
    std::fill(previous_out_.begin(), previous_out_.end(), Complex());
}

void SpectralStretch::process(const float* const* inputs, int input_frames, float* const* outputs, int output_frames) {
    if (channels_ == 0) return;
    input_frames = std::max(0, input_frames);
    output_frames = std::max(0, output_frames);
    const int pieces = std::max({1, (input_frames + kMaxPiece - 1) / kMaxPiece, (output_frames + kMaxPiece - 1) / kMaxPiece});
    for (int p = 0; p < pieces; ++p) {
        const int i0 = static_cast<int>(static_cast<std::int64_t>(input_frames) * p / pieces);
        const int i1 = static_cast<int>(static_cast<std::int64_t>(input_frames) * (p + 1) / pieces);
        const int o0 = static_cast<int>(static_cast<std::int64_t>(output_frames) * p / pieces);
        const int o1 = static_cast<int>(static_cast<std::int64_t>(output_frames) * (p + 1) / pieces);
        for (int c = 0; c < channels_; ++c) {
            in_ptrs_[static_cast<size_t>(c)] = inputs ? inputs[c] + i0 : nullptr;
            out_ptrs_[static_cast<size_t>(c)] = outputs[c] + o0;
        }
        process_piece(in_ptrs_.data(), i1 - i0, out_ptrs_.data(), o1 - o0);
    }
}

void SpectralStretch::process_piece(const float* const* inputs, int input_frames, float* const* outputs, int output_frames) {
    for (int c = 0; c < channels_; ++c) {
        float* dst = input_[static_cast<size_t>(c)].data() + in_count_;
        if (inputs && inputs[c]) std::memcpy(dst, inputs[c], sizeof(float) * static_cast<size_t>(input_frames));
        else std::fill(dst, dst + input_frames, 0.0f);
    }
    in_count_ += input_frames;
    const std::int64_t h0 = in_head_, o0 = out_head_;
    in_head_ += input_frames;
    const std::int64_t o1 = o0 + output_frames;
    const double ratio = output_frames > 0 ? static_cast<double>(input_frames) / output_frames : 0.0;
    const int half = block_ / 2;
    const std::int64_t in_latency = input_latency(), out_latency = output_latency();

    if (pending_ && pending_centre_ - half <= o1 - 1) {
        synthesise(pending_centre_);
        pending_ = false;
    }
    const std::int64_t ahead = split_ ? interval_ : 0;
    while (output_frames > 0 && !pending_ && next_centre_ - half <= o1 - 1 + ahead) {
        const std::int64_t centre = next_centre_;
        // The output centres of this call map linearly onto its input, both shifted by the latencies.
        const double position = static_cast<double>(h0 - in_latency) + static_cast<double>(centre - out_latency - o0) * ratio;
        analyse(position, ratio * interval_);
        next_centre_ += interval_;
        if (centre - half <= o1 - 1) {
            synthesise(centre);
        } else {
            pending_ = true;
            pending_centre_ = centre;
        }
    }

    // Finished output: everything before the next frame's start.
    for (int t = 0; t < output_frames; ++t) {
        const float d = std::max(norm_[static_cast<size_t>(t)], norm_floor_);
        const float g = 1.0f / d;
        for (int c = 0; c < channels_; ++c) outputs[c][t] = accum_[static_cast<size_t>(c)][static_cast<size_t>(t)] * g;
    }
    if (output_frames > 0) {
        const size_t size = norm_.size(), n = static_cast<size_t>(output_frames);
        for (auto& ch : accum_) {
            std::memmove(ch.data(), ch.data() + n, sizeof(float) * (size - n));
            std::fill(ch.end() - static_cast<std::ptrdiff_t>(n), ch.end(), 0.0f);
        }
        std::memmove(norm_.data(), norm_.data() + n, sizeof(float) * (size - n));
        std::fill(norm_.end() - static_cast<std::ptrdiff_t>(n), norm_.end(), 0.0f);
    }
    out_head_ = o1;

    // Keep one block of input behind the newest frame: later frames start after it.
    const std::int64_t keep_from = in_head_ - block_ - 2;
    const std::int64_t drop = keep_from - in_start_;
    if (drop > 0) {
        const int d = static_cast<int>(std::min<std::int64_t>(drop, in_count_));
        for (auto& ch : input_) std::memmove(ch.data(), ch.data() + d, sizeof(float) * static_cast<size_t>(in_count_ - d));
        in_count_ -= d;
        in_start_ += d;
    }
}

void SpectralStretch::analyse(double position, double hop) {
    const int n = block_, half = block_ / 2, bins = bins_, size = fft_size_;
    const std::int64_t centre = static_cast<std::int64_t>(std::floor(position + 0.5));
    const std::int64_t first = centre - half - in_start_;   // index of the window's first sample
    // At a ratio of 1 without transposition every frame keeps its own phases: the output is the
    // input, and nothing but the spectra is needed.
    const bool identity = std::fabs(hop - interval_) < 1e-9 && factor_ == 1.0f;

    std::fill(sum_.begin(), sum_.end(), Complex());
    if (!identity) {
        std::fill(power_.begin(), power_.end(), 0.0f);
        std::fill(magnitude_.begin(), magnitude_.end(), 0.0f);
        std::fill(omega_.begin(), omega_.end(), 0.0f);   // first the reassignment numerator
        for (int i = 0; i < n; ++i) {
            const int d = i - half;
            real_in_[static_cast<size_t>(d >= 0 ? d : d + size)] = 0.0f;
        }
    }

    for (int c = 0; c < channels_; ++c) {
        const float* x = input_[static_cast<size_t>(c)].data();
        // Zero-phase layout: the window's centre at index 0. The middle of fft_in_ stays zero.
        for (int i = 0; i < n; ++i) {
            const std::int64_t at = first + i;
            const float v = (at >= 0 && at < in_count_) ? x[at] : 0.0f;
            const int d = i - half;
            const size_t k = static_cast<size_t>(d >= 0 ? d : d + size);
            fft_in_[k] = Complex(v * window_[static_cast<size_t>(i)], v * window_slope_[static_cast<size_t>(i)]);
            if (!identity) real_in_[k] += v * window_time_[static_cast<size_t>(i)];
        }
        analysis_dft_.run(fft_in_.data(), fft_out_.data());
        Complex* own = spectrum_[static_cast<size_t>(c)].data();
        const Complex* z = fft_out_.data();
        for (int k = 0; k < bins; ++k) {
            const Complex a = z[k];
            const Complex b = z[k == 0 ? 0 : size - k];
            // The Hann window's spectrum (z + conj z') / 2, and the slope window's (z - conj z') / 2i.
            const Complex xh(0.5f * (a.real() + b.real()), 0.5f * (a.imag() - b.imag()));
            own[k] = xh;
            sum_[static_cast<size_t>(k)] += xh;
            if (identity) continue;
            const Complex xd(0.5f * (a.imag() + b.imag()), -0.5f * (a.real() - b.real()));
            const float p = xh.real() * xh.real() + xh.imag() * xh.imag();
            power_[static_cast<size_t>(k)] += p;
            magnitude_[static_cast<size_t>(k)] += std::sqrt(p);
            omega_[static_cast<size_t>(k)] += xd.imag() * xh.real() - xd.real() * xh.imag();
        }
    }
    if (identity) {
        for (int c = 0; c < channels_; ++c) result_[static_cast<size_t>(c)] = spectrum_[static_cast<size_t>(c)];
        previous_out_ = sum_;
        return;
    }
    // The time-weighted window's spectrum of the channels' sum gives the reassigned time.
    real_dft_.forward(real_in_.data(), fft_out_.data());
    const float bin_omega = static_cast<float>(kTwoPi / size);
    for (int k = 0; k < bins; ++k) {
        const size_t u = static_cast<size_t>(k);
        const float p = power_[u];
        omega_[u] = bin_omega * k - (p > kTiny ? omega_[u] / p : 0.0f);
        const Complex s = sum_[u];
        const float s2 = s.real() * s.real() + s.imag() * s.imag();
        const Complex t = fft_out_[u];
        local_time_[u] = s2 > kTiny ? (t.real() * s.real() + t.imag() * s.imag()) / s2 : 0.0f;
    }

    // ---- phases -----------------------------------------------------------------------------
    for (auto& r : result_) std::fill(r.begin(), r.end(), Complex());

    float largest = 0;
    for (int k = 0; k < bins; ++k) largest = std::max(largest, magnitude_[static_cast<size_t>(k)]);
    const float floor = std::max(largest * 1e-6f, kTiny);
    int count = 0;
    const float* m = magnitude_.data();
    for (int k = 2; k + 2 < bins; ++k) {
        if (m[k] > floor && m[k] > m[k - 1] && m[k] >= m[k + 1] && m[k] > m[k - 2] && m[k] >= m[k + 2]) peaks_[static_cast<size_t>(count++)] = k;
    }
    for (int i = 0; i < count; ++i) {
        if (i + 1 == count) {
            region_end_[static_cast<size_t>(i)] = bins - 1;
            continue;
        }
        int lowest = peaks_[static_cast<size_t>(i)] + 1;
        for (int k = lowest + 1; k <= peaks_[static_cast<size_t>(i + 1)]; ++k)
            if (m[k] < m[lowest]) lowest = k;
        region_end_[static_cast<size_t>(i)] = lowest;
    }

    const double scale_bins = size / kTwoPi;
    const double step = std::fabs(hop);
    // Regions whose energy lies this far from the frame centre follow each bin's own phase.
    const double anchor_limit = n / 16.0;
    const double ratio = step / interval_;
    // How much of the full noise gain a speed needs: the frames of noise add up less in phase the
    // further apart their analyses are. Measured on white noise from 0.25 to 4 times.
    const double noise_share = ratio <= 1.0 ? 0.4 : 0.4 + 0.85 * std::min(1.0, (ratio - 1.0) / 0.6);
    const float log_noise_gain = static_cast<float>(std::log(noise_gain_) * noise_share);
    const float hop_out = static_cast<float>(interval_);
    int start = 0;
    for (int i = 0; i < count; ++i) {
        const int peak = peaks_[static_cast<size_t>(i)];
        const int end = region_end_[static_cast<size_t>(i)];
        const int first_bin = start;
        start = end + 1;
        const double w_in = std::clamp(static_cast<double>(omega_[static_cast<size_t>(peak)]), 0.0, kPi);
        const double w_out = map_frequency(w_in);
        const int shift = static_cast<int>(std::lround((w_out - w_in) * scale_bins));
        const int target = peak + shift;
        if (target < 0 || target >= bins) continue;
        const int lo = std::max(first_bin, -shift), hi = std::min(end, bins - 1 - shift);
        const Complex s = sum_[static_cast<size_t>(peak)];
        const Complex before = previous_out_[static_cast<size_t>(target)];
        const double when = local_time_[static_cast<size_t>(peak)];
        if (std::norm(s) > kRise * kRise * std::norm(before)) {
            // An attack, or a partial starting from nothing. Until it reaches the frame centre
            // it is left out, so that nothing of it sounds early; the frame it reaches gives it
            // its own phases, moved so that its distance from the centre follows the speed.
            if (when > step * 0.5 + n * 0.08) continue;
            const double delay = ratio > 0 ? when * (1.0 / ratio - 1.0) : 0.0;
            const float a0 = static_cast<float>(-(lo + shift) / scale_bins * delay);
            const float da = static_cast<float>(-1.0 / scale_bins * delay);
            Complex t(std::cos(a0), std::sin(a0));
            const Complex dt(std::cos(da), std::sin(da));
            for (int k = lo; k <= hi; ++k) {
                turns_[static_cast<size_t>(k)] = t;
                t = rotate(t, dt);
            }
        } else if (std::fabs(when) > anchor_limit) {
            // Energy away from the centre (what follows an attack, a sound that stops): every bin
            // goes on from its own last output phase, which keeps such sounds where the frame
            // that placed them put them instead of repeating them one hop later.
            for (int k = lo; k <= hi; ++k) {
                const Complex b = previous_out_[static_cast<size_t>(k + shift)];
                const Complex x = sum_[static_cast<size_t>(k)];
                const float nb = std::norm(b), nx = std::norm(x);
                Complex t(1.0f, 0.0f);
                if (nb > kTiny && nx > kTiny) {
                    const float w = static_cast<float>(map_frequency(std::clamp(static_cast<double>(omega_[static_cast<size_t>(k)]), 0.0, kPi)));
                    const Complex advance(std::cos(w * hop_out), std::sin(w * hop_out));
                    // The unit vectors of the last output and of the analysis, without angles.
                    t = rotate(rotate(b, advance), std::conj(x)) / std::sqrt(nb * nx);
                }
                turns_[static_cast<size_t>(k)] = t;
            }
        } else {
            // A partial that goes on: its peak's phase advances by its new frequency over one
            // interval, and the whole region turns with it. Noise loses level in the
            // overlap-add, since its frames do not add up in phase the way a partial's do: a
            // region that does not look like one partial (the frequencies next to its peak
            // disagree with the peak's) gets a gain back.
            const float nb = std::norm(before), ns = std::norm(s);
            const float spread = std::max(std::fabs(omega_[static_cast<size_t>(peak - 1)] - omega_[static_cast<size_t>(peak)]),
                                          std::fabs(omega_[static_cast<size_t>(peak + 1)] - omega_[static_cast<size_t>(peak)])) *
                                 static_cast<float>(scale_bins);
            const float tonal = std::clamp(1.0f - spread / 0.5f, 0.0f, 1.0f);
            const float gain = tonal < 1.0f ? std::exp(log_noise_gain * (1.0f - tonal)) : 1.0f;
            Complex r(gain, 0.0f);
            if (nb > kTiny && ns > kTiny) {
                const float w = static_cast<float>(w_out) * hop_out;
                const Complex advance(std::cos(w), std::sin(w));
                r = rotate(rotate(before, advance), std::conj(s)) * (gain / std::sqrt(nb * ns));
            }
            for (int k = lo; k <= hi; ++k) turns_[static_cast<size_t>(k)] = r;
        }
        for (int c = 0; c < channels_; ++c) {
            const Complex* src = spectrum_[static_cast<size_t>(c)].data();
            Complex* dst = result_[static_cast<size_t>(c)].data();
            for (int k = lo; k <= hi; ++k) dst[k + shift] += rotate(src[k], turns_[static_cast<size_t>(k)]);
        }
    }
    for (int k = 0; k < bins; ++k) {
        Complex s;
        for (int c = 0; c < channels_; ++c) s += result_[static_cast<size_t>(c)][static_cast<size_t>(k)];
        previous_out_[static_cast<size_t>(k)] = s;
    }
}

void SpectralStretch::synthesise(std::int64_t centre) {
    const int n = block_, half = block_ / 2, bins = bins_, size = fft_size_;
    const std::int64_t base = centre - half - out_head_;
    if (base < 0 || base + n > static_cast<std::int64_t>(norm_.size())) return;   // cannot happen: see process_piece
    const float scale = 1.0f / static_cast<float>(size);
    int c = 0;
    for (; c + 1 < channels_; c += 2) {
        // Two real channels in one complex transform: a + i b.
        const Complex* a = result_[static_cast<size_t>(c)].data();
        const Complex* b = result_[static_cast<size_t>(c + 1)].data();
        for (int k = 0; k < bins; ++k) {
            Complex x = a[k], y = b[k];
            if (k == 0 || k == bins - 1) {
                x = Complex(x.real(), 0);
                y = Complex(y.real(), 0);
            }
            synth_in_[static_cast<size_t>(k)] = Complex(x.real() - y.imag(), x.imag() + y.real());
            if (k > 0 && k < bins - 1) synth_in_[static_cast<size_t>(size - k)] = Complex(x.real() + y.imag(), y.real() - x.imag());
        }
        synthesis_dft_.run(synth_in_.data(), synth_out_.data());
        float* acc_a = accum_[static_cast<size_t>(c)].data() + base;
        float* acc_b = accum_[static_cast<size_t>(c + 1)].data() + base;
        for (int i = 0; i < n; ++i) {
            const int d = i - half;
            const Complex v = synth_out_[static_cast<size_t>(d >= 0 ? d : d + size)];
            const float w = window_[static_cast<size_t>(i)] * scale;
            acc_a[i] += v.real() * w;
            acc_b[i] += v.imag() * w;
        }
    }
    if (c < channels_) {
        real_dft_.inverse(result_[static_cast<size_t>(c)].data(), real_out_.data());
        float* acc = accum_[static_cast<size_t>(c)].data() + base;
        for (int i = 0; i < n; ++i) {
            const int d = i - half;
            acc[i] += real_out_[static_cast<size_t>(d >= 0 ? d : d + size)] * window_[static_cast<size_t>(i)] * scale;
        }
    }
    float* norm = norm_.data() + base;
    for (int i = 0; i < n; ++i) norm[i] += window_[static_cast<size_t>(i)] * window_[static_cast<size_t>(i)];
}

}  // namespace tl

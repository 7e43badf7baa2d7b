// Synthesized test signals and what is measured on them: tone frequencies, cents, onsets.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace tl::testsignal {

constexpr double kPi = 3.14159265358979323846;

// `seconds` of a sine at `frequency` Hz and amplitude `level`, starting at phase `phase`.
inline std::vector<float> sine(double frequency, double seconds, int rate, double level = 0.5, double phase = 0) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(level * std::sin(2 * kPi * frequency * i / rate + phase));
    return out;
}

// The frequency of a steady tone in samples [from, to) of channel `channel` of interleaved
// audio with `channels` channels: rising zero crossings located by linear interpolation, whole
// periods between the first and the last.
inline double tone_frequency(const std::vector<float>& audio, int channels, int channel, std::size_t from, std::size_t to, int rate) {
    const std::size_t frames = audio.size() / static_cast<std::size_t>(channels);
    if (to > frames) to = frames;
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        const double a = audio[(i - 1) * channels + channel], b = audio[i * channels + channel];
        if (a < 0 && b >= 0) {
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2 || last <= first) return 0;
    return (crossings - 1) * rate / (last - first);
}

// The strongest frequency between lo and hi Hz in frames [from, to) of one channel: the peak of
// the Hann-windowed spectrum, searched on a 1 Hz grid and refined to 0.01 Hz. Unlike zero
// crossings it is not misled by the phase jumps of a time-domain stretcher's splices.
inline double peak_frequency(const std::vector<float>& audio, int channels, int channel, std::size_t from, std::size_t to, int rate,
                             double lo, double hi) {
    const std::size_t frames = audio.size() / static_cast<std::size_t>(channels);
    if (to > frames) to = frames;
    if (to <= from + 2) return 0;
    const std::size_t n = to - from;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = audio[(from + i) * channels + channel] * (0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n - 1)));
    auto power = [&](double f) {
        // A rotating phasor instead of a sine and cosine per sample.
        const double w = 2 * kPi * f / rate;
        const double cw = std::cos(w), sw = std::sin(w);
        double re = 1, im = 0, sr = 0, si = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sr += x[i] * re;
            si -= x[i] * im;
            const double t = re * cw - im * sw;
            im = re * sw + im * cw;
            re = t;
        }
        return sr * sr + si * si;
    };
    double best = lo, best_power = -1;
    for (double f = lo; f <= hi; f += 1.0) {
        const double p = power(f);
        if (p > best_power) best_power = p, best = f;
    }
    const double centre = best;
    for (double f = centre - 1.0; f <= centre + 1.0; f += 0.01) {
        const double p = power(f);
        if (p > best_power) best_power = p, best = f;
    }
    return best;
}

inline double cents(double frequency, double reference) { return 1200.0 * std::log2(frequency / reference); }

// Root mean square of channel `channel` over frames [from, to).
inline double rms(const std::vector<float>& audio, int channels, int channel, std::size_t from, std::size_t to) {
    const std::size_t frames = audio.size() / static_cast<std::size_t>(channels);
    if (to > frames) to = frames;
    if (to <= from) return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(audio[i * channels + channel]) * audio[i * channels + channel];
    return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace tl::testsignal

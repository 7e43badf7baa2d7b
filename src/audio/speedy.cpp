#include "audio/speedy.h"

#include <sonic.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tl {
namespace {

constexpr int kSpectrumSlots = 21;
constexpr int kEnergySlots = 42;
constexpr int kLookAhead = 12;         // blocks analysed beyond the one emitted
constexpr int kLookBack = 8;
constexpr float kEpsilon = 2.2204e-16f;
constexpr float kInitialEnergyAverage = 2.14204f;
constexpr float kInitialDifferenceAverage = 123.837f;
constexpr float kDifferenceOffset = 123.979f * 0.01f;
constexpr float kSpeedTermCap = 4.0f * 0.971975f;
constexpr float kSilenceThreshold = 0.04f * 1.41421f;
constexpr float kFeedbackStrength = 0.1f;
constexpr double kBlockSeconds = 0.01;
constexpr double kPi = 3.14159265358979323846;
// The slowest speed sonic is ever given: the tension rule stops at 0.01 and the duration
// feedback adds at least 0.01.
constexpr float kSlowestBlockSpeed = 0.02f;

const float kSmoothing = static_cast<float>(std::exp(-0.01));

long long ring_slot(long long index, int slots) {
    long long s = index % slots;
    return s < 0 ? s + slots : s;
}

short to_short(float sample) {
    // Full scale and above are held at the largest value, NaN is 0, the rest keeps its integer
    // part; selects rather than branches, so that a run of samples goes several at a time.
    const float f = sample * 32768.0f;
    const float clean = f == f ? f : 0.0f;
    return static_cast<short>(std::min(std::max(clean, -32768.0f), 32767.0f));
}

}  // namespace

std::unique_ptr<SpeedyStream> SpeedyStream::create(int sample_rate, int channels, int largest_write) {
    if (sample_rate < 100 || channels < 1 || largest_write < 1) return nullptr;
    std::unique_ptr<SpeedyStream> s(new SpeedyStream());
    s->sonic_ = sonicCreateStream(sample_rate, channels);
    if (!s->sonic_) return nullptr;
    s->sample_rate_ = sample_rate;
    s->channels_ = channels;
    s->block_ = sample_rate / 100;
    s->window_ = static_cast<int>(std::floor(sample_rate * 1.5 / 100.0));
    s->fft_size_ = 2 * s->window_;
    if (!s->dft_.init(s->fft_size_)) return nullptr;
    s->hamming_.resize(static_cast<size_t>(s->window_));
    for (int j = 0; j < s->window_; ++j)
        s->hamming_[static_cast<size_t>(j)] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * kPi * j / (s->window_ - 1)));
    s->fft_in_.assign(static_cast<size_t>(s->fft_size_), 0.0f);
    s->fft_out_.assign(static_cast<size_t>(s->fft_size_ / 2 + 1), Complex());
    s->spectra_.assign(kSpectrumSlots, std::vector<float>(static_cast<size_t>(s->fft_size_ / 2 + 1), 0.0f));
    s->spectrum_powers_.assign(kSpectrumSlots, 0.0);
    s->spectrum_largest_.assign(kSpectrumSlots, 0.0f);
    s->energies_.assign(kEnergySlots, 0.0f);
    s->held_capacity_ = std::max(14, largest_write / s->block_ + 1);
    s->held_.assign(static_cast<size_t>(s->held_capacity_) * s->block_ * channels, 0);
    s->mono_window_.assign(static_cast<size_t>(s->window_), 0);

    // sonic grows its buffers as it needs them. Running it here over silence at the slowest
    // speeds, with and without a pitch change, gives them their final size before the mixing
    // thread uses the stream; flushing and reading everything leaves it as new.
    const int frames = largest_write + 4 * s->block_ + 2 * sample_rate / 65 + 64;
    std::vector<float> silence(static_cast<size_t>(frames) * channels, 0.0f);
    std::vector<float> sink(65536);
    auto drain = [&] {
        while (sonicReadFloatFromStream(s->sonic_, sink.data(), static_cast<int>(sink.size()) / channels) > 0) {
        }
    };
    // The slowest block speed at normal pitch, and an octave up at the slowest uniform speed.
    for (auto [pitch, speed] : {std::pair{1.0f, kSlowestBlockSpeed}, std::pair{2.0f, 0.1f}}) {
        sonicSetPitch(s->sonic_, pitch);
        sonicSetRate(s->sonic_, 1.0f);   // see set_pitch
        sonicSetSpeed(s->sonic_, speed);
        if (!sonicWriteFloatToStream(s->sonic_, silence.data(), frames)) return nullptr;
        drain();
        if (!sonicFlushStream(s->sonic_)) return nullptr;
        drain();
    }
    sonicSetPitch(s->sonic_, 1.0f);
    sonicSetRate(s->sonic_, 1.0f);
    sonicSetSpeed(s->sonic_, 1.0f);
    if (channels > 1) {
        // The channels' rate streams, their buffers grown over silence at the extreme rates as
        // above; an octave up asks sonic for half the block speed, so that too.
        sonicSetSpeed(s->sonic_, kSlowestBlockSpeed / 2);
        if (!sonicWriteFloatToStream(s->sonic_, silence.data(), frames)) return nullptr;
        drain();
        if (!sonicFlushStream(s->sonic_)) return nullptr;
        drain();
        sonicSetSpeed(s->sonic_, 1.0f);
        s->pump_frames_ = 1024;
        s->pump_.assign(static_cast<size_t>(s->pump_frames_) * channels, 0.0f);
        s->mono_.assign(std::max<size_t>(static_cast<size_t>(s->pump_frames_), 65536), 0.0f);
        const int most = 4 * 65536;
        std::vector<float> quiet(static_cast<size_t>(most), 0.0f);
        for (int c = 0; c < channels; ++c) {
            sonicStreamStruct* r = sonicCreateStream(sample_rate, 1);
            if (!r) return nullptr;
            s->rate_streams_.push_back(r);
            for (float rate : {0.25f, 4.0f}) {
                sonicSetRate(r, rate);
                if (!sonicWriteFloatToStream(r, quiet.data(), most / 4)) return nullptr;
                if (!sonicFlushStream(r)) return nullptr;
                while (sonicReadFloatFromStream(r, quiet.data(), most) > 0) {
                }
            }
            sonicSetRate(r, 1.0f);
        }
    }
    return s;
}

int SpeedyStream::rate_ready() const {
    int ready = -1;
    for (sonicStreamStruct* r : rate_streams_) {
        const int n = sonicSamplesAvailable(r);
        ready = ready < 0 ? n : std::min(ready, n);
    }
    return std::max(ready, 0);
}

void SpeedyStream::pump(int want) {
    while (rate_ready() < want) {
        const int got = sonicReadFloatFromStream(sonic_, pump_.data(), pump_frames_);
        if (got <= 0) break;
        for (int c = 0; c < channels_; ++c) {
            for (int i = 0; i < got; ++i) mono_[static_cast<size_t>(i)] = pump_[static_cast<size_t>(i) * channels_ + c];
            sonicWriteFloatToStream(rate_streams_[static_cast<size_t>(c)], mono_.data(), got);
        }
    }
}

void SpeedyStream::restart() {
    // sonic's leftovers are pushed out and dropped: flushed and drained, it is as new, and keeps
    // the buffers it has grown.
    sonicFlushStream(sonic_);
    float sink[1024];
    while (sonicReadFloatFromStream(sonic_, sink, static_cast<int>(sizeof sink / sizeof sink[0]) / channels_) > 0) {
    }
    for (sonicStreamStruct* r : rate_streams_) {
        sonicFlushStream(r);
        while (sonicReadFloatFromStream(r, sink, static_cast<int>(sizeof sink / sizeof sink[0])) > 0) {
        }
        sonicSetRate(r, pitch_);
    }
    staged_ = !rate_streams_.empty() && pitch_ != 1.0f;
    sonicSetSpeed(sonic_, sonic_speed(requested_speed_));
    for (auto& spectrum : spectra_) std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    std::fill(spectrum_powers_.begin(), spectrum_powers_.end(), 0.0);
    std::fill(spectrum_largest_.begin(), spectrum_largest_.end(), 0.0f);
    std::fill(energies_.begin(), energies_.end(), 0.0f);
    std::fill(held_.begin(), held_.end(), 0);
    pre_emphasis_state_ = 0;
    energy_average_ = kInitialEnergyAverage;
    difference_average_ = kInitialDifferenceAverage;
    gate_countdown_ = 1;
    speed_term_ = 0;
    last_analysis_ = -1;
    actual_time_ = requested_time_ = 0;
    held_count_ = 0;
    write_block_ = 0;
    write_frame_ = 0;
    window_start_block_ = 0;
    output_block_ = 0;
    last_block_speed_ = requested_speed_;
}

SpeedyStream::~SpeedyStream() {
    if (sonic_) sonicDestroyStream(sonic_);
    for (sonicStreamStruct* r : rate_streams_) sonicDestroyStream(r);
}

void SpeedyStream::enable_nonlinear(float factor) { nonlinear_ = factor; }

void SpeedyStream::set_speed(float speed) {
    requested_speed_ = speed;
    last_block_speed_ = speed;
    sonicSetSpeed(sonic_, sonic_speed(speed));
}

void SpeedyStream::set_pitch(float factor) {
    if (!rate_streams_.empty()) {
        if (factor == pitch_ || !(factor > 0)) return;
        pitch_ = factor;
        if (factor != 1.0f) staged_ = true;   // what sonic has ready goes through at the new rate
        for (sonicStreamStruct* r : rate_streams_) sonicSetRate(r, factor);
        sonicSetSpeed(sonic_, sonic_speed(last_block_speed_));
        return;
    }
    if (factor == sonicGetPitch(sonic_)) return;
    sonicSetPitch(sonic_, factor);
    // sonic resamples for the pitch with a position it keeps from call to call; under a new
    // pitch that position no longer fits and sonic's own consistency check ends the program.
    // Setting the rate again (to the same value) starts that position over.
    sonicSetRate(sonic_, sonicGetRate(sonic_));
}

int SpeedyStream::available() const {
    if (!staged_) return sonicSamplesAvailable(sonic_);
    return sonicSamplesAvailable(sonic_) + rate_ready();
}

int SpeedyStream::read(float* frames, int max_frames) {
    if (!staged_) return sonicReadFloatFromStream(sonic_, frames, max_frames);
    pump(max_frames);
    const int n = std::min({rate_ready(), max_frames, static_cast<int>(mono_.size())});
    if (n <= 0) return 0;
    for (int c = 0; c < channels_; ++c) {
        sonicReadFloatFromStream(rate_streams_[static_cast<size_t>(c)], mono_.data(), n);
        for (int i = 0; i < n; ++i) frames[static_cast<size_t>(i) * channels_ + c] = mono_[static_cast<size_t>(i)];
    }
    return n;
}

bool SpeedyStream::write(const float* frames, int count) {
    if (count <= 0) return true;
    if (nonlinear_ == 0) return sonicWriteFloatToStream(sonic_, const_cast<float*>(frames), count) != 0;
    if (held_count_ == 0) {
        held_count_ = std::max(14, count / block_ + 1);
        if (held_count_ > held_capacity_) {
            // Only a writer that exceeds the size it announced gets here.
            held_capacity_ = held_count_;
            held_.assign(static_cast<size_t>(held_capacity_) * block_ * channels_, 0);
        }
    }
    const int analysis_frame = window_ % block_ + 1;
    const int window_blocks = window_ / block_;
    // In runs that end at the next analysis or the end of the block, so that the ring slot is
    // found once a run rather than once a frame.
    int f = 0;
    while (f < count) {
        const bool analysing = write_block_ >= window_start_block_ + window_blocks && write_frame_ < analysis_frame;
        const int stop = analysing ? analysis_frame : block_;
        const int run = std::min(count - f, stop - write_frame_);
        short* dst = held_.data() + (static_cast<size_t>(ring_slot(write_block_, held_count_)) * block_ + write_frame_) * channels_;
        const float* src = frames + static_cast<size_t>(f) * channels_;
        const size_t samples = static_cast<size_t>(run) * channels_;
        for (size_t i = 0; i < samples; ++i) dst[i] = to_short(src[i]);
        f += run;
        write_frame_ += run;
        if (analysing && write_frame_ == analysis_frame) analyse_block();
        if (write_frame_ == block_) {
            ++write_block_;
            write_frame_ = 0;
        }
    }
    return true;
}

void SpeedyStream::analyse_block() {
    // A mono window from the held blocks, starting at the window start block.
    long long block = window_start_block_;
    int any = 0;   // a sample that is not zero
    for (int j = 0; j < window_; ++block) {
        const int run = std::min(block_, window_ - j);
        const short* frame = held_.data() + static_cast<size_t>(ring_slot(block, held_count_)) * block_ * channels_;
        short* mono = mono_window_.data() + j;
        if (channels_ == 1) {
            std::copy(frame, frame + run, mono);
        } else if (channels_ == 2) {
            for (int i = 0; i < run; ++i) mono[i] = static_cast<short>((frame[2 * i] + frame[2 * i + 1]) / 2);
        } else {
            for (int i = 0; i < run; ++i, frame += channels_) {
                int sum = 0;
                for (int c = 0; c < channels_; ++c) sum += frame[c];
                mono[i] = static_cast<short>(sum / channels_);
            }
        }
        for (int i = 0; i < run; ++i) any |= mono[i];
        j += run;
    }
    ++window_start_block_;
    const long long index = write_block_;

    std::vector<float>& spectrum = spectra_[static_cast<size_t>(ring_slot(index, kSpectrumSlots))];
    if (any == 0 && pre_emphasis_state_ == 0) {
        // Digital silence after silence: every bin is zero, as the transform would give.
        std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    } else {
        // Pre-emphasis, Hamming window, zero padding.
        // Each sample against the one before it (the first against the last of the previous
        // window), written so that the loop carries nothing from one sample to the next.
        const short* mono = mono_window_.data();
        const float* hamming = hamming_.data();
        float* in = fft_in_.data();
        constexpr float kScale = 1.0f / 32768.0f;
        in[0] = (mono[0] * kScale - 0.97f * pre_emphasis_state_) * hamming[0];
        for (int j = 1; j < window_; ++j) in[j] = (mono[j] * kScale - 0.97f * (mono[j - 1] * kScale)) * hamming[j];
        pre_emphasis_state_ = mono[window_ - 1] * kScale;
        std::fill(fft_in_.begin() + window_, fft_in_.end(), 0.0f);
        dft_.forward(fft_in_.data(), fft_out_.data());
        const float* bins = reinterpret_cast<const float*>(fft_out_.data());
        float* magnitude = spectrum.data();
        for (size_t b = 0; b < spectrum.size(); ++b)
            magnitude[b] = std::sqrt(bins[2 * b] * bins[2 * b] + bins[2 * b + 1] * bins[2 * b + 1]);
    }

    // Band energy against its running mean; the largest bin for the spectral difference. Four
    // running sums and maxima, so that the additions do not wait on one another.
    const int half = fft_size_ / 2;
    const float* magnitude = spectrum.data();
    double sums[4] = {0, 0, 0, 0};
    float largest[4] = {0, 0, 0, 0};
    int b = 1;
    for (; b + 4 <= half; b += 4) {
        for (int i = 0; i < 4; ++i) {
            const float x = magnitude[b + i];
            sums[i] += static_cast<double>(x) * x;
            largest[i] = std::max(largest[i], x);
        }
    }
    for (; b < half; ++b) {
        sums[0] += static_cast<double>(magnitude[b]) * magnitude[b];
        largest[0] = std::max(largest[0], magnitude[b]);
    }
    const double s = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    spectrum_powers_[static_cast<size_t>(ring_slot(index, kSpectrumSlots))] = s;
    spectrum_largest_[static_cast<size_t>(ring_slot(index, kSpectrumSlots))] =
        std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
    energy_average_ = (1.0f - kSmoothing) * static_cast<float>(s) + kSmoothing * energy_average_;
    float energy = 0;
    if (s > 0) {
        // After a very long digital silence the mean may have decayed to nothing: the ratio is
        // then held at its cap rather than divided by zero.
        const double ratio = energy_average_ > 0 ? s / energy_average_ : 2.0;
        energy = static_cast<float>(std::sqrt(std::min(ratio, 2.0)));
    }
    energies_[static_cast<size_t>(ring_slot(index, kEnergySlots))] = energy;
    last_analysis_ = index;
    emit_block();
}

float SpeedyStream::energy_at(long long index) const {
    return std::max(0.0f, energies_[static_cast<size_t>(ring_slot(index, kEnergySlots))]);
}

float SpeedyStream::spectral_speed_term(long long k, float energy_term) {
    const std::vector<float>& a = spectra_[static_cast<size_t>(ring_slot(k, kSpectrumSlots))];
    const std::vector<float>& p = spectra_[static_cast<size_t>(ring_slot(k - 1, kSpectrumSlots))];
    const int half = fft_size_ / 2;
    // The squared norms were summed when the spectra were made.
    const double qa = spectrum_powers_[static_cast<size_t>(ring_slot(k, kSpectrumSlots))];
    const double qp = spectrum_powers_[static_cast<size_t>(ring_slot(k - 1, kSpectrumSlots))];
    const float largest = spectrum_largest_[static_cast<size_t>(ring_slot(k, kSpectrumSlots))];
    const float norm_a = static_cast<float>(std::sqrt(qa)) + kEpsilon;
    const float norm_p = static_cast<float>(std::sqrt(qp)) + kEpsilon;

    if (qa <= kSilenceThreshold) gate_countdown_ = 1;
    const int g = gate_countdown_;
    gate_countdown_ = std::max(0, gate_countdown_ - 1);
    if (g > 0) {
        // Silence: the running mean decays and the speed term stays as it was.
        difference_average_ *= kSmoothing;
        return speed_term_;
    }
    const float threshold = largest / 100.0f;
    const float* as = a.data();
    const float* ps = p.data();
    const float inverse_a = 1.0f / norm_a, inverse_p = 1.0f / norm_p;
    double d = 0;
    for (int b = 1; b < half; ++b) {
        const float ab = as[b], pb = ps[b];
        if (ab > threshold && pb > threshold) d += std::fabs(std::log((ab * inverse_a + kEpsilon) / (pb * inverse_p + kEpsilon)));
    }
    const float weighted = static_cast<float>(d) * energy_term;
    difference_average_ = (1.0f - kSmoothing) * weighted + kSmoothing * difference_average_;
    speed_term_ = std::min(weighted / (kDifferenceOffset + difference_average_), kSpeedTermCap);
    return speed_term_;
}

float SpeedyStream::speed_from_tension(float b, float tension) {
    if (b > 1.0f) return std::max(1.0f, b + (1.0f - b) * tension);
    return std::max(0.01f, std::min(1.0f, b - (1.0f - b) * tension));
}

void SpeedyStream::emit_block() {
    const long long k = output_block_;
    if (last_analysis_ < k + kLookAhead) return;   // waiting for the look-ahead

    float forward = 0, backward = 0;
    for (int m = 0; m <= kLookAhead; ++m)
        forward = std::max(forward, energy_at(k + m) * static_cast<float>(kLookAhead - m) / kLookAhead);
    for (int m = 0; m <= kLookBack; ++m)
        backward = std::max(backward, energy_at(k - m) * static_cast<float>(kLookBack - m) / kLookBack);
    const float energy_term = (forward + backward) * 0.5f;
    const float speed_term = spectral_speed_term(k, energy_term);
    const float tension = (speed_term - 1.0f) * 0.25f + (energy_term - 0.7f) * 0.5f;

    const float b = requested_speed_;
    float v = speed_from_tension(b, tension);
    v += std::max(0.01f, static_cast<float>(actual_time_ - requested_time_) * kFeedbackStrength);
    actual_time_ += kBlockSeconds / v;
    requested_time_ += kBlockSeconds / b;

    const float speed = (1.0f - nonlinear_) * b + nonlinear_ * v;
    sonicSetSpeed(sonic_, sonic_speed(speed));
    last_block_speed_ = speed;
    write_held_block(k);
    ++output_block_;
}

void SpeedyStream::write_held_block(long long index) {
    short* block = held_.data() + static_cast<size_t>(ring_slot(index, held_count_)) * block_ * channels_;
    sonicWriteShortToStream(sonic_, block, block_);
}

void SpeedyStream::flush() {
    if (nonlinear_ != 0 && held_count_ > 0) {
        for (long long k = output_block_; k < write_block_; ++k) write_held_block(k);
        output_block_ = write_block_;
    }
    sonicFlushStream(sonic_);
    if (!staged_) return;
    pump(std::numeric_limits<int>::max());
    for (sonicStreamStruct* r : rate_streams_) sonicFlushStream(r);
}

}  // namespace tl

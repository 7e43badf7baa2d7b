/*
 * Turns interleaved stereo into a headphone pair by feeding virtual speakers and convolving each
 * with its HRIR spectra. init() loads the set, sizes every buffer and builds filters straight into
 * active_. configure() builds into staging_ on the GUI thread and swaps it into pending_ under
 * lock_. process() gathers 128-frame blocks, writing out the previous block's result in place.
 * Each full block runs render_block(), which moves pending_ into active_, transforms each speaker
 * feed into the delay line, and has mix() sum the products. process() only tries lock_, so
 * GUI-thread work makes blocks pass dry rather than stall.
 */
#include "audio/spatial_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/files.h"

namespace tl {
namespace {

constexpr int kFrame = 2 * kSpatialBlock;   // transform size of the overlap-save convolution
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxTaps = 32768;               // more than any HRIR at any sane rate
constexpr int kMaxShift = 1024;               // onset delays beyond this are cut

// a + b * c without the checks of std::complex's operator* (no NaN or infinity handling).
inline void multiply_add(Complex& a, const Complex& b, const Complex& c, float g) {
    // g scales the product inside the sum, so a speaker's gain is applied in the frequency domain.
    a = Complex(a.real() + g * (b.real() * c.real() - b.imag() * c.imag()),
                a.imag() + g * (b.real() * c.imag() + b.imag() * c.real()));
}

}  // namespace

Direction source_direction(double azimuth, double lx, double ly, double lz) {
    // Azimuth 0 gives (0, 0, -1), straight ahead, and 90 gives (1, 0, 0). The listener offset is
    // subtracted before normalising.
    const double a = azimuth * kPi / 180.0;
    Direction d{std::sin(a) - lx, -ly, -std::cos(a) - lz};
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A listener sitting on the source point has no direction; the default Direction, straight
    // ahead, is returned.
    if (len < 1e-4) return Direction{};
    return Direction{d.x / len, d.y / len, d.z / len};
}

SpeakerLayout speaker_layout(const SpatialSettings& s) {
    SpeakerLayout l;
    const double w = s.width;
    const double r = s.rotation;
    if (s.mode == SpatialMode::Binaural) {
        l.count = 2;
        // Rotation is subtracted. With width 45 and rotation 0 the two sources sit at -45 and 45.
        l.azimuth[0] = -w - r;
        l.azimuth[1] = w - r;
        l.gain[0] = l.gain[1] = 1.0f;
        l.mix_scale = 0.707f;
        return l;
    }
    // Side angle: with width 45 it is 157.5 with the rear speaker and 104.85 without. A count of 5
    // leaves the sixth entry (RC) unused.
    const double f = s.rear_speaker ? 180.0 - 0.5 * w : 0.33 * w + 90.0;
    l.count = s.rear_speaker ? 6 : 5;
    l.azimuth = {r - w, r + w, r, r - f, r + f, r + 180.0};
    l.gain = {0.9f, 0.9f, 0.7f, 1.0f, 1.0f, 1.0f};
    l.mix_scale = s.rear_speaker ? 0.33f : 0.38f;
    return l;
}

SpatialRenderer::~SpatialRenderer() { release(); }

void SpatialRenderer::release() {
    std::lock_guard<std::mutex> lk(lock_);
    // Cleared under the lock, so process() either finishes its block first or then sees not ready
    // and leaves the signal dry.
    ready_.store(false, std::memory_order_release);
    hrtf_.close();
    rate_ = taps_ = max_shift_ = partitions_ = bins_ = 0;
    pending_new_ = false;
    for (FilterSet* f : {&staging_, &pending_, &active_, &previous_}) *f = FilterSet{};
    fdl_.clear();
    history_.clear();
    feeds_.clear();
    frame_.clear();
    acc_left_.clear();
    acc_right_.clear();
    fade_left_.clear();
    fade_right_.clear();
}

HrtfStatus SpatialRenderer::init(const std::string& hrtf_path, int rate, const SpatialSettings& settings, int& code) {
    // Freeing first means any failure below leaves the renderer not ready.
    release();
    code = 0;
    // hrtf_ belongs to the GUI thread alone: it needs no lock.
    const HrtfStatus status = hrtf_.open(hrtf_path, rate, code);
    if (status != HrtfStatus::Ok) return status;
    if (hrtf_.taps() <= 0 || hrtf_.taps() > kMaxTaps) {
        hrtf_.close();
        return HrtfStatus::UnsupportedRate;
    }
    // The largest onset delay, in samples at the rate; most files keep the delays inside the responses.
    const double shift = hrtf_.max_delay() * rate;

    std::lock_guard<std::mutex> lk(lock_);
    rate_ = rate;
    taps_ = hrtf_.taps();
    // The 1e-6 keeps a shift that is whole up to rounding from gaining a sample: 20.0000001 gives
    // 20.
    max_shift_ = std::clamp(static_cast<int>(std::ceil(shift - 1e-6)), 0, kMaxShift);
    // Rounds up so each filter holds the response plus its largest shift. 256 taps and a shift of
    // 20 give (256 + 20 + 127) / 128 = 3 partitions.
    partitions_ = (taps_ + max_shift_ + kSpatialBlock - 1) / kSpatialBlock;
    // A 256-point real transform has 129 distinct bins.
    bins_ = kSpatialBlock + 1;
    if (!dft_.init(kFrame) || !gui_dft_.init(kFrame)) {
        hrtf_.close();
        return HrtfStatus::NoMemory;
    }
    const size_t filter_size = static_cast<size_t>(kSpatialMaxSpeakers) * 2 * partitions_ * bins_;
    for (FilterSet* f : {&staging_, &pending_, &active_, &previous_}) f->spectra.assign(filter_size, Complex());
    fetch_left_.assign(static_cast<size_t>(partitions_) * kSpatialBlock, 0.0f);
    fetch_right_.assign(fetch_left_.size(), 0.0f);
    fdl_.assign(static_cast<size_t>(kSpatialMaxSpeakers) * partitions_ * bins_, Complex());
    history_.assign(static_cast<size_t>(kSpatialMaxSpeakers) * kFrame, 0.0f);
    feeds_.assign(static_cast<size_t>(kSpatialMaxSpeakers) * kSpatialBlock, 0.0f);
    frame_.assign(kFrame, 0.0f);
    acc_left_.assign(static_cast<size_t>(bins_), Complex());
    acc_right_.assign(static_cast<size_t>(bins_), Complex());
    fade_left_.assign(kSpatialBlock, 0.0f);
    fade_right_.assign(kSpatialBlock, 0.0f);
    in_left_.fill(0);
    in_right_.fill(0);
    wet_left_.fill(0);
    wet_right_.fill(0);
    dry_left_.fill(0);
    dry_right_.fill(0);
    in_fill_ = 0;
    fdl_pos_ = 0;

    settings_ = settings;
    // Built under the lock straight into active_; the zero-filled wet buffers make the first
    // output block silent.
    build_filters(settings, active_);
    // The delay line was just zeroed, so every speaker of the layout counts as up to date.
    fdl_live_ = active_.layout.count;
    pending_new_ = false;
    ready_.store(true, std::memory_order_release);
    return HrtfStatus::Ok;
}

bool SpatialRenderer::fetch(const Direction& d, float* left, float* right) {
    if (!hrtf_.is_open()) return false;
    // cap is at least taps_ + max_shift_ by the partition count, so the shifted copy below fits.
    const size_t cap = static_cast<size_t>(partitions_) * kSpatialBlock;
    std::fill(left, left + cap, 0.0f);
    std::fill(right, right + cap, 0.0f);
    // Allocates on every call, which keeps fetch() to the GUI thread.
    std::vector<float> l(static_cast<size_t>(taps_)), r(static_cast<size_t>(taps_));
    float delay_left = 0, delay_right = 0;
    // The set's axes: x ahead, y to the left, z up.
    hrtf_.nearest(HrtfVector{static_cast<float>(-d.z), static_cast<float>(-d.x), static_cast<float>(d.y)}, l.data(), r.data(),
                  delay_left, delay_right);
    auto place = [&](const std::vector<float>& ir, float delay_seconds, float* out) {
        int shift = static_cast<int>(std::lround(static_cast<double>(delay_seconds) * rate_));
        // Each ear keeps its own onset delay, rounded to samples and cut at max_shift_.
        shift = std::clamp(shift, 0, max_shift_);
        std::copy(ir.begin(), ir.end(), out + shift);
    };
    place(l, delay_left, left);
    place(r, delay_right, right);
    return true;
}

size_t SpatialRenderer::filter_offset(int speaker, int ear, int partition) const {
    // Partitions 3 and bins 129: speaker 1, ear 0, partition 2 starts at ((1 * 2 + 0) * 3 + 2) *
    // 129 = 1032.
    return ((static_cast<size_t>(speaker) * 2 + ear) * partitions_ + partition) * bins_;
}

Complex* SpatialRenderer::fdl(int speaker, int slot) {
    // Each speaker has partitions_ slots of bins_ spectra, used as a ring indexed by fdl_pos_.
    return fdl_.data() + (static_cast<size_t>(speaker) * partitions_ + slot) * bins_;
}

void SpatialRenderer::build_filters(const SpatialSettings& s, FilterSet& out) {
    out.layout = speaker_layout(s);
    std::vector<float> frame(kFrame);
    const float scale = 1.0f / kFrame;   // the inverse transform is unnormalised
    for (int spk = 0; spk < out.layout.count; ++spk) {
        const Direction d = source_direction(out.layout.azimuth[static_cast<size_t>(spk)], s.listener_x, s.listener_y, s.listener_z);
        fetch(d, fetch_left_.data(), fetch_right_.data());
        for (int ear = 0; ear < 2; ++ear) {
            const float* ir = ear == 0 ? fetch_left_.data() : fetch_right_.data();
            for (int p = 0; p < partitions_; ++p) {
                // The zero second half lets the 256-point circular product equal the linear
                // convolution in its valid half.
                std::fill(frame.begin(), frame.end(), 0.0f);
                std::copy(ir + p * kSpatialBlock, ir + (p + 1) * kSpatialBlock, frame.begin());
                Complex* dst = out.spectra.data() + filter_offset(spk, ear, p);
                // gui_dft_ keeps this work off dft_, which the mixing thread uses.
                gui_dft_.forward(frame.data(), dst);
                for (int k = 0; k < bins_; ++k) dst[k] *= scale;
            }
        }
    }
}

void SpatialRenderer::configure(const SpatialSettings& settings) {
    // A repeated call with equal settings does nothing. When not ready the settings are only
    // remembered.
    if (ready() && settings == settings_) return;
    settings_ = settings;
    if (!ready()) return;
    build_filters(settings, staging_);
    std::lock_guard<std::mutex> lk(lock_);
    // Swapping rather than copying avoids allocating under the lock; staging_ gets the old pending
    // buffer back. A second call before the next block replaces the first.
    std::swap(pending_.spectra, staging_.spectra);
    pending_.layout = staging_.layout;
    pending_new_ = true;
}

void SpatialRenderer::restart() {
    // Filters are kept; only the signal history and the partial block are forgotten.
    std::lock_guard<std::mutex> lk(lock_);
    if (!ready_.load(std::memory_order_acquire)) return;
    std::fill(fdl_.begin(), fdl_.end(), Complex());
    std::fill(history_.begin(), history_.end(), 0.0f);
    for (auto* a : {&in_left_, &in_right_, &wet_left_, &wet_right_, &dry_left_, &dry_right_}) a->fill(0);
    in_fill_ = 0;
}

bool SpatialRenderer::impulse_responses(double azimuth, std::vector<float>& left, std::vector<float>& right) {
    if (!ready()) return false;
    const size_t cap = static_cast<size_t>(partitions_) * kSpatialBlock;
    left.assign(cap, 0.0f);
    right.assign(cap, 0.0f);
    return fetch(source_direction(azimuth, settings_.listener_x, settings_.listener_y, settings_.listener_z), left.data(), right.data());
}

void SpatialRenderer::mix(const FilterSet& set, float* out_left, float* out_right) {
    std::fill(acc_left_.begin(), acc_left_.end(), Complex());
    std::fill(acc_right_.begin(), acc_right_.end(), Complex());
    for (int spk = 0; spk < set.layout.count; ++spk) {
        const float g = set.layout.gain[static_cast<size_t>(spk)];
        for (int p = 0; p < partitions_; ++p) {
            // Partition p meets the input from p blocks ago: with 3 partitions and fdl_pos_ 0, p =
            // 2 reads slot (0 - 2 + 3) % 3 = 1.
            const Complex* x = fdl(spk, (fdl_pos_ - p + partitions_) % partitions_);
            const Complex* hl = set.spectra.data() + filter_offset(spk, 0, p);
            const Complex* hr = set.spectra.data() + filter_offset(spk, 1, p);
            for (int k = 0; k < bins_; ++k) {
                multiply_add(acc_left_[static_cast<size_t>(k)], x[k], hl[k], g);
                multiply_add(acc_right_[static_cast<size_t>(k)], x[k], hr[k], g);
            }
        }
    }
    const float scale = set.layout.mix_scale;
    dft_.inverse(acc_left_.data(), frame_.data());
    // Overlap-save: only the second half of the inverse is valid output; the first half is wrapped
    // around and dropped.
    for (int i = 0; i < kSpatialBlock; ++i) out_left[i] = frame_[static_cast<size_t>(kSpatialBlock + i)] * scale;
    dft_.inverse(acc_right_.data(), frame_.data());
    for (int i = 0; i < kSpatialBlock; ++i) out_right[i] = frame_[static_cast<size_t>(kSpatialBlock + i)] * scale;
}

void SpatialRenderer::render_block() {
    bool fading = false;
    if (pending_new_) {
        // After both swaps previous_ holds the old filters, active_ the new, and pending_ the
        // oldest buffer, reused by the next configure().
        std::swap(previous_, active_);
        std::swap(active_, pending_);
        pending_new_ = false;
        fading = true;
    }
    // During a fade the old layout's speakers are transformed too, so the outgoing mix still has
    // current spectra.
    const int used = std::max(active_.layout.count, fading ? previous_.layout.count : 0);

    // Speaker feeds: FL = L, FR = R, C = 0.6 m, SL = 0.5 L + s, SR = 0.5 R - s, RC = 0.9 m.
    float* f = feeds_.data();
    for (int i = 0; i < kSpatialBlock; ++i) {
        const float l = in_left_[static_cast<size_t>(i)];
        const float r = in_right_[static_cast<size_t>(i)];
        const float m = 0.5f * (l + r);
        const float s = 0.5f * (l - r);
        f[i] = l;
        f[kSpatialBlock + i] = r;
        f[2 * kSpatialBlock + i] = 0.6f * m;
        // With l = 1 and r = 0: m = 0.5, s = 0.5, SL = 1 and SR = -0.5.
        f[3 * kSpatialBlock + i] = 0.5f * l + s;
        f[4 * kSpatialBlock + i] = 0.5f * r - s;
        f[5 * kSpatialBlock + i] = 0.9f * m;
    }

    // Advancing first makes the new slot the newest and overwrites the oldest, which no partition
    // reads any more.
    fdl_pos_ = (fdl_pos_ + 1) % partitions_;
    for (int spk = 0; spk < used; ++spk) {
        float* hist = history_.data() + static_cast<size_t>(spk) * kFrame;
        // A speaker skipped last block, such as RC when going from five to six speakers, holds an
        // outdated past.
        if (spk >= fdl_live_) {
            // A speaker coming back starts from silence, not from a stale past.
            std::fill(hist, hist + kFrame, 0.0f);
            std::fill(fdl(spk, 0), fdl(spk, 0) + static_cast<size_t>(partitions_) * bins_, Complex());
        }
        // The previous block moves into the first half and the new feed fills the second, giving
        // the 256-sample frame.
        std::memmove(hist, hist + kSpatialBlock, sizeof(float) * kSpatialBlock);
        std::memcpy(hist + kSpatialBlock, f + static_cast<size_t>(spk) * kSpatialBlock, sizeof(float) * kSpatialBlock);
        dft_.forward(hist, fdl(spk, fdl_pos_));
    }
    fdl_live_ = used;

    mix(active_, wet_left_.data(), wet_right_.data());
    if (fading) {
        mix(previous_, fade_left_.data(), fade_right_.data());
        for (int i = 0; i < kSpatialBlock; ++i) {
            // t runs from 0.5/128 to 127.5/128, a linear crossfade over one block.
            const float t = (static_cast<float>(i) + 0.5f) / kSpatialBlock;
            const size_t u = static_cast<size_t>(i);
            wet_left_[u] = t * wet_left_[u] + (1.0f - t) * fade_left_[u];
            wet_right_[u] = t * wet_right_[u] + (1.0f - t) * fade_right_[u];
        }
    }
    // Kept so the next block's dry part lines up with its wet part, both one block late.
    dry_left_ = in_left_;
    dry_right_ = in_right_;
}

void SpatialRenderer::process(float* stereo, int frames) {
    float b = blend_.load(std::memory_order_relaxed);
    // At blend 0 the signal is left alone and is not delayed.
    if (b <= 0.0f || frames <= 0) return;
    std::unique_lock<std::mutex> lk(lock_, std::try_to_lock);
    if (!lk.owns_lock() || !ready_.load(std::memory_order_acquire)) return;   // busy: the block passes dry
    b = std::min(b, 1.0f);
    const float dry = 1.0f - b;
    int i = 0;
    while (i < frames) {
        // 300 frames from an empty block: 128 and render, 128 and render, then 44 left waiting
        // with in_fill_ 44.
        const int k = std::min(frames - i, kSpatialBlock - in_fill_);
        float* s = stereo + 2 * static_cast<size_t>(i);
        for (int j = 0; j < k; ++j) {
            const size_t u = static_cast<size_t>(in_fill_ + j);
            in_left_[u] = s[2 * j];
            in_right_[u] = s[2 * j + 1];
            if (b >= 1.0f) {
                // Each input sample is taken before its slot is overwritten with last block's
                // result at the same index.
                s[2 * j] = wet_left_[u];
                s[2 * j + 1] = wet_right_[u];
            } else {
                s[2 * j] = b * wet_left_[u] + dry * dry_left_[u];
                s[2 * j + 1] = b * wet_right_[u] + dry * dry_right_[u];
            }
        }
        in_fill_ += k;
        i += k;
        if (in_fill_ == kSpatialBlock) {
            render_block();
            in_fill_ = 0;
        }
    }
}

}  // namespace tl

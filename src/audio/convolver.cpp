/*
 * Builds frequency-domain partitions of an impulse response, runs them as a uniformly partitioned
 * overlap-add convolver, and hands engines between two threads without locks.
 * make_impulse_response cuts the left and right channels into kBlock-frame pieces, zero-pads each
 * to kFftSize and stores its spectrum in the split real/imaginary layout.
 * ConvolutionEngine::process gathers kBlock input frames; run_block then transforms them into a
 * ring of past input spectra, multiplies each by the partition of matching age and overlap-adds
 * the inverse transform. ConvolutionSlot moves engines through two atomic pointers, so its process
 * only exchanges and stores pointers and never deletes an engine.
 */
#include "audio/convolver.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tl {
namespace {

// Bins 0 .. kBins - 1 into the split layout.
void split(const Complex* in, float* out) {
    // Only bins below kBins are written; the padding bins keep the zeros their buffers got when
    // they were sized, so accumulate adds nothing for them.
    for (int k = 0; k < ImpulseResponse::kBins; ++k) {
        out[k] = in[k].real();
        out[ImpulseResponse::kPadded + k] = in[k].imag();
    }
}

// acc += x * h over one padded spectrum. The restrict pointers and the fixed length let the
// compiler run it on whole vectors.
void accumulate(const float* __restrict x, const float* __restrict h, float* __restrict acc) {
    constexpr int kPad = ImpulseResponse::kPadded;
    for (int k = 0; k < kPad; ++k) {
        const float xr = x[k], xi = x[kPad + k], hr = h[k], hi = h[kPad + k];
        // The complex product (xr + i xi)(hr + i hi): its real part goes here and its imaginary
        // part into the second half.
        acc[k] += xr * hr - xi * hi;
        acc[kPad + k] += xr * hi + xi * hr;
    }
}

}  // namespace

std::shared_ptr<const ImpulseResponse> make_impulse_response(const float* interleaved, long frames, int channels,
                                                             int rate, const std::string& path) {
    if (!interleaved || frames < 1 || channels < 1) return nullptr;
    try {
        auto ir = std::make_shared<ImpulseResponse>();
        ir->path = path;
        ir->rate = rate;
        ir->channels = channels;
        ir->frames = frames;
        // Rounds up: 2500 frames give (2500 + 1023) / 1024 = 3 partitions, the last holding 452
        // frames followed by zeros.
        ir->partitions = static_cast<int>((frames + ImpulseResponse::kBlock - 1) / ImpulseResponse::kBlock);
        RealDft fft;
        if (!fft.init(ImpulseResponse::kFftSize)) return nullptr;
        const size_t stride = ImpulseResponse::kStride;
        ir->left.assign(static_cast<size_t>(ir->partitions) * stride, 0.0f);
        ir->right.assign(static_cast<size_t>(ir->partitions) * stride, 0.0f);
        std::vector<float> block(ImpulseResponse::kFftSize);
        std::vector<Complex> spectrum(ImpulseResponse::kBins);
        for (int side = 0; side < 2; ++side) {
            // A mono file feeds both sides from channel 0; channels past 1 are stepped over by the
            // stride and never read.
            const int ch = (side == 1 && channels > 1) ? 1 : 0;
            std::vector<float>& out = side == 0 ? ir->left : ir->right;
            for (int j = 0; j < ir->partitions; ++j) {
                // Each piece fills only the first kBlock samples, and the zero half keeps the
                // circular product of two kBlock-long signals from wrapping around.
                std::fill(block.begin(), block.end(), 0.0f);
                const long first = static_cast<long>(j) * ImpulseResponse::kBlock;
                const long count = std::min<long>(ImpulseResponse::kBlock, frames - first);
                for (long i = 0; i < count; ++i) block[static_cast<size_t>(i)] = interleaved[(first + i) * channels + ch];
                fft.forward(block.data(), spectrum.data());
                split(spectrum.data(), out.data() + static_cast<size_t>(j) * stride);
            }
        }
        return ir;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void normalize_impulse_energy(std::vector<float>& interleaved, int channels) {
    if (channels < 1 || interleaved.empty()) return;
    double energy = 0;
    for (float v : interleaved) energy += static_cast<double>(v) * v;
    // Dividing the total by the channel count gives the mean per-channel energy: stereo with 4 in
    // each channel sums to 8 and becomes 4, so the scale 1 / sqrt(4) = 0.5 leaves each channel at
    // 1.
    energy /= channels;
    // Zero, NaN or infinite energy leaves the samples unchanged.
    if (!(energy > 0) || !std::isfinite(energy)) return;
    const auto scale = static_cast<float>(1.0 / std::sqrt(energy));
    for (float& v : interleaved) v *= scale;
}

bool ConvolutionEngine::init(std::shared_ptr<const ImpulseResponse> impulse) {
    if (!impulse || impulse->partitions < 1) return false;
    try {
        if (!fft_.init(ImpulseResponse::kFftSize)) return false;
        const size_t b = ImpulseResponse::kBlock, stride = ImpulseResponse::kStride;
        for (int c = 0; c < 2; ++c) {
            in_[c].assign(b, 0.0f);
            wet_[c].assign(b, 0.0f);
            overlap_[c].assign(b, 0.0f);
            delay_[c].assign(static_cast<size_t>(impulse->partitions) * stride, 0.0f);
        }
        time_.assign(ImpulseResponse::kFftSize, 0.0f);
        acc_.assign(stride, 0.0f);
        spectrum_.assign(ImpulseResponse::kBins, Complex{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    // impulse_ and the positions change only after every buffer is sized, so a false return keeps
    // the previous impulse_.
    impulse_ = std::move(impulse);
    pos_ = slot_ = 0;
    return true;
}

void ConvolutionEngine::run_block() {
    const ImpulseResponse& ir = *impulse_;
    constexpr size_t kPad = ImpulseResponse::kPadded, kStride = ImpulseResponse::kStride;
    const size_t b = ImpulseResponse::kBlock;
    const int parts = ir.partitions;
    const float norm = 1.0f / ImpulseResponse::kFftSize;
    for (int c = 0; c < 2; ++c) {
        std::fill(time_.begin(), time_.end(), 0.0f);
        std::copy(in_[c].begin(), in_[c].end(), time_.begin());
        float* line = delay_[c].data();
        fft_.forward(time_.data(), spectrum_.data());
        // slot_ is where this block's input spectrum goes in the ring of parts past spectra.
        split(spectrum_.data(), line + static_cast<size_t>(slot_) * kStride);
        const float* spectra = (c == 0 ? ir.left : ir.right).data();
        std::fill(acc_.begin(), acc_.end(), 0.0f);
        for (int j = 0; j < parts; ++j) {
            // Partition j meets the input from j blocks ago: with parts = 3 and slot_ = 0, j = 0,
            // 1, 2 read slots 0, 2, 1.
            const int s = (slot_ - j + parts) % parts;
            accumulate(line + static_cast<size_t>(s) * kStride, spectra + static_cast<size_t>(j) * kStride, acc_.data());
        }
        const float* acc_re = acc_.data();
        const float* acc_im = acc_.data() + kPad;
        for (int k = 0; k < ImpulseResponse::kBins; ++k) spectrum_[static_cast<size_t>(k)] = Complex(acc_re[k], acc_im[k]);
        fft_.inverse(spectrum_.data(), time_.data());
        for (size_t i = 0; i < b; ++i) {
            // The first half plus the tail kept from the previous block is this block's result,
            // and process plays it during the next block; the second half becomes the next tail.
            wet_[c][i] = time_[i] * norm + overlap_[c][i];
            overlap_[c][i] = time_[b + i] * norm;
        }
    }
    slot_ = (slot_ + 1) % parts;
    pos_ = 0;
}

void ConvolutionEngine::process(float* samples, int frames, int chans, float wet, float gain) {
    if (chans != 2 || !impulse_) return;
    const float dry = 1 - wet;
    for (int i = 0; i < frames; ++i) {
        float* f = samples + i * 2;
        const size_t p = static_cast<size_t>(pos_);
        in_[0][p] = f[0];
        in_[1][p] = f[1];
        // wet_[p] was filled by the previous run_block and is read before the new frame is stored;
        // until the first block completes it is silence.
        f[0] = gain * wet_[0][p] * wet + f[0] * dry;
        f[1] = gain * wet_[1][p] * wet + f[1] * dry;
        if (++pos_ == ImpulseResponse::kBlock) run_block();
    }
}

ConvolutionSlot::~ConvolutionSlot() {
    delete pending_.exchange(nullptr);
    delete retired_.exchange(nullptr);
    delete current_;
}

void ConvolutionSlot::offer(std::unique_ptr<ConvolutionEngine> engine) {
    collect();
    // collect frees whatever the mixing thread gave back; an earlier offer still pending is
    // swapped out and deleted here, never on the mixing thread.
    delete pending_.exchange(engine.release(), std::memory_order_acq_rel);
}

void ConvolutionSlot::collect() { delete retired_.exchange(nullptr, std::memory_order_acq_rel); }

void ConvolutionSlot::process(float* samples, int frames, int chans, float wet, float gain) {
    // Take a new engine over only when the one it replaces can be handed back.
    if (pending_.load(std::memory_order_acquire) && !retired_.load(std::memory_order_acquire)) {
        // The exchange decides what is taken: an offer replaced since the load is taken as the
        // newer pointer, and nullptr means there is nothing to take.
        if (ConvolutionEngine* next = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
            // The old engine is only stored here; collect or offer frees it later on the GUI
            // thread.
            if (current_) retired_.store(current_, std::memory_order_release);
            current_ = next;
        }
    }
    if (current_) current_->process(samples, frames, chans, wet, gain);
}

}  // namespace tl

// The convolution reverb: uniformly partitioned FFT convolution (blocks of 1024 frames,
// 2048-point transforms), so that the cost grows with the impulse length / 1024. The wet signal
// lags one block.
//
// Threads: an ImpulseResponse is built on the GUI thread and never changes afterwards. A
// ConvolutionEngine is built and sized on the GUI thread, then run by one thread (the mixing
// thread). ConvolutionSlot hands a new engine to the mixing thread while it runs: the GUI
// thread offers, the mixing thread takes it over at the start of a block, and the engine it
// replaced goes back to the GUI thread to be freed there.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/fft.h"

namespace tl {

struct ImpulseResponse {
    static constexpr int kBlock = 1024;
    static constexpr int kFftSize = 2 * kBlock;
    static constexpr int kBins = kBlock + 1;   // bins 0 .. kFftSize / 2
    // A spectrum is stored as kPadded real parts, then kPadded imaginary parts (the bins past
    // kBins are 0): whole vectors of 8 floats, which the compiler multiplies in parallel.
    static constexpr int kPadded = 1032;
    static constexpr int kStride = 2 * kPadded;
    std::string path;
    int rate = 0;
    int channels = 0;
    long frames = 0;
    int partitions = 0;                        // ceil(frames / kBlock)
    std::vector<float> left, right;            // partitions x kStride each
};

// Channel 0 is the left impulse, channel 1 the right (channel 0 again for a mono file).
// nullptr when there is no frame or no channel.
std::shared_ptr<const ImpulseResponse> make_impulse_response(const float* interleaved, long frames, int channels,
                                                             int rate, const std::string& path = {});

// Scales an impulse response (interleaved) to unit energy: the sum of its squared samples, taken
// per channel and averaged over the channels, becomes 1, so the wet signal is as loud as the dry
// one whatever the file's own level. A silent response is left as it is.
void normalize_impulse_energy(std::vector<float>& interleaved, int channels);

class ConvolutionEngine {
public:
    // GUI thread: sizes the delay lines and buffers for the impulse; false when memory is short.
    bool init(std::shared_ptr<const ImpulseResponse> impulse);
    const ImpulseResponse* impulse() const { return impulse_.get(); }
    // out = gain x wet x convolved + (1 - wet) x in; 2-channel blocks only (others pass).
    void process(float* samples, int frames, int chans, float wet, float gain);

private:
    void run_block();
    std::shared_ptr<const ImpulseResponse> impulse_;
    RealDft fft_;
    int pos_ = 0, slot_ = 0;
    std::vector<float> in_[2], wet_[2], overlap_[2], time_;
    std::vector<float> delay_[2], acc_;   // spectra as in ImpulseResponse
    std::vector<Complex> spectrum_;
};

class ConvolutionSlot {
public:
    ConvolutionSlot() = default;
    ~ConvolutionSlot();   // frees every engine: the slot must no longer be processed
    ConvolutionSlot(const ConvolutionSlot&) = delete;
    ConvolutionSlot& operator=(const ConvolutionSlot&) = delete;

    // GUI thread: the engine to use from the next block on (an earlier offer not yet taken is
    // freed). Also frees what the mixing thread gave back.
    void offer(std::unique_ptr<ConvolutionEngine> engine);
    // GUI thread: frees the engine the mixing thread has replaced, if any.
    void collect();
    // Mixing thread.
    void process(float* samples, int frames, int chans, float wet, float gain);
    // Tests: the engine in use (mixing thread's view).
    const ConvolutionEngine* current() const { return current_; }

private:
    std::atomic<ConvolutionEngine*> pending_{nullptr};   // GUI -> mixing thread
    std::atomic<ConvolutionEngine*> retired_{nullptr};   // mixing thread -> GUI
    ConvolutionEngine* current_ = nullptr;               // mixing thread
};

}  // namespace tl

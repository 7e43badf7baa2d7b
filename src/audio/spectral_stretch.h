// A multi-channel phase-vocoder time stretcher and pitch shifter.
//
// Each call to process() takes some input frames and gives some output frames; the ratio of the
// two counts is the time stretch of that call. Inside, analysis frames of `block` samples are
// taken from the input at the positions that map onto synthesis frames every `interval` output
// samples, and overlap-added with a running window normalisation.
//
// - Frequencies come from time-frequency reassignment (a second, derivative window), so a
//   steady tone keeps its pitch to a small fraction of a bin whatever the hop.
// - Phases are locked to spectral peaks: every bin in a peak's region turns by the peak's
//   rotation. One rotation per region serves every channel, computed on the sum of the
//   channels, so the phase and level differences between channels (the stereo image) stay.
// - Transposition moves each peak region as a whole to its new frequency, keeping the shape of
//   each partial. With a tonality limit, frequencies above the limit move by the same offset
//   as the limit itself instead of being scaled (a frequency shift up there, which keeps noisy
//   highs from being stretched apart).
// - Attacks: a region whose level jumps against what the previous frame gave out there (an
//   attack, or a partial starting from nothing) is left out until its reassigned time reaches
//   the frame centre; that frame gives it the input's own phases, moved so that its distance
//   from the centre follows the speed. Energy lying well away from the centre afterwards follows
//   each bin's own last output phase, which keeps the attack where it was put instead of
//   repeating it one hop later. Drums and consonants stay crisp instead of being smeared
//   across the block.
// - Noise, whose frames do not add up in phase the way a partial's do, gets back the level the
//   overlap-add takes from it.
// - At a time ratio of 1 without transposition the output is the input, delayed.
// - Split computation puts the analysis and the synthesis of a frame into different calls, for
//   a steadier cost per call, at the price of one more interval of output latency.
//
// Real-time contract: configure() allocates and belongs to the GUI thread. reset(),
// set_transpose_semitones() and process() allocate nothing, take no lock and log nothing; they
// may run on the engine's mixing thread. The object is not thread-safe: its owner serialises
// every call (SignalsmithProcessor does it with its mutex).
#pragma once

#include <cstdint>
#include <vector>

#include "audio/fft.h"

namespace tl {

class SpectralStretch {
public:
    // Channels 1..16; block of at least 64 samples (rounded up to even); interval between 1
    // and half the block. False on bad sizes or when memory is short.
    bool configure(int channels, int block_samples, int interval_samples, bool split_computation);
    // Pitch shift in semitones. tonality_limit is a fraction of the sample rate (0 = none).
    void set_transpose_semitones(float semitones, float tonality_limit);
    // Forgets every input and output; phases start again. The transposition stays.
    void reset();
    // Reads input_frames from each inputs[c] and writes output_frames into each outputs[c].
    void process(const float* const* inputs, int input_frames, float* const* outputs, int output_frames);
    // Frames of input the stretcher holds back, and frames (of output) its output lags behind.
    // Processing input_latency() + output_latency() frames into as many output frames after a
    // reset lines the next output up with the next input; the first output_latency() frames after
    // that still follow the input at the speed of that priming call. To push all input out at the
    // end, feed input_latency() + output_latency() x (input per output) frames of silence.
    int input_latency() const { return block_ / 2; }
    int output_latency() const { return block_ / 2 + (split_ ? interval_ : 0); }

    int channels() const { return channels_; }
    int block() const { return block_; }
    int interval() const { return interval_; }
    bool split_computation() const { return split_; }
    float transpose_factor() const { return factor_; }

private:
    void process_piece(const float* const* inputs, int input_frames, float* const* outputs, int output_frames);
    void analyse(double position, double hop);
    void synthesise(std::int64_t centre);
    double map_frequency(double omega) const;

    int channels_ = 0;
    int block_ = 0;                 // N, even
    int interval_ = 0;              // synthesis hop
    bool split_ = false;
    int fft_size_ = 0;              // even, made of small primes, >= N
    int bins_ = 0;                  // fft_size / 2 + 1
    float factor_ = 1.0f;           // transposition factor
    double limit_omega_ = 0;        // tonality limit, radians per sample; 0 = none
    float norm_floor_ = 0;
    double noise_gain_ = 1.0;

    // Windows, N samples, centred on N / 2.
    std::vector<float> window_, window_slope_, window_time_;

    ComplexDft analysis_dft_, synthesis_dft_;
    RealDft real_dft_;
    std::vector<Complex> fft_in_, fft_out_;        // analysis (the middle of fft_in_ stays zero)
    std::vector<Complex> synth_in_, synth_out_;    // synthesis
    std::vector<float> real_in_, real_out_;

    // Input: the stream's frames from in_start_ on, per channel.
    std::vector<std::vector<float>> input_;
    std::int64_t in_start_ = 0;
    int in_count_ = 0;
    std::int64_t in_head_ = 0;      // frames received in all

    // Output: overlap-add accumulators from out_head_ on.
    std::vector<std::vector<float>> accum_;
    std::vector<float> norm_;
    std::int64_t out_head_ = 0;     // frames given out in all
    std::int64_t next_centre_ = 0;  // output centre of the next synthesis frame
    bool pending_ = false;          // a frame analysed and not yet synthesised (split computation)
    std::int64_t pending_centre_ = 0;

    // Spectra of one frame.
    std::vector<std::vector<Complex>> spectrum_;   // per channel, analysis window
    std::vector<std::vector<Complex>> result_;     // per channel, after the phase changes
    std::vector<Complex> sum_;                     // sum of the channels
    std::vector<float> magnitude_;                 // sum of the channels' magnitudes
    std::vector<float> power_;                     // sum of squared magnitudes
    std::vector<float> omega_;                     // reassigned frequency, radians per sample
    std::vector<float> local_time_;                // reassigned time from the centre, samples
    std::vector<Complex> previous_out_;            // sum of the channels' last output spectra
    std::vector<Complex> turns_;                   // rotation of each bin
    std::vector<int> peaks_;
    std::vector<int> region_end_;

    // Per-piece pointer arrays.
    std::vector<const float*> in_ptrs_;
    std::vector<float*> out_ptrs_;
};

}  // namespace tl

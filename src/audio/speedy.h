// Nonlinear speech speed-up over the sonic stretcher.
//
// Instead of one uniform speed, every 10 ms block of input gets its own: the stream measures how
// much the sound changes (spectral difference) and how loud it is (band energy), and renders
// transitions and loud passages closer to normal speed, steady and quiet ones further from it.
// The blocks are held until 120 ms of look-ahead have been analysed, then handed to sonic one by
// one at their speed. A duration feedback keeps the rendered time near the requested one.
// Without nonlinear speed-up the samples go straight to sonic at the requested speed.
//
// Real-time contract: create() allocates everything (sonic's own buffers included: it runs
// sonic over silence at the slowest speeds so that they have their final size; only a pitch
// above normal together with block speeds below 0.1 can still make sonic grow a buffer once)
// and belongs to the GUI thread, as does destruction. write(), flush(), read(), restart() and the setters
// allocate nothing, take no lock and log nothing, for writes of at most the `largest_write`
// frames given at creation; they may run on the engine's mixing thread. The stream is not
// thread-safe: its owner serialises every call (SpeedyProcessor does it with its mutex).
#pragma once

#include <memory>
#include <vector>

#include "audio/fft.h"

struct sonicStreamStruct;

namespace tl {

class SpeedyStream {
public:
    // nullptr when sonic cannot make a stream for this rate and channel count.
    static std::unique_ptr<SpeedyStream> create(int sample_rate, int channels, int largest_write);
    ~SpeedyStream();
    SpeedyStream(const SpeedyStream&) = delete;
    SpeedyStream& operator=(const SpeedyStream&) = delete;

    // Turns the nonlinear speed-up on with a factor (1.0 = the speed from tension alone).
    void enable_nonlinear(float factor);
    // The requested speed (1.0 = normal), given to sonic at once.
    void set_speed(float speed);
    // Pitch factor (2.0 = an octave up), given to sonic.
    void set_pitch(float factor);
    // Interleaved float frames. False when sonic refused them.
    bool write(const float* frames, int count);
    // Writes every held block but the partly filled one, then flushes sonic.
    void flush();
    // Starts again as a new stream of the same rate and channels would (held blocks, rings,
    // running means, the gate and the time accumulators), keeping the nonlinear factor, the speed
    // and sonic's buffers; what was held or buffered is dropped. Allocates nothing.
    void restart();
    // Frames ready to read, and reading them (interleaved floats); returns frames read.
    int available() const;
    int read(float* frames, int max_frames);

    // Frames written and not yet handed to sonic (held for the look-ahead).
    int held_frames() const {
        return nonlinear_ == 0 || held_count_ == 0 ? 0 : static_cast<int>((write_block_ - output_block_) * block_ + write_frame_);
    }
    int channels() const { return channels_; }
    int block_frames() const { return block_; }
    int window_samples() const { return window_; }
    int fft_size() const { return fft_size_; }
    float requested_speed() const { return requested_speed_; }
    // Duration bookkeeping of the nonlinear path: seconds rendered and seconds requested so far.
    double actual_time() const { return actual_time_; }
    double requested_time() const { return requested_time_; }
    // The speed the last emitted block was rendered at (the requested one without nonlinear).
    float last_block_speed() const { return last_block_speed_; }
    // Speed of one block from its tension, before the duration feedback (requested speed b).
    static float speed_from_tension(float b, float tension);

private:
    SpeedyStream() = default;
    void analyse_block();
    void emit_block();
    void write_held_block(long long index);
    float energy_at(long long index) const;
    float spectral_speed_term(long long k, float energy_term);

    // The speed sonic is given for a block speed: with the channels' own resampling, the pitch's
    // share of it is left to that.
    float sonic_speed(float speed) const { return rate_streams_.empty() ? speed : speed / pitch_; }
    // Moves what sonic has rendered into the channels' rate streams until each has `want`
    // frames ready (or sonic has no more).
    void pump(int want);
    int rate_ready() const;   // frames every rate stream has ready

    sonicStreamStruct* sonic_ = nullptr;
    int sample_rate_ = 0;
    int channels_ = 0;
    // sonic leaves the pitch of a stream of more than one channel as it is. There sonic changes
    // the speed by speed / pitch, and each channel is resampled by the pitch factor through a
    // mono sonic stream of its own that only changes the rate, which mono sonic does (the same
    // rate on every channel keeps them together).
    std::vector<sonicStreamStruct*> rate_streams_;
    float pitch_ = 1.0f;
    // Whether sonic's output goes through the rate streams: from the first pitch other than 1
    // until a restart at pitch 1 (the streams may hold frames until then).
    bool staged_ = false;
    int pump_frames_ = 0;
    std::vector<float> pump_, mono_;     // one piece of sonic's output, interleaved and one channel

    // Analysis sizes and tables.
    int block_ = 0;          // frames per 10 ms block
    int window_ = 0;         // analysis window, samples
    int fft_size_ = 0;       // twice the window
    std::vector<float> hamming_;
    RealDft dft_;
    std::vector<float> fft_in_;
    std::vector<Complex> fft_out_;
    std::vector<std::vector<float>> spectra_;   // 21 magnitude spectra, bins 0 .. fft_size/2
    std::vector<double> spectrum_powers_;       // of each spectrum: sum of its squared bins 1 .. fft_size/2 - 1
    std::vector<float> spectrum_largest_;       // of each spectrum: its largest bin of 1 .. fft_size/2 - 1
    std::vector<float> energies_;               // 42 energy values
    float pre_emphasis_state_ = 0;
    float energy_average_ = 2.14204f;
    float difference_average_ = 123.837f;
    int gate_countdown_ = 1;
    float speed_term_ = 0;
    long long last_analysis_ = -1;
    double actual_time_ = 0;
    double requested_time_ = 0;

    // Connector.
    float requested_speed_ = 1.0f;
    float nonlinear_ = 0;
    int held_count_ = 0;                 // B, fixed by the first write
    int held_capacity_ = 0;              // blocks allocated at creation
    std::vector<short> held_;            // held_capacity_ blocks of block_ frames
    long long write_block_ = 0;
    int write_frame_ = 0;
    long long window_start_block_ = 0;
    long long output_block_ = 0;
    std::vector<short> mono_window_;     // one analysis window
    float last_block_speed_ = 1.0f;
};

}  // namespace tl

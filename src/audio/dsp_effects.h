// The sound effects of the output stream: three reverbs, echo, peaking equaliser bands and
// preamp, compressor, stereo width and centre cancel. (The convolution reverb is in
// convolver.h.)
//
// Every processor works in place on interleaved float blocks of any channel count.
// Threads: prepare() allocates and belongs to the GUI thread, before the processor is handed to
// the engine. process() runs on the mixing thread: it never allocates, locks or logs. The
// parameters are written by the GUI thread at any time through set(), into atomics; process()
// picks them up at the start of its next block (a version counter says when to recompute).
#pragma once

#include <array>
#include <atomic>
#include <vector>

#include "audio/fft.h"

namespace tl {

inline constexpr int kDspMaxChannels = 8;

// Parameters handed from the GUI thread to the mixing thread, one float each.
template <int N>
class DspParams {
public:
    DspParams() {
        for (auto& v : values_) v.store(0.0f, std::memory_order_relaxed);
    }
    // GUI thread.
    void set(int index, float value) {
        values_[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
        version_.fetch_add(1, std::memory_order_release);
    }
    float get(int index) const { return values_[static_cast<size_t>(index)].load(std::memory_order_relaxed); }
    // Mixing thread: true once after every change.
    bool changed(unsigned& seen) const {
        const unsigned v = version_.load(std::memory_order_acquire);
        if (v == seen) return false;
        seen = v;
        return true;
    }

private:
    std::array<std::atomic<float>, N> values_;
    std::atomic<unsigned> version_{1};
};

// ---- equaliser -----------------------------------------------------------------------------

// A peaking band: a second-order bell around a centre, `bandwidth_octaves` wide between its
// half-gain points. Gain 0 dB leaves the block untouched.
class PeakingEq {
public:
    enum Param { kGainDb, kParamCount };
    void prepare(double rate, double centre_hz, double bandwidth_octaves = 2.5);
    void set_gain_db(float db) { params_.set(kGainDb, db); }
    void process(float* samples, int frames, int chans);
    // The magnitude response in dB at a frequency, from the coefficients in force (tests).
    double response_db(double hz) const;

private:
    void update();
    DspParams<kParamCount> params_;
    unsigned seen_ = 0;
    double rate_ = 44100, centre_ = 1000, bandwidth_ = 2.5;
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    bool flat_ = true;
    std::array<std::array<double, 2>, kDspMaxChannels> z_{};   // transposed direct form II state
};

// A plain gain stage in dB (the equaliser's preamp, 0 dB leaves the block untouched).
class Preamp {
public:
    void set_gain_db(float db) { params_.set(0, db); }
    void process(float* samples, int frames, int chans);

private:
    DspParams<1> params_;
};

// ---- reverbs -------------------------------------------------------------------------------

// The comb and all-pass reverb: eight parallel low-passed comb filters and four series
// all-passes per side, the right side's delays slightly longer. dry and wet are gains, room and
// damp 0..1, width 0..1.
class Freeverb {
public:
    enum Param { kDry, kWet, kRoom, kDamp, kWidth, kParamCount };
    void prepare(double rate);
    void set(Param p, float v) { params_.set(p, v); }
    void process(float* samples, int frames, int chans);

private:
    struct Comb {
        std::vector<float> buf;
        size_t pos = 0;
        float store = 0;
    };
    struct Allpass {
        std::vector<float> buf;
        size_t pos = 0;
    };
    DspParams<kParamCount> params_;
    unsigned seen_ = 0;
    std::array<Comb, 16> combs_;       // 0..7 left, 8..15 right
    std::array<Allpass, 8> allpasses_; // 0..3 left, 4..7 right
    float feedback_ = 0, damp1_ = 0, damp2_ = 0, dry_ = 1, wet1_ = 0, wet2_ = 0;
};

// A feedback delay network: eight delay lines mixed by an orthogonal (Hadamard) matrix, each
// line attenuated so that the low frequencies fall by 60 dB in the decay time and the high
// frequencies (at the reference frequency) in decay time x HF ratio. The building block of the
// two parametric reverbs below.
class DelayNetwork {
public:
    // density 0..1 spreads the delay lengths (longer lines, more modes); the lines are sized
    // for density 1, so that set_density() needs no memory (it clears the tail).
    void prepare(double rate, double density);
    void set_density(double density);
    void set_decay(double seconds, double hf_ratio, double hf_reference_hz);
    // diffusion 0..1: the strength of the input all-passes that smear the attack.
    void set_diffusion(double diffusion);
    // One mono input sample; two output samples.
    void tick(float in, float& left, float& right);
    void clear();

private:
    static constexpr int kLines = 8;
    double rate_ = 44100;
    std::array<std::vector<float>, kLines> lines_;
    std::array<size_t, kLines> pos_{}, len_{};
    double density_ = -1;
    std::array<float, kLines> gain_{}, lowpass_{}, state_{};
    std::array<std::vector<float>, 4> diffusers_;
    std::array<size_t, 4> diff_pos_{};
    float diffusion_ = 0.6f;
};

// The reverb taking input gain (dB), reverb mix (dB), reverb time (ms) and high-frequency ratio
// (0.001..0.999): dry (after the input gain) plus the network's tail at the mix level.
class DecayReverb {
public:
    enum Param { kInGainDb, kMixDb, kTimeMs, kHfRatio, kParamCount };
    void prepare(double rate);
    void set(Param p, float v) { params_.set(p, v); }
    void process(float* samples, int frames, int chans);

private:
    DspParams<kParamCount> params_;
    unsigned seen_ = 0;
    double rate_ = 44100;
    DelayNetwork net_;
    float in_gain_ = 1, wet_ = 0;
};

// The environmental reverb: room level (mB) and its high-frequency part (room HF, mB), decay
// time (s) with its HF ratio, early reflections (level mB, delay s), late reverberation (level
// mB, delay after the reflections s), diffusion and density (percent), HF reference (Hz).
// Output: dry plus room x (reflections + late reverberation).
class RoomReverb {
public:
    enum Param {
        kRoom, kRoomHf, kDecayTime, kDecayHfRatio, kReflections, kReflectionsDelay, kReverb, kReverbDelay,
        kDiffusion, kDensity, kHfReference, kParamCount
    };
    void prepare(double rate);
    void set(Param p, float v) { params_.set(p, v); }
    void process(float* samples, int frames, int chans);

private:
    void update();
    DspParams<kParamCount> params_;
    unsigned seen_ = 0;
    double rate_ = 44100;
    DelayNetwork net_;
    std::vector<float> input_;   // the delay line the reflections and the late part tap
    size_t input_pos_ = 0;
    std::array<size_t, 6> taps_{};
    size_t late_delay_ = 0;
    float room_ = 1, room_hf_coef_ = 0, room_hf_state_ = 0, reflections_ = 0, late_ = 0;
};

// ---- echo and dynamics ---------------------------------------------------------------------

// Echo: each channel is delayed (10 ms..2 s) and fed back; stereo crosses the feedback between
// neighbouring channels. out = dry x in + wet x delayed.
class Echo {
public:
    enum Param { kDry, kWet, kFeedback, kDelaySeconds, kStereo, kParamCount };
    void prepare(double rate, double max_seconds = 2.0);
    void set(Param p, float v) { params_.set(p, v); }
    void process(float* samples, int frames, int chans);

private:
    DspParams<kParamCount> params_;
    double rate_ = 44100;
    std::array<std::vector<float>, kDspMaxChannels> lines_;
    size_t pos_ = 0;
};

// Compressor: a peak envelope of the loudest channel (attack and release in ms), the level
// above the threshold divided by the ratio, then the make-up gain.
class Compressor {
public:
    enum Param { kGainDb, kThresholdDb, kRatio, kAttackMs, kReleaseMs, kParamCount };
    void prepare(double rate);
    void set(Param p, float v) { params_.set(p, v); }
    void process(float* samples, int frames, int chans);

private:
    DspParams<kParamCount> params_;
    unsigned seen_ = 0;
    double rate_ = 44100;
    float envelope_ = 0, attack_ = 0, release_ = 0, threshold_ = 0, slope_ = 0, makeup_ = 1;
};

// ---- stereo --------------------------------------------------------------------------------

// Stereo width (0 mono, 1 unchanged, 2 double side); 2-channel blocks only.
void stereo_width(float* samples, int frames, int chans, float width);

// Centre cancel: amount < 0 narrows (-1 mono), amount > 0 removes what both channels share
// (spectrally, 4096-point frames with 75 % overlap, latency 4096 frames); 2-channel blocks only.
class CenterCancel {
public:
    static constexpr int kFrame = 4096;
    static constexpr int kHop = kFrame / 4;
    bool prepare();
    // Forgets what the last stream left in the frames (GUI thread, while not attached).
    void clear();
    void process(float* samples, int frames, int chans, float amount);

private:
    void analyse(float amount);
    RealDft fft_;
    std::vector<float> window_;
    std::array<std::vector<float>, 2> input_;
    std::array<std::vector<float>, 2> ring_;
    std::vector<float> work_, time_l_, time_r_;
    std::vector<Complex> spec_l_, spec_r_;
    int fill_ = 0;
    size_t read_ = 0;
    int available_ = 0;
};

}  // namespace tl

// Tempo processors: every item plays through one, so that speed and pitch can change at any
// time without reloading. A processor takes the decoding source stream and makes the output
// stream that is played; it answers position, length and seek in source time.
//
// Kind 0 (SoundTouchProcessor) is the engine's tempo stream. Kinds 1 (SpeedyProcessor, the
// nonlinear speech speed-up) and 2 (SignalsmithProcessor, the spectral stretcher) make their
// output as a user stream whose pull callback reads the source, runs the stretcher and hands
// out what it queued.
//
// Real-time contract: createStream, release, the setters, position, length and seek run on the
// GUI thread. The pull callback of kinds 1 and 2 runs on the engine's mixing thread: it
// allocates nothing of its own (every buffer is sized by createStream), never logs, and waits
// only on the processor's mutex, which the GUI thread holds for one parameter change, a position
// query, or a seek (the source's seek and a restart of the stretcher, which allocate nothing).
// The source's decoding belongs to the engine.
// The output stream is freed without the mutex held: the engine renders a stream under its own
// lock and calls the pull callback inside it, so the order is always engine lock, then mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/sample_queue.h"
#include "playback/engine/engine.h"

namespace tl {

class TempoProcessor {
public:
    virtual ~TempoProcessor() = default;
    virtual engine::Handle createStream(engine::Handle source, float sample_rate) = 0;
    virtual void release() = 0;
    virtual void setTempo(float percent) = 0;
    virtual void setPitch(float semitones) = 0;
    virtual void setRate(float factor) = 0;
    virtual float tempo() const = 0;
    virtual float pitch() const = 0;
    virtual float rate() const = 0;
    virtual bool isReady() const = 0;
    virtual int kind() const = 0;
    virtual double lengthSeconds() const = 0;
    virtual double positionSeconds() const = 0;
    virtual void seekSeconds(double seconds) = 0;
    virtual engine::Handle sourceStream() const = 0;
};

// Kind 0: the engine's tempo stream (SoundTouch) wrapped around the source. The tempo stream
// owns its source and frees it.
class SoundTouchProcessor final : public TempoProcessor {
public:
    ~SoundTouchProcessor() override;
    engine::Handle createStream(engine::Handle source, float sample_rate) override;
    void release() override;
    void setTempo(float percent) override;
    void setPitch(float semitones) override;
    void setRate(float factor) override;
    float tempo() const override { return tempo_; }
    float pitch() const override { return pitch_; }
    float rate() const override { return rate_; }
    bool isReady() const override { return output_ != 0; }
    int kind() const override { return 0; }
    double lengthSeconds() const override;
    double positionSeconds() const override;
    void seekSeconds(double seconds) override;
    engine::Handle sourceStream() const override { return source_; }

private:
    engine::Handle source_ = 0;
    engine::Handle output_ = 0;
    float sample_rate_ = 44100;
    float tempo_ = 0;
    float pitch_ = 0;
    float rate_ = 1.0f;
};

class SpeedyStream;
class SpectralStretch;

// Kind 1: the nonlinear speech speed-up over sonic (see audio/speedy.h). Speed is
// (tempo + 100) / 100 x rate, held between 0.1 and 6; pitch is a factor 2^(semitones / 12).
// Every operation holds the mutex.
class SpeedyProcessor final : public TempoProcessor {
public:
    SpeedyProcessor();
    ~SpeedyProcessor() override;
    engine::Handle createStream(engine::Handle source, float sample_rate) override;
    void release() override;
    void setTempo(float percent) override;
    void setPitch(float semitones) override;
    void setRate(float factor) override;
    float tempo() const override;
    float pitch() const override;
    float rate() const override;
    bool isReady() const override;
    int kind() const override { return 1; }
    double lengthSeconds() const override;
    double positionSeconds() const override;
    void seekSeconds(double seconds) override;
    engine::Handle sourceStream() const override;

    // The speed and pitch factor handed to the speech stream for a tempo, rate and pitch.
    static float speed_for(float tempo, float rate);
    static float pitch_factor_for(float semitones);

private:
    static std::uint32_t pull(engine::Handle stream, void* buffer, std::uint32_t bytes, void* user);
    bool produce();                 // caller holds lock_
    void move_out();                // caller holds lock_
    void apply_parameters();        // caller holds lock_

    mutable std::mutex lock_;
    engine::Handle source_ = 0;                   // --- protected by lock_
    engine::Handle output_ = 0;                   // GUI thread
    float sample_rate_ = 44100;                   // GUI thread; fixed while the output exists
    float tempo_ = 0;                             // --- protected by lock_
    float pitch_ = 0;                             // --- protected by lock_
    float rate_ = 1.0f;                           // --- protected by lock_
    int channels_ = 2;                            // GUI thread; fixed while the output exists
    std::unique_ptr<SpeedyStream> speech_;        // --- protected by lock_
    bool ended_ = false;                          // --- protected by lock_
    bool nonlinear_ = true;                       // GUI thread; fixed while the output exists
    std::vector<float> input_;                    // --- protected by lock_: one source read
    std::vector<float> scratch_;                  // --- protected by lock_: frames on their way to the queue
    SampleQueue queue_;                           // --- protected by lock_
};

// Kind 2: the spectral stretcher (see audio/spectral_stretch.h), reading 1024 source frames at a
// time. Speed is (tempo + 100) / 100 x rate, held between 0.1 and 10. Every operation holds the
// mutex.
class SignalsmithProcessor final : public TempoProcessor {
public:
    SignalsmithProcessor();
    ~SignalsmithProcessor() override;
    engine::Handle createStream(engine::Handle source, float sample_rate) override;
    void release() override;
    void setTempo(float percent) override;
    void setPitch(float semitones) override;
    void setRate(float factor) override;
    float tempo() const override;
    float pitch() const override;
    float rate() const override;
    bool isReady() const override;
    int kind() const override { return 2; }
    double lengthSeconds() const override;
    double positionSeconds() const override;
    void seekSeconds(double seconds) override;
    engine::Handle sourceStream() const override;

    static float speed_for(float tempo, float rate);

private:
    static std::uint32_t pull(engine::Handle stream, void* buffer, std::uint32_t bytes, void* user);
    bool produce();                 // caller holds lock_
    float tonality_limit() const;   // the configured limit as a fraction of the sample rate

    mutable std::mutex lock_;
    engine::Handle source_ = 0;                   // --- protected by lock_
    engine::Handle output_ = 0;                   // GUI thread
    float sample_rate_ = 44100;                   // GUI thread; fixed while the output exists
    float tempo_ = 0;                             // --- protected by lock_
    float pitch_ = 0;                             // --- protected by lock_
    float rate_ = 1.0f;                           // --- protected by lock_
    int channels_ = 2;                            // GUI thread; fixed while the output exists
    std::unique_ptr<SpectralStretch> stretcher_;  // --- protected by lock_
    bool ended_ = false;                          // --- protected by lock_
    // After the source's last frame the stretcher's latency is pushed through with silence,
    // so that the last sounds of the file are heard.
    bool draining_ = false;                       // --- protected by lock_
    int drain_left_ = 0;                          // --- protected by lock_: frames of silence still to feed
    std::vector<std::vector<float>> in_channels_, out_channels_;   // --- protected by lock_
    std::vector<const float*> in_ptrs_;           // --- protected by lock_
    std::vector<float*> out_ptrs_;                // --- protected by lock_
    std::vector<float> interleaved_;              // --- protected by lock_: one source read
    SampleQueue queue_;                           // --- protected by lock_
};

// The kind the next creation makes: 0 SoundTouch, 1 Speedy, 2 Signalsmith (other values give 0).
void select_tempo_algorithm(int kind);
int selected_tempo_algorithm();
// The current processor, created of the selected kind when there is none.
TempoProcessor* current_tempo_processor();
// Releases and deletes the current processor, if any.
void destroy_tempo_processor();
// The current processor without creating one (nullptr when none).
TempoProcessor* existing_tempo_processor();

}  // namespace tl

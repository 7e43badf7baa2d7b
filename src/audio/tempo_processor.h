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
// query, a seek, or the rewind of a requeue (the source's seek and a restart of the stretcher,
// kind 2 priming it again; none of them allocates).
// A tempo, pitch or rate change asks the engine to render again what it buffered ahead
// (channel_requeue): the engine calls rewind() under its channel lock with the output frame to
// go back to, and the processor finds the source frame that output came from in its
// checkpoints, seeks the source there and restarts the stretcher.
// The source's decoding belongs to the engine.
// The output stream is freed without the mutex held: the engine renders a stream under its own
// lock and calls the pull callback inside it, so the order is always engine lock, then mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/sample_queue.h"
#include "engine/engine.h"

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

// What kinds 1 and 2 share: the source and the output user stream, tempo, pitch and rate, the
// output queue and the pull callback that fills it from the stretcher, position, length and
// seek in source time. A kind supplies its stretcher through the hooks below, each called with
// the mutex held. Every operation holds the mutex.
class PullStretchProcessor : public TempoProcessor {
public:
    void release() override;
    void setTempo(float percent) override;
    void setPitch(float semitones) override;
    void setRate(float factor) override;
    float tempo() const override;
    float pitch() const override;
    float rate() const override;
    double lengthSeconds() const override;
    double positionSeconds() const override;
    void seekSeconds(double seconds) override;
    engine::Handle sourceStream() const override;

protected:
    // How a kind ends and seeks.
    struct Rules {
        // The end-of-stream flag comes alone, on a call that delivered nothing; otherwise it
        // comes with the last delivery.
        bool end_flag_alone = false;
        // A seek flushes the source's decoder.
        bool flush_source_on_seek = false;
    };
    explicit PullStretchProcessor(Rules rules) : rules_(rules) {}
    // Kinds call release() in their own destructors, while their hooks still exist.
    ~PullStretchProcessor() override = default;

    // Reads one block of the source into the stretcher and queues what it gives; false when
    // nothing more comes (the end, or no stretcher).
    virtual bool produce() = 0;
    // Output the stretcher holds beyond what the queue could take, and moving it on.
    virtual bool holds_more() const { return false; }
    virtual void move_out() {}
    // The new speed (tempo or rate) or pitch goes to the stretcher.
    virtual void speed_changed() {}
    virtual void pitch_changed() {}
    // Whether there is a stretcher to seek (a seek without one does nothing).
    virtual bool has_stretcher() const { return true; }
    // After the source's seek: the stretcher starts again.
    virtual void restart() = 0;
    // On release: the stretcher and its buffers go.
    virtual void drop_stretcher() = 0;

    // Source frames read but not yet in what was queued: the stretcher's delay, at the speed of
    // now. Used to tell which source frame an output frame came from.
    virtual double delay_frames() const { return 0; }
    // After a requeue moved the source back: the stretcher starts again, its output lined up
    // with the source's new position.
    virtual void restart_for_rewind() { restart(); }

    // Starts a new stream on the source: stored, not ended, queue empty.
    void begin(engine::Handle source, float sample_rate);
    // The output user stream, pulling from this processor (0 on failure).
    engine::Handle create_output(int channels);
    // Reads float frames of the source, counting where the next read starts.
    std::uint32_t read_source(float* buffer, std::uint32_t bytes);
    // Queues output frames (interleaved), counting them; returns the samples that fitted.
    std::size_t enqueue(const float* samples, std::size_t count);

    mutable std::mutex lock_;
    const Rules rules_;
    engine::Handle source_ = 0;                   // --- protected by lock_
    engine::Handle output_ = 0;                   // GUI thread
    float sample_rate_ = 44100;                   // GUI thread; fixed while the output exists
    float tempo_ = 0;                             // --- protected by lock_
    float pitch_ = 0;                             // --- protected by lock_
    float rate_ = 1.0f;                           // --- protected by lock_
    int channels_ = 2;                            // GUI thread; fixed while the output exists
    bool ended_ = false;                          // --- protected by lock_
    SampleQueue queue_;                           // --- protected by lock_

private:
    static std::uint32_t pull(engine::Handle stream, void* buffer, std::uint32_t bytes, void* user);
    // The engine renders again what it buffered ahead (a tempo or pitch change is heard at once):
    // the output goes back to its frame `frame`, the source to where that frame came from.
    static bool rewind(engine::Handle stream, std::uint64_t frame, void* user);
    bool rewind_to(std::uint64_t frame);                  // caller holds lock_
    // A new origin of the output count: output frame `out` is source frame `source`.
    void restart_count(std::uint64_t out, double source);   // caller holds lock_
    void note_checkpoint();                                // caller holds lock_
    // Source frame that output frame `frame` came from; false when it is older than the
    // checkpoints kept.
    bool source_frame_of(std::uint64_t frame, double& source) const;   // caller holds lock_
    // After a parameter change: what the engine buffered ahead is rendered again.
    void requeue();

    // Where the output stands in the source: after each block of the stretcher, the output
    // frames queued in all (counted as the engine counts the output's position) and the source
    // frame they reached. A ring of the newest, allocated by begin().
    struct Checkpoint {
        std::uint64_t out = 0;
        double source = 0;
    };
    static constexpr std::size_t kCheckpoints = 2048;
    std::vector<Checkpoint> checkpoints_;         // --- protected by lock_
    std::uint64_t checkpoint_count_ = 0;          // --- protected by lock_
    std::uint64_t out_queued_ = 0;                // --- protected by lock_: output frames queued since the count's origin
    std::int64_t source_next_ = 0;                // --- protected by lock_: the source frame the next read starts at
};

// Kind 1: the nonlinear speech speed-up over sonic (see audio/speedy.h), reading 2048 source
// frames at a time. Speed is (tempo + 100) / 100 x rate, held between 0.1 and 6; pitch is a
// factor 2^(semitones / 12). The end-of-stream flag comes with the last delivery; a seek
// flushes the source.
class SpeedyProcessor final : public PullStretchProcessor {
public:
    SpeedyProcessor();
    ~SpeedyProcessor() override;
    engine::Handle createStream(engine::Handle source, float sample_rate) override;
    bool isReady() const override;
    int kind() const override { return 1; }

    // The speed and pitch factor handed to the speech stream for a tempo, rate and pitch.
    static float speed_for(float tempo, float rate);
    static float pitch_factor_for(float semitones);

private:
    bool produce() override;
    bool holds_more() const override;
    void move_out() override;
    bool has_stretcher() const override { return speech_ != nullptr; }
    void speed_changed() override { apply_parameters(); }
    void pitch_changed() override { apply_parameters(); }
    void restart() override;
    void drop_stretcher() override;
    double delay_frames() const override;
    void apply_parameters();        // caller holds lock_

    std::unique_ptr<SpeedyStream> speech_;        // --- protected by lock_
    bool nonlinear_ = true;                       // GUI thread; fixed while the output exists
    std::vector<float> input_;                    // --- protected by lock_: one source read
    std::vector<float> scratch_;                  // --- protected by lock_: frames on their way to the queue
};

// Kind 2: the spectral stretcher (see audio/spectral_stretch.h), reading 1024 source frames at a
// time. Speed is (tempo + 100) / 100 x rate, held between 0.1 and 10. The end-of-stream flag
// comes alone; a seek does not flush the source.
class SignalsmithProcessor final : public PullStretchProcessor {
public:
    SignalsmithProcessor();
    ~SignalsmithProcessor() override;
    engine::Handle createStream(engine::Handle source, float sample_rate) override;
    bool isReady() const override;
    int kind() const override { return 2; }

    static float speed_for(float tempo, float rate);

private:
    bool produce() override;
    void pitch_changed() override;
    void restart() override;
    void restart_for_rewind() override;
    void drop_stretcher() override;
    double delay_frames() const override;
    float tonality_limit() const;   // the configured limit as a fraction of the sample rate
    // The stretcher's latency worth of the source goes through at `speed` and its output is
    // dropped, so that the next frames out line up with the source's position.
    void prime(float speed);

    std::unique_ptr<SpectralStretch> stretcher_;  // --- protected by lock_
    // After the source's last frame the stretcher's latency is pushed through with silence,
    // so that the last sounds of the file are heard.
    bool draining_ = false;                       // --- protected by lock_
    int drain_left_ = 0;                          // --- protected by lock_: frames of silence still to feed
    std::vector<std::vector<float>> in_channels_, out_channels_;   // --- protected by lock_
    std::vector<const float*> in_ptrs_;           // --- protected by lock_
    std::vector<float*> out_ptrs_;                // --- protected by lock_
    std::vector<float> interleaved_;              // --- protected by lock_: one source read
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

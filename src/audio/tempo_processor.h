// Tempo processors: every item plays through one, so that speed and pitch can change at any
// time without reloading. A processor takes the decoding source stream and makes the output
// stream that is played; it answers position, length and seek in source time.
//
// Real-time contract: createStream, release, the setters, position, length and seek run on the
// GUI thread. A processor whose output is a user stream runs its pull callback on the engine's
// mixing thread; that callback must not allocate, log, or wait on a lock the GUI thread holds
// for longer than one parameter change.
#pragma once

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

// The kind the next creation makes: 0 SoundTouch, 1 Speedy, 2 Signalsmith (other values give 0).
// Until the other stretchers are built every kind is made as SoundTouch.
void select_tempo_algorithm(int kind);
int selected_tempo_algorithm();
// The current processor, created of the selected kind when there is none.
TempoProcessor* current_tempo_processor();
// Releases and deletes the current processor, if any.
void destroy_tempo_processor();
// The current processor without creating one (nullptr when none).
TempoProcessor* existing_tempo_processor();

}  // namespace tl

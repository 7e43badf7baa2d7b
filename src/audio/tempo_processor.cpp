/*
 * Implements the SoundTouch kind over the engine's tempo stream and keeps the one current
 * processor of the selected kind. SoundTouchProcessor stores tempo, pitch and rate, then forwards
 * them to the tempo stream's attributes when there is one; position, length and seek convert
 * between the stream's bytes and seconds. A file-local state holds the selected kind and the
 * current processor: current_tempo_processor creates a processor from the selection only when
 * there is none, so a new selection takes effect only after destroy_tempo_processor has released
 * and deleted the current one.
 */
#include "audio/tempo_processor.h"

#include <memory>

#include "base/settings.h"

namespace tl {
namespace {

struct TempoState {
    int selected = 0;                          // GUI thread
    std::unique_ptr<TempoProcessor> current;   // GUI thread
};

// A function-local static, built on the first call.
TempoState& state() {
    static TempoState s;
    return s;
}

}  // namespace

SoundTouchProcessor::~SoundTouchProcessor() { release(); }

engine::Handle SoundTouchProcessor::createStream(engine::Handle source, float sample_rate) {
    source_ = source;
    sample_rate_ = sample_rate;
    output_ = engine::tempo_create(source, engine::kFreeSource | engine::kSampleFloat);
    if (output_ == 0) return 0;
    const Settings& s = settings();
    using engine::Attrib;
    // The settings are read only here, so a later change of them reaches only the next stream
    // created.
    engine::channel_set_attribute(output_, Attrib::TempoUseAaFilter, s.soundtouch.anti_alias_filter ? 1.0f : 0.0f);
    engine::channel_set_attribute(output_, Attrib::TempoAaFilterLength, static_cast<float>(s.soundtouch.aa_filter_length));
    engine::channel_set_attribute(output_, Attrib::TempoUseQuickAlgo, s.soundtouch.quick_algorithm ? 1.0f : 0.0f);
    engine::channel_set_attribute(output_, Attrib::TempoSequenceMs, static_cast<float>(s.soundtouch.sequence_ms));
    engine::channel_set_attribute(output_, Attrib::TempoSeekWindowMs, static_cast<float>(s.soundtouch.seek_window_ms));
    engine::channel_set_attribute(output_, Attrib::TempoOverlapMs, static_cast<float>(s.soundtouch.overlap_ms));
    engine::channel_set_attribute(output_, Attrib::TempoPreventClick, s.soundtouch.prevent_click ? 1.0f : 0.0f);
    engine::channel_set_attribute(output_, Attrib::Tempo, tempo_);
    engine::channel_set_attribute(output_, Attrib::TempoPitch, pitch_);
    // The attribute takes a sample rate in Hz, not a factor: a rate of 1.5 on a 44100 Hz source
    // sets 66150.
    engine::channel_set_attribute(output_, Attrib::TempoFreq, rate_ * sample_rate_);
    return output_;
}

void SoundTouchProcessor::release() {
    if (output_) engine::stream_free(output_);   // frees the source with it
    output_ = 0;
    source_ = 0;
}

// The value is kept even without an output, so that createStream applies it to the next stream.
void SoundTouchProcessor::setTempo(float percent) {
    tempo_ = percent;
    if (output_) engine::channel_set_attribute(output_, engine::Attrib::Tempo, percent);
}

void SoundTouchProcessor::setPitch(float semitones) {
    pitch_ = semitones;
    if (output_) engine::channel_set_attribute(output_, engine::Attrib::TempoPitch, semitones);
}

void SoundTouchProcessor::setRate(float factor) {
    rate_ = factor;
    if (output_) engine::channel_set_attribute(output_, engine::Attrib::TempoFreq, factor * sample_rate_);
}

double SoundTouchProcessor::lengthSeconds() const {
    if (!output_) return 0;
    std::uint64_t bytes = engine::channel_get_length(output_);
    // An unknown length or a non-positive result reads as 0, not as an error.
    if (bytes == engine::kBadPos) return 0;
    double s = engine::channel_bytes2seconds(output_, bytes);
    return s > 0 ? s : 0;
}

double SoundTouchProcessor::positionSeconds() const {
    if (!output_) return 0;
    std::uint64_t bytes = engine::channel_get_position(output_);
    if (bytes == engine::kBadPos) return 0;
    double s = engine::channel_bytes2seconds(output_, bytes);
    return s > 0 ? s : 0;
}

void SoundTouchProcessor::seekSeconds(double seconds) {
    if (!output_) return;
    // A negative time seeks to the start.
    std::uint64_t bytes = engine::channel_seconds2bytes(output_, seconds < 0 ? 0 : seconds);
    if (bytes == engine::kBadPos) return;
    engine::channel_set_position(output_, bytes, engine::kPosByte | engine::kPosFlush);
}

// Values outside 0 to 2 select kind 0; for example, 3 gives SoundTouch.
void select_tempo_algorithm(int kind) { state().selected = (kind >= 0 && kind <= 2) ? kind : 0; }

int selected_tempo_algorithm() { return state().selected; }

TempoProcessor* current_tempo_processor() {
    TempoState& s = state();
    if (!s.current) {
        switch (s.selected) {
        case 1: s.current = std::make_unique<SpeedyProcessor>(); break;
        case 2: s.current = std::make_unique<SignalsmithProcessor>(); break;
        default: s.current = std::make_unique<SoundTouchProcessor>(); break;
        }
    }
    return s.current.get();
}

void destroy_tempo_processor() {
    TempoState& s = state();
    if (!s.current) return;
    // release frees the output stream and, where there is one, the stretcher before the processor
    // is deleted.
    s.current->release();
    s.current.reset();
}

TempoProcessor* existing_tempo_processor() { return state().current.get(); }

}  // namespace tl

// Kind 1: the output stream is a user stream; its pull callback reads the source 2048 frames at
// a time, runs the speech stream and hands out the queued output.
#include <algorithm>
#include <cmath>

#include "audio/speedy.h"
#include "audio/tempo_processor.h"
#include "base/settings.h"

namespace tl {
namespace {

constexpr int kReadFrames = 2048;
constexpr int kQueueFrames = 16384;   // the queue takes what the speech stream has in pieces

}  // namespace

SpeedyProcessor::SpeedyProcessor() : PullStretchProcessor(Rules{.end_flag_alone = false, .flush_source_on_seek = true}) {}

SpeedyProcessor::~SpeedyProcessor() { release(); }

float SpeedyProcessor::speed_for(float tempo, float rate) { return std::clamp((tempo + 100.0f) / 100.0f * rate, 0.1f, 6.0f); }

float SpeedyProcessor::pitch_factor_for(float semitones) { return static_cast<float>(std::pow(2.0, semitones / 12.0)); }

engine::Handle SpeedyProcessor::createStream(engine::Handle source, float sample_rate) {
    std::unique_lock<std::mutex> guard(lock_);
    begin(source, sample_rate);
    nonlinear_ = settings().speedy.nonlinear_speedup;
    engine::ChannelInfo info;
    if (!engine::channel_get_info(source, info) || info.chans < 1 || info.chans > 8) return 0;
    channels_ = info.chans;
    speech_ = SpeedyStream::create(static_cast<int>(sample_rate_), channels_, kReadFrames);
    if (!speech_) return 0;
    if (nonlinear_) speech_->enable_nonlinear(1.0f);
    apply_parameters();
    input_.assign(static_cast<size_t>(kReadFrames) * channels_, 0.0f);
    scratch_.assign(static_cast<size_t>(kQueueFrames) * channels_, 0.0f);
    queue_.allocate(static_cast<size_t>(kQueueFrames) * channels_);
    if (create_output(channels_) == 0) {
        speech_.reset();
        return 0;
    }
    return output_;
}

void SpeedyProcessor::apply_parameters() {
    if (!speech_) return;
    speech_->set_speed(speed_for(tempo_, rate_));
    speech_->set_pitch(pitch_factor_for(pitch_));
}

void SpeedyProcessor::drop_stretcher() { speech_.reset(); }

bool SpeedyProcessor::isReady() const {
    std::lock_guard<std::mutex> guard(lock_);
    return speech_ != nullptr;
}

void SpeedyProcessor::restart() {
    // The speech stream starts again as a new one would (held blocks, rings, running means, the
    // gate, the time accumulators), keeping sonic's grown buffers.
    speech_->restart();
    apply_parameters();
}

double SpeedyProcessor::delay_frames() const {
    if (!speech_) return 0;
    // Held for the look-ahead, inside sonic (about one longest pitch period), and rendered by
    // sonic but not yet queued (at the speed of now).
    return speech_->held_frames() + sample_rate_ / 65.0 + speech_->available() * speed_for(tempo_, rate_);
}

bool SpeedyProcessor::holds_more() const { return speech_ && speech_->available() > 0; }

void SpeedyProcessor::move_out() {
    const int channels = channels_;
    while (queue_.room() >= static_cast<size_t>(channels)) {
        const int frames = std::min<int>(static_cast<int>(queue_.room() / channels), kQueueFrames);
        const int got = speech_->read(scratch_.data(), frames);
        if (got <= 0) break;
        enqueue(scratch_.data(), static_cast<size_t>(got) * channels);
    }
}

bool SpeedyProcessor::produce() {
    if (ended_ || !speech_) return false;
    if (speech_->available() > 0) {
        // What did not fit into the queue last time comes first.
        move_out();
        return true;
    }
    const std::uint32_t want = static_cast<std::uint32_t>(channels_) * kReadFrames * sizeof(float);
    const std::uint32_t got = read_source(input_.data(), want);
    if (got == 0 || got == engine::kBadData) {
        ended_ = true;
        speech_->flush();
        move_out();
        return false;
    }
    speech_->write(input_.data(), static_cast<int>(got / (sizeof(float) * channels_)));
    move_out();
    return true;
}

}  // namespace tl

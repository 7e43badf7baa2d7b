// What the pull-callback tempo processors (kinds 1 and 2) share: parameters, position, seek,
// release and the pull callback that hands out the output queue.
#include "audio/tempo_processor.h"

#include <algorithm>

namespace tl {
namespace {

double stream_seconds(engine::Handle h, std::uint64_t bytes) {
    if (bytes == engine::kBadPos) return 0;
    double s = engine::channel_bytes2seconds(h, bytes);
    return s > 0 ? s : 0;
}

}  // namespace

void PullStretchProcessor::begin(engine::Handle source, float sample_rate) {
    source_ = source;
    sample_rate_ = sample_rate;
    ended_ = false;
    queue_.clear();
}

engine::Handle PullStretchProcessor::create_output(int channels) {
    output_ = engine::stream_create(static_cast<int>(sample_rate_), channels, engine::kSampleFloat, pull, this);
    return output_;
}

void PullStretchProcessor::release() {
    // Freed without the mutex: the engine may be inside the pull callback, under its own lock.
    if (output_) engine::stream_free(output_);
    output_ = 0;
    std::lock_guard<std::mutex> guard(lock_);
    source_ = 0;
    queue_.clear();
    drop_stretcher();
}

void PullStretchProcessor::setTempo(float percent) {
    std::lock_guard<std::mutex> guard(lock_);
    tempo_ = percent;
    speed_changed();
}

void PullStretchProcessor::setRate(float factor) {
    std::lock_guard<std::mutex> guard(lock_);
    rate_ = factor;
    speed_changed();
}

void PullStretchProcessor::setPitch(float semitones) {
    std::lock_guard<std::mutex> guard(lock_);
    pitch_ = semitones;
    pitch_changed();
}

float PullStretchProcessor::tempo() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tempo_;
}

float PullStretchProcessor::pitch() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pitch_;
}

float PullStretchProcessor::rate() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rate_;
}

engine::Handle PullStretchProcessor::sourceStream() const {
    std::lock_guard<std::mutex> guard(lock_);
    return source_;
}

double PullStretchProcessor::lengthSeconds() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!source_) return 0;
    return stream_seconds(source_, engine::channel_get_length(source_));
}

double PullStretchProcessor::positionSeconds() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!source_) return 0;
    return stream_seconds(source_, engine::channel_get_position(source_));
}

void PullStretchProcessor::seekSeconds(double seconds) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!source_ || !has_stretcher()) return;
        std::uint64_t bytes = engine::channel_seconds2bytes(source_, seconds < 0 ? 0 : seconds);
        const std::uint32_t mode = engine::kPosByte | (rules_.flush_source_on_seek ? static_cast<std::uint32_t>(engine::kPosFlush) : 0u);
        if (bytes != engine::kBadPos) engine::channel_set_position(source_, bytes, mode);
        restart();
        queue_.clear();
        ended_ = false;
    }
    // What the engine rendered ahead from before the jump is not heard.
    if (output_) engine::channel_set_position(output_, 0, engine::kPosByte | engine::kPosFlush);
}

std::uint32_t PullStretchProcessor::pull(engine::Handle, void* buffer, std::uint32_t bytes, void* user) {
    auto* self = static_cast<PullStretchProcessor*>(user);
    if (!self) return engine::kStreamProcEnd;
    std::lock_guard<std::mutex> guard(self->lock_);
    float* out = static_cast<float*>(buffer);
    const size_t want = bytes / sizeof(float);
    size_t done = 0;
    while (done < want) {
        if (self->queue_.size() > 0) {
            done += self->queue_.pop(out + done, want - done);
            continue;
        }
        if (self->ended_) {
            // The end's flush may have left more than the queue could take.
            if (self->holds_more()) {
                self->move_out();
                continue;
            }
            break;
        }
        if (!self->produce() && self->queue_.size() == 0 && !self->holds_more()) break;
    }
    if (self->rules_.end_flag_alone && done == 0 && self->ended_) return engine::kStreamProcEnd;
    std::fill(out + done, out + want, 0.0f);
    if (self->rules_.end_flag_alone) return bytes;
    const bool finished = self->ended_ && self->queue_.size() == 0 && !self->holds_more();
    return finished ? (bytes | engine::kStreamProcEnd) : bytes;
}

}  // namespace tl

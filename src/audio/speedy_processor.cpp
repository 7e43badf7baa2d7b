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

double stream_seconds(engine::Handle h, std::uint64_t bytes) {
    if (bytes == engine::kBadPos) return 0;
    double s = engine::channel_bytes2seconds(h, bytes);
    return s > 0 ? s : 0;
}

}  // namespace

SpeedyProcessor::SpeedyProcessor() = default;

SpeedyProcessor::~SpeedyProcessor() { release(); }

float SpeedyProcessor::speed_for(float tempo, float rate) { return std::clamp((tempo + 100.0f) / 100.0f * rate, 0.1f, 6.0f); }

float SpeedyProcessor::pitch_factor_for(float semitones) { return static_cast<float>(std::pow(2.0, semitones / 12.0)); }

engine::Handle SpeedyProcessor::createStream(engine::Handle source, float sample_rate) {
    std::unique_lock<std::mutex> guard(lock_);
    sample_rate_ = sample_rate;
    source_ = source;
    ended_ = false;
    queue_.clear();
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
    output_ = engine::stream_create(static_cast<int>(sample_rate_), channels_, engine::kSampleFloat, pull, this);
    if (output_ == 0) {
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

void SpeedyProcessor::release() {
    // Freed without the mutex: the engine may be inside the pull callback, under its own lock.
    if (output_) engine::stream_free(output_);
    output_ = 0;
    std::unique_ptr<SpeedyStream> old;
    {
        std::lock_guard<std::mutex> guard(lock_);
        old = std::move(speech_);
        source_ = 0;
        queue_.clear();
    }
}

void SpeedyProcessor::setTempo(float percent) {
    std::lock_guard<std::mutex> guard(lock_);
    tempo_ = percent;
    apply_parameters();
}

void SpeedyProcessor::setPitch(float semitones) {
    std::lock_guard<std::mutex> guard(lock_);
    pitch_ = semitones;
    apply_parameters();
}

void SpeedyProcessor::setRate(float factor) {
    std::lock_guard<std::mutex> guard(lock_);
    rate_ = factor;
    apply_parameters();
}

float SpeedyProcessor::tempo() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tempo_;
}

float SpeedyProcessor::pitch() const {
    std::lock_guard<std::mutex> guard(lock_);
    return pitch_;
}

float SpeedyProcessor::rate() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rate_;
}

bool SpeedyProcessor::isReady() const {
    std::lock_guard<std::mutex> guard(lock_);
    return speech_ != nullptr;
}

engine::Handle SpeedyProcessor::sourceStream() const {
    std::lock_guard<std::mutex> guard(lock_);
    return source_;
}

double SpeedyProcessor::lengthSeconds() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!source_) return 0;
    return stream_seconds(source_, engine::channel_get_length(source_));
}

double SpeedyProcessor::positionSeconds() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!source_) return 0;
    return stream_seconds(source_, engine::channel_get_position(source_));
}

void SpeedyProcessor::seekSeconds(double seconds) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!source_ || !speech_) return;
        std::uint64_t bytes = engine::channel_seconds2bytes(source_, seconds < 0 ? 0 : seconds);
        if (bytes != engine::kBadPos) engine::channel_set_position(source_, bytes, engine::kPosByte | engine::kPosFlush);
        // The speech stream starts again as a new one would (held blocks, rings, running means,
        // the gate, the time accumulators), keeping sonic's grown buffers.
        speech_->restart();
        apply_parameters();
        queue_.clear();
        ended_ = false;
    }
    // What the engine rendered ahead from before the jump is not heard.
    if (output_) engine::channel_set_position(output_, 0, engine::kPosByte | engine::kPosFlush);
}

void SpeedyProcessor::move_out() {
    const int channels = channels_;
    while (queue_.room() >= static_cast<size_t>(channels)) {
        const int frames = std::min<int>(static_cast<int>(queue_.room() / channels), kQueueFrames);
        const int got = speech_->read(scratch_.data(), frames);
        if (got <= 0) break;
        queue_.push(scratch_.data(), static_cast<size_t>(got) * channels);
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
    const std::uint32_t got = engine::channel_get_data(source_, input_.data(), want);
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

std::uint32_t SpeedyProcessor::pull(engine::Handle, void* buffer, std::uint32_t bytes, void* user) {
    auto* self = static_cast<SpeedyProcessor*>(user);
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
            if (self->speech_ && self->speech_->available() > 0) {
                self->move_out();
                continue;
            }
            break;
        }
        if (!self->produce() && self->queue_.size() == 0 && !(self->speech_ && self->speech_->available() > 0)) break;
    }
    std::fill(out + done, out + want, 0.0f);
    const bool finished = self->ended_ && self->queue_.size() == 0 && !(self->speech_ && self->speech_->available() > 0);
    return finished ? (bytes | engine::kStreamProcEnd) : bytes;
}

}  // namespace tl

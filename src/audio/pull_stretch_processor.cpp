// What the pull-callback tempo processors (kinds 1 and 2) share: parameters, position, seek,
// release and the pull callback that hands out the output queue.
#include "audio/tempo_processor.h"

#include <algorithm>
#include <cmath>

namespace tl {
namespace {

// Converts an engine byte count to seconds; an unknown position, or a conversion that is not
// positive, gives 0.
double stream_seconds(engine::Handle h, std::uint64_t bytes) {
    if (bytes == engine::kBadPos) return 0;
    double s = engine::channel_bytes2seconds(h, bytes);
    return s > 0 ? s : 0;
}

}  // namespace

// Resets the output side for a new source and maps output frame 0 to the source's current frame.
// For example, stereo at byte 80000 maps to frame 80000 / (2 * 4) = 10000, and an unknown position
// or channel count maps to frame 0.
void PullStretchProcessor::begin(engine::Handle source, float sample_rate) {
    source_ = source;
    sample_rate_ = sample_rate;
    ended_ = false;
    queue_.clear();
    checkpoints_.assign(kCheckpoints, Checkpoint{});
    engine::ChannelInfo info;
    const std::uint64_t at = engine::channel_get_position(source);
    const bool known = at != engine::kBadPos && engine::channel_get_info(source, info) && info.chans > 0;
    restart_count(0, known ? static_cast<double>(at / (static_cast<std::uint64_t>(info.chans) * sizeof(float))) : 0.0);
}

engine::Handle PullStretchProcessor::create_output(int channels) {
    // The output is a float stream filled by pull() with this as user data; rewind() lets the
    // engine ask for output again from an earlier frame.
    output_ = engine::stream_create(static_cast<int>(sample_rate_), channels, engine::kSampleFloat, pull, this);
    if (output_) engine::stream_set_rewind(output_, rewind);
    return output_;
}

std::uint32_t PullStretchProcessor::read_source(float* buffer, std::uint32_t bytes) {
    const std::uint32_t got = engine::channel_get_data(source_, buffer, bytes);
    if (got == engine::kBadData) return got;
    // The source's own position after the read: the same as counting the frames, unless
    // silences were shortened on the way, and the clock stays in source time either way.
    const std::uint64_t frame_bytes = sizeof(float) * static_cast<std::uint64_t>(channels_);
    // channels_ turns bytes into frames here; when the position is unknown, the frames just read
    // are added instead.
    const std::uint64_t at = engine::channel_get_position(source_);
    if (at != engine::kBadPos) source_next_ = static_cast<std::int64_t>(at / frame_bytes);
    else source_next_ += static_cast<std::int64_t>(got / frame_bytes);
    return got;
}

std::size_t PullStretchProcessor::enqueue(const float* samples, std::size_t count) {
    // The queue can take fewer samples than offered, and only the samples it took count toward
    // out_queued_, in whole frames.
    const std::size_t done = queue_.push(samples, count);
    out_queued_ += done / static_cast<std::size_t>(channels_);
    return done;
}

// Starts a new output-to-source map with one checkpoint. checkpoint_count_ keeps growing past
// kCheckpoints and indexes the ring modulo its size.
void PullStretchProcessor::restart_count(std::uint64_t out, double source) {
    out_queued_ = out;
    source_next_ = static_cast<std::int64_t>(source);
    checkpoint_count_ = 0;
    if (checkpoints_.empty()) return;
    checkpoints_[0] = Checkpoint{out, source};
    checkpoint_count_ = 1;
}

void PullStretchProcessor::note_checkpoint() {
    if (checkpoints_.empty()) return;
    // The source frame heard at the end of the queue is the next source frame less the stretcher's
    // delay, clamped at 0.
    const double source = std::max(0.0, static_cast<double>(source_next_) - delay_frames());
    if (checkpoint_count_ > 0) {
        Checkpoint& last = checkpoints_[(checkpoint_count_ - 1) % kCheckpoints];
        if (last.out == out_queued_) return;   // nothing queued since
        // Source time never goes backwards between checkpoints: a smaller value repeats the last
        // one, so interpolation stays monotonic.
        if (source < last.source) {
            checkpoints_[checkpoint_count_ % kCheckpoints] = Checkpoint{out_queued_, last.source};
            ++checkpoint_count_;
            return;
        }
    }
    checkpoints_[checkpoint_count_ % kCheckpoints] = Checkpoint{out_queued_, source};
    ++checkpoint_count_;
}

bool PullStretchProcessor::source_frame_of(std::uint64_t frame, double& source) const {
    if (checkpoint_count_ == 0) return false;
    // Only the last kCheckpoints entries are still in the ring, because older ones have been
    // overwritten.
    const std::uint64_t oldest = checkpoint_count_ > kCheckpoints ? checkpoint_count_ - kCheckpoints : 0;
    const Checkpoint& newest = checkpoints_[(checkpoint_count_ - 1) % kCheckpoints];
    // Frames past the newest checkpoint map to its source frame, with no extrapolation.
    if (frame >= newest.out) {
        source = newest.source;
        return true;
    }
    // Walks back from the second newest checkpoint to the first one at or before frame, then
    // interpolates toward its successor. For example, a = {1000, 500} and b = {2000, 1000} with
    // frame 1500 give f = 0.5 and source 750.
    for (std::uint64_t k = checkpoint_count_ - 1; k-- > oldest;) {
        const Checkpoint& a = checkpoints_[k % kCheckpoints];
        if (a.out > frame) continue;
        const Checkpoint& b = checkpoints_[(k + 1) % kCheckpoints];
        // Equal output counts give f = 0, so the result is the earlier source frame.
        const double f = b.out > a.out ? static_cast<double>(frame - a.out) / static_cast<double>(b.out - a.out) : 0.0;
        source = a.source + f * (b.source - a.source);
        return true;
    }
    return false;   // older than anything kept
}

// Engine callback, called while the engine holds its own lock; for that reason the setters release
// the mutex before they call into the engine.
bool PullStretchProcessor::rewind(engine::Handle, std::uint64_t frame, void* user) {
    auto* self = static_cast<PullStretchProcessor*>(user);
    if (!self) return false;
    std::lock_guard<std::mutex> guard(self->lock_);
    return self->rewind_to(frame);
}

bool PullStretchProcessor::rewind_to(std::uint64_t frame) {
    if (!source_ || !has_stretcher()) return false;
    double source = 0;
    if (!source_frame_of(frame, source)) return false;
    // Rounds the interpolated source frame to the nearest whole frame before converting it to a
    // byte offset.
    const auto at = static_cast<std::uint64_t>(std::llround(std::max(0.0, source)));
    const std::uint64_t fb = static_cast<std::uint64_t>(channels_) * sizeof(float);
    // Whether the source's buffers are flushed on a jump depends on rules_.
    const std::uint32_t mode = engine::kPosByte | (rules_.flush_source_on_seek ? static_cast<std::uint32_t>(engine::kPosFlush) : 0u);
    if (!engine::channel_set_position(source_, at * fb, mode)) return false;
    queue_.clear();
    ended_ = false;
    // The requested output frame becomes the new count base, so later checkpoints continue from
    // where the engine resumes.
    restart_count(frame, static_cast<double>(at));
    restart_for_rewind();
    // Adds a point only if restart_for_rewind queued output; otherwise the checkpoint from
    // restart_count already matches out_queued_, and the call returns at once.
    note_checkpoint();
    return true;
}

void PullStretchProcessor::requeue() {
    // Makes the engine render again what it had buffered ahead, so the new settings are heard at
    // once.
    if (output_) engine::channel_requeue(output_);
}

void PullStretchProcessor::release() {
    // Freed without the mutex: the engine may be inside the pull callback, under its own lock.
    if (output_) engine::stream_free(output_);
    // Cleared before the mutex is taken; the remaining state is reset under it.
    output_ = 0;
    std::lock_guard<std::mutex> guard(lock_);
    source_ = 0;
    queue_.clear();
    drop_stretcher();
}

// A change is heard at once: the engine renders again what it had buffered ahead. The engine
// takes its lock before the mutex (it calls rewind() under it), so the mutex is let go first.
void PullStretchProcessor::setTempo(float percent) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // An unchanged value returns before requeue(), so setting the same value again costs no
        // re-render.
        if (tempo_ == percent) return;
        tempo_ = percent;
        speed_changed();
    }
    requeue();
}

void PullStretchProcessor::setRate(float factor) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (rate_ == factor) return;
        rate_ = factor;
        speed_changed();
    }
    requeue();
}

void PullStretchProcessor::setPitch(float semitones) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (pitch_ == semitones) return;
        pitch_ = semitones;
        pitch_changed();
    }
    requeue();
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
        // A negative time is clamped to 0 before the conversion to bytes.
        std::uint64_t bytes = engine::channel_seconds2bytes(source_, seconds < 0 ? 0 : seconds);
        const std::uint32_t mode = engine::kPosByte | (rules_.flush_source_on_seek ? static_cast<std::uint32_t>(engine::kPosFlush) : 0u);
        if (bytes != engine::kBadPos) engine::channel_set_position(source_, bytes, mode);
        // The stretcher is restarted and the queue emptied, so no audio from before the jump is
        // pulled afterwards.
        restart();
        queue_.clear();
        ended_ = false;
        // If the conversion failed, the new map starts from the last known source frame.
        const std::uint64_t fb = static_cast<std::uint64_t>(channels_) * sizeof(float);
        // The output's position counts from 0 again below.
        restart_count(0, bytes != engine::kBadPos ? static_cast<double>(bytes / fb) : static_cast<double>(source_next_));
    }
    // What the engine rendered ahead from before the jump is not heard.
    if (output_) engine::channel_set_position(output_, 0, engine::kPosByte | engine::kPosFlush);
}

// Engine pull callback. Under the mutex it fills the request from the queue and runs produce()
// whenever the queue is empty.
std::uint32_t PullStretchProcessor::pull(engine::Handle, void* buffer, std::uint32_t bytes, void* user) {
    auto* self = static_cast<PullStretchProcessor*>(user);
    if (!self) return engine::kStreamProcEnd;
    std::lock_guard<std::mutex> guard(self->lock_);
    float* out = static_cast<float*>(buffer);
    // want is counted in floats, not frames.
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
                self->note_checkpoint();
                continue;
            }
            break;
        }
        // A checkpoint follows every production step, so each block of output has a point in the
        // map.
        const bool more = self->produce();
        self->note_checkpoint();
        // Stops when produce() has nothing more and neither the queue nor the stretcher holds
        // anything.
        if (!more && self->queue_.size() == 0 && !self->holds_more()) break;
    }
    // With end_flag_alone, the end flag is sent on its own, only once a call delivers nothing at
    // all.
    if (self->rules_.end_flag_alone && done == 0 && self->ended_) return engine::kStreamProcEnd;
    // Whatever could not be filled is silence, and the full byte count is returned.
    std::fill(out + done, out + want, 0.0f);
    if (self->rules_.end_flag_alone) return bytes;
    // Otherwise the flag rides on the buffer that empties everything.
    const bool finished = self->ended_ && self->queue_.size() == 0 && !self->holds_more();
    return finished ? (bytes | engine::kStreamProcEnd) : bytes;
}

}  // namespace tl

// Kind 2: the output stream is a user stream; its pull callback reads the source 1024 frames at
// a time, stretches them by the speed into the queue and hands out the queued output.
#include <algorithm>
#include <cmath>

#include "audio/spectral_stretch.h"
#include "audio/tempo_processor.h"
#include "base/settings.h"

namespace tl {
namespace {

constexpr int kReadFrames = 1024;
constexpr float kSlowest = 0.1f;
constexpr float kFastest = 10.0f;
// The most output one read can give: 1024 frames at the slowest speed.
constexpr int kMostOutput = static_cast<int>(kReadFrames / kSlowest) + 1;

}  // namespace

SignalsmithProcessor::SignalsmithProcessor()
    : PullStretchProcessor(Rules{.end_flag_alone = true, .flush_source_on_seek = false}) {}

SignalsmithProcessor::~SignalsmithProcessor() { release(); }

float SignalsmithProcessor::speed_for(float tempo, float rate) { return std::clamp((tempo + 100.0f) / 100.0f * rate, kSlowest, kFastest); }

float SignalsmithProcessor::tonality_limit() const {
    const int hz = settings().signalsmith.tonality_limit;
    return hz >= 1 ? static_cast<float>(hz) / sample_rate_ : 0.0f;
}

engine::Handle SignalsmithProcessor::createStream(engine::Handle source, float sample_rate) {
    std::unique_lock<std::mutex> guard(lock_);
    begin(source, sample_rate);
    draining_ = false;
    drain_left_ = 0;
    engine::ChannelInfo info;
    if (!engine::channel_get_info(source, info) || info.chans < 1 || info.chans > 8) return 0;
    channels_ = info.chans;

    const int r = static_cast<int>(sample_rate);
    const bool cheaper = settings().signalsmith.preset == 1;
    const int block = static_cast<int>(r * (cheaper ? 0.1 : 0.12));
    const int interval = static_cast<int>(r * (cheaper ? 0.04 : 0.03));
    auto stretcher = std::make_unique<SpectralStretch>();
    if (!stretcher->configure(channels_, block, interval, cheaper)) return 0;
    stretcher->set_transpose_semitones(pitch_, tonality_limit());
    stretcher->reset();
    stretcher_ = std::move(stretcher);

    const int latency = stretcher_->input_latency() + stretcher_->output_latency();
    const int in_frames = std::max(kReadFrames, latency);
    const int out_frames = std::max(kMostOutput, latency);
    in_channels_.assign(static_cast<size_t>(channels_), std::vector<float>(static_cast<size_t>(in_frames), 0.0f));
    out_channels_.assign(static_cast<size_t>(channels_), std::vector<float>(static_cast<size_t>(out_frames), 0.0f));
    in_ptrs_.assign(static_cast<size_t>(channels_), nullptr);
    out_ptrs_.assign(static_cast<size_t>(channels_), nullptr);
    for (int c = 0; c < channels_; ++c) {
        in_ptrs_[static_cast<size_t>(c)] = in_channels_[static_cast<size_t>(c)].data();
        out_ptrs_[static_cast<size_t>(c)] = out_channels_[static_cast<size_t>(c)].data();
    }
    interleaved_.assign(static_cast<size_t>(in_frames) * channels_, 0.0f);
    queue_.allocate(static_cast<size_t>(kMostOutput) * channels_);

    // Priming: the first frames heard line up with the start of the source (its latency at
    // normal speed goes through, as many frames in as out).
    prime(1.0f);
    return create_output(channels_);
}

void SignalsmithProcessor::prime(float speed) {
    // At speed s the output lags the input by the input latency and s times the output latency:
    // that much of the source goes in, and what comes out for it is dropped.
    const int capacity = static_cast<int>(in_channels_.empty() ? 0 : in_channels_[0].size());
    int left = static_cast<int>(std::lround(stretcher_->input_latency() + stretcher_->output_latency() * static_cast<double>(speed)));
    while (left > 0 && capacity > 0) {
        const int n = std::min(left, capacity);
        left -= n;
        const std::uint32_t want = static_cast<std::uint32_t>(n) * channels_ * sizeof(float);
        std::uint32_t got = read_source(interleaved_.data(), want);
        if (got == engine::kBadData) got = 0;
        const int frames = static_cast<int>(got / (sizeof(float) * channels_));
        for (int c = 0; c < channels_; ++c) {
            float* dst = in_channels_[static_cast<size_t>(c)].data();
            for (int i = 0; i < n; ++i) dst[i] = i < frames ? interleaved_[static_cast<size_t>(i) * channels_ + c] : 0.0f;
        }
        const int m = std::min(static_cast<int>(std::lround(n / speed)), static_cast<int>(out_channels_[0].size()));
        stretcher_->process(in_ptrs_.data(), n, out_ptrs_.data(), m);
    }
}

double SignalsmithProcessor::delay_frames() const {
    if (!stretcher_) return 0;
    // Input held back, and output lagging by its latency in output frames.
    return stretcher_->input_latency() + stretcher_->output_latency() * static_cast<double>(speed_for(tempo_, rate_));
}

void SignalsmithProcessor::restart_for_rewind() {
    // Unlike a seek, a requeue goes on seamlessly: the configured tonality limit stays and the
    // stretcher is primed again, so that what follows lines up with what was kept.
    draining_ = false;
    drain_left_ = 0;
    if (!stretcher_) return;
    stretcher_->reset();
    stretcher_->set_transpose_semitones(pitch_, tonality_limit());
    prime(speed_for(tempo_, rate_));
}

void SignalsmithProcessor::drop_stretcher() {
    stretcher_.reset();
    std::vector<std::vector<float>>().swap(in_channels_);
    std::vector<std::vector<float>>().swap(out_channels_);
    in_ptrs_.clear();
    out_ptrs_.clear();
}

void SignalsmithProcessor::pitch_changed() {
    if (stretcher_) stretcher_->set_transpose_semitones(pitch_, tonality_limit());
}

bool SignalsmithProcessor::isReady() const { return output_ != 0; }

void SignalsmithProcessor::restart() {
    if (stretcher_) {
        stretcher_->reset();
        // No tonality limit until the next pitch change; no priming after a seek.
        stretcher_->set_transpose_semitones(pitch_, 0.0f);
    }
    draining_ = false;
    drain_left_ = 0;
}

bool SignalsmithProcessor::produce() {
    if (ended_ || channels_ == 0 || !stretcher_) return false;
    int n = 0;
    if (!draining_) {
        const std::uint32_t want = static_cast<std::uint32_t>(channels_) * kReadFrames * sizeof(float);
        const std::uint32_t got = read_source(interleaved_.data(), want);
        if (got == 0 || got == engine::kBadData) {
            // The stretcher holds back its input latency, and its output lags by its output
            // latency in output frames, which is that many times the speed of input.
            draining_ = true;
            drain_left_ = stretcher_->input_latency() +
                          static_cast<int>(std::lround(stretcher_->output_latency() * speed_for(tempo_, rate_)));
        } else {
            n = static_cast<int>(got / (sizeof(float) * channels_));
            for (int c = 0; c < channels_; ++c) {
                float* dst = in_channels_[static_cast<size_t>(c)].data();
                for (int i = 0; i < n; ++i) dst[i] = interleaved_[static_cast<size_t>(i) * channels_ + c];
            }
        }
    }
    if (draining_) {
        if (drain_left_ <= 0) {
            ended_ = true;
            return false;
        }
        n = std::min(kReadFrames, drain_left_);
        drain_left_ -= n;
        for (auto& ch : in_channels_) std::fill(ch.begin(), ch.begin() + n, 0.0f);
    }
    const float speed = speed_for(tempo_, rate_);
    const int m = std::max(1, static_cast<int>(std::floor(n / speed + 0.5f)));
    stretcher_->process(in_ptrs_.data(), n, out_ptrs_.data(), m);
    // Interleave into the queue (it has room for one read at the slowest speed).
    float frame[16];
    for (int i = 0; i < m; ++i) {
        for (int c = 0; c < channels_; ++c) frame[c] = out_channels_[static_cast<size_t>(c)][static_cast<size_t>(i)];
        enqueue(frame, static_cast<size_t>(channels_));
    }
    return true;
}

}  // namespace tl

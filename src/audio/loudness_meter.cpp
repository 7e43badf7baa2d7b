/*
 * Measures EBU R128 integrated loudness and sample peak through libebur128, switched on or off at
 * compile time. State holds the library handle and the channel count. The constructor opens the
 * handle only for 1 to 64 channels and 8000 to 768000 Hz, add() feeds it interleaved frames, and
 * result() reads the gated global loudness and the largest per-channel peak. measure_file_loudness
 * runs the whole sequence: it opens a decode-only float stream, feeds blocks until the engine has
 * no more data, and gives a result only when the read was not cancelled.
 */
#include "audio/loudness_meter.h"

#include <cmath>
#include <vector>

#include "engine/engine.h"

#ifdef TL_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace tl {

// Keeps the library type out of the header; channels bounds the per-channel peak loop in result().
struct LoudnessMeter::State {
#ifdef TL_HAVE_EBUR128
    ebur128_state* st = nullptr;
#endif
    int channels = 0;
};

bool loudness_meter_available() {
#ifdef TL_HAVE_EBUR128
    return true;
#else
    return false;
#endif
}

LoudnessMeter::LoudnessMeter(int channels, int rate) : state_(std::make_unique<State>()) {
    state_->channels = channels;
#ifdef TL_HAVE_EBUR128
    // Arguments out of range, or a failed init, leave st null, so ok() is false and add() and
    // result() do nothing.
    if (channels >= 1 && channels <= 64 && rate >= 8000 && rate <= 768000)
        state_->st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
#else
    (void)rate;
#endif
}

LoudnessMeter::~LoudnessMeter() {
#ifdef TL_HAVE_EBUR128
    // ebur128_destroy takes the pointer's address and nulls it.
    if (state_->st) ebur128_destroy(&state_->st);
#endif
}

bool LoudnessMeter::ok() const {
#ifdef TL_HAVE_EBUR128
    return state_->st != nullptr;
#else
    return false;
#endif
}

void LoudnessMeter::add(const float* frames, std::size_t count) {
#ifdef TL_HAVE_EBUR128
    // count is in frames, with one float per channel in each frame, not in single samples.
    if (state_->st && count > 0) ebur128_add_frames_float(state_->st, frames, count);
#else
    (void)frames;
    (void)count;
#endif
}

std::optional<LoudnessMeasure> LoudnessMeter::result() const {
#ifdef TL_HAVE_EBUR128
    if (!state_->st) return std::nullopt;
    double lufs = 0;
    // The gated loudness of silence, or of too little audio, is not finite; that case and a
    // library error both give nothing.
    if (ebur128_loudness_global(state_->st, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs)) return std::nullopt;
    LoudnessMeasure m;
    m.lufs = lufs;
    for (int c = 0; c < state_->channels; ++c) {
        double p = 0;
        // peak starts at 0, so it ends as the largest linear peak of any channel; a channel whose
        // query fails is skipped.
        if (ebur128_sample_peak(state_->st, static_cast<unsigned>(c), &p) == EBUR128_SUCCESS && p > m.peak) m.peak = p;
    }
    return m;
#else
    return std::nullopt;
#endif
}

std::optional<LoudnessMeasure> measure_file_loudness(const std::string& path, const std::atomic<bool>* cancel) {
    if (!loudness_meter_available()) return std::nullopt;
    engine::Handle h = engine::stream_create_file(path, engine::kDecode | engine::kSampleFloat);
    if (!h) return std::nullopt;
    engine::ChannelInfo ci;
    std::optional<LoudnessMeasure> out;
    // Unreadable info or zero channels give nothing, but the handle is still freed below.
    if (engine::channel_get_info(h, ci) && ci.chans >= 1) {
        LoudnessMeter meter(ci.chans, ci.freq);
        if (meter.ok()) {
            // Room for 4096 frames; stereo gives 8192 floats, or 32768 bytes per read.
            std::vector<float> block(static_cast<std::size_t>(4096) * static_cast<std::size_t>(ci.chans));
            bool stopped = false;
            for (;;) {
                if (cancel && cancel->load()) {
                    stopped = true;
                    break;
                }
                const std::uint32_t got = engine::channel_get_data(h, block.data(), static_cast<std::uint32_t>(block.size() * sizeof(float)));
                // 0 marks the end of the stream and kBadData an error; either one ends the loop.
                if (got == 0 || got == engine::kBadData) break;
                // Bytes to frames: 32768 bytes of stereo floats are 32768 / 4 / 2 = 4096 frames,
                // and a trailing partial frame is dropped.
                meter.add(block.data(), got / sizeof(float) / static_cast<std::size_t>(ci.chans));
            }
            // A cancelled run gives nothing, even when part of the file was measured.
            if (!stopped) out = meter.result();
        }
    }
    engine::stream_free(h);
    return out;
}

}  // namespace tl

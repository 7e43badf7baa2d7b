// Inside the engine: the channel record, the ring buffer between the mixing thread and the
// device callback, and the registry. Not for use outside src/engine.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/decoder.h"
#include "engine/engine.h"
#include "engine/silence_skip.h"

namespace soundtouch {
class SoundTouch;
}

namespace tl::engine::detail {

enum class Kind { Decode, User, Tempo };

struct SyncEntry {
    Handle id = 0;
    SyncType type = SyncType::End;
    std::uint32_t flags = 0;
    SyncProc proc = nullptr;
    void* user = nullptr;
};

struct DspEntry {
    Handle id = 0;
    DspProc proc = nullptr;
    void* user = nullptr;
    int priority = 0;
    DspRewindProc rewind = nullptr;   // told when frames that passed the chain are rendered again
};

// Device-rate stereo frames rendered ahead of the device. Single producer (the mixing thread,
// holding the channel lock), single consumer (the device callback, lock-free). A flush moves
// the consumer forward through `discard_to` rather than touching its index.
struct Ring {
    std::vector<float> data;              // capacity_frames * 2, allocated at stream creation
    std::size_t capacity_frames = 0;
    std::atomic<std::uint64_t> write{0};  // frames written in all
    std::atomic<std::uint64_t> read{0};   // frames consumed in all (device callback)
    std::atomic<std::uint64_t> discard_to{0};
};

// Where the audio written into the ring came from: after ring frame `frame_end`, the
// stream's position (in its own bytes) was `pos`. Lets the position follow what is heard.
struct Marker {
    std::uint64_t frame_end = 0;
    std::uint64_t pos = 0;
};
inline constexpr int kMarkerCount = 4096;
inline constexpr int kRenderChunk = 1024;   // device frames rendered per step

struct Channel {
    Handle id = 0;
    Kind kind = Kind::Decode;
    std::uint32_t flags = 0;
    int freq = 44100;
    int chans = 2;
    std::string format;

    // Render lock: held by the mixing thread while it renders this channel and by the GUI
    // thread for seeks, attribute changes and DSP changes. Recursive, so that a DSP or stream
    // procedure may query its own channel.
    std::recursive_mutex lock;
    bool freed = false;                           // --- protected by lock

    // Decoding streams.
    Decoder* decoder = nullptr;                   // --- protected by lock
    SilenceSkip skip;                             // --- protected by lock
    FontHandle font = 0;

    // User streams.
    StreamProc proc = nullptr;
    void* proc_user = nullptr;
    StreamRewindProc rewind = nullptr;            // --- protected by lock

    // Tempo streams.
    std::shared_ptr<Channel> source;              // --- protected by lock
    soundtouch::SoundTouch* stretcher = nullptr;  // --- protected by lock
    float tempo = 0, pitch = 0, tempo_freq = 0;   // --- protected by lock
    bool source_done = false;                     // --- protected by lock: flushed at the end
    std::uint64_t source_frames_fed = 0;          // --- protected by lock
    bool prevent_click = false;                   // --- protected by lock
    int fade_in_frames = 0;                       // --- protected by lock

    // Output streams.
    std::atomic<int> state{0};                    // Active, written by GUI and mixing thread
    std::atomic<float> vol{1.0f};                 // read by the device callback
    std::atomic<float> play_freq{0};              // FREQ attribute; 0 = native rate
    float buffer_seconds = 0;                     // --- protected by lock; 0 = config default
    Ring ring;
    std::atomic<bool> proc_ended{false};          // the stream delivered its last frame into the ring
    std::atomic<bool> drained{false};             // set by the device callback once the ring ran dry after the end
    std::atomic<bool> end_fired{false};

    // Resampling from the channel's rate to the device rate (mixing thread, under lock).
    std::vector<float> rs_in;                     // pending input frames (chans interleaved)
    std::size_t rs_count = 0;                     // frames held in rs_in
    double rs_phase = 0;                          // read position in rs_in, in frames
    std::vector<float> scratch;                   // one pulled block
    std::vector<float> out_tmp;                   // one rendered chunk, device-rate stereo
    bool pull_ended = false;                      // the stream said it has no more
    double pos_per_frame = 1;                     // stream position units per pulled frame

    // Position bookkeeping.
    std::mutex marker_lock;
    Marker markers[kMarkerCount];                 // --- protected by marker_lock
    std::uint64_t marker_total = 0;               // --- protected by marker_lock
    std::uint64_t base_pos = 0;                   // --- protected by marker_lock: position at the last flush
    std::uint64_t base_frame = 0;                 // --- protected by marker_lock: ring frame of the last flush
    std::uint64_t produced_pos = 0;               // --- protected by lock: position of the next pulled frame

    // Syncs and DSPs.
    std::mutex sync_lock;
    std::vector<SyncEntry> syncs;                 // --- protected by sync_lock
    std::vector<DspEntry> dsps;                   // --- protected by lock, highest priority first

    bool is_output() const { return (flags & kDecode) == 0; }
    std::uint64_t frame_bytes() const { return static_cast<std::uint64_t>(chans) * sizeof(float); }
};

using ChannelPtr = std::shared_ptr<Channel>;

// Registry (engine.cpp).
ChannelPtr find_channel(Handle h);
// find_channel that sets kErrHandle when there is no such stream.
ChannelPtr channel_or_error(Handle h);
Handle new_handle();
void note_handle_gone();
void set_error(int code);

// Output side (engine_output.cpp).
void output_register_playing(const ChannelPtr& c);
void output_unregister(Channel* c);
void output_wake_mixer();
int output_freq();
// Renders up to `frames` frames of the channel's own output (before the DSP chain). Returns frames
// produced; sets ended when the stream has no more. Caller holds c.lock.
int pull_stream(Channel& c, float* out, int frames, bool& ended);
// Drops what is buffered ahead and restarts rendering at `pos` (bytes). Caller holds c.lock.
void flush_output(Channel& c, std::uint64_t pos);
std::uint64_t heard_position(Channel& c);
// The stream position of ring frame `frame` (from the markers). Takes c.marker_lock.
std::uint64_t position_at(Channel& c, std::uint64_t frame);
// Renders again what is buffered ahead of the device, from the position being heard, so that
// changed parameters are heard at once. Caller holds c.lock. False when the stream cannot go back.
bool requeue_output(Channel& c);
void fire_syncs(Channel& c, SyncType type, std::uint32_t data);

}  // namespace tl::engine::detail

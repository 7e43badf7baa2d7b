// Output side of the engine: devices, the device callback, the "No sound" pacing thread and
// the mixing thread that renders each playing channel ahead into its ring buffer.
#include <SDL2/SDL.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <type_traits>

#include "engine/engine_internal.h"
#include "platform/shared_library.h"

namespace tl::engine {
namespace detail {
// Called by free() between its two holds of o.lock, so the device and mixing threads are still
// running while the streams go.
void free_all_streams();

namespace {

// Fixed number of slots, so the device callback can scan them without locks or allocation;
// output_register_playing takes the first empty one.
constexpr int kSlots = 64;
constexpr int kChunk = kRenderChunk;

// All output-side state, in one instance reached through out(). The plain fields are for GUI-side
// calls under `lock`; the atomics are shared with the device callback, the pacing thread and the
// mixing thread, which never take `lock`.
struct Output {
    std::mutex lock;                              // GUI-side state below
    bool sdl_tried = false;                       // --- protected by lock
    bool sdl_ok = false;                          // --- protected by lock
    std::string driver = "none";                  // --- protected by lock
    SDL_AudioDeviceID sdl_device = 0;             // --- protected by lock
    int device_index = 0;                         // --- protected by lock; 0 = not initialised
    // Device rate, read without the lock by the mixing thread, the device callback's pacing and
    // every rate conversion.
    std::atomic<int> freq{44100};
    // requeue_output keeps this many frames twice over ahead of the read index; init sets 256 for
    // "No sound" and SDL's granted buffer size otherwise.
    std::atomic<int> period_frames{512};          // frames the device takes at a time

    // "No sound": a thread that pulls at real-time pace.
    std::thread null_thread;
    std::atomic<bool> null_running{false};

    // Mixing thread.
    std::thread mixer;
    std::atomic<bool> mixer_running{false};
    std::mutex wake_lock;
    std::condition_variable wake_cv;
    // The wait predicate of mixer_loop: a wake posted just before the mixer starts waiting is
    // still seen, not lost.
    bool wake_flag = false;                       // --- protected by wake_lock

    // Channels that have been played; the device callback sees them through `slots`.
    std::mutex playing_lock;
    // Owning references: a channel stays alive while it is listed here, and mixer_loop copies this
    // list once per pass.
    std::vector<ChannelPtr> playing;              // --- protected by playing_lock
    // Raw pointers only. output_unregister clears a slot and then waits for device passes before
    // returning, so a freed channel is not read after that.
    std::atomic<Channel*> slots[kSlots] = {};     // written under playing_lock, read by the device callback

    // Counted up at the end of every mix() call; wait_device_pass watches it to learn that a whole
    // pass has gone by.
    std::atomic<std::uint64_t> epoch{0};          // device callback passes
    std::atomic<bool> device_running{false};
};

// Constructed on first use and lives to the end of the program.
Output& out() {
    static Output o;
    return o;
}

// One row of the device list. Its public index is its position plus one.
struct DeviceEntry {
    std::string name;
    std::string sdl_name;   // empty = SDL's default device
    // The "No sound" row, driven by null_device_loop instead of an SDL device.
    bool is_null = false;
    bool is_default = false;
};

// SDL is loaded when a device list or a real device is first wanted, not at start-up: with the
// sound servers' client libraries it brings in some twenty libraries that rendering to a file
// and the "No sound" device never use.
struct SdlApi {
    // decltype gives each pointer the exact type of the SDL function it is bound to, so calls
    // through the table keep SDL's signatures.
    decltype(&::SDL_SetHint) SetHint = nullptr;
    decltype(&::SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&::SDL_GetCurrentAudioDriver) GetCurrentAudioDriver = nullptr;
    decltype(&::SDL_GetDefaultAudioInfo) GetDefaultAudioInfo = nullptr;
    decltype(&::SDL_free) free = nullptr;
    decltype(&::SDL_GetNumAudioDevices) GetNumAudioDevices = nullptr;
    decltype(&::SDL_GetAudioDeviceName) GetAudioDeviceName = nullptr;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&::SDL_GetVersion) GetVersion = nullptr;
};

// Null when the library cannot be loaded (then only "No sound" is offered). Loaded once, by
// whichever thread asks first; the table never changes afterwards.
const SdlApi* sdl() {
    static SdlApi api;
    static bool loaded = false;
    static std::once_flag once;
    // Concurrent first callers block until the single load attempt has finished; no thread ever
    // sees a half-filled table.
    std::call_once(once, [] {
        SharedLibrary lib(runtime_library_names(RuntimeLibrary::Sdl2).front().c_str());
        if (!lib.is_open()) return;
        lib.bind(api.SetHint, "SDL_SetHint");
        lib.bind(api.InitSubSystem, "SDL_InitSubSystem");
        lib.bind(api.GetCurrentAudioDriver, "SDL_GetCurrentAudioDriver");
        lib.bind(api.GetDefaultAudioInfo, "SDL_GetDefaultAudioInfo");
        lib.bind(api.free, "SDL_free");
        lib.bind(api.GetNumAudioDevices, "SDL_GetNumAudioDevices");
        lib.bind(api.GetAudioDeviceName, "SDL_GetAudioDeviceName");
        lib.bind(api.OpenAudioDevice, "SDL_OpenAudioDevice");
        lib.bind(api.PauseAudioDevice, "SDL_PauseAudioDevice");
        lib.bind(api.CloseAudioDevice, "SDL_CloseAudioDevice");
        lib.bind(api.GetVersion, "SDL_GetVersion");
        // A missing symbol leaves `loaded` false, so sdl() answers null and only "No sound" is
        // offered.
        if (!lib.complete()) return;
        lib.keep();
        loaded = true;   // the library stays loaded until the program ends
    });
    return loaded ? &api : nullptr;
}

// Tried once per process: a failed initialisation is not retried. Every caller holds o.lock, which
// guards sdl_tried, sdl_ok and driver.
bool ensure_sdl_audio() {
    Output& o = out();
    if (!o.sdl_tried) {
        o.sdl_tried = true;
        const SdlApi* lib = sdl();
        if (!lib) return false;
        // SDL reads hints when the subsystem starts, so both are set before InitSubSystem.
        lib->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        lib->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tunelark");
        o.sdl_ok = lib->InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (o.sdl_ok) {
            const char* d = lib->GetCurrentAudioDriver();
            // `driver` stays "none" when initialisation fails, and becomes "unknown" when SDL
            // names no driver.
            o.driver = d ? d : "unknown";
        }
    }
    return o.sdl_ok;
}

// Builds the list afresh on every call: SDL's output devices, then "No sound" last. Example: SDL
// lists "A" and "B" with "B" as default, giving [A, B (default), No sound] at indexes 1 to 3.
std::vector<DeviceEntry> enumerate_devices() {
    std::vector<DeviceEntry> list;
    if (ensure_sdl_audio()) {
        std::string default_name;
        char* name = nullptr;
        SDL_AudioSpec spec;
        // The name comes back allocated by SDL and is handed back with SDL_free.
        if (sdl()->GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
            default_name = name;
            sdl()->free(name);
        }
        int n = sdl()->GetNumAudioDevices(0);
        bool have_default = false;
        for (int i = 0; i < n; ++i) {
            const char* dn = sdl()->GetAudioDeviceName(i, 0);
            // Unnamed devices are skipped, so public indexes follow this list rather than SDL's
            // own numbering.
            if (!dn) continue;
            DeviceEntry e;
            e.name = dn;
            e.sdl_name = dn;
            e.is_default = !default_name.empty() && e.name == default_name;
            have_default = have_default || e.is_default;
            list.push_back(e);
        }
        if (list.empty()) {
            // An empty sdl_name makes init open SDL's default device.
            list.push_back(DeviceEntry{"Default", "", false, true});
            have_default = true;
        }
        // When no name matched the reported default, the first real device is marked default
        // instead.
        if (!have_default) list.front().is_default = true;
    }
    // Appended even when SDL is missing, so device_count() is at least 1.
    list.push_back(DeviceEntry{kNoSoundDevice, "", true, false});
    return list;
}

// Device callback: copies what the mixing thread rendered, applies VOL and mixes. No locks,
// no allocation.
void mix(float* dst, int frames) {
    Output& o = out();
    // Channels add into dst, so it starts from silence. Frames no channel has ready stay silent.
    std::memset(dst, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
    for (auto& slot : o.slots) {
        Channel* c = slot.load(std::memory_order_acquire);
        if (!c || c->state.load(std::memory_order_acquire) != static_cast<int>(Active::Playing)) continue;
        Ring& ring = c->ring;
        // A flush moves discard_to past read. Taking the larger of the two skips the dropped
        // frames without the mixing thread writing `read`.
        std::uint64_t r = ring.read.load(std::memory_order_relaxed);
        std::uint64_t d = ring.discard_to.load(std::memory_order_acquire);
        if (d > r) r = d;
        std::uint64_t w = ring.write.load(std::memory_order_acquire);
        // Example: r = 1000, w = 1300, frames = 512 gives n = 300. The last 212 frames of this
        // channel stay silent.
        std::uint64_t n = std::min<std::uint64_t>(w > r ? w - r : 0, static_cast<std::uint64_t>(frames));
        float vol = c->vol.load(std::memory_order_relaxed);
        for (std::uint64_t i = 0; i < n; ++i) {
            // The frame counters only grow; the modulo maps them into the ring.
            std::size_t at = static_cast<std::size_t>((r + i) % ring.capacity_frames) * 2;
            dst[i * 2] += ring.data[at] * vol;
            dst[i * 2 + 1] += ring.data[at + 1] * vol;
        }
        // Released, so render_channel sees the room freed by this read.
        ring.read.store(r + n, std::memory_order_release);
        // A short read after the stream's last frame means the ring ran dry. mixer_loop then stops
        // the channel and fires END.
        if (n < static_cast<std::uint64_t>(frames) && c->proc_ended.load(std::memory_order_acquire)) {
            c->drained.store(true, std::memory_order_release);
        }
    }
    o.epoch.fetch_add(1, std::memory_order_acq_rel);
}

void sdl_callback(void*, Uint8* stream, int len) {
    // The device was opened as stereo F32, so each frame is 8 bytes.
    mix(reinterpret_cast<float*>(stream), len / static_cast<int>(2 * sizeof(float)));
}

// Paces by the wall clock: the frames due are elapsed seconds times the rate, measured from one
// fixed start, so oversleeping is caught up and errors do not add up. The mixed audio in scratch
// is thrown away. At 44100 Hz each 5 ms wake mixes about 220 frames.
void null_device_loop() {
    Output& o = out();
    std::vector<float> scratch(4096 * 2);
    auto start = std::chrono::steady_clock::now();
    std::uint64_t delivered = 0;
    while (o.null_running.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto due = static_cast<std::uint64_t>(elapsed * o.freq.load());
        while (delivered < due) {
            int n = static_cast<int>(std::min<std::uint64_t>(due - delivered, 4096));
            mix(scratch.data(), n);
            delivered += static_cast<std::uint64_t>(n);
        }
    }
}

// A pass already running when `e` was read ends at e+1; the one that ends at e+2 began after the
// caller's change. That takes at most about 500 ms, and nothing is awaited without a running
// device.
void wait_device_pass() {
    Output& o = out();
    if (!o.device_running.load()) return;
    std::uint64_t e = o.epoch.load();
    for (int i = 0; i < 500 && o.epoch.load() < e + 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// 4-point Hermite interpolation between x0 and x1.
inline float hermite(float xm1, float x0, float x1, float x2, float t) {
    float c1 = 0.5f * (x1 - xm1);
    float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * t + c2) * t + c1) * t + x0;
}

// One frame of silence serves as the first history point, so at phase 0 the output lands on the
// first pulled frame. rs_in must already be sized.
void reset_resampler(Channel& c) {
    std::fill(c.rs_in.begin(), c.rs_in.begin() + c.chans, 0.0f);   // one frame of history
    c.rs_count = 1;
    c.rs_phase = 0;
}

// Circular: after kMarkerCount pushes the oldest marker is overwritten. marker_total counts the
// pushes since the last flush.
void push_marker(Channel& c, std::uint64_t frame_end, std::uint64_t pos) {
    std::lock_guard<std::mutex> guard(c.marker_lock);
    c.markers[c.marker_total % kMarkerCount] = Marker{frame_end, pos};
    ++c.marker_total;
}

// Renders up to `want` (at most kRenderChunk) device frames into c.out_tmp and, with to_ring,
// on into the ring. Returns frames made.
int render_step(Channel& c, int want, bool& stream_ended, bool to_ring) {
    Output& o = out();
    const int chans = c.chans;
    // Input frames consumed per device frame. Example: a 48000 Hz stream on a 44100 Hz device
    // gives about 1.088. A Freq attribute replaces the native rate, changing speed and pitch
    // together.
    const double step = (c.play_freq.load() > 0 ? c.play_freq.load() : static_cast<float>(c.freq)) / o.freq.load();
    const std::size_t cap = c.rs_in.size() / static_cast<std::size_t>(chans);
    // Input frames the interpolator needs for `want` outputs, plus the 4-point window.
    std::size_t need = static_cast<std::size_t>(c.rs_phase + want * step) + 4;
    if (need > cap) {
        // Clamped so the pulled input fits rs_in. Example: cap 4096, phase 0.5, step 2 gives want
        // = 2045.
        want = static_cast<int>((static_cast<double>(cap) - 4 - c.rs_phase) / step);
        need = static_cast<std::size_t>(c.rs_phase + want * step) + 4;
    }
    // Pull the stream and run the DSP chain on what it gave.
    while (c.rs_count < need && !stream_ended) {
        int room = static_cast<int>(std::min(need - c.rs_count, cap - c.rs_count));
        float* region = c.rs_in.data() + c.rs_count * static_cast<std::size_t>(chans);
        bool ended = false;
        int got = pull_stream(c, region, room, ended);
        if (got > 0) {
            // DSPs see each pulled frame once, at the channel's own rate, in list order, highest
            // priority first.
            for (const DspEntry& d : c.dsps) d.proc(d.id, c.id, region, got, chans, d.user);
            c.rs_count += static_cast<std::size_t>(got);
        }
        if (ended) {
            stream_ended = true;
            // Enough silence after the last frame for the interpolator to reach it.
            std::size_t pad = std::min<std::size_t>(3, cap - c.rs_count);
            std::fill_n(c.rs_in.data() + c.rs_count * static_cast<std::size_t>(chans), pad * static_cast<std::size_t>(chans), 0.0f);
            c.rs_count += pad;
        }
        // A stream that gives nothing now, without ending, leaves this step short; it is asked
        // again on a later pass.
        if (got == 0) break;
    }
    // Resample to the device rate as stereo.
    float* dst = c.out_tmp.data();
    int made = 0;
    const float* in = c.rs_in.data();
    while (made < want) {
        std::size_t i = static_cast<std::size_t>(c.rs_phase);
        // Out of input: `made` ends below `want`.
        if (i + 3 >= c.rs_count) break;
        float t = static_cast<float>(c.rs_phase - static_cast<double>(i));
        float l, r;
        auto sample = [&](int ch) {
            return hermite(in[i * chans + ch], in[(i + 1) * chans + ch], in[(i + 2) * chans + ch], in[(i + 3) * chans + ch], t);
        };
        if (chans == 1) {
            l = r = sample(0);
        } else if (chans == 2) {
            l = sample(0);
            r = sample(1);
        } else {
            // Fold extra channels in: even ones left, odd ones right.
            l = r = 0;
            for (int ch = 0; ch < chans; ++ch) (ch % 2 == 0 ? l : r) += sample(ch);
            // Keeps the level of each side near one channel's. Example: with 6 channels each side
            // sums 3, then is scaled by 1/3.
            float g = 2.0f / static_cast<float>(chans);
            l *= g;
            r *= g;
        }
        dst[made * 2] = l;
        dst[made * 2 + 1] = r;
        ++made;
        c.rs_phase += step;
    }
    // Drop what the interpolator has passed.
    std::size_t used = std::min(static_cast<std::size_t>(c.rs_phase), c.rs_count > 0 ? c.rs_count - 1 : 0);
    if (used > 0) {
        std::memmove(c.rs_in.data(), c.rs_in.data() + used * static_cast<std::size_t>(chans),
                     (c.rs_count - used) * static_cast<std::size_t>(chans) * sizeof(float));
        c.rs_count -= used;
        c.rs_phase -= static_cast<double>(used);
    }
    if (made > 0 && to_ring) {
        Ring& ring = c.ring;
        std::uint64_t w = ring.write.load(std::memory_order_relaxed);
        for (int k = 0; k < made; ++k) {
            std::size_t at = static_cast<std::size_t>((w + static_cast<std::uint64_t>(k)) % ring.capacity_frames) * 2;
            ring.data[at] = dst[k * 2];
            ring.data[at + 1] = dst[k * 2 + 1];
        }
        // The samples are written before the index is released, so the callback never reads frames
        // not yet stored.
        ring.write.store(w + static_cast<std::uint64_t>(made), std::memory_order_release);
        // Position of the next frame still waiting in the resampler.
        double waiting = static_cast<double>(c.rs_count) - 1.0 - c.rs_phase;
        double back = std::max(0.0, waiting) * c.pos_per_frame * static_cast<double>(c.frame_bytes());
        double pos = static_cast<double>(c.produced_pos) - back;
        std::uint64_t fb = c.frame_bytes();
        std::uint64_t p = pos > 0 ? static_cast<std::uint64_t>(pos) / fb * fb : 0;
        push_marker(c, w + static_cast<std::uint64_t>(made), p);
    }
    // Ended only once the interpolator has reached the padding, so every real frame has gone out.
    if (stream_ended && static_cast<std::size_t>(c.rs_phase) + 3 >= c.rs_count) c.proc_ended = true;
    return made;
}

void render_channel(Channel& c) {
    Output& o = out();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (c.freed || c.proc_ended) return;
    // Buffer attribute, else the global Buffer config in ms.
    double seconds = c.buffer_seconds > 0 ? c.buffer_seconds : get_config(Config::Buffer) / 1000.0;
    auto target = static_cast<std::uint64_t>(seconds * o.freq.load());
    // Two chunks of headroom are left, so a step never writes over frames the device has not read.
    // Example: 500 ms at 44100 Hz aims for 22050 frames.
    target = std::min<std::uint64_t>(target, c.ring.capacity_frames - 2 * kChunk);
    for (;;) {
        Ring& ring = c.ring;
        std::uint64_t r = std::max(ring.read.load(std::memory_order_acquire), ring.discard_to.load(std::memory_order_acquire));
        std::uint64_t w = ring.write.load(std::memory_order_relaxed);
        std::uint64_t filled = w > r ? w - r : 0;
        if (filled >= target || c.proc_ended) break;
        int want = static_cast<int>(std::min<std::uint64_t>(target - filled, kChunk));
        int made = render_step(c, want, c.pull_ended, true);
        if (made == 0) {
            // Nothing made while the stream is still going means it stalled; rendering resumes on
            // the next pass.
            if (c.pull_ended) c.proc_ended = true;
            break;
        }
    }
}

void mixer_loop() {
    Output& o = out();
    std::vector<ChannelPtr> work;
    while (o.mixer_running.load()) {
        work.clear();
        {
            std::lock_guard<std::mutex> guard(o.playing_lock);
            // Copied, so rendering does not hold playing_lock, which register and unregister need.
            // The copied references keep each channel alive for the pass.
            work = o.playing;
        }
        for (const ChannelPtr& c : work) {
            if (c->state.load() == static_cast<int>(Active::Playing)) render_channel(*c);
            // The exchange fires END once even though `drained` stays set.
            if (c->drained.load() && !c->end_fired.exchange(true)) {
                c->state = static_cast<int>(Active::Stopped);
                fire_syncs(*c, SyncType::End, 0);
            }
        }
        // References are dropped before sleeping, so the copy does not keep freed channels alive
        // through the wait.
        work.clear();
        std::unique_lock<std::mutex> lk(o.wake_lock);
        // Sleeps for up to UpdatePeriod ms, less when output_wake_mixer is called.
        o.wake_cv.wait_for(lk, std::chrono::milliseconds(get_config(Config::UpdatePeriod)), [&] { return o.wake_flag; });
        o.wake_flag = false;
    }
}

// Called with o.lock held. The device threads are stopped before the mixer, and the mixer is woken
// so its join does not wait out a full period.
void stop_threads() {
    Output& o = out();
    if (o.null_running.exchange(false) && o.null_thread.joinable()) o.null_thread.join();
    if (o.sdl_device) {
        sdl()->CloseAudioDevice(o.sdl_device);
        o.sdl_device = 0;
    }
    o.device_running = false;
    if (o.mixer_running.exchange(false)) {
        output_wake_mixer();
        if (o.mixer.joinable()) o.mixer.join();
    }
}

}  // namespace

void output_register_playing(const ChannelPtr& c) {
    Output& o = out();
    std::lock_guard<std::mutex> guard(o.playing_lock);
    // Registering twice is harmless: a listed channel returns at once.
    for (const ChannelPtr& p : o.playing)
        if (p.get() == c.get()) return;
    o.playing.push_back(c);
    for (auto& slot : o.slots) {
        Channel* expected = nullptr;
        if (slot.compare_exchange_strong(expected, c.get())) break;
    }
}

// On return the channel is in no slot and no list, and the device callback has finished any pass
// that could have read it. The wait runs outside playing_lock.
void output_unregister(Channel* c) {
    Output& o = out();
    {
        std::lock_guard<std::mutex> guard(o.playing_lock);
        for (auto& slot : o.slots) {
            Channel* expected = c;
            slot.compare_exchange_strong(expected, nullptr);
        }
        o.playing.erase(std::remove_if(o.playing.begin(), o.playing.end(), [&](const ChannelPtr& p) { return p.get() == c; }),
                        o.playing.end());
    }
    wait_device_pass();
}

void output_wake_mixer() {
    Output& o = out();
    {
        // The flag is set under wake_lock before notifying, matching the predicate in mixer_loop.
        std::lock_guard<std::mutex> guard(o.wake_lock);
        o.wake_flag = true;
    }
    o.wake_cv.notify_one();
}

int output_freq() { return out().freq.load(); }

// Tells the DSP procedures that want it how many frames, at the channel's rate, passed the chain
// and are thrown away unheard: those still waiting for the resampler and the device frames from
// `from` to `to`. Caller holds c.lock.
void tell_rewind(Channel& c, std::uint64_t from, std::uint64_t to) {
    Output& o = out();
    const double step = (c.play_freq.load() > 0 ? c.play_freq.load() : static_cast<float>(c.freq)) / o.freq.load();
    // After the end, the last three frames in rs_in are padding that no DSP saw, so they are not
    // counted.
    const double waiting = static_cast<double>(c.rs_count) - c.rs_phase - (c.pull_ended ? 3.0 : 0.0);
    // Device frames are turned back into native frames through step. Example: from 1000 to 3205
    // with step 1, plus 100.4 waiting, gives 2305 frames.
    const double thrown = static_cast<double>(to > from ? to - from : 0) * step + std::max(0.0, waiting);
    const auto frames = static_cast<std::uint64_t>(std::llround(std::max(0.0, thrown)));
    if (frames == 0) return;
    for (const DspEntry& d : c.dsps)
        if (d.rewind) d.rewind(d.id, c.id, frames, d.user);
}

// Caller holds c.lock. The device skips everything written so far through discard_to; markers
// restart from base_pos at ring frame w, which position_at uses until new markers exist.
void flush_output(Channel& c, std::uint64_t pos) {
    Ring& ring = c.ring;
    std::uint64_t w = ring.write.load(std::memory_order_acquire);
    tell_rewind(c, std::max(ring.read.load(std::memory_order_acquire), ring.discard_to.load(std::memory_order_acquire)), w);
    ring.discard_to.store(w, std::memory_order_release);
    reset_resampler(c);
    c.pull_ended = false;
    c.proc_ended = false;
    std::lock_guard<std::mutex> guard(c.marker_lock);
    c.marker_total = 0;
    c.base_pos = pos;
    c.base_frame = w;
}

std::uint64_t heard_position(Channel& c) {
    Ring& ring = c.ring;
    return position_at(c, std::max(ring.read.load(std::memory_order_acquire), ring.discard_to.load(std::memory_order_acquire)));
}

// Finds the two markers around ring frame `r` and interpolates linearly. Example: prev {1000,
// 80000}, next {2024, 88192}, r = 1512 gives f = 0.5, hence 84096, already a frame multiple.
std::uint64_t position_at(Channel& c, std::uint64_t r) {
    std::lock_guard<std::mutex> guard(c.marker_lock);
    // Nothing rendered since the last flush: the flush position is what is heard.
    if (c.marker_total == 0) return c.base_pos;
    const std::uint64_t newest = c.marker_total - 1;
    const Marker& last = c.markers[newest % kMarkerCount];
    if (r >= last.frame_end) return last.pos;
    const std::uint64_t oldest = c.marker_total > kMarkerCount ? c.marker_total - kMarkerCount : 0;
    for (std::uint64_t k = newest + 1; k-- > oldest;) {
        const Marker& m = c.markers[k % kMarkerCount];
        Marker prev;
        if (k > oldest) prev = c.markers[(k - 1) % kMarkerCount];
        else if (k == 0) prev = Marker{c.base_frame, c.base_pos};
        else return m.pos;   // older than anything kept
        if (r < prev.frame_end) continue;
        std::uint64_t span = m.frame_end - prev.frame_end;
        // Equal frames, or a position that went back between markers, gives the earlier marker's
        // position.
        if (span == 0 || m.pos < prev.pos) return prev.pos;
        double f = static_cast<double>(r - prev.frame_end) / static_cast<double>(span);
        std::uint64_t fb = c.frame_bytes();
        auto p = static_cast<std::uint64_t>(static_cast<double>(prev.pos) + f * static_cast<double>(m.pos - prev.pos));
        return p / fb * fb;
    }
    return c.base_pos;
}

bool requeue_output(Channel& c) {
    Output& o = out();
    // Caller holds c.lock. Decoding-only streams, freed streams and user streams without a rewind
    // procedure cannot go back.
    if (!c.is_output() || c.freed || (c.kind == Kind::User && !c.rewind)) return false;
    // The channel that owns the decoder: for a tempo stream its source, otherwise the stream
    // itself.
    Channel& dc = c.kind == Kind::Tempo ? *c.source : c;
    Ring& ring = c.ring;
    const std::uint64_t r = std::max(ring.read.load(std::memory_order_acquire), ring.discard_to.load(std::memory_order_acquire));
    const std::uint64_t w = ring.write.load(std::memory_order_acquire);
    // What the device may be copying right now stays; everything after it is rendered again.
    const std::uint64_t keep_to = r + 2 * static_cast<std::uint64_t>(o.period_frames.load()) + static_cast<std::uint64_t>(o.freq.load() / 100);
    // Nothing is buffered beyond the kept part, so there is nothing to render again.
    if (w <= keep_to) return true;
    const std::uint64_t fb = c.frame_bytes();
    const std::uint64_t pos = position_at(c, keep_to);
    const std::int64_t frame = static_cast<std::int64_t>(pos / fb);
    if (c.kind == Kind::User) {
        // The procedure goes back itself (a tempo processor seeks its source and restarts its
        // stretcher); the recorder hears of the frames thrown away only once it did.
        if (!c.rewind(c.id, static_cast<std::uint64_t>(frame), c.proc_user)) return false;
        tell_rewind(c, keep_to, w);
    } else {
        tell_rewind(c, keep_to, w);
        std::lock_guard<std::recursive_mutex> guard(dc.lock);
        if (dc.freed || !dc.decoder || !decoder_info(dc.decoder).seekable || !decoder_seek(dc.decoder, frame)) return false;
        dc.produced_pos = static_cast<std::uint64_t>(frame) * fb;
    }
    if (c.kind == Kind::Tempo) {
        // The stretcher's buffered audio belonged to the dropped part; the feed count restarts at
        // the seek frame.
        c.stretcher->clear();
        c.source_frames_fed = static_cast<std::uint64_t>(frame);
        c.source_done = false;
    }
    c.produced_pos = static_cast<std::uint64_t>(frame) * fb;
    // The mixing thread now writes from keep_to on, over the dropped frames.
    ring.write.store(keep_to, std::memory_order_release);
    {
        std::lock_guard<std::mutex> guard(c.marker_lock);
        while (c.marker_total > 0 && c.markers[(c.marker_total - 1) % kMarkerCount].frame_end > keep_to) --c.marker_total;
        c.markers[c.marker_total % kMarkerCount] = Marker{keep_to, static_cast<std::uint64_t>(frame) * fb};
        ++c.marker_total;
    }
    reset_resampler(c);
    c.pull_ended = false;
    c.proc_ended = false;
    output_wake_mixer();
    return true;
}

}  // namespace detail

using namespace detail;

// Any refusal is reported as kErrNotAvail.
bool channel_requeue(Handle h) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    bool ok = requeue_output(*c);
    set_error(ok ? kOk : kErrNotAvail);
    return ok;
}

int channel_render(Handle h, float* stereo_out, int frames) {
    ChannelPtr c = find_channel(h);
    if (!c) {
        set_error(kErrHandle);
        return 0;
    }
    // A playing channel is rendered by the mixing thread, so offline rendering refuses it.
    if (!c->is_output() || c->state.load() == static_cast<int>(Active::Playing)) {
        set_error(kErrNotAvail);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    int done = 0;
    // Bound to pull_ended, so the end is remembered between calls.
    bool& ended = c->pull_ended;
    while (done < frames && !c->proc_ended) {
        int want = std::min(frames - done, kRenderChunk);
        // to_ring is false: the output stays in out_tmp and the ring and markers are untouched.
        int made = render_step(*c, want, ended, false);
        std::memcpy(stereo_out + static_cast<std::size_t>(done) * 2, c->out_tmp.data(), sizeof(float) * 2 * static_cast<std::size_t>(made));
        done += made;
        if (made == 0) {
            if (ended) c->proc_ended = true;
            break;
        }
    }
    // kErrEnded only when this call produced nothing because the stream had ended.
    set_error(done == 0 && c->proc_ended ? kErrEnded : kOk);
    return done;
}

int channel_render_native(Handle h, float* out, int frames) {
    ChannelPtr c = find_channel(h);
    if (!c) {
        set_error(kErrHandle);
        return 0;
    }
    if (!c->is_output() || c->state.load() == static_cast<int>(Active::Playing) || frames < 0) {
        set_error(kErrNotAvail);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    const int chans = c->chans;
    // Short pieces: a user stream pads its last one with silence, which then ends the file.
    const int piece = kRenderChunk / 4;
    int done = 0;
    // No resampling: frames go straight from the stream through the DSP chain into `out`.
    while (done < frames && !c->pull_ended) {
        float* region = out + static_cast<std::size_t>(done) * chans;
        bool ended = false;
        const int got = pull_stream(*c, region, std::min(frames - done, piece), ended);
        if (got > 0) {
            for (const DspEntry& d : c->dsps) d.proc(d.id, c->id, region, got, chans, d.user);
            done += got;
        }
        if (ended) {
            // proc_ended is set too, so a later channel_render also stops at once.
            c->pull_ended = true;
            c->proc_ended = true;
        }
        if (got == 0) break;
    }
    set_error(done == 0 && c->pull_ended ? kErrEnded : kOk);
    return done;
}

bool device_info(int index, DeviceInfo& info) {
    Output& o = out();
    std::lock_guard<std::mutex> guard(o.lock);
    // Rebuilt on each call, so indexes follow the devices SDL reports now.
    std::vector<DeviceEntry> list = enumerate_devices();
    if (index < 1 || index > static_cast<int>(list.size())) {
        set_error(kErrDevice);
        return false;
    }
    const DeviceEntry& e = list[static_cast<std::size_t>(index - 1)];
    info.name = e.name;
    info.enabled = true;
    info.is_default = e.is_default;
    // Never true after init(kNoSoundOnly), whose index -2 matches no entry.
    info.initialised = o.device_index == index;
    set_error(kOk);
    return true;
}

int device_count() {
    Output& o = out();
    std::lock_guard<std::mutex> guard(o.lock);
    return static_cast<int>(enumerate_devices().size());
}

bool init(int device, int freq) {
    Output& o = out();
    std::unique_lock<std::mutex> guard(o.lock);
    if (o.device_index != 0) {
        set_error(kErrAlready);
        return false;
    }
    if (freq < 8000 || freq > 192000) {
        set_error(kErrIllParam);
        return false;
    }
    // kNoSoundOnly keeps this entry and never enumerates, so SDL is not loaded.
    DeviceEntry e{kNoSoundDevice, "", true, false};
    int index = kNoSoundOnly;
    if (device != kNoSoundOnly) {
        std::vector<DeviceEntry> list = enumerate_devices();
        index = device;
        if (device == -1) {
            index = 0;
            // Takes the default real device; a list holding only "No sound" has none.
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i].is_default && !list[i].is_null) index = static_cast<int>(i) + 1;
            if (index == 0) {
                set_error(kErrDevice);   // no real output to play on
                return false;
            }
        }
        if (index < 1 || index > static_cast<int>(list.size())) {
            set_error(kErrDevice);
            return false;
        }
        e = list[static_cast<std::size_t>(index - 1)];
    }
    o.freq = freq;
    o.epoch = 0;
    if (e.is_null) {
        o.period_frames = 256;
        o.null_running = true;
        o.null_thread = std::thread(null_device_loop);
    } else {
        SDL_AudioSpec want{}, have{};
        want.freq = freq;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 512;
        want.callback = sdl_callback;
        // Null lets SDL choose the system default, both for -1 and for the "Default" placeholder
        // row.
        const char* name = (device == -1 || e.sdl_name.empty()) ? nullptr : e.sdl_name.c_str();
        o.sdl_device = sdl()->OpenAudioDevice(name, 0, &want, &have, 0);
        if (o.sdl_device == 0) {
            set_error(kErrDevice);
            return false;
        }
        // SDL may grant a different buffer size; requeue_output's margin follows it.
        o.period_frames = have.samples > 0 ? have.samples : 512;
        // Unpausing starts the device callbacks.
        sdl()->PauseAudioDevice(o.sdl_device, 0);
    }
    o.device_running = true;
    o.device_index = index;
    o.mixer_running = true;
    // Started after the device, so the rings fill while the device plays silence for channels not
    // yet ready.
    o.mixer = std::thread(mixer_loop);
    set_error(kOk);
    return true;
}

bool free() {
    {
        Output& o = out();
        std::lock_guard<std::mutex> guard(o.lock);
        if (o.device_index == 0) {
            set_error(kErrInit);
            return false;
        }
    }
    free_all_streams();
    Output& o = out();
    std::lock_guard<std::mutex> guard(o.lock);
    stop_threads();
    o.device_index = 0;
    set_error(kOk);
    return true;
}

bool is_initialised() {
    Output& o = out();
    std::lock_guard<std::mutex> guard(o.lock);
    return o.device_index != 0;
}

int current_device() {
    Output& o = out();
    std::lock_guard<std::mutex> guard(o.lock);
    return o.device_index;
}

std::string driver_name() {
    Output& o = out();
    std::lock_guard<std::mutex> guard(o.lock);
    // May load and initialise SDL, since the driver is known only after initialisation; "none"
    // when that fails.
    ensure_sdl_audio();
    return o.driver;
}

std::vector<Component> components() {
    std::vector<Component> list;
    // Listed in a fixed order: FFmpeg, FluidSynth, the SoundFont, SoundTouch, SDL. Each unloaded
    // part keeps its bare name.
    std::string ff = ffmpeg_version();
    list.push_back(Component{ff.empty() ? "FFmpeg" : ff, !ff.empty()});
    std::string fs = fluidsynth_version();
    list.push_back(Component{fs.empty() ? "FluidSynth" : fs, !fs.empty()});
    list.push_back(Component{"General MIDI SoundFont", !find_system_sound_font().empty()});
    list.push_back(Component{std::string("SoundTouch ") + SOUNDTOUCH_VERSION, true});
    SDL_version v{};
    if (const SdlApi* lib = sdl()) lib->GetVersion(&v);
    std::string driver = driver_name();
    bool sdl_ok;
    {
        Output& o = out();
        std::lock_guard<std::mutex> guard(o.lock);
        sdl_ok = o.sdl_ok;
    }
    std::string name = "SDL";
    // The version stays zero when SDL could not be loaded, leaving plain "SDL".
    if (v.major > 0) name += " " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (sdl_ok) name += " (" + driver + ")";
    list.push_back(Component{name, sdl_ok});
    return list;
}

}  // namespace tl::engine

/*
 * Keeps one process-wide registry of streams, MIDI font paths and a count of live sync and DSP
 * handles, all guarded by a single mutex, and builds the engine's public calls on top of it.
 * Streams come from file, MIDI and URL decoders, from a user procedure, or from a tempo stretcher
 * wrapped around a decode-only stream. Each one becomes a Channel registered under a fresh handle,
 * and output buffers are added unless it is decode-only. pull_stream is the one path that produces
 * samples, for channel_get_data and for the mixing thread, and it keeps produced_pos in bytes.
 * Most calls report through a thread-local error code, and where locks nest they are taken in the
 * order channel lock, then sync_lock, then registry lock.
 */
#include "engine/engine.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <limits>
#include <cmath>
#include <map>
#include <new>

#include "engine/engine_internal.h"
#include "platform/files.h"

namespace tl::engine {
namespace detail {
namespace {

// Process-wide table. `next` also hands out MIDI font ids, so stream, sync, DSP and font handles
// never collide, and because it starts at 1 a handle of 0 always means failure or none.
// `live_syncs_and_dsps` exists only so that live_handle_count can add it to the number of streams.
struct Registry {
    std::mutex lock;
    std::map<Handle, ChannelPtr> channels;   // --- protected by lock
    Handle next = 1;                          // --- protected by lock: handles of streams, syncs, DSPs
    std::map<FontHandle, std::string> fonts;  // --- protected by lock
    FontHandle default_font = 0;              // --- protected by lock
    int live_syncs_and_dsps = 0;              // --- protected by lock
};

// A function-local static, so it is built on first use and its initialisation is thread-safe in
// C++11.
Registry& registry() {
    static Registry r;
    return r;
}

// Per thread, so each thread reads the code left by its own last call through error_code().
thread_local int t_error = 0;

// What the tempo stretcher takes; it throws on anything else.
constexpr int kTempoMaxChannels = 16;
constexpr int kTempoMaxFreq = 192000;

// The numeric settings are atomics, so get_config and set_config need no lock. The agent string
// cannot be atomic and therefore has its own mutex. The defaults here are what get_config returns
// until set_config is called.
struct ConfigValues {
    std::atomic<int> buffer{500}, update_period{100}, curve_vol{1}, net_timeout{30000},
        net_buffer{10000}, net_prebuf{75}, midi_voices{128};
    std::mutex agent_lock;
    std::string agent;   // --- protected by agent_lock
};

ConfigValues& config() {
    static ConfigValues c;
    return c;
}

// Gives the channel the next handle and makes it visible to find_channel from every thread; it
// returns the same pointer.
ChannelPtr register_channel(ChannelPtr c) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    c->id = r.next++;
    r.channels[c->id] = c;
    return c;
}

// Sizes the buffers the mixing thread uses for an output stream. The ring is always two channels
// wide, whatever the source's channel count. rs_in and scratch follow the stream's own channel
// count.
void prepare_output(Channel& c) {
    // Room for the longest buffer plus the mixing thread's chunk.
    std::size_t frames = static_cast<std::size_t>(output_freq()) * 5 + 16384;
    c.ring.capacity_frames = frames;
    c.ring.data.assign(frames * 2, 0.0f);
    c.rs_in.assign(static_cast<std::size_t>(8192 + 8) * c.chans, 0.0f);
    c.scratch.assign(static_cast<std::size_t>(4096) * c.chans, 0.0f);
    c.out_tmp.assign(static_cast<std::size_t>(kRenderChunk) * 2, 0.0f);
    c.rs_count = 1;   // one frame of silence as the interpolator's history
}

// May throw (the stretcher's own checks): callers catch.
void apply_tempo_settings(Channel& c) {
    // Turns the channel's tempo, pitch and frequency into stretcher settings. Tempo is a percent
    // change, so -50 gives a factor of 0.5 and the -95 clamp gives the 0.05 floor. Rate is
    // tempo_freq / freq: for example, 48000 over 44100 is about 1.088, and a tempo_freq of zero or
    // less means 1.
    soundtouch::SoundTouch& st = *c.stretcher;
    st.setTempo(std::max(0.05, (100.0 + c.tempo) / 100.0));
    st.setPitchSemiTones(c.pitch);
    double rate = c.tempo_freq > 0 ? c.tempo_freq / c.freq : 1.0;
    st.setRate(std::max(0.05, rate));
    // Source frames per output frame. The tempo branch of pull_stream_unguarded uses it to turn
    // output still held in the stretcher back into a source position.
    c.pos_per_frame = st.getInputOutputSampleRatio();
}

// Syncs and DSPs go with their channel.
void drop_syncs_and_dsps(Channel& c) {
    // Lock order is channel, then sync, then registry. fire_syncs and channel_remove_all_dsp nest
    // in the same order, so these paths cannot deadlock against each other. The live count drops
    // by the size of both lists before they are cleared.
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    std::lock_guard<std::mutex> sguard(c.sync_lock);
    Registry& r = registry();
    std::lock_guard<std::mutex> rguard(r.lock);
    r.live_syncs_and_dsps -= static_cast<int>(c.syncs.size() + c.dsps.size());
    c.syncs.clear();
    c.dsps.clear();
}

// Releases everything a channel owns. The shared_ptr to the Channel stays valid for anyone who
// still holds it.
void close_channel(Channel& c) {
    drop_syncs_and_dsps(c);
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    // Set under the channel lock. A tempo stream reading from this channel checks `freed` under
    // the same lock and ends instead of reading a closed decoder.
    c.freed = true;
    if (c.decoder) {
        decoder_close(c.decoder);
        c.decoder = nullptr;
    }
    delete c.stretcher;
    c.stretcher = nullptr;
    // Drops this tempo stream's reference to its source. The source stays in the registry until it
    // is freed through its own handle or through kFreeSource.
    c.source.reset();
}

// A tempo stream has no decoder of its own, so tags, length, bitrate and readiness are read from
// its source. A user stream gives null.
Decoder* decoder_of(Channel& c) {
    if (c.decoder) return c.decoder;
    if (c.kind == Kind::Tempo && c.source) return c.source->decoder;
    return nullptr;
}

// Registered by stream_create_url with the Channel as `user`. It fires Meta syncs with data 0.
void on_decoder_meta(void* user) {
    auto* c = static_cast<Channel*>(user);
    fire_syncs(*c, SyncType::Meta, 0);
}

// Same as above for Download syncs.
void on_decoder_download(void* user) {
    auto* c = static_cast<Channel*>(user);
    fire_syncs(*c, SyncType::Download, 0);
}

// A decoder's open, with anything it throws (a damaged file meeting a reader's bug, memory)
// turned into a failed open.
template <typename Open>
Decoder* guarded_open(int& error, Open open) {
    // On an ordinary failure the open function writes `error` itself. On an exception the code is
    // chosen here, and null is returned either way.
    try {
        return open();
    } catch (const std::bad_alloc&) {
        error = kErrMem;
    } catch (...) {
        error = kErrFileForm;
    }
    return nullptr;
}

// The channel takes over the decoder, which close_channel later closes. kSampleFloat is always set
// because pull_stream delivers floats.
Handle make_decode_channel(Decoder* d, std::uint32_t flags) {
    auto c = std::make_shared<Channel>();
    c->kind = Kind::Decode;
    c->flags = flags | kSampleFloat;
    const DecoderInfo& info = decoder_info(d);
    c->freq = info.freq;
    c->chans = info.chans;
    c->format = info.format;
    c->decoder = d;
    register_channel(c);
    if ((flags & kDecode) == 0) prepare_output(*c);
    return c->id;
}

}  // namespace

// Returns a shared_ptr copy, so a channel removed by stream_free stays alive for a caller that
// already holds it.
ChannelPtr find_channel(Handle h) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.channels.find(h);
    return it == r.channels.end() ? nullptr : it->second;
}

// Used for sync and DSP ids. It bumps the live count in the same locked step, and note_handle_gone
// undoes that when the entry goes.
Handle new_handle() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    ++r.live_syncs_and_dsps;
    return r.next++;
}

void set_error(int code) { t_error = code; }

ChannelPtr channel_or_error(Handle h) {
    ChannelPtr c = find_channel(h);
    if (!c) set_error(kErrHandle);
    return c;
}

void note_handle_gone() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    --r.live_syncs_and_dsps;
}

// Copies the matching entries under sync_lock and calls them only after releasing it, so a sync
// procedure can add or remove syncs on the same channel without locking the non-recursive
// sync_lock twice.
void fire_syncs(Channel& c, SyncType type, std::uint32_t data) {
    std::vector<SyncEntry> due;
    {
        std::lock_guard<std::mutex> guard(c.sync_lock);
        for (auto it = c.syncs.begin(); it != c.syncs.end();) {
            if (it->type == type) {
                due.push_back(*it);
                // A one-time entry is erased, and its handle uncounted, before its procedure runs,
                // so it fires at most once even if another thread fires the same type at the same
                // moment.
                if (it->flags & kSyncOnetime) {
                    it = c.syncs.erase(it);
                    note_handle_gone();
                    continue;
                }
            }
            ++it;
        }
    }
    // Each procedure gets its own sync id, the channel's handle, the event data and its user
    // pointer, in the order the syncs were added.
    for (const SyncEntry& s : due) s.proc(s.id, c.id, data, s.user);
}

namespace {

// How many source frames one pull may read: without silence shortening, no limit; with it, a
// long silence is worked through over several pulls (at most 30 s of it each), so that the
// mixing thread is never held for the whole of it.
std::int64_t skip_limit(const Channel& c) {
    // At 44100 Hz one pull reads at most 1,323,000 source frames while silence skipping is on.
    // `read` counts decoded frames, including dropped ones.
    return c.skip.active() ? static_cast<std::int64_t>(c.freq) * 30 : std::numeric_limits<std::int64_t>::max();
}

// Fills `out` with up to `frames` interleaved float frames and returns how many it wrote. `ended`
// is set only when the source has finished or failed. A short count alone just means no more data
// is available yet.
int pull_stream_unguarded(Channel& c, float* out, int frames, bool& ended) {
    ended = false;
    switch (c.kind) {
    case Kind::Decode: {
        int got = 0;
        std::int64_t read = 0;
        // skip.apply compacts what it keeps and returns that count, so the next read writes right
        // after the last kept frame.
        while (got < frames && read < skip_limit(c)) {
            int n = decoder_read(c.decoder, out + static_cast<std::size_t>(got) * c.chans, frames - got);
            // A zero read from a decoder that has not ended (a network stream waiting for data)
            // returns what there is without ending the stream.
            if (n <= 0) {
                if (n < 0 || decoder_ended(c.decoder)) ended = true;
                break;
            }
            read += n;
            got += c.skip.apply(out + static_cast<std::size_t>(got) * c.chans, n, c.chans);
        }
        // Reported from the decoder's own frame position, so frames dropped by silence skipping
        // still advance it.
        c.produced_pos = static_cast<std::uint64_t>(decoder_position(c.decoder)) * c.frame_bytes();
        return got;
    }
    case Kind::User: {
        // The procedure's return is clamped to the request and rounded down to whole frames. With
        // 8-byte frames, a return of 1030 bytes yields 128 frames, and the end flag is stripped
        // before the count is taken.
        std::uint32_t bytes = static_cast<std::uint32_t>(frames * c.chans * sizeof(float));
        std::uint32_t r = c.proc(c.id, out, bytes, c.proc_user);
        if (r & kStreamProcEnd) ended = true;
        r &= ~kStreamProcEnd;
        int got = static_cast<int>(std::min<std::uint32_t>(r, bytes) / c.frame_bytes());
        c.produced_pos += static_cast<std::uint64_t>(got) * c.frame_bytes();
        return got;
    }
    case Kind::Tempo: {
        soundtouch::SoundTouch& st = *c.stretcher;
        Channel& src = *c.source;
        // Held for the whole pull, so the source cannot be seeked, closed or have its skip
        // settings changed mid-read.
        std::lock_guard<std::recursive_mutex> src_guard(src.lock);
        if (src.freed) {
            ended = true;
            return 0;
        }
        // At normal tempo, pitch and rate with nothing held in the stretcher, the source plays
        // as it is: no stretching cost and no stretcher latency until something changes.
        const bool neutral = c.tempo == 0 && c.pitch == 0 && (c.tempo_freq <= 0 || c.tempo_freq == c.freq);
        // Bypasses the stretcher only when it holds nothing. Otherwise audio already inside it
        // would be skipped over or reordered.
        if (neutral && !c.source_done && st.numSamples() == 0 && st.numUnprocessedSamples() == 0) {
            int got = 0;
            std::int64_t read = 0;
            while (got < frames && read < skip_limit(src)) {
                int n = decoder_read(src.decoder, out + static_cast<std::size_t>(got) * c.chans, frames - got);
                if (n <= 0) {
                    if (n < 0 || decoder_ended(src.decoder)) c.source_done = true;
                    break;
                }
                read += n;
                got += src.skip.apply(out + static_cast<std::size_t>(got) * c.chans, n, c.chans);
            }
            // Counts raw decoded frames, including dropped silence, so that a later switch to
            // stretching computes positions in source frames.
            c.source_frames_fed += static_cast<std::uint64_t>(read);
            c.produced_pos = c.source_frames_fed * c.frame_bytes();
            if (got == 0 && c.source_done) ended = true;
            return got;
        }
        float* feed = c.scratch.data();
        // scratch holds 4096 frames (prepare_output), so each read feeds the stretcher at most
        // that much.
        const int feed_frames = static_cast<int>(c.scratch.size() / c.chans);
        std::int64_t read = 0;
        // Feeds until the stretcher holds enough output for the request, the source has ended, or
        // the silence-skip limit is reached.
        while (static_cast<int>(st.numSamples()) < frames && !c.source_done && read < skip_limit(src)) {
            int n = decoder_read(src.decoder, feed, feed_frames);
            if (n > 0) {
                read += n;
                const int kept = src.skip.apply(feed, n, c.chans);
                // Only the kept frames enter the stretcher, but `source_frames_fed` counts all n,
                // so it tracks the source file position.
                if (kept > 0) st.putSamples(feed, static_cast<unsigned>(kept));
                c.source_frames_fed += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 || decoder_ended(src.decoder)) {
                // Flushing pushes out the tail the stretcher holds back, so the last of the audio
                // is still delivered.
                st.flush();
                c.source_done = true;
            }
            break;   // a network stream waiting for data
        }
        int got = static_cast<int>(st.receiveSamples(out, static_cast<unsigned>(frames)));
        if (got == 0 && c.source_done) ended = true;
        if (c.fade_in_frames > 0 && got > 0) {
            // Click prevention: a short fade after a jump.
            const int total = c.freq / 200;
            for (int i = 0; i < got && c.fade_in_frames > 0; ++i, --c.fade_in_frames) {
                float g = 1.0f - static_cast<float>(c.fade_in_frames) / static_cast<float>(total);
                for (int ch = 0; ch < c.chans; ++ch) out[i * c.chans + ch] *= g;
            }
        }
        // The source position of the next frame this stream will deliver.
        double pending = st.numUnprocessedSamples() + st.numSamples() * c.pos_per_frame;
        double pos_frames = static_cast<double>(c.source_frames_fed) - pending;
        // Once everything has been delivered after the end, the position is simply all that was
        // fed.
        if (c.source_done && got == 0) pos_frames = static_cast<double>(c.source_frames_fed);
        if (pos_frames < 0) pos_frames = 0;
        c.produced_pos = static_cast<std::uint64_t>(pos_frames) * c.frame_bytes();
        return got;
    }
    }
    return 0;
}

}  // namespace

// Runs on the mixing thread too, where an escaping exception would end the program: whatever
// the stretcher or a decoder throws ends the stream instead.
int pull_stream(Channel& c, float* out, int frames, bool& ended) {
    try {
        return pull_stream_unguarded(c, out, frames, ended);
    } catch (...) {
        // Callers see zero frames with `ended` set and treat the stream as finished.
        ended = true;
        return 0;
    }
}

}  // namespace detail

using namespace detail;

// Returns the code left by the calling thread's most recent call.
int error_code() { return t_error; }

// Out-of-range values are clamped rather than rejected. A Buffer of 3 becomes 10 and 9000 becomes
// 5000. CurveVol is stored as given.
void set_config(Config option, int value) {
    ConfigValues& c = config();
    switch (option) {
    case Config::Buffer: c.buffer = std::clamp(value, 10, 5000); break;
    case Config::UpdatePeriod: c.update_period = std::clamp(value, 5, 500); break;
    case Config::CurveVol: c.curve_vol = value; break;
    case Config::NetTimeout: c.net_timeout = std::max(value, 100); break;
    case Config::NetBuffer: c.net_buffer = std::clamp(value, 500, 60000); break;
    case Config::NetPrebuf: c.net_prebuf = std::clamp(value, 0, 100); break;
    case Config::MidiVoices: c.midi_voices = std::clamp(value, 1, 1000); break;
    }
    // Wakes the mixer so a new period takes effect without waiting out the old one.
    if (option == Config::UpdatePeriod) output_wake_mixer();
}

// An option value outside the enum falls through to 0.
int get_config(Config option) {
    ConfigValues& c = config();
    switch (option) {
    case Config::Buffer: return c.buffer;
    case Config::UpdatePeriod: return c.update_period;
    case Config::CurveVol: return c.curve_vol;
    case Config::NetTimeout: return c.net_timeout;
    case Config::NetBuffer: return c.net_buffer;
    case Config::NetPrebuf: return c.net_prebuf;
    case Config::MidiVoices: return c.midi_voices;
    }
    return 0;
}

// The string is copied under agent_lock. net_agent also returns a copy, so no caller holds a
// reference into the shared string.
void set_net_agent(const std::string& agent) {
    std::lock_guard<std::mutex> guard(config().agent_lock);
    config().agent = agent;
}

std::string net_agent() {
    std::lock_guard<std::mutex> guard(config().agent_lock);
    return config().agent;
}

// ---- streams -------------------------------------------------------------------------------

Handle stream_create_file(const std::string& path, std::uint32_t flags) {
    // A decode-only stream needs no output device, so it may be created before the engine is
    // initialised.
    if (!is_initialised() && (flags & kDecode) == 0) {
        set_error(kErrInit);
        return 0;
    }
    // Starts as unknown, so an open that returns null without setting a code is still reported as
    // a failure.
    int error = kErrUnknown;
    Decoder* d = guarded_open(error, [&] { return decoder_open_file(path, error); });
    if (!d) {
        set_error(error);
        return 0;
    }
    set_error(kOk);
    return make_decode_channel(d, flags);
}

Handle midi_stream_create_file(const std::string& path, std::uint32_t flags) {
    if (!is_initialised() && (flags & kDecode) == 0) {
        set_error(kErrInit);
        return 0;
    }
    // Settings are taken once, at creation. Later changes to MidiVoices or the default font affect
    // only streams made after them.
    MidiOptions options;
    options.max_voices = get_config(Config::MidiVoices);
    options.sinc_interpolation = (flags & kMidiSincInterp) != 0;
    options.freq = output_freq();
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.fonts.find(r.default_font);
        // If no default font is set, or it was freed, `sound_font` keeps whatever MidiOptions
        // starts with.
        if (it != r.fonts.end()) options.sound_font = it->second;
    }
    int error = kErrUnknown;
    Decoder* d = guarded_open(error, [&] { return decoder_open_midi(path, options, error); });
    if (!d) {
        set_error(error);
        return 0;
    }
    set_error(kOk);
    // The sinc flag is used only by the decoder, so it is not kept on the channel.
    return make_decode_channel(d, flags & ~kMidiSincInterp);
}

Handle stream_create_url(const std::string& url, std::uint32_t flags) {
    if (!is_initialised() && (flags & kDecode) == 0) {
        set_error(kErrInit);
        return 0;
    }
    // Every network setting is read at open time, so later set_config calls do not affect this
    // stream.
    UrlOptions options;
    options.timeout_ms = get_config(Config::NetTimeout);
    options.buffer_ms = get_config(Config::NetBuffer);
    options.prebuffer_percent = get_config(Config::NetPrebuf);
    options.user_agent = net_agent();
    options.keep_headers = (flags & kStatus) != 0;
    options.block = (flags & kBlock) != 0;
    int error = kErrUnknown;
    Decoder* d = guarded_open(error, [&] { return decoder_open_url(url, options, error); });
    if (!d) {
        set_error(error);
        return 0;
    }
    set_error(kOk);
    Handle h = make_decode_channel(d, flags);
    // Looks up the channel just registered, so the decoder's callbacks get that Channel's address
    // and fire its syncs.
    ChannelPtr c = find_channel(h);
    decoder_set_events(d, on_decoder_meta, on_decoder_download, c.get());
    return h;
}

Handle stream_create(int freq, int chans, std::uint32_t flags, StreamProc proc, void* user) {
    // Parameters are checked before initialisation, so bad arguments report kErrIllParam even
    // before init. Valid channel counts are 1 to 8.
    if (freq <= 0 || chans <= 0 || chans > 8 || !proc) {
        set_error(kErrIllParam);
        return 0;
    }
    if (!is_initialised() && (flags & kDecode) == 0) {
        set_error(kErrInit);
        return 0;
    }
    auto c = std::make_shared<Channel>();
    c->kind = Kind::User;
    c->flags = flags | kSampleFloat;
    c->freq = freq;
    c->chans = chans;
    c->format = "user";
    c->proc = proc;
    c->proc_user = user;
    if ((flags & kDecode) == 0) prepare_output(*c);
    register_channel(c);
    set_error(kOk);
    return c->id;
}

// Only user streams take a rewind procedure. It is stored under the channel lock.
bool stream_set_rewind(Handle h, StreamRewindProc rewind) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    if (c->kind != Kind::User) {
        set_error(kErrIllType);
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    c->rewind = rewind;
    set_error(kOk);
    return true;
}

// Wraps a decode-only decoding stream in a stretcher. The new stream is always an output stream,
// since kDecode is stripped and its buffers are always prepared.
Handle tempo_create(Handle source, std::uint32_t flags) {
    ChannelPtr src = find_channel(source);
    if (!src) {
        set_error(kErrHandle);
        return 0;
    }
    if (src->kind != Kind::Decode || src->is_output()) {
        set_error(kErrNotAvail);   // the source must be a decoding stream
        return 0;
    }
    if (!is_initialised() && (flags & kDecode) == 0) {
        set_error(kErrInit);
        return 0;
    }
    // Outside these limits the stretcher would throw, so the format is rejected up front with
    // kErrFormat.
    if (src->chans < 1 || src->chans > kTempoMaxChannels || src->freq < 1 || src->freq > kTempoMaxFreq) {
        set_error(kErrFormat);
        return 0;
    }
    auto c = std::make_shared<Channel>();
    c->kind = Kind::Tempo;
    c->flags = (flags | kSampleFloat) & ~kDecode;
    c->freq = src->freq;
    c->chans = src->chans;
    c->format = src->format;
    c->source = src;
    try {
        // Building and first configuring the stretcher happen in one try block. Any failure frees
        // it and reports kErrFormat.
        c->stretcher = new soundtouch::SoundTouch();
        c->stretcher->setSampleRate(static_cast<unsigned>(c->freq));
        c->stretcher->setChannels(static_cast<unsigned>(c->chans));
        apply_tempo_settings(*c);
    } catch (...) {
        delete c->stretcher;
        c->stretcher = nullptr;
        set_error(kErrFormat);
        return 0;
    }
    prepare_output(*c);
    {
        std::lock_guard<std::recursive_mutex> guard(src->lock);
        // Starts counting from wherever the source decoder stands, so a source that was already
        // read part-way keeps its position.
        c->source_frames_fed = static_cast<std::uint64_t>(decoder_position(src->decoder));
        c->produced_pos = c->source_frames_fed * c->frame_bytes();
    }
    {
        std::lock_guard<std::mutex> guard(c->marker_lock);
        // base_pos gets the same starting byte position, under its own marker lock.
        c->base_pos = c->produced_pos;
    }
    // With kFreeSource the source handle stays valid (for its tags) until the tempo stream is freed.
    register_channel(c);
    set_error(kOk);
    return c->id;
}

// The registry entry is removed first, under the lock. A second free of the same handle then fails
// with kErrHandle, and find_channel stops returning it before teardown starts.
bool stream_free(Handle h) {
    ChannelPtr c;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.channels.find(h);
        if (it == r.channels.end()) {
            set_error(kErrHandle);
            return false;
        }
        c = it->second;
        r.channels.erase(it);
    }
    c->state = static_cast<int>(Active::Stopped);
    if (c->is_output()) output_unregister(c.get());
    // The source's id is read before close_channel resets `source`.
    Handle owned_source = (c->kind == Kind::Tempo && (c->flags & kFreeSource) && c->source) ? c->source->id : 0;
    close_channel(*c);
    // The source is freed after the tempo stream is closed, so the stream no longer reads from it.
    if (owned_source) stream_free(owned_source);
    set_error(kOk);
    return true;
}

// ---- MIDI fonts ---------------------------------------------------------------------------

FontHandle midi_font_init(const std::string& path) {
    // Only the 12-byte header is checked, for a RIFF file whose form type is sfbk (SoundFont 2).
    // The file is not loaded here: only its path is stored, for MIDI streams created later.
    FILE* f = open_file(path, "rb");
    if (!f) {
        set_error(kErrFileOpen);
        return 0;
    }
    char magic[12] = {};
    size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    if (n < 12 || std::string(magic, 4) != "RIFF" || std::string(magic + 8, 4) != "sfbk") {
        set_error(kErrFileForm);
        return 0;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    FontHandle id = r.next++;
    r.fonts[id] = path;
    set_error(kOk);
    return id;
}

bool midi_font_free(FontHandle font) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // erase returns 0 for an unknown id, which gives kErrHandle.
    if (!r.fonts.erase(font)) {
        set_error(kErrHandle);
        return false;
    }
    // Freeing the current default leaves no default, so later MIDI streams are made without a
    // font.
    if (r.default_font == font) r.default_font = 0;
    return true;
}

bool midi_set_default_font(FontHandle font) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // 0 is accepted to clear the default. No font ever gets id 0, because `next` starts at 1.
    if (font != 0 && !r.fonts.count(font)) {
        set_error(kErrHandle);
        return false;
    }
    r.default_font = font;
    return true;
}

bool midi_stream_set_font(Handle stream, FontHandle font) {
    // Each MIDI stream loads its font when it is created; a font chosen for one stream
    // becomes the default for the next ones.
    ChannelPtr c = channel_or_error(stream);
    if (!c) return false;
    // Any value is stored, without checking it against the font table.
    c->font = font;
    return true;
}

std::string system_sound_font() { return find_system_sound_font(); }

// ---- state ---------------------------------------------------------------------------------

bool channel_play(Handle h, bool restart) {
    // Only output streams can play. With `restart`, the position is first reset to 0 and rendered
    // audio is flushed.
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    if (!c->is_output()) {
        set_error(kErrNotAvail);
        return false;
    }
    if (restart) channel_set_position(h, 0, kPosFlush);
    // Cleared so that end handling can run again for this pass.
    c->end_fired = false;
    c->drained = false;
    c->state = static_cast<int>(Active::Playing);
    // The state is set before the mixer is told and woken, so the mixer sees Playing on its next
    // pass.
    output_register_playing(c);
    output_wake_mixer();
    set_error(kOk);
    return true;
}

// Only the state changes. Rendered audio stays buffered, so a later play resumes from it. A
// stopped stream cannot be paused.
bool channel_pause(Handle h) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    if (!c->is_output()) {
        set_error(kErrNotAvail);
        return false;
    }
    if (c->state == static_cast<int>(Active::Stopped)) {
        set_error(kErrNoPlay);
        return false;
    }
    c->state = static_cast<int>(Active::Paused);
    set_error(kOk);
    return true;
}

bool channel_stop(Handle h) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    if (!c->is_output()) {
        set_error(kErrNotAvail);
        return false;
    }
    // Set before the position is taken, so the stream counts as stopped while its rendered-ahead
    // audio is dropped.
    c->state = static_cast<int>(Active::Stopped);
    // What was rendered ahead is dropped; the stream continues from what was heard.
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    std::uint64_t heard = heard_position(*c);
    channel_set_position(h, heard, kPosFlush);
    set_error(kOk);
    return true;
}

Active channel_is_active(Handle h) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return Active::Stopped;
    set_error(kOk);
    // Playing is refined below. Every other state is returned as stored.
    Active a = static_cast<Active>(c->state.load());
    if (a == Active::Playing && !c->proc_ended) {
        // Frames below `discard_to` are already dropped, so they count as consumed. With nothing
        // left to play and a decoder that is not ready (e.g. a network stream waiting), the stream
        // reports Stalled. A user stream has no decoder and never stalls.
        std::uint64_t w = c->ring.write.load(), r = std::max(c->ring.read.load(), c->ring.discard_to.load());
        Decoder* d = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(c->lock);
            d = decoder_of(*c);
            if (w <= r && d && !decoder_ready(d)) return Active::Stalled;
        }
    }
    return a;
}

bool channel_get_info(Handle h, ChannelInfo& out) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    out.freq = c->freq;
    out.chans = c->chans;
    out.flags = c->flags;
    // A user stream always reports "user", whatever `format` holds.
    out.format = c->kind == Kind::User ? "user" : c->format;
    set_error(kOk);
    return true;
}

// ---- attributes --------------------------------------------------------------------------

bool channel_set_attribute(Handle h, Attrib a, float value) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    // NaN and infinities are rejected for every attribute. Otherwise success is set early and
    // overwritten on each failing path.
    if (!std::isfinite(value)) {
        set_error(kErrIllParam);
        return false;
    }
    set_error(kOk);
    switch (a) {
    case Attrib::Freq:
        // 0 means the stream's own rate, which is what the getter reports. Otherwise the range is
        // 100 Hz to 1 MHz.
        if (value != 0 && (value < 100 || value > 1000000)) {
            set_error(kErrIllParam);
            return false;
        }
        c->play_freq = value;
        if (c->is_output()) {
            std::lock_guard<std::recursive_mutex> guard(c->lock);
            // Requeued under the channel lock, so the new rate is heard at once rather than after
            // the audio already rendered.
            requeue_output(*c);
        }
        return true;
    case Attrib::Vol:
        // Negative values become 0. There is no upper bound.
        c->vol = std::max(0.0f, value);
        return true;
    case Attrib::Buffer: {
        std::lock_guard<std::recursive_mutex> guard(c->lock);
        // From 0 to 5 s. A value of 0 means the config Buffer is used, as the getter shows.
        c->buffer_seconds = std::clamp(value, 0.0f, 5.0f);
        return true;
    }
    case Attrib::Bitrate:
    // Read-only values: setting them gives kErrNotAvail.
    case Attrib::Vbr:
    case Attrib::SkippedSilence:
        set_error(kErrNotAvail);
        return false;
    case Attrib::SkipSilence: {
        std::lock_guard<std::recursive_mutex> guard(c->lock);
        // Silence skipping belongs to the channel that owns the decoder, which for a tempo stream
        // is its source. User streams have none and get kErrIllType.
        Channel* dc = c->kind == Kind::Tempo ? c->source.get() : c.get();
        if (!dc || !dc->decoder) {
            set_error(kErrIllType);
            return false;
        }
        std::lock_guard<std::recursive_mutex> src_guard(dc->lock);
        // Milliseconds are capped at 60000 and converted to frames. For example, 250 ms at 44100
        // Hz gives 11025 frames. Zero or less turns skipping off, and the current run is reset so
        // the next silence is measured afresh.
        dc->skip.keep_frames = value > 0 ? static_cast<int>(std::min(value, 60000.0f) / 1000.0f * static_cast<float>(dc->freq)) : 0;
        dc->skip.run = 0;
        return true;
    }
    default:
        break;
    }
    // Every attribute not handled above is a tempo attribute, so only a tempo stream can go
    // further.
    if (c->kind != Kind::Tempo) {
        set_error(kErrIllType);
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    soundtouch::SoundTouch& st = *c->stretcher;
    try {
        switch (a) {
        // Tempo is a percent change from -95 to 5000, and pitch is in semitones from -60 to 60.
        // TempoFreq is not range-checked here; apply_tempo_settings ignores values of 0 or less.
        case Attrib::Tempo: c->tempo = std::clamp(value, -95.0f, 5000.0f); break;
        case Attrib::TempoPitch: c->pitch = std::clamp(value, -60.0f, 60.0f); break;
        case Attrib::TempoFreq: c->tempo_freq = value; break;
        case Attrib::TempoUseAaFilter: st.setSetting(SETTING_USE_AA_FILTER, value != 0 ? 1 : 0); break;
        case Attrib::TempoAaFilterLength: st.setSetting(SETTING_AA_FILTER_LENGTH, std::clamp(static_cast<int>(value), 8, 128)); break;
        case Attrib::TempoUseQuickAlgo: st.setSetting(SETTING_USE_QUICKSEEK, value != 0 ? 1 : 0); break;
        case Attrib::TempoSequenceMs: st.setSetting(SETTING_SEQUENCE_MS, std::clamp(static_cast<int>(value), 0, 200)); break;
        case Attrib::TempoSeekWindowMs: st.setSetting(SETTING_SEEKWINDOW_MS, std::clamp(static_cast<int>(value), 0, 100)); break;
        case Attrib::TempoOverlapMs: st.setSetting(SETTING_OVERLAP_MS, std::clamp(static_cast<int>(value), 0, 50)); break;
        case Attrib::TempoPreventClick: c->prevent_click = value != 0; break;
        default: break;
        }
        // Runs after every tempo attribute, including the filter and timing ones, so pos_per_frame
        // always matches the stretcher's current ratio.
        apply_tempo_settings(*c);
    } catch (...) {
        set_error(kErrIllParam);
        return false;
    }
    // A new speed or pitch is heard at once, not after what was already rendered.
    if (a == Attrib::Tempo || a == Attrib::TempoPitch || a == Attrib::TempoFreq) requeue_output(*c);
    return true;
}

bool channel_get_attribute(Handle h, Attrib a, float& value) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    set_error(kOk);
    // The whole read happens under the channel lock, so the tempo values and the stretcher
    // settings come from one consistent state.
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    switch (a) {
    case Attrib::Freq: value = c->play_freq > 0 ? c->play_freq.load() : static_cast<float>(c->freq); return true;
    case Attrib::Vol: value = c->vol; return true;
    case Attrib::Buffer:
        // With no buffer set on the channel, the config value in milliseconds is shown in seconds:
        // 500 becomes 0.5.
        value = c->buffer_seconds > 0 ? c->buffer_seconds : get_config(Config::Buffer) / 1000.0f;
        return true;
    case Attrib::Bitrate:
    case Attrib::Vbr: {
        Decoder* d = decoder_of(*c);
        if (!d) {
            set_error(kErrNotAvail);
            return false;
        }
        value = a == Attrib::Bitrate ? static_cast<float>(decoder_bitrate(d)) : (decoder_info(d).vbr ? 1.0f : 0.0f);
        return true;
    }
    case Attrib::SkipSilence:
    case Attrib::SkippedSilence: {
        Channel* dc = c->kind == Kind::Tempo ? c->source.get() : c.get();
        if (!dc || !dc->decoder) {
            set_error(kErrIllType);
            return false;
        }
        std::lock_guard<std::recursive_mutex> src_guard(dc->lock);
        // Converts back to milliseconds: 11025 kept frames at 44100 Hz reads as 250.
        // SkippedSilence is the number of dropped frames over freq, in seconds.
        value = a == Attrib::SkipSilence ? static_cast<float>(dc->skip.keep_frames) * 1000.0f / static_cast<float>(dc->freq)
                                         : static_cast<float>(static_cast<double>(dc->skip.dropped) / dc->freq);
        return true;
    }
    default: break;
    }
    if (c->kind != Kind::Tempo) {
        set_error(kErrIllType);
        return false;
    }
    soundtouch::SoundTouch& st = *c->stretcher;
    switch (a) {
    case Attrib::Tempo: value = c->tempo; return true;
    case Attrib::TempoPitch: value = c->pitch; return true;
    // A TempoFreq of 0 or less reads back as the stream's own rate.
    case Attrib::TempoFreq: value = c->tempo_freq > 0 ? c->tempo_freq : static_cast<float>(c->freq); return true;
    case Attrib::TempoUseAaFilter: value = static_cast<float>(st.getSetting(SETTING_USE_AA_FILTER)); return true;
    case Attrib::TempoAaFilterLength: value = static_cast<float>(st.getSetting(SETTING_AA_FILTER_LENGTH)); return true;
    case Attrib::TempoUseQuickAlgo: value = static_cast<float>(st.getSetting(SETTING_USE_QUICKSEEK)); return true;
    case Attrib::TempoSequenceMs: value = static_cast<float>(st.getSetting(SETTING_SEQUENCE_MS)); return true;
    case Attrib::TempoSeekWindowMs: value = static_cast<float>(st.getSetting(SETTING_SEEKWINDOW_MS)); return true;
    case Attrib::TempoOverlapMs: value = static_cast<float>(st.getSetting(SETTING_OVERLAP_MS)); return true;
    case Attrib::TempoPreventClick: value = c->prevent_click ? 1.0f : 0.0f; return true;
    default: break;
    }
    // Reached by an attribute value outside every case above.
    set_error(kErrIllType);
    return false;
}

// ---- tags ----------------------------------------------------------------------------------

bool channel_get_tags(Handle h, TagKind kind, std::vector<std::string>& out) {
    // `out` is cleared first, so a failed call leaves it empty. A tempo stream reads tags through
    // its source's decoder.
    out.clear();
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    Decoder* d = decoder_of(*c);
    if (!d || !decoder_tags(d, kind, out)) {
        set_error(kErrNotAvail);
        return false;
    }
    set_error(kOk);
    return true;
}

bool channel_get_chapters(Handle h, std::vector<DemuxChapter>& out) {
    // Same pattern as channel_get_tags, for chapters.
    out.clear();
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    Decoder* d = decoder_of(*c);
    if (!d || !decoder_chapters(d, out)) {
        set_error(kErrNotAvail);
        return false;
    }
    set_error(kOk);
    return true;
}

// ---- position ------------------------------------------------------------------------------

std::uint64_t channel_get_length(Handle h) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return kBadPos;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    Decoder* d = decoder_of(*c);
    // A negative frame length means the decoder cannot tell the length, as with a live network
    // stream.
    if (!d || decoder_info(d).length_frames < 0) {
        set_error(kErrNotAvail);
        return kBadPos;
    }
    set_error(kOk);
    // Frames converted to bytes: 1000 frames with 8-byte frames gives 8000.
    return static_cast<std::uint64_t>(decoder_info(d).length_frames) * c->frame_bytes();
}

std::uint64_t channel_get_position(Handle h) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return kBadPos;
    set_error(kOk);
    // A decode-only stream reports its decoder's position, or the count kept by pull_stream if it
    // has no decoder. A played stream reports what has actually been heard.
    if (!c->is_output()) {
        std::lock_guard<std::recursive_mutex> guard(c->lock);
        Decoder* d = decoder_of(*c);
        if (!d) return c->produced_pos;
        return static_cast<std::uint64_t>(decoder_position(d)) * c->frame_bytes();
    }
    return heard_position(*c);
}

bool channel_set_position(Handle h, std::uint64_t pos, std::uint32_t mode) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    const std::uint64_t fb = c->frame_bytes();
    // Rounded down to whole frames: with 8-byte frames, 1003 gives frame 125, which is 1000 bytes.
    std::int64_t frame = static_cast<std::int64_t>(pos / fb);
    if (c->kind == Kind::User) {
        // The procedure's data cannot be moved in: setting the position of a user stream drops
        // what was rendered ahead of the device and counts on from `pos`.
        c->produced_pos = static_cast<std::uint64_t>(frame) * fb;
        if (c->is_output()) {
            flush_output(*c, c->produced_pos);
            c->end_fired = false;
            c->drained = false;
            output_wake_mixer();
        }
        set_error(kOk);
        return true;
    }
    Channel& dc = c->kind == Kind::Tempo ? *c->source : *c;
    std::lock_guard<std::recursive_mutex> src_guard(dc.lock);
    const DecoderInfo& info = decoder_info(dc.decoder);
    // Seeking exactly to the known length is allowed. Only frames beyond it are refused.
    if (info.length_frames >= 0 && frame > info.length_frames) {
        set_error(kErrPosition);
        return false;
    }
    if (!decoder_seek(dc.decoder, frame)) {
        // A failed seek on an unseekable source reports kErrNotFile, and any other failure reports
        // kErrPosition.
        set_error(info.seekable ? kErrPosition : kErrNotFile);
        return false;
    }
    dc.produced_pos = static_cast<std::uint64_t>(frame) * fb;
    dc.skip.run = 0;   // a silence is measured from the jump on
    if (c->kind == Kind::Tempo) {
        c->stretcher->clear();
        // The stretcher is emptied and the fed count restarts at the target, so the tempo branch
        // of pull_stream_unguarded again computes positions from the new frame.
        c->source_frames_fed = static_cast<std::uint64_t>(frame);
        c->source_done = false;
        // Arms the 5 ms fade (freq / 200) that pull_stream applies to the first frames after the
        // jump.
        if (c->prevent_click) c->fade_in_frames = c->freq / 200;
    }
    c->produced_pos = static_cast<std::uint64_t>(frame) * fb;
    if (c->is_output()) {
        (void)mode;   // played streams always drop what was rendered ahead of the jump
        flush_output(*c, c->produced_pos);
        c->end_fired = false;
        c->drained = false;
        output_wake_mixer();
    }
    set_error(kOk);
    return true;
}

double channel_bytes2seconds(Handle h, std::uint64_t bytes) {
    ChannelPtr c = find_channel(h);
    // Uses find_channel, so the error code is chosen here: kErrHandle for a bad handle and
    // kErrIllParam for kBadPos.
    if (!c || bytes == kBadPos) {
        set_error(c ? kErrIllParam : kErrHandle);
        return -1;
    }
    set_error(kOk);
    // Rounded down to whole frames, then divided by the rate. For example, 352800 bytes with
    // 8-byte frames at 44100 Hz gives 1.0 s.
    return static_cast<double>(bytes / c->frame_bytes()) / c->freq;
}

std::uint64_t channel_seconds2bytes(Handle h, double seconds) {
    ChannelPtr c = find_channel(h);
    // `!(seconds >= 0)` also rejects NaN. The result is rounded to the nearest frame: 1.5 s at
    // 44100 Hz gives 66150 frames.
    if (!c || !(seconds >= 0)) {
        set_error(c ? kErrIllParam : kErrHandle);
        return kBadPos;
    }
    set_error(kOk);
    return static_cast<std::uint64_t>(std::llround(seconds * c->freq)) * c->frame_bytes();
}

std::uint32_t channel_get_data(Handle h, void* buffer, std::uint32_t bytes) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return kBadData;
    // Only decode-only decoder and tempo streams can be read this way. Data from played streams
    // goes to the mixer instead.
    if (c->is_output() || c->kind == Kind::User) {
        set_error(kErrNotAvail);
        return kBadData;
    }
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    // The request is rounded down to whole frames, and `buffer` is filled as interleaved floats.
    int frames = static_cast<int>(bytes / c->frame_bytes());
    bool ended = false;
    int got = pull_stream(*c, static_cast<float*>(buffer), frames, ended);
    // kErrEnded is reported only when nothing was returned and the stream has ended. A short read
    // is still a success.
    if (got == 0 && ended) set_error(kErrEnded);
    else set_error(kOk);
    return static_cast<std::uint32_t>(got) * static_cast<std::uint32_t>(c->frame_bytes());
}

// ---- syncs ---------------------------------------------------------------------------------

Handle channel_set_sync(Handle h, SyncType type, std::uint32_t flags, SyncProc proc, void* user) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return 0;
    if (!proc) {
        set_error(kErrIllParam);
        return 0;
    }
    // The id is taken, and counted as live, before the entry is added. Syncs fire in the order
    // they were added.
    SyncEntry e{new_handle(), type, flags, proc, user};
    std::lock_guard<std::mutex> guard(c->sync_lock);
    c->syncs.push_back(e);
    set_error(kOk);
    return e.id;
}

bool channel_remove_sync(Handle h, Handle sync) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    // Guarded by sync_lock, the same lock fire_syncs holds while it collects due entries.
    std::lock_guard<std::mutex> guard(c->sync_lock);
    auto it = std::find_if(c->syncs.begin(), c->syncs.end(), [&](const SyncEntry& e) { return e.id == sync; });
    if (it == c->syncs.end()) {
        set_error(kErrHandle);
        return false;
    }
    c->syncs.erase(it);
    note_handle_gone();
    set_error(kOk);
    return true;
}

// ---- DSP -----------------------------------------------------------------------------------

Handle channel_set_dsp(Handle h, DspProc proc, void* user, int priority) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return 0;
    if (!proc) {
        set_error(kErrIllParam);
        return 0;
    }
    DspEntry e{new_handle(), proc, user, priority};
    // DSP lists are guarded by the channel's recursive lock, while syncs use sync_lock.
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    // Highest priority first; among equals, the newer one runs first.
    auto it = std::find_if(c->dsps.begin(), c->dsps.end(), [&](const DspEntry& d) { return d.priority <= priority; });
    // With existing priorities 5, 3, 3, a new 3 is inserted before the first 3, giving 5, new, 3,
    // 3.
    c->dsps.insert(it, e);
    set_error(kOk);
    return e.id;
}

bool channel_remove_dsp(Handle h, Handle dsp) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    // DSPs are looked up by id on this channel only. An id from another channel gives kErrHandle.
    auto it = std::find_if(c->dsps.begin(), c->dsps.end(), [&](const DspEntry& d) { return d.id == dsp; });
    if (it == c->dsps.end()) {
        set_error(kErrHandle);
        return false;
    }
    c->dsps.erase(it);
    note_handle_gone();
    set_error(kOk);
    return true;
}

bool channel_set_dsp_rewind(Handle h, Handle dsp, DspRewindProc rewind) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    // Only the rewind procedure of the matched entry changes; its place in the order stays the
    // same.
    auto it = std::find_if(c->dsps.begin(), c->dsps.end(), [&](const DspEntry& d) { return d.id == dsp; });
    if (it == c->dsps.end()) {
        set_error(kErrHandle);
        return false;
    }
    it->rewind = rewind;
    set_error(kOk);
    return true;
}

bool channel_remove_all_dsp(Handle h) {
    ChannelPtr c = channel_or_error(h);
    if (!c) return false;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> rguard(r.lock);
        // Nested inside the channel lock, in the same order as drop_syncs_and_dsps.
        r.live_syncs_and_dsps -= static_cast<int>(c->dsps.size());
    }
    c->dsps.clear();
    set_error(kOk);
    return true;
}

int live_handle_count() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Counts streams plus syncs and DSPs. MIDI fonts are not included.
    return static_cast<int>(r.channels.size()) + r.live_syncs_and_dsps;
}

// Frees every stream (engine shutdown).
namespace detail {
// Handles are copied under the lock and freed after it is released, because stream_free takes the
// same non-recursive registry lock. If a handle was already freed along with its tempo stream, its
// call simply fails.
void free_all_streams() {
    std::vector<Handle> all;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        for (auto& [h, c] : r.channels) all.push_back(h);
    }
    for (Handle h : all) stream_free(h);
}
}  // namespace detail

}  // namespace tl::engine

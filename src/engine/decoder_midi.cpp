// MIDI decoder: a FluidSynth synthesizer and MIDI file player per stream, rendered to
// interleaved stereo float at the requested rate.
//
// The length and the seek positions come from our own reading of the Standard MIDI File (the
// tempo map over all tracks), since the player only knows ticks. FluidSynth's player runs on
// the synthesizer's sample clock, so rendering faster than real time keeps the timing.
//
// Interpolation: FluidSynth's default 4th-order interpolation normally, 7th-order (its best)
// when sinc interpolation is asked for.

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "engine/decoder_impl.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/shared_library.h"

namespace tl::engine::detail {

namespace {

// Discards every message it receives; fluid() installs it only for the warning, info and debug
// levels, so the error and panic levels keep whatever handler FluidSynth has.
void quiet_log(int, const char*, void*) {}

// FluidSynth is loaded at the first MIDI file, not at start-up: with its sound drivers it brings
// in some thirty libraries that nothing else needs.
struct FluidApi {
    // Each pointer takes its type from the declaration in fluidsynth.h, so a bound symbol is
    // called with the header's exact signature; loading counts as a success only when every one of
    // these twenty pointers is bound.
    decltype(&::fluid_set_log_function) set_log_function = nullptr;
    decltype(&::fluid_settings_setint) settings_setint = nullptr;
    decltype(&::fluid_settings_setnum) settings_setnum = nullptr;
    decltype(&::fluid_synth_all_sounds_off) synth_all_sounds_off = nullptr;
    decltype(&::fluid_synth_set_interp_method) synth_set_interp_method = nullptr;
    decltype(&::fluid_synth_sfload) synth_sfload = nullptr;
    decltype(&::fluid_synth_sfunload) synth_sfunload = nullptr;
    decltype(&::fluid_synth_write_float) synth_write_float = nullptr;
    decltype(&::fluid_player_add_mem) player_add_mem = nullptr;
    decltype(&::fluid_player_get_status) player_get_status = nullptr;
    decltype(&::fluid_player_play) player_play = nullptr;
    decltype(&::fluid_player_seek) player_seek = nullptr;
    decltype(&::fluid_player_stop) player_stop = nullptr;
    decltype(&::fluid_version_str) version_str = nullptr;
    decltype(&::new_fluid_settings) new_fluid_settings = nullptr;
    decltype(&::delete_fluid_settings) delete_fluid_settings = nullptr;
    decltype(&::new_fluid_synth) new_fluid_synth = nullptr;
    decltype(&::delete_fluid_synth) delete_fluid_synth = nullptr;
    decltype(&::new_fluid_player) new_fluid_player = nullptr;
    decltype(&::delete_fluid_player) delete_fluid_player = nullptr;
};

// Null when the library cannot be loaded (MIDI files are then not available). Loaded once, by
// whichever thread asks first, with FluidSynth's own logging silenced; the table never changes
// afterwards.
const FluidApi* fluid() {
    static FluidApi api;
    static bool loaded = false;
    static std::once_flag once;
    // call_once runs the loader a single time even when several decoders open at once; a failed
    // load is never retried, so MIDI stays unavailable for the rest of the process.
    std::call_once(once, [] {
        // Only the first name returned by runtime_library_names is tried.
        SharedLibrary lib(runtime_library_names(RuntimeLibrary::FluidSynth).front().c_str());
        if (!lib.is_open()) return;
        lib.bind(api.set_log_function, "fluid_set_log_function");
        lib.bind(api.settings_setint, "fluid_settings_setint");
        lib.bind(api.settings_setnum, "fluid_settings_setnum");
        lib.bind(api.synth_all_sounds_off, "fluid_synth_all_sounds_off");
        lib.bind(api.synth_set_interp_method, "fluid_synth_set_interp_method");
        lib.bind(api.synth_sfload, "fluid_synth_sfload");
        lib.bind(api.synth_sfunload, "fluid_synth_sfunload");
        lib.bind(api.synth_write_float, "fluid_synth_write_float");
        lib.bind(api.player_add_mem, "fluid_player_add_mem");
        lib.bind(api.player_get_status, "fluid_player_get_status");
        lib.bind(api.player_play, "fluid_player_play");
        lib.bind(api.player_seek, "fluid_player_seek");
        lib.bind(api.player_stop, "fluid_player_stop");
        lib.bind(api.version_str, "fluid_version_str");
        lib.bind(api.new_fluid_settings, "new_fluid_settings");
        lib.bind(api.delete_fluid_settings, "delete_fluid_settings");
        lib.bind(api.new_fluid_synth, "new_fluid_synth");
        lib.bind(api.delete_fluid_synth, "delete_fluid_synth");
        lib.bind(api.new_fluid_player, "new_fluid_player");
        lib.bind(api.delete_fluid_player, "delete_fluid_player");
        // If any symbol is missing, `loaded` stays false and fluid() returns null, even though
        // some pointers in `api` may be bound.
        if (!lib.complete()) return;
        lib.keep();
        api.set_log_function(FLUID_WARN, quiet_log, nullptr);
        api.set_log_function(FLUID_INFO, quiet_log, nullptr);
        api.set_log_function(FLUID_DBG, quiet_log, nullptr);
        loaded = true;   // the library stays loaded until the program ends
    });
    // Every later call gets the same table or the same null without locking, because call_once has
    // already finished the writes.
    return loaded ? &api : nullptr;
}

// Start of one constant-tempo segment: `seconds` is the time elapsed at `tick`, and
// `us_per_quarter` holds from `tick` until the next point. The default 500000 µs per quarter note
// is the Standard MIDI File tempo used when a file sets none.
struct TempoPoint {
    std::int64_t tick = 0;
    double seconds = 0;        // time at `tick`
    double us_per_quarter = 500000;
};

// Timing read from the file: with SMPTE timing, ticks map to seconds linearly through
// ticks_per_second; otherwise the tempo list and `division` are used. `end_tick` is the largest
// final tick over all tracks.
struct SmfTiming {
    bool smpte = false;
    int division = 480;         // ticks per quarter note (or per SMPTE frame)
    double ticks_per_second = 0;   // SMPTE timing only
    std::int64_t end_tick = 0;
    std::vector<TempoPoint> tempo;   // sorted by tick, first at tick 0
};

// Big-endian 32-bit read, as used in SMF chunk headers.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Little-endian 32-bit read, as used in RIFF chunk sizes.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// The SMF inside a RIFF RMID file, or the data itself.
std::string unwrap_rmid(const std::string& data) {
    // Anything not starting with a RIFF header of type RMID is returned unchanged, so a plain SMF
    // passes straight through.
    if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "RMID") != 0)
        return data;
    const auto* b = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t pos = 12;
    while (pos + 8 <= data.size()) {
        std::uint32_t size = le32(b + pos + 4);
        if (data.compare(pos, 4, "data") == 0) {
            // A data chunk whose stated size runs past the end is cut down to the bytes actually
            // present.
            std::size_t n = std::min<std::size_t>(size, data.size() - pos - 8);
            return data.substr(pos + 8, n);
        }
        // RIFF pads chunks of odd size with one byte, so a chunk of size 5 advances pos by 8 + 5 +
        // 1 = 14.
        pos += 8 + size + (size & 1);
    }
    // An RMID file with no data chunk yields an empty string, which parse_smf then rejects.
    return {};
}

// Reads an SMF variable-length number, seven bits per byte, where a set top bit means another byte
// follows. For example, 0x81 0x00 gives (1 << 7) | 0 = 128. More than four bytes, or running out
// before end, is a failure.
bool read_varlen(const unsigned char* b, std::size_t end, std::size_t& pos, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end) return false;
        unsigned char c = b[pos++];
        value = (value << 7) | (c & 0x7f);
        if (!(c & 0x80)) return true;
    }
    return false;
}

// Reads the header and walks every track for tempo changes and the last tick.
bool parse_smf(const std::string& smf, SmfTiming& t) {
    const auto* b = reinterpret_cast<const unsigned char*>(smf.data());
    if (smf.size() < 14 || smf.compare(0, 4, "MThd") != 0) return false;
    std::uint32_t hlen = be32(b + 4);
    // The header length must cover the six bytes read below and fit in the data; tracks begin
    // right after the header's stated length, not at a fixed offset.
    if (hlen < 6 || 8 + std::size_t(hlen) > smf.size()) return false;
    int ntracks = (b[10] << 8) | b[11];
    int division = (b[12] << 8) | b[13];
    // With the top bit set, the high byte is the negative frame rate and the low byte is ticks per
    // frame. For example, 0xE7 0x28 gives -(-25) = 25 fps × 40 = 1000 ticks per second, and 29
    // stands for 29.97.
    if (division & 0x8000) {
        int fps = -static_cast<signed char>(b[12]);
        int per_frame = b[13];
        if (fps <= 0 || per_frame <= 0) return false;
        t.smpte = true;
        t.ticks_per_second = (fps == 29 ? 29.97 : double(fps)) * per_frame;
    } else {
        if (division == 0) return false;
        t.division = division;
    }
    // `order` records the order in which tempo events were found across all tracks, so that events
    // at the same tick keep file order after sorting.
    struct RawTempo {
        std::int64_t tick;
        int order;
        double us;
    };
    std::vector<RawTempo> raw;
    std::size_t pos = 8 + hlen;
    int found = 0;
    // Chunks that are not MTrk are skipped without counting toward ntracks; the walk stops once
    // the header's track count is reached or fewer than 8 bytes remain.
    while (found < ntracks && pos + 8 <= smf.size()) {
        std::uint32_t len = be32(b + pos + 4);
        bool is_track = smf.compare(pos, 4, "MTrk") == 0;
        std::size_t start = pos + 8;
        // A track whose stated length runs past the data is read only up to the end of the data.
        std::size_t end = std::min<std::size_t>(smf.size(), start + len);
        pos = start + len;
        if (!is_track) continue;
        ++found;
        std::size_t p = start;
        std::int64_t tick = 0;
        unsigned char running = 0;
        // Any malformed event ends this track only; the ticks read so far still count toward
        // end_tick.
        while (p < end) {
            std::uint32_t delta;
            if (!read_varlen(b, end, p, delta)) break;
            tick += delta;
            if (p >= end) break;
            unsigned char status = b[p];
            if (status >= 0x80) {
                ++p;
            } else {
                status = running;   // running status: the byte is data
                if (!status) break;
            }
            if (status == 0xff) {
                if (p >= end) break;
                unsigned char type = b[p++];
                std::uint32_t mlen;
                if (!read_varlen(b, end, p, mlen) || p + mlen > end) break;
                // Meta type 0x51 carries the tempo as 24-bit microseconds per quarter note; a zero
                // tempo is ignored to avoid dividing by zero later.
                if (type == 0x51 && mlen == 3) {
                    double us = double((b[p] << 16) | (b[p + 1] << 8) | b[p + 2]);
                    if (us > 0) raw.push_back({tick, int(raw.size()), us});
                }
                p += mlen;
                if (type == 0x2f) break;   // end of track
            } else if (status == 0xf0 || status == 0xf7) {
                std::uint32_t slen;
                if (!read_varlen(b, end, p, slen) || p + slen > end) break;
                p += slen;
            } else if (status >= 0x80 && status < 0xf0) {
                running = status;
                unsigned char kind = status & 0xf0;
                // Program change (0xC0) and channel pressure (0xD0) carry one data byte; the other
                // channel messages carry two.
                p += (kind == 0xc0 || kind == 0xd0) ? 1 : 2;
                if (p > end) break;
            } else {
                break;   // undefined system message: the rest of the track cannot be read
            }
        }
        t.end_tick = std::max(t.end_tick, tick);
    }
    if (found == 0) return false;
    // Orders tempo events by tick, and within a tick by discovery order, so the last event found
    // at a tick wins below.
    std::stable_sort(raw.begin(), raw.end(), [](const RawTempo& a, const RawTempo& b2) {
        return a.tick != b2.tick ? a.tick < b2.tick : a.order < b2.order;
    });
    t.tempo.push_back(TempoPoint{});
    for (const RawTempo& r : raw) {
        TempoPoint& last = t.tempo.back();
        // A change at the same tick as the previous point replaces that tempo, so a tempo at tick
        // 0 overrides the default at the front.
        if (r.tick == last.tick) {
            last.us_per_quarter = r.us;
            continue;
        }
        TempoPoint next;
        next.tick = r.tick;
        // Elapsed time of the previous segment. For example, division 480 at 500000 µs from tick 0
        // to tick 960 gives 960 × 0.5 / 480 = 1.0 s.
        next.seconds = last.seconds + double(r.tick - last.tick) * last.us_per_quarter / 1e6 / t.division;
        next.us_per_quarter = r.us;
        t.tempo.push_back(next);
    }
    return true;
}

// Finds the last tempo point at or before `tick` and extends from it linearly. For example, tick
// 1200, with a point at tick 960 (1.0 s, 250000 µs), gives 1.0 + 240 × 0.25 / 480 = 1.125 s.
double tick_to_seconds(const SmfTiming& t, std::int64_t tick) {
    if (t.smpte) return double(tick) / t.ticks_per_second;
    const TempoPoint* seg = &t.tempo.front();
    for (const TempoPoint& p : t.tempo) {
        if (p.tick > tick) break;
        seg = &p;
    }
    return seg->seconds + double(tick - seg->tick) * seg->us_per_quarter / 1e6 / t.division;
}

// The inverse of tick_to_seconds: finds the last point at or before `seconds`, then converts the
// remainder with that segment's tempo.
std::int64_t seconds_to_tick(const SmfTiming& t, double seconds) {
    if (t.smpte) return static_cast<std::int64_t>(std::floor(seconds * t.ticks_per_second));
    const TempoPoint* seg = &t.tempo.front();
    for (const TempoPoint& p : t.tempo) {
        if (p.seconds > seconds) break;
        seg = &p;
    }
    double ticks = (seconds - seg->seconds) * 1e6 / seg->us_per_quarter * t.division;
    // The small epsilon keeps floor from losing a tick when rounding leaves a value such as
    // 479.9999999 for an exact 480.
    return seg->tick + static_cast<std::int64_t>(std::floor(ticks + 1e-9));
}

// Sizes the buffer from the file status, then keeps only the bytes fread returned. A short read
// still counts as success, and parse_smf judges the contents.
bool read_whole_file(const std::string& path, std::string& out) {
    const FileStatus st = file_status(path);
    if (st.kind != FileKind::file) return false;
    std::FILE* f = open_file(path, "rb");
    if (!f) return false;
    out.resize(static_cast<std::size_t>(st.size));
    std::size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    out.resize(got);
    return true;
}

}  // namespace

namespace {

// Options for MIDI files opened through decoder_open_file.
struct MidiDefaultsState {
    // Guards `options`, which decoder_set_midi_defaults writes and midi_defaults copies out,
    // possibly from different threads.
    std::mutex m;
    MidiOptions options;
};

MidiDefaultsState& midi_defaults_state() {
    static MidiDefaultsState state;
    return state;
}

}  // namespace

// Owns one FluidSynth settings/synth/player chain. `smf` is kept for the stream's lifetime because
// every new player is given this buffer again. `length` and `pos` count frames at `freq`, and
// `pos` is reset by each seek.
struct MidiStream {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
    // -1 means no SoundFont loaded yet.
    int font_id = -1;
    std::string smf;
    SmfTiming timing;
    int freq = 44100;
    std::int64_t length = 0;   // frames up to the last event of the song
    std::int64_t pos = 0;
    bool ended = false;
};

namespace {

// fluid() is dereferenced only when a player exists, so this is also reachable before the library
// has been loaded.
void free_player(MidiStream& m) {
    if (m.player) {
        fluid()->player_stop(m.player);
        fluid()->delete_fluid_player(m.player);
        m.player = nullptr;
    }
}

// A fresh player at `tick` (0 = the start).
bool start_player(MidiStream& m, std::int64_t tick) {
    free_player(m);
    // All channels (-1) are silenced, so notes from the old position do not ring into the new one.
    fluid()->synth_all_sounds_off(m.synth, -1);
    m.player = fluid()->new_fluid_player(m.synth);
    if (!m.player) return false;
    if (fluid()->player_add_mem(m.player, m.smf.data(), m.smf.size()) != FLUID_OK) {
        free_player(m);
        return false;
    }
    // A player that has not started takes any seek position; it is applied when the file is
    // loaded on the first rendered block (notes held across the position are not replayed,
    // controllers and programs are).
    if (tick > 0 && fluid()->player_seek(m.player, static_cast<int>(std::min<std::int64_t>(tick, INT32_MAX))) != FLUID_OK) {
        free_player(m);
        return false;
    }
    if (fluid()->player_play(m.player) != FLUID_OK) {
        free_player(m);
        return false;
    }
    return true;
}

// Each FluidSynth object is freed only if it was created, so this also cleans up a stream that
// failed partway through decoder_open_midi. The player goes before the synth it plays through.
void free_midi(MidiStream* m) {
    if (!m) return;
    free_player(*m);
    if (m->synth) fluid()->delete_fluid_synth(m->synth);
    if (m->settings) fluid()->delete_fluid_settings(m->settings);
    delete m;
}

// The new font is loaded before the old one is unloaded, so a failed load leaves the current font
// in place. The flag passed as 1 asks FluidSynth to reassign presets.
bool load_font(MidiStream& m, const std::string& path) {
    if (!file_exists(path)) return false;
    int id = fluid()->synth_sfload(m.synth, path.c_str(), 1);
    if (id == FLUID_FAILED) return false;
    if (m.font_id >= 0) fluid()->synth_sfunload(m.synth, m.font_id, 1);
    m.font_id = id;
    return true;
}

}  // namespace

// The order of checks decides the error: unreadable path gives kErrFileOpen; bad SMF gives
// kErrFileForm; no SoundFont or no library gives kErrNotAvail; settings failure gives kErrMem;
// synth failure gives kErrInit; a failed player start gives kErrFileForm. The file is parsed
// before the library is loaded.
Decoder* decoder_open_midi(const std::string& path, const MidiOptions& options, int& error) {
    error = kOk;
    std::string data;
    if (path.empty() || !read_whole_file(path, data)) {
        error = kErrFileOpen;
        return nullptr;
    }
    auto* m = new MidiStream;
    m->smf = unwrap_rmid(data);
    if (!parse_smf(m->smf, m->timing)) {
        error = kErrFileForm;
        free_midi(m);
        return nullptr;
    }
    std::string font = options.sound_font;
    if (font.empty()) font = find_system_sound_font();
    if (font.empty()) {
        error = kErrNotAvail;
        free_midi(m);
        return nullptr;
    }
    // An out-of-range request is pulled to the nearest limit; for example, 192000 becomes 96000.
    m->freq = std::clamp(options.freq, 8000, 96000);
    if (!fluid()) {
        error = kErrNotAvail;
        free_midi(m);
        return nullptr;
    }
    m->settings = fluid()->new_fluid_settings();
    if (!m->settings) {
        error = kErrMem;
        free_midi(m);
        return nullptr;
    }
    fluid()->settings_setnum(m->settings, "synth.sample-rate", m->freq);
    fluid()->settings_setint(m->settings, "synth.polyphony", std::clamp(options.max_voices, 1, 65535));
    // One core keeps rendering on the calling thread, with no FluidSynth worker threads.
    fluid()->settings_setint(m->settings, "synth.cpu-cores", 1);
    // FluidSynth's default gain (0.2) leaves ordinary songs very quiet next to other media.
    fluid()->settings_setnum(m->settings, "synth.gain", 0.5);
    m->synth = fluid()->new_fluid_synth(m->settings);
    if (!m->synth) {
        error = kErrInit;
        free_midi(m);
        return nullptr;
    }
    fluid()->synth_set_interp_method(m->synth, -1,
                                  options.sinc_interpolation ? FLUID_INTERP_HIGHEST : FLUID_INTERP_DEFAULT);
    if (!load_font(*m, font)) {
        error = kErrNotAvail;
        free_midi(m);
        return nullptr;
    }
    if (!start_player(*m, 0)) {
        error = kErrFileForm;
        free_midi(m);
        return nullptr;
    }
    // Length in frames at the output rate. For example, end_tick 1920 at division 480 and 500000
    // µs is 2.0 s, × 44100 = 88200 frames.
    m->length = std::llround(tick_to_seconds(m->timing, m->timing.end_tick) * double(m->freq));
    auto* d = new Decoder;
    d->info.freq = m->freq;
    d->info.chans = 2;
    d->info.format = "midi";
    d->info.length_frames = m->length;
    d->info.bitrate_kbps = 0;
    d->info.vbr = false;
    d->info.seekable = true;
    d->midi = m;
    return d;
}

void decoder_set_midi_defaults(const MidiOptions& options) {
    MidiDefaultsState& st = midi_defaults_state();
    std::lock_guard lk(st.m);
    st.options = options;
}

MidiOptions midi_defaults() {
    MidiDefaultsState& st = midi_defaults_state();
    std::lock_guard lk(st.m);
    return st.options;
}

bool is_midi_file(const std::string& path) {
    std::FILE* f = open_file(path, "rb");
    if (!f) return false;
    char head[12] = {};
    std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n >= 4 && std::memcmp(head, "MThd", 4) == 0) return true;
    // An RMID file is recognised only when all 12 header bytes were read; a bare SMF needs only
    // its first 4.
    return n == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0;
}

bool decoder_midi_set_font(Decoder* d, const std::string& path) {
    // Fails for a null decoder or one that is not backed by a MIDI stream.
    if (!d || !d->midi) return false;
    return load_font(*d->midi, path);
}

void midi_close(MidiStream* m) {
    free_midi(m);
}

// The song ends with its last event (the end-of-track of the longest track), like the
// length says; notes still sounding are cut there.
int midi_read(MidiStream* m, float* out, int frames) {
    // Renders in blocks of at most 1024 frames, each capped by the frames requested and the frames
    // left before `length`. `done` enters `left` because `pos` is updated only after the loop.
    constexpr int kBlock = 1024;
    int done = 0;
    while (done < frames && !m->ended) {
        std::int64_t left = m->length - m->pos - done;
        // The song also ends early if the player reports that it is done or if no player exists
        // after a failed seek.
        if (left <= 0 || !m->player || fluid()->player_get_status(m->player) == FLUID_PLAYER_DONE) {
            m->ended = true;
            break;
        }
        // For example, with length 88200, pos 88000 and 4096 frames requested, n is 200, and the
        // next pass finds left = 0 and marks the end.
        int n = static_cast<int>(std::min<std::int64_t>({kBlock, frames - done, left}));
        float* p = out + std::size_t(done) * 2;
        // Writes interleaved stereo: left samples from offset 0 and right from offset 1, each with
        // a stride of 2 floats.
        if (fluid()->synth_write_float(m->synth, n, p, 0, 2, p, 1, 2) != FLUID_OK) {
            // A failure on the first block returns -1; after some frames have been written, the
            // partial count is returned instead.
            if (done == 0) return -1;
            break;
        }
        done += n;
    }
    m->pos += done;
    if (m->pos >= m->length) m->ended = true;
    return done;
}

bool midi_ended(const MidiStream* m) {
    return m->ended;
}

std::int64_t midi_position(const MidiStream* m) {
    return m->pos;
}

bool midi_seek(MidiStream* m, std::int64_t frame) {
    // The frame is clamped to the song, converted to seconds at `freq`, and then to a tick through
    // the tempo map. For example, frame 44100 at 44100 Hz is 1.0 s, which is tick 480 at 500000 µs
    // and division 480.
    frame = std::clamp<std::int64_t>(frame, 0, m->length);
    std::int64_t tick = seconds_to_tick(m->timing, double(frame) / double(m->freq));
    if (!start_player(*m, tick)) {
        // On failure the old player is already freed, so the stream is marked ended and `pos` is
        // left unchanged.
        m->ended = true;
        return false;
    }
    m->pos = frame;
    // Seeking to exactly `length` leaves the stream at its end, so the next read returns 0.
    m->ended = frame >= m->length;
    return true;
}

std::string fluidsynth_version() {
    // Empty when the library cannot be loaded.
    const char* v = fluid() ? fluid()->version_str() : nullptr;
    return v ? std::string("FluidSynth ") + v : std::string();
}

std::string find_system_sound_font() {
    static const char* const kCandidates[] = {
        "/usr/share/sounds/sf2/default-GM.sf2",
        "/usr/share/sounds/sf2/FluidR3_GM.sf2",
        "/usr/share/sounds/sf2/TimGM6mb.sf2",
        "/usr/share/soundfonts/default.sf2",
    };
    // Returns the first candidate that exists, in list order; empty when none exists, which makes
    // decoder_open_midi fail with kErrNotAvail unless the options name a font.
    for (const char* p : kCandidates) {
        if (file_exists(p)) return p;
    }
    return {};
}

}  // namespace tl::engine::detail

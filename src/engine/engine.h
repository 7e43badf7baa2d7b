// The audio engine: decoding streams, output streams, devices, attributes, syncs and DSP.
//
// Handles are 32-bit numbers, 0 meaning failure; the reason of the last failure on the
// calling thread is error_code(). Every call below is safe from the GUI thread; the
// functions marked "mixing thread ok" may also be called from stream procedures and DSP
// procedures, which run on the engine's mixing thread.
//
// Threads of the engine:
//   - the device callback (SDL's audio thread, or the pacing thread of the "No sound"
//     device) only copies already rendered audio out of each playing channel's ring buffer,
//     applies the VOL attribute and mixes. It never allocates, locks or logs.
//   - the mixing thread keeps each playing channel's ring buffer filled: it pulls the
//     channel's stream (decoder, tempo stream or user procedure), runs the DSP chain and
//     resamples to the device rate. It also fires END syncs.
//   - one reader thread per URL stream downloads and decodes ahead; it fires META and
//     DOWNLOAD syncs.
// Sync procedures run on these engine threads: they must only post messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tl::engine {

using Handle = std::uint32_t;

// Error codes: the numbers keep the meanings the loading and transport code relies on.
enum Error : int {
    kOk = 0,
    kErrMem = 1,
    kErrFileOpen = 2,
    kErrDriver = 3,
    kErrHandle = 5,
    kErrFormat = 6,
    kErrPosition = 7,
    kErrInit = 8,
    kErrStart = 9,
    kErrSsl = 10,
    kErrAlready = 14,
    kErrNotAudio = 17,
    kErrIllType = 19,
    kErrIllParam = 20,
    kErrNo3d = 21,
    kErrDevice = 23,
    kErrNoPlay = 24,
    kErrNotFile = 27,
    kErrEmpty = 31,
    kErrNoNet = 32,
    kErrCreate = 33,
    kErrNotAvail = 37,
    kErrDecode = 38,
    kErrTimeout = 40,
    kErrFileForm = 41,
    kErrCodec = 44,
    kErrEnded = 45,
    kErrUnknown = -1,
};

int error_code();   // last error of the calling thread

// ---- configuration (applies to streams created afterwards) -------------------------------
enum class Config {
    Buffer,        // playback buffer length, ms (10..5000)
    UpdatePeriod,  // mixing thread period, ms (5..500)
    CurveVol,      // 1 = logarithmic VOL curve (kept for completeness; VOL is linear gain here)
    NetTimeout,    // connection timeout, ms
    NetBuffer,     // network buffer length, ms of audio
    NetPrebuf,     // percent of the network buffer filled before a URL stream plays
    MidiVoices,    // FluidSynth polyphony
};
void set_config(Config option, int value);
int get_config(Config option);
void set_net_agent(const std::string& agent);
std::string net_agent();

// ---- devices --------------------------------------------------------------------------------
struct DeviceInfo {
    std::string name;        // UTF-8
    bool enabled = false;
    bool is_default = false;
    bool initialised = false;
};
inline constexpr const char* kNoSoundDevice = "No sound";
// Devices are numbered from 1; false past the end. The last device is always "No sound".
bool device_info(int index, DeviceInfo& out);
int device_count();
// Opens output on a device (-1 = the system default, kNoSoundOnly below) at freq Hz. Only one
// device is open at a time.
bool init(int device, int freq);
// For init(): "No sound", without asking the sound system for its devices (offline rendering:
// the sound library is not even loaded). current_device() then answers kNoSoundOnly.
inline constexpr int kNoSoundOnly = -2;
// Closes the output; frees every stream.
bool free();
bool is_initialised();
int current_device();   // index of the open device, or 0 when none
// The name of the audio driver in use ("pulseaudio", "alsa", "none"), for diagnostics.
std::string driver_name();

// ---- streams --------------------------------------------------------------------------------
enum StreamFlags : std::uint32_t {
    kDecode = 0x200000,        // decoding only: read with get_data, never played
    kSampleFloat = 0x100,      // 32-bit float samples (every stream is float internally)
    kStatus = 0x800000,        // URL: keep the HTTP/ICY headers
    kBlock = 0x100000,         // URL: stream in blocks, no seeking (live radio)
    kMidiSincInterp = 0x800000,// MIDI: sinc interpolation
    kFreeSource = 0x10000,     // tempo stream: frees its source with it
    kAutoFree = 0x40000,
};

Handle stream_create_file(const std::string& path, std::uint32_t flags);
Handle midi_stream_create_file(const std::string& path, std::uint32_t flags);
Handle stream_create_url(const std::string& url, std::uint32_t flags);

// Stream procedure: fill up to `bytes` of float samples; return the bytes written, or'ed
// with kStreamProcEnd when the stream has ended. Runs on the mixing thread.
inline constexpr std::uint32_t kStreamProcEnd = 0x80000000u;
using StreamProc = std::uint32_t (*)(Handle stream, void* buffer, std::uint32_t bytes, void* user);
Handle stream_create(int freq, int chans, std::uint32_t flags, StreamProc proc, void* user);
// Lets channel_requeue render a played user stream again: the procedure is asked to go back so
// that its next delivery is the frame `frame` of its output (counted, as positions are, from
// the last set position), and answers false when it cannot. Called on the thread that asked for
// the requeue, under the channel's lock (so never while the stream procedure runs), with the
// stream procedure's user data.
using StreamRewindProc = bool (*)(Handle stream, std::uint64_t frame, void* user);
bool stream_set_rewind(Handle h, StreamRewindProc rewind);

// Tempo stream over a decoding source (SoundTouch). The source must be a decoding stream.
Handle tempo_create(Handle source, std::uint32_t flags);

bool stream_free(Handle h);

// ---- MIDI sound fonts -------------------------------------------------------------------
using FontHandle = std::uint32_t;
FontHandle midi_font_init(const std::string& path);
bool midi_font_free(FontHandle font);
bool midi_set_default_font(FontHandle font);   // 0 clears
bool midi_stream_set_font(Handle stream, FontHandle font);
// The General MIDI SoundFont of the system, or empty.
std::string system_sound_font();

// ---- channel state --------------------------------------------------------------------------
enum class Active { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };
bool channel_play(Handle h, bool restart);
bool channel_pause(Handle h);
bool channel_stop(Handle h);
// Stopped for an unknown handle as well; then error_code() is kErrHandle.
Active channel_is_active(Handle h);

struct ChannelInfo {
    int freq = 0;
    int chans = 0;
    std::uint32_t flags = 0;
    std::string format;      // decoder's short name ("mp3", "flac", "midi", "tempo", "user")
};
bool channel_get_info(Handle h, ChannelInfo& out);

// ---- attributes -----------------------------------------------------------------------------
enum class Attrib {
    Freq,          // playback sample rate, Hz (resamples the output)
    Vol,           // linear gain, 0..
    Buffer,        // playback buffer length in seconds (0 = the config default)
    Bitrate,       // read only: kbps
    Vbr,           // read only: 1 when the bitrate varies
    // decoding streams, and tempo streams for their source
    SkipSilence,   // ms: silences (below -50 dBFS) longer than this are shortened to it; 0 off
    SkippedSilence,// read only: seconds of silence taken out since the stream was opened
    // tempo streams
    Tempo,         // percent, -95..5000
    TempoPitch,    // semitones, -60..60
    TempoFreq,     // Hz of the source as seen by the stretcher (rate change)
    TempoUseAaFilter,
    TempoAaFilterLength,
    TempoUseQuickAlgo,
    TempoSequenceMs,
    TempoSeekWindowMs,
    TempoOverlapMs,
    TempoPreventClick,
};
bool channel_set_attribute(Handle h, Attrib a, float value);   // mixing thread ok
bool channel_get_attribute(Handle h, Attrib a, float& value);  // mixing thread ok

// ---- tags -----------------------------------------------------------------------------------
enum class TagKind {
    Id3 = 0,       // raw 128-byte ID3v1 block
    Id3v2 = 1,     // raw ID3v2 block (header included)
    Ogg = 2,       // key=value list (Vorbis comments, also Opus and FLAC)
    Http = 3,      // HTTP response header lines
    Icy = 4,       // ICY header lines (icy-name:..., icy-genre:..., icy-br:...)
    Meta = 5,      // "StreamTitle='...';" of the last in-stream metadata
    Ape = 6,       // key=value list
    Mp4 = 7,       // key=value list
    Wma = 8,       // key=value list
    Mf = 13,       // key=value list (other containers)
    RiffInfo = 0x100,  // key=value list
};
// Binary kinds give one item holding the raw bytes. False when the stream has no such tags.
bool channel_get_tags(Handle h, TagKind kind, std::vector<std::string>& out);

// Chapters as the demuxer reports them (MP4/M4B, Matroska, ID3 CHAP...).
struct DemuxChapter {
    double start = 0;
    std::string title;
};
bool channel_get_chapters(Handle h, std::vector<DemuxChapter>& out);

// ---- position -------------------------------------------------------------------------------
inline constexpr std::uint64_t kBadPos = ~0ull;
enum PosMode : std::uint32_t { kPosByte = 0, kPosFlush = 0x1000000 };
std::uint64_t channel_get_length(Handle h);      // bytes of float samples; kBadPos when unknown
std::uint64_t channel_get_position(Handle h);    // bytes; for a played stream what is heard
// On a user stream only what was rendered ahead is dropped (the procedure is asked again) and the
// position counts on from `pos`.
bool channel_set_position(Handle h, std::uint64_t pos, std::uint32_t mode);
double channel_bytes2seconds(Handle h, std::uint64_t bytes);   // < 0 on failure
std::uint64_t channel_seconds2bytes(Handle h, double seconds); // kBadPos on failure

// Reads decoded float samples from a decoding stream. Returns bytes read, 0 at the end,
// or kBadData (-1) on error. Mixing thread ok.
inline constexpr std::uint32_t kBadData = ~0u;
std::uint32_t channel_get_data(Handle h, void* buffer, std::uint32_t bytes);

// Renders an output stream that is not playing through its whole chain (stream, DSP, rate) into
// device-rate stereo float frames, as fast as the machine allows, for offline rendering.
// Returns frames written; 0 at the end.
int channel_render(Handle h, float* stereo_out, int frames);
// The same at the stream's own rate and channel count: the stream and its DSP chain, without
// the resampling to the device (its Freq attribute is not applied). `out` takes frames x chans
// floats. Returns frames written; 0 at the end.
int channel_render_native(Handle h, float* out, int frames);

// Renders again what a played stream has buffered ahead, from the position being heard, so
// that changed parameters or DSP settings are heard at once rather than after the buffer.
// False when the stream cannot go back (live streams, user streams without a rewind procedure).
bool channel_requeue(Handle h);

// ---- syncs ----------------------------------------------------------------------------------
enum class SyncType { End, Meta, Download };
inline constexpr std::uint32_t kSyncOnetime = 0x80000000u;
using SyncProc = void (*)(Handle sync, Handle channel, std::uint32_t data, void* user);
Handle channel_set_sync(Handle h, SyncType type, std::uint32_t flags, SyncProc proc, void* user);
bool channel_remove_sync(Handle h, Handle sync);

// ---- DSP ------------------------------------------------------------------------------------
// A DSP procedure processes interleaved float samples in place on the mixing thread, in the
// channel's own rate and channel count. Higher priority runs first.
using DspProc = void (*)(Handle dsp, Handle channel, float* samples, int frames, int chans, void* user);
Handle channel_set_dsp(Handle h, DspProc proc, void* user, int priority);
bool channel_remove_dsp(Handle h, Handle dsp);
bool channel_remove_all_dsp(Handle h);
// A DSP procedure that keeps what it saw (a recorder) hears of the frames that will never be
// heard: when channel_requeue renders again what was rendered ahead, or a flushing
// channel_set_position drops it, `rewind` gets the number of frames, in the channel's own rate,
// that had passed the DSP chain and were thrown away. It runs on the
// thread that called channel_requeue, under the channel's lock, so never at the same time as the
// DSP procedure itself.
using DspRewindProc = void (*)(Handle dsp, Handle channel, std::uint64_t frames, void* user);
bool channel_set_dsp_rewind(Handle h, Handle dsp, DspRewindProc rewind);

// ---- components -----------------------------------------------------------------------------
struct Component {
    std::string name;      // "FFmpeg 5.1 (libavformat 59.27)"
    bool loaded = false;
};
// What the engine really uses, in load order; failures included.
std::vector<Component> components();

// ---- diagnostics for tests ------------------------------------------------------------------
int live_handle_count();   // streams, syncs and DSPs alive

}  // namespace tl::engine

// Decoders behind the engine's decoding streams: FFmpeg for files and http/https streams,
// FluidSynth for MIDI. Every decoder delivers interleaved 32-bit float frames at its own
// sample rate and channel count.
//
// Threads: a Decoder is used by one thread at a time (the engine serialises access with the
// owning stream's lock). A URL decoder runs its own reader thread, which downloads and
// decodes ahead into a bounded buffer so that decoder_read never waits on the network; the
// reader thread calls the event procedures (metadata changed, download finished).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace tl::engine::detail {

struct Decoder;

struct DecoderInfo {
    int freq = 0;
    int chans = 0;
    std::string format;            // short demuxer/codec name: "mp3", "flac", "ogg", "midi", ...
    std::int64_t length_frames = -1;  // -1 when unknown (live streams)
    int bitrate_kbps = 0;          // nominal bitrate at open, 0 when unknown
    bool vbr = false;
    bool seekable = false;
};

struct UrlOptions {
    int timeout_ms = 30000;        // connect and read timeout
    int buffer_ms = 10000;         // decoded audio kept ahead by the reader thread
    int prebuffer_percent = 50;    // of buffer_ms, before decoder_ready() becomes true
    std::string user_agent;
    bool keep_headers = true;      // keep HTTP and ICY headers for tags
    bool block = false;            // streamed without seeking
};

struct MidiOptions {
    std::string sound_font;        // path; empty = the system General MIDI font if any
    int max_voices = 128;
    bool sinc_interpolation = false;
    int freq = 44100;
};

using DecoderEvent = void (*)(void* user);

// Open functions return nullptr on failure and set `error` to an engine Error code:
// kErrFileOpen (cannot open), kErrFileForm (not a format we decode), kErrCodec (no decoder
// for the codec), kErrFormat (unsupported sample format), kErrNoNet / kErrTimeout / kErrSsl
// for URLs, kErrMem.
Decoder* decoder_open_file(const std::string& path, int& error);
Decoder* decoder_open_midi(const std::string& path, const MidiOptions& options, int& error);
Decoder* decoder_open_url(const std::string& url, const UrlOptions& options, int& error);
// Options for MIDI files that reach decoder_open_file (it hands Standard MIDI Files and RMID
// files on to the MIDI decoder). Process-wide; MidiOptions{} restores the defaults.
void decoder_set_midi_defaults(const MidiOptions& options);
// MIDI streams: replaces the SoundFont (the next notes use it). False when it cannot be loaded
// or the decoder is not a MIDI one; the old font then stays.
bool decoder_midi_set_font(Decoder* d, const std::string& path);
void decoder_close(Decoder* d);

const DecoderInfo& decoder_info(const Decoder* d);

// Reads up to `frames` frames. Returns frames read (> 0), 0 when nothing is available now
// (decoder_ended tells whether that is the end), -1 on a decoding error.
int decoder_read(Decoder* d, float* out, int frames);
bool decoder_ended(const Decoder* d);
// URL streams: true once the pre-buffer is filled (or the stream ended). Files: always true.
bool decoder_ready(const Decoder* d);
// Position of the next frame decoder_read delivers, in frames from the start.
std::int64_t decoder_position(const Decoder* d);
// Sample-accurate seek to a frame; false when the stream cannot seek.
bool decoder_seek(Decoder* d, std::int64_t frame);
// Current bitrate in kbps (varies for VBR), 0 when unknown.
int decoder_bitrate(const Decoder* d);

bool decoder_tags(const Decoder* d, TagKind kind, std::vector<std::string>& out);
bool decoder_chapters(const Decoder* d, std::vector<DemuxChapter>& out);

// URL streams only: event procedures, called on the reader thread.
void decoder_set_events(Decoder* d, DecoderEvent on_meta, DecoderEvent on_download_done, void* user);

// Library versions for the components list: "FFmpeg 5.1.x (libavformat 59.27.100)" and
// "FluidSynth 2.3.1"; empty when the library is not available.
std::string ffmpeg_version();
std::string fluidsynth_version();
// The system General MIDI SoundFont, or empty when none is installed.
std::string find_system_sound_font();

}  // namespace tl::engine::detail

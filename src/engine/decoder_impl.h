// Inside the decoders: the Decoder record shared by the FFmpeg and the MIDI decoder files.
// Only decoder_ffmpeg.cpp and decoder_midi.cpp include this.
#pragma once

#include <cstdint>
#include <string>

#include "engine/decoder.h"

namespace tl::engine::detail {

struct FileStream;   // local file through FFmpeg (decoder_ffmpeg.cpp)
struct UrlStream;    // http/https stream through FFmpeg with a reader thread (decoder_ffmpeg.cpp)
struct MidiStream;   // Standard MIDI File through FluidSynth (decoder_midi.cpp)

// Exactly one of the three stream pointers is set.
struct Decoder {
    DecoderInfo info;
    FileStream* file = nullptr;
    UrlStream* url = nullptr;
    MidiStream* midi = nullptr;
};

// The MIDI side, called by the common entry points.
MidiOptions midi_defaults();
bool is_midi_file(const std::string& path);
void midi_close(MidiStream* m);
int midi_read(MidiStream* m, float* out, int frames);
bool midi_ended(const MidiStream* m);
std::int64_t midi_position(const MidiStream* m);
bool midi_seek(MidiStream* m, std::int64_t frame);

}  // namespace tl::engine::detail

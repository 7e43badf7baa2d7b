// Encoders of the recorder: 16-bit PCM WAV (our own writer), MP3 (LAME, constant bitrate),
// Ogg Vorbis (libvorbis at a nominal bitrate) and FLAC (libFLAC, 16-bit), behind one small
// interface. Each takes interleaved float frames in the format fixed when it was opened.
//
// Every encoder writes through a FileSink, which reports the system error number of a failed
// write (ENOSPC for a full disk) instead of going on. Encoders run on the recorder's writer
// thread only; nothing here is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

namespace tl::recording {

enum Format : int { kWav = 0, kMp3 = 1, kOgg = 2, kFlac = 3 };

// ".wav", ".mp3", ".ogg" or ".flac"; anything out of range is WAV.
const char* format_extension(int format);

// A file written with the system's plain write calls.
class FileSink {
public:
    ~FileSink();
    // 0, or the errno of the failed open. The file is created; it must not exist, unless
    // `replace` (then it is emptied first).
    int open(const std::string& path, bool replace = false);
    int write(const void* data, std::size_t size);   // 0 or errno
    int write_at(std::uint64_t offset, const void* data, std::size_t size);   // 0 or errno; position kept
    int seek(std::uint64_t offset);                   // 0 or errno
    std::uint64_t tell() const { return pos_; }
    int close();                                      // 0 or errno
    int error() const { return error_; }              // the first error, sticky
    bool opened() const { return opened_; }           // this sink created its file

private:
    SystemFile file_;
    std::uint64_t pos_ = 0;
    int error_ = 0;
    bool opened_ = false;
};

// Tests: make every write that would take the total bytes written by all sinks past `bytes` fail
// with `error` (ENOSPC by default); a negative value ends the fault. Any thread.
void inject_write_fault(std::int64_t bytes, int error = 28);

// What an encoder produces.
struct EncoderSettings {
    int format = kWav;
    int rate = 44100;
    int chans = 2;       // MP3 takes 1 or 2
    int bitrate = 192;   // kbps, MP3 and Ogg Vorbis
    bool replace = false;   // an existing file is written over (a file the user named); else it must not exist
};

class Encoder {
public:
    virtual ~Encoder() = default;
    // Encodes `frames` interleaved float frames. 0 or errno.
    virtual int write(const float* samples, int frames) = 0;
    // Makes what was written so far readable after a crash (the WAV sizes). 0 or errno.
    virtual int checkpoint() { return 0; }
    // Flushes, completes the headers and closes. 0 or errno. Called once.
    virtual int finish() = 0;
    // True when the file cannot take more (a WAV file near the 4 GiB its sizes can count).
    virtual bool full() const { return false; }
};

// The code open_encoder gives when the encoder refuses its settings (a bitrate LAME has not).
inline constexpr int kRefused = -1;

// Opens the file (which must not exist) and starts the encoder. On failure returns null with
// `error` = the errno of the file, or kRefused; a refused encoder leaves no file behind.
std::unique_ptr<Encoder> open_encoder(const EncoderSettings& settings, const std::string& path, int& error);

// Tests: the data size at which a WAV file counts as full (default just under 4 GiB).
void set_wav_limit_for_tests(std::uint64_t bytes);

// The 16-bit value of a float sample, as every 16-bit output of the program rounds it.
std::int16_t to_pcm16(float v);

}  // namespace tl::recording

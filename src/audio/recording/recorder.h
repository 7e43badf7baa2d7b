// The recorder: a tap on the output stream that copies what plays into a lock-free ring, and a
// writer thread that converts and encodes it into one file.
//
// Real-time contract of the tap: it runs on the engine's mixing thread as a DSP procedure and
// only copies frames into the ring. It never allocates, locks, logs or touches a file; when the
// ring is full it drops the block and counts the dropped frames.
//
// Where the tap sits: priority kTapPriority, just above the gain stage (-2000000000), below every
// effect. Effects use priorities above -1000000000, so the recording hears the tempo processor
// and every effect, but neither the volume nor the mute.
//
// The recorder belongs to the output, not to one stream: recorder_attach moves the tap to each
// new output stream and the same file goes on; a stream of another rate or channel count is
// converted (libswresample) to the format fixed at the start.
//
// What the engine renders ahead and then renders again (a volume or effect change heard at
// once) would be recorded twice: the engine tells the tap how many frames it threw away, and the
// writer, which holds back that much before encoding, drops them.
//
// Threads: recorder_start, recorder_attach, recorder_stop and the rest run on the GUI thread (or
// the command-line tool's main thread); the tap on the mixing thread; the encoder on the writer
// thread, which reports its own stop (a full disk, a write error) by posting
// kMsgRecordingFailed.
#pragma once

#include <cstdint>
#include <string>

#include "audio/recording/encoder.h"
#include "engine/engine.h"

namespace tl::recording {

inline constexpr int kTapPriority = -1999999000;

struct RecorderOptions {
    EncoderSettings encoder;    // the file's format; rate and channels of the first stream
    std::string path;           // must not exist
    int holdback_ms = 0;        // longest stretch the engine may render again (its buffer)
    std::string journal;        // a file naming the running recording, removed at the end; empty: none
};

// Opens the file and starts the writer. 0, kRefused (the encoder refused its settings) or the
// errno of the file. Nothing is attached yet.
int recorder_start(const RecorderOptions& options);
// Moves the tap to `output` (a playing or rendering output stream). False when not recording or
// the stream is unknown.
bool recorder_attach(engine::Handle output);
// Stops: takes the tap off, encodes what is left, completes the file. 0, or the errno that ended
// the writer. Does nothing (0) when not recording.
int recorder_stop();
// Started and not yet stopped by recorder_stop (a writer that failed still counts until then).
bool recorder_running();
// The errno that stopped the writer on its own, 0 while it runs well.
int recorder_failure();

struct RecorderStats {
    std::string path;               // the file being written (the last one after a split)
    std::uint64_t frames = 0;       // frames encoded, in the file's format
    std::uint64_t dropped = 0;      // frames lost because the ring was full
    int rate = 0;                   // the file's format
    int chans = 0;
};
RecorderStats recorder_stats();
// Offline rendering (never the mixing thread): waits until the ring has room for `samples`
// samples. False when not recording or the writer has stopped.
bool recorder_wait_for_room(std::size_t samples);

// "name.ext" when free, else "name (2).ext", "name (3).ext"... in the same folder.
std::string free_path(const std::string& path);

// A recording left unfinished by a crash, named in `journal`, is completed: WAV sizes from the
// length on disk in whole frames, FLAC total samples counted by decoding. The journal is removed.
// True when a file was repaired.
bool recover_unfinished(const std::string& journal);
// The same repair of a file of ours in the given format, in place (it needs no free space: a
// header is written over and a cut last frame is cut off). False when it could not be done.
bool repair_recording(const std::string& path, int format);

// Tests: back to no recording (stops a running one).
void reset_recorder();

}  // namespace tl::recording

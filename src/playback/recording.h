// Recording what plays: the R key, the stop at shutdown and for the scheduler, the REC flag, the
// recovery of a recording a crash left unfinished. The recorder itself (tap, writer, encoders)
// is in audio/recording/. Everything here runs on the GUI thread; spoken texts go through tr()
// with interrupt set.
#pragma once

#include <ctime>
#include <string>

#include "engine/engine.h"

namespace tl {

// R (820): stops a running recording, otherwise starts one on what plays: "Nothing to record"
// with nothing loaded, "Cannot write to the recording folder" when the folder cannot be made or
// written, "Cannot get stream info", an MP3, OGG or FLAC encoder that cannot start falls back
// to WAV after a warning box, a WAV file that cannot start shows "Failed to start recording
// (error N)" with the system error number. "Recording started" when it runs.
void toggle_recording();
// Stops a running recording: "Recording stopped". Nothing when none runs.
void stop_recording();
bool is_recording();
// The path of the file being written, empty when not recording.
std::string recording_file();

// open_media calls this for every new output stream: a running recording goes on from it.
void recording_follow_output(engine::Handle output);
// The recorder stopped on its own (kMsgRecordingFailed, lparam = errno): the flag is cleared and
// "Recording stopped: disk full" or "Recording stopped: cannot write the file" is spoken.
void on_recording_failed(int error);
// Start-up: a recording left unfinished by a crash is completed silently.
void recover_recording();
// The journal file naming the running recording.
std::string recording_journal_path();

// Handles the recording command; false for other ids.
bool recording_command(int id);

// Tests: the clock the file names use (0 = the real time).
void set_recording_clock_for_tests(std::time_t now);

}  // namespace tl

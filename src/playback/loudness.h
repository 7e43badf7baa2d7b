// Even loudness for what plays: the gain chosen from the file's tags, or from its EBU R128
// measurement, for the Loudness option ([Listening] Loudness and LoudnessTarget). The gain
// stage (transport) multiplies by loudness_factor(); the user's volume is left alone.
//
// A local file without gain tags is measured once, on a worker thread, the first time it plays
// with the option on; the worker posts kMsgLoudnessMeasured and the GUI thread keeps the result
// in the database (with the file's size and time, so a changed file is measured again) and
// applies it if the file still plays. Everything else runs on the GUI thread.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "info/loudness.h"

namespace tl {

inline constexpr int kMsgLoudnessMeasured = 32780;   // wparam: the measurement's number

// Local files only: the gain for `path` whose tags `tags_stream` carries (0: none read). Sets
// the factor at once when the gain is known, else starts the measurement; the caller applies
// it (update_gain).
void loudness_file_opened(const std::string& path, engine::Handle tags_stream);
// Nothing to even out (a stream, a video, nothing loaded): factor 1, a measurement stopped.
void loudness_cleared();
// The option or the target changed: the factor of what is loaded again, and update_gain.
void loudness_settings_changed();
// kMsgLoudnessMeasured: stores the result and applies it when its file still plays.
void loudness_measured(std::intptr_t number);
// The factor the gain stage applies now (1 = none), and its value in dB.
double loudness_factor();
double loudness_gain_db_now();
// Waits for the worker (shutdown).
void stop_loudness_worker();

// Playing inside an album: not shuffled, and the entry before or after `index` lies in the same
// folder.
bool playing_inside_album(const std::vector<std::string>& entries, int index, bool shuffle);

// Tests: the measuring function (the engine's decoding by default; empty goes back to it), and
// how many measurements have started since.
using LoudnessMeasureFn = std::function<std::optional<LoudnessMeasure>(const std::string& path, const std::atomic<bool>* cancel)>;
void set_loudness_measure_function(LoudnessMeasureFn fn);
int loudness_measurements_started();

}  // namespace tl

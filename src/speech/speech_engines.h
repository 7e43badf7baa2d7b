// The engines behind the speech bridge on this system, each in its own file; the table of each
// system in speech_engines_linux.cpp and speech_engines_windows.cpp.
#pragma once

#include <string>
#include <vector>

#include "speech/speech.h"

namespace tl {

// Name of the environment variable that turns on the log engine.
inline constexpr const char* kSpeechLogVariable = "TUNELARK_SPEECH_LOG";

// "Log": always running; appends each utterance to the file at `path` as one UTF-8 line, a line
// break inside the text written as the two characters \n. Scripts and tests read it.
SpeechEngine log_speech_engine(const std::string& path);
// The line the log engine writes for a text (without the final line break).
std::string speech_log_line(const std::string& text);
// Scripts and tests read what would be spoken from a file: when the variable names one, the log
// engine goes first into the table, so that it wins over any speech service of the machine.
void add_log_engine_from_environment(std::vector<SpeechEngine>& table);

// Windows: whether the last engine, Windows' own voice (SAPI 5), speaks when no screen reader
// runs ([Speech] SystemVoice, off by default: without a screen reader the text is dropped).
// Nothing on Linux, where Speech Dispatcher always stands behind the screen readers.
void set_system_voice_enabled(bool on);
bool system_voice_enabled();

// Linux: "Speech Dispatcher": the user's speech-dispatcher through libspeechd. The connection is made
// and used on a worker thread; no operation keeps the GUI thread longer than about a second,
// even with a missing or hung daemon.
SpeechEngine speechd_speech_engine();
// Tests: forget the connection and the time of the last failed connection.
void reset_speechd_engine();

}  // namespace tl

/*
 * Builds the Linux engine table, with the log engine first when its environment variable names a
 * file and then Speech Dispatcher; the system-voice switch does nothing here.
 */
#include "speech/speech_engines.h"

namespace tl {

void set_system_voice_enabled(bool) {}
bool system_voice_enabled() { return false; }

std::vector<SpeechEngine> platform_speech_engines() {
    std::vector<SpeechEngine> table;
    add_log_engine_from_environment(table);
    table.push_back(speechd_speech_engine());
    return table;
}

}  // namespace tl

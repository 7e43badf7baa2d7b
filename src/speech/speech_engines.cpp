#include <cstdlib>

#include "speech/speech_engines.h"

namespace tl {

std::vector<SpeechEngine> platform_speech_engines() {
    std::vector<SpeechEngine> table;
    // Scripts and tests read what would be spoken from a file; it comes first so that it wins
    // over any speech service of the machine.
    const char* log_path = std::getenv(kSpeechLogVariable);
    if (log_path && *log_path) table.push_back(log_speech_engine(log_path));
    // Windows screen readers go here, in this probe order: JAWS, Window eyes, NVDA,
    // System access, Supernova, ZoomText, ZDSR, Cobra.
    table.push_back(speechd_speech_engine());
    return table;
}

}  // namespace tl

#include "speech/speech_engines.h"

namespace tl {

std::vector<SpeechEngine> platform_speech_engines() {
    std::vector<SpeechEngine> table;
    add_log_engine_from_environment(table);
    // The screen readers join here, in their probe order: JAWS, Window-Eyes, NVDA, System Access,
    // Supernova, ZoomText, ZDSR, Cobra; then the UI Automation notification for everyone else.
    return table;
}

}  // namespace tl

#include "platform/screen_readers.h"
#include "speech/speech_engines.h"

namespace tl {

std::vector<SpeechEngine> platform_speech_engines() {
    std::vector<SpeechEngine> table;
    add_log_engine_from_environment(table);
    // The screen readers in their probe order (JAWS, Window eyes, NVDA, System access,
    // Supernova, ZoomText, ZDSR, Cobra), then the UI Automation notification for any other.
    for (ScreenReader reader : screen_readers()) {
        SpeechEngine e;
        e.name = screen_reader_name(reader);
        e.detect = [reader] { return screen_reader_running(reader); };
        e.say = [reader](const std::string& text, bool interrupt) { return screen_reader_say(reader, text, interrupt); };
        e.stop = [reader] { return screen_reader_stop(reader); };
        e.release = [reader] { screen_reader_release(reader); };
        table.push_back(std::move(e));
    }
    return table;
}

}  // namespace tl

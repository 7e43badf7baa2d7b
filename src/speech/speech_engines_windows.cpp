#include "platform/screen_readers.h"
#include "speech/speech_engines.h"

#include <atomic>

namespace tl {
namespace {

std::atomic<bool> g_system_voice{false};   // set on the GUI thread; read there by the bridge

SpeechEngine engine_of(ScreenReader reader) {
    SpeechEngine e;
    e.name = screen_reader_name(reader);
    e.detect = [reader] { return screen_reader_running(reader); };
    e.say = [reader](const std::string& text, bool interrupt) { return screen_reader_say(reader, text, interrupt); };
    e.stop = [reader] { return screen_reader_stop(reader); };
    e.release = [reader] { screen_reader_release(reader); };
    return e;
}

}  // namespace

void set_system_voice_enabled(bool on) { g_system_voice = on; }
bool system_voice_enabled() { return g_system_voice; }

std::vector<SpeechEngine> platform_speech_engines() {
    std::vector<SpeechEngine> table;
    add_log_engine_from_environment(table);
    // The screen readers in their probe order (JAWS, Window eyes, NVDA, System access,
    // Supernova, ZoomText, ZDSR, Cobra), then the UI Automation notification for any other.
    for (ScreenReader reader : screen_readers()) table.push_back(engine_of(reader));
    // Last, and only when the user asked for it: Windows' own voice.
    SpeechEngine voice = engine_of(ScreenReader::SystemVoice);
    voice.detect = [] { return system_voice_enabled() && screen_reader_running(ScreenReader::SystemVoice); };
    table.push_back(std::move(voice));
    return table;
}

}  // namespace tl

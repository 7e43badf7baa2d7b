// The log engine: every utterance becomes one line of a file, for scripts and tests.
#include <cstdlib>

#include "platform/files.h"
#include "speech/speech_engines.h"

namespace tl {

std::string speech_log_line(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;   // CR LF is one break
            line += "\\n";
        } else {
            line += c;
        }
    }
    return line;
}

SpeechEngine log_speech_engine(const std::string& path) {
    SpeechEngine e;
    e.name = "Log";
    e.detect = [] { return true; };
    e.say = [path](const std::string& text, bool) { return append_to_file(path, speech_log_line(text) + "\n"); };
    e.stop = [] { return true; };
    e.release = [] {};
    return e;
}

}  // namespace tl

void tl::add_log_engine_from_environment(std::vector<SpeechEngine>& table) {
    const char* log_path = std::getenv(kSpeechLogVariable);
    if (log_path && *log_path) table.push_back(log_speech_engine(log_path));
}

// The log engine: every utterance becomes one line of a file, for scripts and tests.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "speech/speech_engines.h"

namespace tl {
namespace {

// One append write of the whole line, so a reader never sees half of it.
bool append_line(const std::string& path, const std::string& line) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = line.data();
    size_t left = line.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace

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
    e.say = [path](const std::string& text, bool) { return append_line(path, speech_log_line(text) + "\n"); };
    e.stop = [] { return true; };
    e.release = [] {};
    return e;
}

}  // namespace tl

void tl::add_log_engine_from_environment(std::vector<SpeechEngine>& table) {
    const char* log_path = std::getenv(kSpeechLogVariable);
    if (log_path && *log_path) table.push_back(log_speech_engine(log_path));
}

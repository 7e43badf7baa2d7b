/*
 * Installs a fake speech engine whose captureless callbacks append to a file-local FakeSpeech
 * record, and lets tests drain the utterances said since their last check.
 */
#include "support/fake_speech.h"

#include "speech/speech.h"

namespace tl::test {
namespace {
FakeSpeech g_fake;
// Index into said of the first utterance flush has not yet returned.
size_t g_taken = 0;
}  // namespace

std::vector<std::string> FakeSpeech::flush() {
    speech_flush();
    // speech_flush runs first so queued speech reaches the fake before the copy is taken.
    std::vector<std::string> out(said.begin() + static_cast<std::ptrdiff_t>(g_taken), said.end());
    g_taken = said.size();
    return out;
}

FakeSpeech& install_fake_speech() {
    g_fake = FakeSpeech{};
    g_taken = 0;
    SpeechEngine e;
    e.name = "Fake";
    e.detect = [] { return true; };
    e.say = [](const std::string& text, bool interrupt) {
        g_fake.said.push_back(text);
        g_fake.interrupts.push_back(interrupt);
        return true;
    };
    e.stop = [] {
        ++g_fake.stops;
        return true;
    };
    e.release = [] {};
    set_speech_engines({e});
    speech_startup();
    return g_fake;
}

void remove_fake_speech() {
    speech_shutdown();
    set_speech_engines(platform_speech_engines());
}

}  // namespace tl::test

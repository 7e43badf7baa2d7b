// Spoken messages. speak() may be called from any thread: it queues the text and wakes the GUI
// thread, which joins everything queued into one utterance and hands it to the running
// screen reader or speech service (the first engine of the table that is running).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tl {

// Queues a text; interrupt cuts off what is being said. Does nothing before speech_startup()
// or after speech_shutdown().
void speak(const std::string& text, bool interrupt = true);

void speech_startup();    // GUI thread, at main-window creation
void speech_flush();      // GUI thread, on kMsgSpeechFlush
void speech_shutdown();   // GUI thread, last step of the shutdown

// One screen reader or speech service. All four operations run on the GUI thread.
struct SpeechEngine {
    std::string name;
    std::function<bool()> detect;                                   // is it running
    std::function<bool(const std::string& text, bool interrupt)> say;
    std::function<bool()> stop;
    std::function<void()> release;                                  // drop what is held for it
};

// The engines of this platform, in probe order.
std::vector<SpeechEngine> platform_speech_engines();
// Replaces the engine table (tests); resets the bridge.
void set_speech_engines(std::vector<SpeechEngine> engines);
// Name of the engine now receiving speech, or "" when none.
std::string current_speech_engine();

}  // namespace tl

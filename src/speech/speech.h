// Spoken messages. speak() may be called from any thread: it queues the text and wakes the GUI
// thread, which joins everything queued into one utterance and hands it to the running
// screen reader or speech service (the first engine of the table that is running).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tl {

// Queues a text; interrupt cuts off what is being said. Does nothing before speech_startup()
// or after speech_shutdown(). Never waits for the screen reader.
void speak(const std::string& text, bool interrupt = true);

void speech_startup();    // GUI thread, at main-window creation
void speech_flush();      // GUI thread, on kMsgSpeechFlush
void speech_shutdown();   // GUI thread, last step of the shutdown: stops speech, drops the queue,
                          // releases the engines

// One screen reader or speech service. All operations run on the GUI thread.
struct SpeechEngine {
    std::string name;
    std::function<bool()> detect;                                   // is it running
    std::function<bool(const std::string& text, bool interrupt)> say;
    std::function<bool()> stop;
    std::function<void()> release;                                  // drop what is held for it
    // Optional: true while the last utterance it took is still being spoken.
    std::function<bool()> busy;
};

// The engines of this platform, in probe order (speech_engines.cpp).
std::vector<SpeechEngine> platform_speech_engines();
// Replaces the engine table (tests); releases the old engines and resets the bridge.
void set_speech_engines(std::vector<SpeechEngine> engines);
// Name of the engine now receiving speech, or "" when none (the 10-second re-probe forgets it).
std::string current_speech_engine();
// Name of the engine that took the last bridge request, or "" when none was running.
std::string last_speech_engine();

// Waits up to timeout_ms until the engine that took the last utterance has finished it (for
// command-line use; the player never waits). True when finished or the engine cannot tell.
bool wait_speech_done(int timeout_ms);

// Tests: the millisecond clock of the re-probe (an empty function restores the steady clock).
void set_speech_clock(std::function<std::int64_t()> now_ms);
// Tests: back to the state at program start: disabled, empty queue, the platform engines
// (the old ones released), current engine none, last re-probe 0, the steady clock.
void reset_speech();

}  // namespace tl

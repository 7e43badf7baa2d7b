// A recording speech engine for tests: install it, make the code speak, then flush() gives
// what the screen reader would have received.
#pragma once

#include <string>
#include <vector>

namespace tl::test {

struct FakeSpeech {
    std::vector<std::string> said;        // utterances in order
    std::vector<bool> interrupts;         // the interrupt flag of each
    int stops = 0;
    // Drains the GUI message queue's speech (speech_flush) and returns the utterances said since
    // the last call.
    std::vector<std::string> flush();
    std::string last() const { return said.empty() ? std::string() : said.back(); }
};

// Replaces the engine table with one running fake engine and starts speech.
FakeSpeech& install_fake_speech();
// Stops speech and restores the platform engines.
void remove_fake_speech();

}  // namespace tl::test

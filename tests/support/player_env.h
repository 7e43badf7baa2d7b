// A player on the silent device for tests: recording UI and speech, default settings saved to a
// portable copy in a temporary folder, nothing loaded.
#pragma once

#include <memory>

#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/media.h"

namespace tl::test {

struct PlayerEnv {
    FakeUi* ui = nullptr;
    FakeSpeech* speech = nullptr;
    std::unique_ptr<testmedia::TempFolder> app;   // the executable's folder: settings land here
};

// Resets the playback modules and starts the engine on "No sound"; false when it could not.
bool start_player_env(PlayerEnv& env);
// Frees the engine and puts every module back as it was before start_player_env.
void stop_player_env(PlayerEnv& env);

}  // namespace tl::test

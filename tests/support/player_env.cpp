/*
 * Sets up and tears down a player for tests: start_player_env installs the fake UI and speech,
 * points the executable's folder at a fresh temporary folder, selects the silent device and null
 * video output, resets the modules, connects them and starts audio; stop_player_env undoes these
 * steps in roughly reverse order.
 */
#include "support/player_env.h"

#include "app/startup.h"
#include "audio/tempo_processor.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "base/view.h"
#include "effects/dsp_switches.h"
#include "platform/paths.h"
#include "engine/engine.h"
#include "playback/media.h"
#include "playback/navigation.h"
#include "playback/playlist.h"
#include "playback/seek.h"
#include "playback/sleep_timer.h"
#include "playback/transport.h"
#include "video/video_player.h"

namespace tl::test {
namespace {

// Shared by start and stop, so a test both begins and ends with default playlist, effects,
// transport, timers, view listener and an empty message queue.
void reset_modules() {
    playlist() = Playlist{};
    reset_dsp_effects();
    reset_playback_state();
    output_hooks() = OutputHooks{};
    reset_transport();
    reset_sleep_timer();
    reset_navigation();
    reset_seek();
    reset_startup_state();
    reset_video_state();
    set_view_listener({});
    clear_messages();
}

}  // namespace

bool start_player_env(PlayerEnv& env) {
    env.ui = &install_fake_ui();
    env.speech = &install_fake_speech();
    reset_settings();
    env.app = std::make_unique<testmedia::TempFolder>();
    set_exe_folder_for_tests(env.app->path);
    settings().playback.device_name = engine::kNoSoundDevice;
    settings().video.video_output = "null";   // a video opens no window (and, without sound, plays no sound)
    reset_modules();
    connect_modules();
    return init_audio();
}

void stop_player_env(PlayerEnv& env) {
    free_audio();
    destroy_tempo_processor();
    reset_modules();
    remove_fake_speech();
    reset_ui();
    set_exe_folder_for_tests("");
    reset_settings();
    // The temporary folder goes last, after the executable's folder has been cleared and the
    // settings reset.
    env.app.reset();
}

}  // namespace tl::test

// The main window's logic: the status bar and title texts, the timers and the dispatcher of
// commands and posted messages. The front end owns the window itself and calls on_timer() and
// on_message() on the GUI thread; everything here runs there.
#pragma once

#include <string>

#include "app/commands.h"
#include "base/message_queue.h"

namespace tl {

// The texts the status bar parts 0..2 would show now.
std::string status_time_text();
std::string status_volume_text();
std::string status_state_text();
// Writes the three parts (skipped while an open or play_item is in progress).
void refresh_status_bar();

// "Tunelark", or "Tunelark - <name of what plays>" when ShowTitleInWindow is on.
std::string window_title_text();
void refresh_window_title();
// The accessible name of the widget that holds the main window's focus, set each time the window
// becomes active: what plays and the player's state ("Test Tone, Playing"), "Tunelark" when
// nothing is loaded. It does not change while the window stays active, so a track change is
// spoken once, by the player.
std::string focus_name_text();

// The bitrate shown in the status bar, kbps (0 when unknown).
int current_bitrate();

// Command 106 (and Toggle Window while shown): the window goes to the tray; where the desktop has
// no notification area it is minimised and "No notification area" is spoken.
void hide_main_window_to_tray();

void on_timer(int id);
void on_message(const Message& m);
void on_command(int id, std::intptr_t lparam);
// A key press that the command table turned into `id`: the command runs when that part of the
// player is built; until then the key answers "Not available yet", so that it is never silent.
void on_key_command(int id);

}  // namespace tl

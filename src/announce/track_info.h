// What the user hears about the loaded track: the fields of the digit keys (1..9, 0), the Tag
// dialog of Shift+digit, elapsed, remaining and total time, the now-playing announcement and
// the title field of the window title. Texts are in the current language (tr); GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tl {

// The field of a digit key: 1 title, 2 artist, 3 album, 4 year, 5 track number, 6 genre,
// 7 comment, 8 format, 9 duration, 0 file name or URL.
// The spoken text of a field (with its label, or its fallback such as "No title").
std::string spoken_field_text(int digit);
// The text of a field as the Tag dialog shows it (no label).
std::string tag_field_text(int digit);
// The Tag dialog's caption for a field ("Title" .. "Filename", never translated).
const char* tag_field_caption(int digit);

// Key 9's text for a length: "Duration: %d seconds", "... %d minutes, %d seconds" or the hours
// form, by whole seconds.
std::string duration_words(double seconds);

// Ctrl+Shift+E, R, T: the short time text of the position, the time left and the length;
// "" when the position is not available (nothing is then spoken).
std::string elapsed_text();
std::string remaining_text();
std::string total_text();

// The now-playing text: the in-stream title, else "artist - title" or the title, else the file
// name of the current entry; "" when nothing is loaded.
std::string now_playing_text();
// Speaks now_playing_text() (when not empty).
void announce_now_playing();
// Makes play_item announce each entry it starts when [Speech] TrackChange is on (start-up).
void install_track_change_announcement();

// The title field of the window title: the Tag dialog's title text, or the current entry's file
// name when that is empty or one of the fallbacks ("No title", "Nothing playing").
std::string window_title_field();

// The Tag dialog, installed by the front end: shows `text` under `caption`, all of it selected,
// and waits until it is closed. Tests replace it.
struct InfoDialogs {
    std::function<void(const std::string& caption, const std::string& text)> show_tag;
};
InfoDialogs& info_dialogs();

// Runs a track information command by its menu id: 209 elapsed, 210 remaining, 211 total,
// 214 now playing (the title, as key 1), 260..269 speak a field, 270..279 Tag dialog.
// False when the id is none of these.
bool info_command(int id, std::intptr_t lparam = 0);
// True for the ids info_command handles.
bool is_info_command(int id);

// Tests: no dialog installed.
void reset_info_dialogs();

}  // namespace tl

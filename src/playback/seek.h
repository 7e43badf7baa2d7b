// Moving through what plays: the position queries, absolute and relative seeks, the seek units
// that Left and Right move by (a time span, a number of playlist entries or one chapter), the
// stepping through the units with comma and period, and Jump to Time.
//
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tl {

inline constexpr int kSeekUnitChapter = 12;      // the last unit: one chapter
inline constexpr int kSeekUnitTotal = 13;        // units 0..12

enum class SeekUnitKind { Time, Tracks, Chapter };

struct SeekUnit {
    int amount;            // seconds or entries; 0 for the chapter unit
    const char* name;      // English text, spoken through tr
    SeekUnitKind kind;
};
// The fixed table: 1 s, 5 s, 10 s, 30 s, 1 min, 5 min, 10 min, 30 min, 1 h, 1, 5 and 10 tracks,
// 1 chapter.
const SeekUnit& seek_unit(int index);

// Whether a unit can be used now: time units when switched on in [Movement]; track units when
// switched on and the Playlist has at least two entries; the chapter unit when ChapterSeek is
// on and the loaded item has chapters.
bool seek_unit_available(int index);

// Comma (direction -1) and period (+1): moves the current unit to the next available one in
// that direction (no wrap; a current unit that is not available first becomes the first
// available one) and speaks the current unit. Nothing happens when no unit is available.
void step_seek_unit(int direction);
// Speaks the current unit (250); nothing when it is outside 0..12.
void speak_seek_unit();

// The playback position of the loaded item in seconds (0 when nothing is loaded).
double current_position();
// Absolute seek, kept inside [0, length]; then the status bar is refreshed.
void seek_to(double seconds);
// Relative seek from the current position, kept inside [0, length]. Nothing while nothing is
// loaded, while an entry or a location is being opened, or when the length is unknown.
void seek_by(double delta_seconds);
// Moves n entries through the Playlist (clamped to its ends) and starts the target entry when it
// differs from the current one.
void jump_tracks(int n);
// Left (direction -1) and Right (+1): by the current seek unit. A track unit on a list of fewer
// than two entries seeks by the first switched-on time unit instead.
void seek_step(int direction);

// The Jump to Time text: "h:m:s", else "m:s", else seconds with a fraction; fields have no range
// limits. -1 when the text is none of these (only its first 63 characters are read).
double parse_jump_time(const std::string& text);

// Chapters of the loaded item, as the seek units need them. The chapter module installs these;
// until then the chapter unit is never available.
struct SeekChapterHooks {
    std::function<std::size_t()> count;
    std::function<void()> next;
    std::function<void()> previous;
};
SeekChapterHooks& seek_chapter_hooks();

// The Jump to Time dialog: shown with the initial text (the current position, all selected);
// true with the entered text on OK, false on Cancel. Installed by the front end; tests replace it.
struct SeekDialogs {
    std::function<bool(const std::string& initial, std::string& entered)> jump_to_time;
};
SeekDialogs& seek_dialogs();

// Runs a seek command by its menu id: 205 back, 206 forward, 216 beginning, 217 jump to time,
// 220 previous unit, 221 next unit, 250 speak the unit. False when the id is none of these.
bool seek_command(int id);

// Tests: no dialog and no chapter hooks.
void reset_seek();

}  // namespace tl

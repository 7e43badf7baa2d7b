// Moving between the chapters of what is loaded: the chapter seek unit of Left and Right.
// GUI thread only.
#pragma once

#include <cstddef>
#include <string>

namespace tl {

// Chapter navigation, for the chapter seek unit. Each seeks and speaks "Chapter N: title" (or
// "Chapter N"); false (and nothing done) when there are no chapters or nothing plays.
// next: the first chapter starting more than 0.5 s after the position; none: false, silent.
bool next_chapter();
// previous: restarts the current chapter when more than 3 s into it, else goes to the chapter
// before; before the first chapter, seeks to 0 (and says "Beginning" from within the first).
bool previous_chapter();
// direction > 0: next_chapter(), < 0: previous_chapter(); false for 0.
bool chapter_seek(int direction);

// Hands the chapter list and the two moves to the seek units (start-up).
void install_chapter_seek_hooks();

// The texts spoken when moving to chapter `index` (0-based).
std::string chapter_announcement(std::size_t index);

}  // namespace tl

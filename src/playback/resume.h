// Resume positions: where a long file was left, stored when another entry starts or the player
// stops, and where it starts again when it is opened. Files at least [Playback]
// RememberPosMinutes long count; 0 switches it off. GUI thread only.
#pragma once

#include <string>

namespace tl {

// Stores the position of the entry that is about to be left, when resume positions are on and
// the loaded stream is at least the threshold long. Called for the current entry before another
// one starts and at shutdown.
void remember_position(const std::string& entry);
// Where a file being opened should start: its stored position when resume positions are on,
// the loaded stream is at least the threshold long and the position lies inside it; else 0.
double resume_position(const std::string& path);

}  // namespace tl

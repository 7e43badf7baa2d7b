// Resume positions: where a long file was left, stored when another entry starts or the player
// stops, and where it starts again when it is opened; and the speed of each file. Files at least [Playback]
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

// Speeds kept per file ([Listening] RememberSpeed): the tempo and stretcher kind of the loaded
// file, stored when it is left like its position. A file comes back at the speed stored last in
// its folder, so that the chapters of a book split in files share one speed.
struct FileSpeed {
    double tempo = 0;
    int kind = 0;
};
void remember_speed(const std::string& entry);
// The speed a local file opens at: false when the option is off or its folder has none.
bool stored_speed(const std::string& path, FileSpeed& out);

}  // namespace tl

// The one ordered list of locations the player plays from. Owned by the GUI thread.
#pragma once

#include <string>
#include <vector>

namespace tl {

struct Playlist {
    std::vector<std::string> entries;   // file paths or URLs, unchanged
    int current = -1;                   // the entry being played or last played; -1 = none
};

Playlist& playlist();
inline bool playlist_index_valid(int index) {
    return index >= 0 && index < static_cast<int>(playlist().entries.size());
}

}  // namespace tl

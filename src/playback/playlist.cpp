/*
 * Gives every caller the same Playlist, created on its first use.
 */
#include "playback/playlist.h"

namespace tl {

Playlist& playlist() {
    static Playlist list;
    return list;
}

}  // namespace tl

// Starting playlist entries and the end of a stream.
#pragma once

namespace tl {

struct TransportState {
    bool busy = false;        // set while play_item runs (GUI thread)
    bool muted = false;
};
TransportState& transport();

// Opens and plays the Playlist entry at index; start false loads it paused.
void play_item(int index, bool start);
// The playback position of the loaded item in seconds (0 when nothing is loaded).
double current_position();
// Moves the loaded item to an absolute position (kept inside the stream).
void seek_to(double seconds);

}  // namespace tl

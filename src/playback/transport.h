// Starting playlist entries, the playing position, and the volume stage.
#pragma once

#include "playback/engine/engine.h"

namespace tl {

struct TransportState {
    bool busy = false;        // set while play_item runs (GUI thread)
    bool muted = false;       // GUI thread; not saved
};
TransportState& transport();
void reset_transport();

// Opens and plays the Playlist entry at index; start false loads it paused. Unplayable entries
// are skipped while the list has more than one, at most 10 attempts.
void play_item(int index, bool start);
// The playback position of the loaded item in seconds (0 when nothing is loaded).
double current_position();
// Moves the loaded item to an absolute position, kept inside the stream.
void seek_to(double seconds);

// Attaches the volume to a new output stream: the gain stage (a DSP after every other effect)
// or, with legacy volume, the stream's VOL attribute.
void apply_volume_stage(engine::Handle output);
// Makes the gain follow the volume and mute now (also for the playing stream).
void update_gain();
// Recent files: adds a location at the front (URLs are not added), at most 10.
void add_recent_file(const std::string& location);

}  // namespace tl

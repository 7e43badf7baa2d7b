// The song history: stream titles kept as they change, the rows the Song History dialog shows
// and its Clear question. GUI thread only.
#pragma once

#include <string>

#include "storage/database.h"

namespace tl {

// A row of the list: the title, a tab and the local time "%Y-%m-%d %H:%M:%S".
std::string song_history_row(const SongHistoryEntry& entry);
// Clear: asks "Clear all song history?" (Yes/No); on Yes empties the history. True on Yes.
bool confirm_clear_song_history();

// The in-stream title changed (message 1027): reads the new in-stream title of the tag stream; when there is one, keeps it in the song
// history and, with [Speech] TrackChange on, speaks it. Then refreshes the window title.
void on_stream_title_changed();

}  // namespace tl

// The Song History dialog's logic: the rows it shows and the Clear question. The titles are
// stored by add_song_history (storage/database.h) when a stream's title changes.
// GUI thread only.
#pragma once

#include <string>

#include "storage/database.h"

namespace tl {

// A row of the list: the title, a tab and the local time "%Y-%m-%d %H:%M:%S".
std::string song_history_row(const SongHistoryEntry& entry);
// Clear: asks "Clear all song history?" (Yes/No); on Yes empties the history. True on Yes.
bool confirm_clear_song_history();

}  // namespace tl

/*
 * Formats the rows of the song history, asks before clearing it, and handles an in-stream title
 * change by storing the new title, speaking it if the setting is on, and refreshing the window
 * title.
 */
#include "library/song_history.h"

#include <ctime>

#include "base/settings.h"
#include "base/ui_services.h"
#include "base/view.h"
#include "i18n/strings.h"
#include "info/tags.h"
#include "platform/local_time.h"
#include "playback/media.h"
#include "speech/speech.h"

namespace tl {

std::string song_history_row(const SongHistoryEntry& entry) {
    std::tm tm{};
    char buf[64] = "";
    // When the timestamp cannot be turned into local time, buf stays empty and the row is the
    // title followed by a bare tab.
    if (local_time_of(static_cast<std::int64_t>(entry.timestamp), tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return entry.title + "\t" + buf;
}

bool confirm_clear_song_history() {
    if (!ui().ask_yes_no(tr("Clear all song history?"), tr("Song History"))) return false;
    clear_song_history();
    return true;
}

void on_stream_title_changed() {
    const engine::Handle stream = tag_stream();
    if (stream) {
        const std::string title = stream_title_text(stream);
        if (!title.empty()) {
            add_song_history(title);
            if (settings().speech.track_change) speak(title, true);
        }
    }
    // The window title is refreshed on every call, even when there was no tag stream or its title
    // was empty.
    title_changed();
}

}  // namespace tl

/*
 * Formats stored stream titles as "title<TAB>local time" rows and clears the whole history only
 * after the user agrees.
 */
#include "storage/song_history.h"

#include <ctime>

#include "app/ui_services.h"
#include "i18n/strings.h"

namespace tl {

std::string song_history_row(const SongHistoryEntry& entry) {
    std::time_t t = static_cast<std::time_t>(entry.timestamp);
    std::tm tm{};
    char buf[64] = "";
    // When the time cannot be converted, buf stays empty and the row ends in a bare tab.
    if (localtime_r(&t, &tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return entry.title + "\t" + buf;
}

bool confirm_clear_song_history() {
    // A "no" leaves the history untouched and returns false.
    if (!ui().ask_yes_no(tr("Clear all song history?"), tr("Song History"))) return false;
    clear_song_history();
    return true;
}

}  // namespace tl

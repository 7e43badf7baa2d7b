/*
 * Keeps the user's favourite radio stations through the database functions, moves them in and out
 * of PLS and M3U files, and serves the Favorites tab and the radio commands. An import reads a
 * file into ImportedStation pairs and stores them all in one transaction. An export writes every
 * stored favourite as a UTF-8 M3U. The tab's FavoritesView holds a copy of the stored list: each
 * change is written to the database, the copy is fetched again, and the row to select is returned.
 * Windows are reached only through the RadioDialogs hooks, which stay empty until something fills
 * them.
 */
#include "radio/favorites.h"

#include <cstdio>

#include "base/command_ids.h"
#include "base/ini_file.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "platform/files.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "radio/directories.h"
#include "radio/station.h"
#include "speech/speech.h"
#include "storage/database.h"

namespace tl {
namespace {

// These are import bounds. At most File1 to File1000 are read from a PLS, the two character counts
// go to ini_get_string with each key, and M3U text is read in pieces of at most 4095 bytes.
constexpr int kPlsMaxEntries = 1000;
constexpr size_t kPlsFileChars = 4095;
constexpr size_t kPlsTitleChars = 511;
constexpr size_t kM3uLineBytes = 4095;

// Imports accept only http and https lines. is_stream_url also accepts ftp for stations that are
// already playing.
bool is_http_url(std::string_view s) { return istarts_with(s, "http://") || istarts_with(s, "https://"); }

bool read_bytes(const std::string& path, std::string& out) {
    std::FILE* f = open_file(path, "rb");
    if (!f) return false;
    char buf[65536];
    // The file is read in 64 KiB chunks appended to `out`. On a read error the bytes read so far
    // stay in `out`, but the result is false.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool valid_row(const FavoritesView& view, int row) { return row >= 0 && row < static_cast<int>(view.list.size()); }

std::string current_entry() {
    const Playlist& list = playlist();
    // The result is empty when nothing is current, and callers then treat it as "not a stream".
    return playlist_index_valid(list.current) ? list.entries[static_cast<size_t>(list.current)] : std::string();
}

}  // namespace

// ---- stored stations -------------------------------------------------------------------------------

bool is_stream_url(std::string_view location) {
    return istarts_with(location, "http://") || istarts_with(location, "https://") || istarts_with(location, "ftp://");
}

std::string clean_station_name(std::string_view name) { return controls_to_spaces(name); }

int store_favorite(const std::string& name, const std::string& url) {
    // A negative result means the store failed. import_favorites and store_new_station both test
    // for it.
    return add_radio_favorite(clean_station_name(name), url);
}

void play_url_alone(const std::string& url) {
    Playlist& list = playlist();
    list.entries = {url};
    // The current index is reset so that an old index, such as 5, never points past the new
    // one-entry list before play_item selects entry 0.
    list.current = -1;
    play_item(0, true);
}

// ---- import and export -----------------------------------------------------------------------------

std::vector<ImportedStation> read_pls_stations(std::string_view text) {
    const IniDocument doc = ini_parse(std::string(text));
    std::vector<ImportedStation> out;
    for (int j = 1; j <= kPlsMaxEntries; ++j) {
        const std::string file = ini_get_string(doc, "playlist", format("File%d", j), "", kPlsFileChars);
        // Reading stops at the first missing or empty FileN. With File1, File2 and File4 present,
        // only the first two are read.
        if (file.empty()) break;
        // A non-http entry is skipped without ending the loop, so later entries are still read.
        if (!is_http_url(file)) continue;
        const std::string title = ini_get_string(doc, "playlist", format("Title%d", j), "", kPlsTitleChars);
        out.push_back({title.empty() ? file : title, file});
    }
    return out;
}

std::vector<ImportedStation> read_m3u_stations(std::string_view bytes) {
    // A UTF-8 byte order mark is skipped, so the first line is read as "#EXTM3U" rather than as
    // unknown text.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::vector<ImportedStation> out;
    std::string pending;
    size_t pos = 0;
    while (pos < bytes.size()) {
        // One read of at most 4095 bytes, ending after a line feed; a longer line goes on in the
        // next read.
        size_t end = bytes.find('\n', pos);
        // For "abc\n" at position 0, `end` is 3 and the piece is 4 bytes. The rest of a longer
        // line is judged as a line of its own in the next piece.
        size_t len = (end == std::string_view::npos ? bytes.size() : end + 1) - pos;
        if (len > kM3uLineBytes) len = kM3uLineBytes;
        std::string_view raw = bytes.substr(pos, len);
        pos += len;
        const size_t first = raw.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        raw.remove_prefix(first);
        const size_t last = raw.find_last_not_of(" \t\r\n");
        if (last == std::string_view::npos) continue;
        raw = raw.substr(0, last + 1);
        // Bytes that are not valid UTF-8 are taken as Windows-1252 and converted.
        const std::string line = is_valid_utf8(raw) ? std::string(raw) : cp1252_to_utf8(raw);
        if (istarts_with(line, "#EXTINF:")) {
            // The search starts after the 8 characters of "#EXTINF:". So "#EXTINF:-1,Jazz FM"
            // finds the comma at 10, and the pending title becomes "Jazz FM". An EXTINF line
            // without a comma leaves the pending title as it was.
            const size_t comma = line.find(',', 8);
            if (comma != std::string::npos) {
                const size_t start = line.find_first_not_of(" \t", comma + 1);
                pending = start == std::string::npos ? std::string() : line.substr(start);
            }
        } else if (line[0] == '#') {
            // Other comment lines, such as "#EXTM3U", keep the pending title for the next URL.
            continue;
        } else if (is_http_url(line)) {
            out.push_back({pending.empty() ? line : pending, line});
            pending.clear();
        } else {
            // Any other line drops the pending title, so the title never attaches to a later URL.
            pending.clear();
        }
    }
    return out;
}

std::vector<ImportedStation> read_station_file(const std::string& path, bool* opened) {
    std::string bytes;
    const bool ok = read_bytes(path, bytes);
    // `opened` tells an unreadable file (false) from a readable file with no stations (true, empty
    // result).
    if (opened) *opened = ok;
    if (!ok) return {};
    // The extension from the file name's last "."; a name without one is M3U.
    if (extension_lower(path) == ".pls") return read_pls_stations(bytes);
    return read_m3u_stations(bytes);
}

int import_favorites(const std::string& path) {
    const std::vector<ImportedStation> stations = read_station_file(path);
    // An unreadable file and a file without stations both give 0, so the database is not touched.
    if (stations.empty()) return 0;
    // One transaction: a failed write or a kill half-way leaves the favourites as they were.
    if (!begin_transaction()) return -1;
    for (const ImportedStation& s : stations) {
        // One failed store rolls back every station stored before it. The result is -1, never a
        // partial count.
        if (store_favorite(s.name, s.url) < 0) {
            rollback_transaction();
            return -1;
        }
    }
    return commit_transaction() ? static_cast<int>(stations.size()) : -1;
}

bool import_favorites_command(const std::string& path) {
    const int count = import_favorites(path);
    // -1 is reported as a database error, 0 as nothing found, and anything else as the count.
    if (count < 0) {
        speak(tr("Database error: nothing was imported"), true);
        return false;
    }
    if (count == 0) {
        speak(tr("No stations found to import"), true);
        return false;
    }
    speak(format(tr("Imported %d stations").c_str(), count), true);
    return true;
}

std::string favorites_m3u(const std::vector<RadioFavorite>& favorites) {
    // The text starts with a byte order mark and "#EXTM3U", and every line ends in CRLF.
    // read_m3u_stations reads such a file back as name and URL pairs.
    std::string out = "\xEF\xBB\xBF#EXTM3U\r\n";
    for (const RadioFavorite& f : favorites) {
        // The duration is written as -1. read_m3u_stations keeps only the text after the comma.
        out += "#EXTINF:-1," + clean_station_name(f.name) + "\r\n";
        out += clean_station_name(f.url) + "\r\n";
    }
    return out;
}

ExportOutcome export_favorites(const std::string& path, int* count) {
    const std::vector<RadioFavorite> favorites = list_radio_favorites();
    // The count is set even when it is 0, before the empty check, so the caller can report it.
    if (count) *count = static_cast<int>(favorites.size());
    // With no favourites, no file is opened, so no file is created or emptied.
    if (favorites.empty()) return ExportOutcome::NothingToExport;
    const std::string bytes = favorites_m3u(favorites);
    std::FILE* f = open_file(path, "wb");
    if (!f) return ExportOutcome::Failed;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked too, because buffered bytes are written out when the file is closed.
    const bool closed = std::fclose(f) == 0;
    return written && closed ? ExportOutcome::Written : ExportOutcome::Failed;
}

void export_favorites_command(const std::string& path) {
    int count = 0;
    switch (export_favorites(path, &count)) {
        case ExportOutcome::Written: speak(format(tr("Exported %d stations").c_str(), count), true); break;
        case ExportOutcome::NothingToExport: speak(tr("No favorites to export"), true); break;
        case ExportOutcome::Failed: speak(tr("Failed to write file"), true); break;
    }
}

// ---- the Favorites tab -----------------------------------------------------------------------------

void refill_favorites(FavoritesView& view) { view.list = list_radio_favorites(); }

void play_favorite(const FavoritesView& view, int row) {
    if (!valid_row(view, row)) return;
    play_url_alone(view.list[static_cast<size_t>(row)].url);
}

int edit_favorite(FavoritesView& view, int row, const std::string& name, const std::string& url) {
    if (!valid_row(view, row)) return -1;
    const std::string new_name = trim(name, " \t");
    const std::string new_url = trim(url, " \t");
    if (new_name.empty() || new_url.empty()) return -1;
    if (!update_radio_favorite(view.list[static_cast<size_t>(row)].id, clean_station_name(new_name), new_url)) return -1;
    speak(tr("Station updated"), true);
    refill_favorites(view);
    if (view.list.empty()) return -1;
    // The row is clamped to the refetched list. If the list now has 3 entries, row 4 becomes 2.
    return row < static_cast<int>(view.list.size()) ? row : static_cast<int>(view.list.size()) - 1;
}

int remove_favorite(FavoritesView& view, int row) {
    if (!valid_row(view, row)) return -1;
    if (!delete_radio_favorite(view.list[static_cast<size_t>(row)].id)) return -1;
    speak(tr("Station removed"), true);
    refill_favorites(view);
    const int remaining = static_cast<int>(view.list.size());
    if (remaining == 0) return -1;
    // Removing row 4 of 5 leaves 4 entries, so row 3 is selected.
    return row < remaining ? row : remaining - 1;
}

int move_favorite(FavoritesView& view, int row, int direction) {
    if (!valid_row(view, row) || (direction != -1 && direction != 1)) return -1;
    const int target = row + direction;
    if (!valid_row(view, target)) return -1;
    // The swap is made in the local copy, and that whole order is saved.
    std::swap(view.list[static_cast<size_t>(row)], view.list[static_cast<size_t>(target)]);
    const int moved_id = view.list[static_cast<size_t>(target)].id;
    save_radio_favorite_order(view.list);
    refill_favorites(view);
    int now = target;
    for (size_t i = 0; i < view.list.size(); ++i)
        if (view.list[i].id == moved_id) now = static_cast<int>(i);
    if (!valid_row(view, now)) return -1;
    const std::string& name = view.list[static_cast<size_t>(now)].name;
    // It is spoken as "moved to top" at row 0, otherwise as "moved below" the name now above it.
    if (now == 0)
        speak(name + tr(" moved to top"), true);
    else
        speak(name + tr(" moved below ") + view.list[static_cast<size_t>(now) - 1].name, true);
    return now;
}

void copy_favorite(const FavoritesView& view, int row) {
    if (!valid_row(view, row)) return;
    const RadioDialogs& d = radio_dialogs();
    // An unset hook, or a copy that fails, is silent.
    if (d.copy_text && d.copy_text(view.list[static_cast<size_t>(row)].url)) speak(tr("URL copied"), true);
}

bool add_favorite_from_dialog(FavoritesView& view) {
    const RadioDialogs& d = radio_dialogs();
    if (!d.add_station) return false;
    const std::string current = current_entry();
    // The dialog is prefilled with the playing entry only when that entry is a stream. Otherwise
    // it receives an empty string.
    if (!d.add_station(is_stream_url(current) ? current : std::string())) return false;
    refill_favorites(view);
    speak(tr("Station added"), true);
    return true;
}

NewStation store_new_station(const std::string& name, const std::string& url) {
    // The name is checked before the URL, and each check shows its own warning and returns its own
    // outcome.
    if (name.empty()) {
        ui().message_box(tr("Please enter a station name."), tr("Add Station"), MessageIcon::Warning);
        return NewStation::NeedName;
    }
    if (url.empty()) {
        ui().message_box(tr("Please enter a stream URL."), tr("Add Station"), MessageIcon::Warning);
        return NewStation::NeedUrl;
    }
    if (store_favorite(name, url) < 0) {
        ui().message_box(tr("Failed to add station."), tr("Add Station"), MessageIcon::Error);
        return NewStation::Failed;
    }
    return NewStation::Stored;
}

void add_stream_to_favorites() {
    const Playlist& list = playlist();
    if (!playlist_index_valid(list.current)) {
        speak(tr("No stream playing"), true);
        return;
    }
    const std::string url = list.entries[static_cast<size_t>(list.current)];
    if (!is_stream_url(url)) {
        speak(tr("Not a stream"), true);
        return;
    }
    for (const RadioFavorite& f : list_radio_favorites()) {
        // A stream already stored, compared by iequals on the URL, is announced and not offered
        // again.
        if (iequals(f.url, url)) {
            speak(tr("Stream already in favorites"), true);
            return;
        }
    }
    const RadioDialogs& d = radio_dialogs();
    if (d.add_station && d.add_station(url)) speak(tr("Station added"), true);
}

// ---- windows and commands --------------------------------------------------------------------------

RadioDialogs& radio_dialogs() {
    // A function-local static: every caller shares these hooks, and they stay empty until
    // something fills them.
    static RadioDialogs d;
    return d;
}

bool radio_command(int id) {
    switch (id) {
        case kCmdRadio:
            // The command counts as handled even when no radio window is installed.
            if (radio_dialogs().radio) radio_dialogs().radio();
            return true;
        case kCmdAddFavorite:
            add_stream_to_favorites();
            return true;
        // Other ids return false so the caller can try other handlers.
        default:
            return false;
    }
}

void on_radio_countries_loaded() {
    // dialog_open is checked again here because the dialog may close between the worker's post and
    // this message being handled.
    if (!country_list().dialog_open.load(std::memory_order_acquire)) return;
    if (radio_dialogs().countries_loaded) radio_dialogs().countries_loaded();
}

}  // namespace tl

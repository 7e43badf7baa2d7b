// Radio favourites: the stations the user keeps (stored by storage/database.h), the actions of
// the Favorites tab of the Internet Radio dialog, import of station lists from PLS and M3U
// files and export to M3U, the command that keeps the stream being played (Ctrl+D), and the
// hooks through which the radio's windows are shown.
//
// GUI thread only. Every spoken text goes through tr() and interrupts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "radio/resolve.h"
#include "storage/database.h"

namespace tl {

// ---- stored stations -------------------------------------------------------------------------------

// A location that begins with "http://", "https://" or "ftp://", ignoring case.
bool is_stream_url(std::string_view location);
// A station name as it is stored: every control character (line breaks and tabs included)
// becomes a space, so that no name can split a line of an exported list.
std::string clean_station_name(std::string_view name);
// add_radio_favorite with the name cleaned: the new id, or -1.
int store_favorite(const std::string& name, const std::string& url);
// The playlist becomes this one URL and it plays.
void play_url_alone(const std::string& url);

// ---- import and export -----------------------------------------------------------------------------

struct ImportedStation {
    std::string name;   // the title, or the URL when there is none
    std::string url;
};
// PLS, read as an INI file: section "playlist", File1, File2, ... up to File1000, stopping at the
// first missing or empty entry; entries that are not http:// or https:// are skipped.
std::vector<ImportedStation> read_pls_stations(std::string_view text);
// M3U: the byte-order mark skipped, lines of up to 4095 bytes, each read as UTF-8 or else as
// Windows-1252; a URL takes the title of the #EXTINF line before it.
std::vector<ImportedStation> read_m3u_stations(std::string_view bytes);
// By the file's extension: ".pls" is PLS, anything else (no extension too) M3U. `opened` says
// whether the file could be read.
std::vector<ImportedStation> read_station_file(const std::string& path, bool* opened = nullptr);
// Stores every station of the file; how many were stored.
int import_favorites(const std::string& path);
// Import button: imports and says "Imported %d stations" or "No stations found to import".
// True when something was stored.
bool import_favorites_command(const std::string& path);

// The bytes of an exported list: the UTF-8 byte-order mark, "#EXTM3U", then "#EXTINF:-1,NAME"
// and the URL for each favourite, every line ending in CR LF.
std::string favorites_m3u(const std::vector<RadioFavorite>& favorites);
enum class ExportOutcome { Written, NothingToExport, Failed };
// Writes every favourite to the file; `count` gets how many.
ExportOutcome export_favorites(const std::string& path, int* count = nullptr);
// Export, once the file is chosen: says "Exported %d stations" or "Failed to write file".
void export_favorites_command(const std::string& path);

// ---- the Favorites tab -----------------------------------------------------------------------------

// Row i of the list box is list[i]; read again from the database after every change.
struct FavoritesView {
    std::vector<RadioFavorite> list;
};
void refill_favorites(FavoritesView& view);

// Each acts on a valid row and does nothing for any other.
// Enter or a double-click: plays the favourite's URL as the only playlist entry.
void play_favorite(const FavoritesView& view, int row);
// F2 once the Edit Station dialog was confirmed: both texts trimmed of spaces and tabs; with
// both non-empty the favourite is updated, "Station updated" said and the list refilled. The
// row to select, or -1 when nothing changed (nothing is said then).
int edit_favorite(FavoritesView& view, int row, const std::string& name, const std::string& url);
// Delete: removes it at once, says "Station removed" and refills; the row to select (the same
// number, or the last row), or -1 when the list is empty or the delete failed.
int remove_favorite(FavoritesView& view, int row);
// Ctrl+Up (-1) and Ctrl+Down (+1): swaps with the neighbour, stores the whole order, refills
// and says "NAME moved to top" or "NAME moved below NAME". The new row, or -1 at either end.
int move_favorite(FavoritesView& view, int row, int direction);
// Ctrl+C: the URL to the clipboard, "URL copied".
void copy_favorite(const FavoritesView& view, int row);
// The Add button: the Add Station dialog with the current entry's URL when it is a stream;
// once it stored the station, refills and says "Station added". True when one was added.
bool add_favorite_from_dialog(FavoritesView& view);

// The Add Station dialog's OK (no trimming): an empty name or URL shows its message box, a
// failed store "Failed to add station."; all boxes titled "Add Station".
enum class NewStation { Stored, NeedName, NeedUrl, Failed };
NewStation store_new_station(const std::string& name, const std::string& url);

// Add Stream to Favorites (113): "No stream playing", "Not a stream", "Stream already in
// favorites" (URLs compared ignoring case), or the Add Station dialog with the URL, and
// "Station added" once it stored the station.
void add_stream_to_favorites();

// ---- windows and commands --------------------------------------------------------------------------

// The radio's windows, installed by the front end (tests put fakes in).
struct RadioDialogs {
    std::function<void()> radio;                                        // Ctrl+R, modal to the main window
    std::function<bool(const std::string& url)> add_station;            // Add role; true when stored
    std::function<bool(std::string& name, std::string& url)> edit_station;   // Edit role; true on OK
    StreamMenu stream_menu;                                             // the choice between streams
    std::function<bool(const std::string& text)> copy_text;            // to the clipboard; true when stored
    std::function<void()> countries_loaded;                             // the open dialog refills its box
};
RadioDialogs& radio_dialogs();

// Runs a radio command: 107 the Internet Radio dialog, 113 add the current stream. False for
// any other id.
bool radio_command(int id);
// The country list arrived (kMsgRadioCountries): the open dialog refills its country box.
void on_radio_countries_loaded();

}  // namespace tl

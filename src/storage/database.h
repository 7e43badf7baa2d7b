// The program's store for everything that is not a setting: resume positions, bookmarks, radio
// favourites, podcast subscriptions, scheduled events and the song history, in one SQLite file
// "Tunelark.db". Nothing else in the program speaks SQL: every part reaches the data through
// the operations below, which prepare a fixed statement, bind every value, step, finalize and
// hand back plain records.
//
// One process-wide connection, opened once during main-window creation and closed when the
// window goes. Every operation runs on the GUI thread and first checks that the connection is
// open; when it is not, it does nothing and returns its failure value (-1 from inserts, false
// from updates, deletes and order saves, 0.0 from load_position, empty lists). Each statement
// commits on its own (write-ahead log, 5 s busy wait), except between begin_transaction() and
// commit_transaction(), which imports use so that they land whole or not at all.
//
// Text is UTF-8 throughout (a NULL text column reads as ""). Time stamps are Unix seconds;
// positions are seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tl {

struct BookmarkRecord {
    int id = 0;
    std::string path;
    double position = 0;
    std::string display;        // "<file name> @ <short time>"
    std::int64_t created = 0;
};

struct RadioFavorite {
    int id = 0;
    std::string name;
    std::string url;
    std::int64_t created = 0;
    int sort_order = 0;         // 0 on every row = alphabetical; a user order is 1..n
};

struct PodcastSubscription {
    int id = 0;
    std::string name;
    std::string feed_url;
    std::string image_url;
    std::int64_t last_updated = 0;
    int sort_order = 0;
};

struct ScheduledEvent {
    int id = 0;
    std::string name;
    int action = 0;             // 0 play, 1 record, 2 play and record
    int source_type = 0;
    std::string source_path;
    int radio_station_id = 0;
    std::int64_t scheduled_time = 0;
    int repeat_type = 0;        // 0 once, 1 daily, 2 weekly, 3 weekdays, 4 weekends, 5 monthly
    bool enabled = true;
    std::int64_t last_run = 0;
    int duration = 0;           // minutes; 0 = no limit
    int stop_action = 0;
    std::string wall_time;      // local "YYYY-MM-DD HH:MM" of scheduled_time; empty in older rows
    std::string display;        // filled by list_scheduled_events only
};

struct SongHistoryEntry {
    int id = 0;
    std::string title;
    std::int64_t timestamp = 0;
};

// ---- connection ------------------------------------------------------------------------------

// Where the file lives: with installed.txt beside the executable, the per-user data folder
// ($XDG_DATA_HOME/Tunelark, created when missing) + "/Tunelark.db"; otherwise, or when that
// folder is unknown, beside the executable.
std::string database_path();

// Opens (creating when missing) the file, sets the busy time-out and the write-ahead log, and
// creates and migrates the tables. True when open (also when it already was); false when the
// file could not be opened (the connection then stays closed). A file that is damaged (not a
// database, or failing SQLite's quick check) is never written to: it is renamed aside with its
// journal files to "<name>.damaged-YYYYMMDD-HHMMSS" (never over an existing file) and a fresh
// database takes its place; database_set_aside() then names the kept copy. A file without any
// write permission (on Windows the read-only attribute) is opened for reading: bookmarks and
// positions read, every change fails.
bool open_database();
// The same on a file of the caller's choice (the command-line tool's --db).
bool open_database_file(const std::string& path);
// The path the last open moved a damaged file to; "" when it found none. Cleared by the next open.
std::string database_set_aside();
void close_database();
bool database_is_open();

// All or nothing for a run of writes: begin_transaction() (false when closed or already in one),
// the writes, then commit_transaction() (false: nothing was kept) or rollback_transaction().
// A transaction still open when the connection closes is rolled back.
bool begin_transaction();
bool commit_transaction();
void rollback_transaction();

// ---- resume positions and bookmarks ------------------------------------------------------------

// Stores the position for the path, replacing any earlier row (stamped now). Errors ignored.
void save_position(const std::string& path, double seconds);
// The stored position, or 0.0 when there is none.
double load_position(const std::string& path);

// A playing speed stored beside a file's position: the tempo (%) and the stretcher kind.
struct StoredSpeed {
    std::string path;
    double tempo = 0;
    int kind = 0;
};
// Stores the speed of a file, keeping its position. Errors ignored.
void save_speed(const std::string& path, double tempo, int kind);
// The stored speeds of the files whose path starts with `prefix`, the last stored first (an
// empty list when there is none or on an error).
std::vector<StoredSpeed> speeds_under(const std::string& prefix);

// Downloaded episodes: which episode (its enclosure URL and guid) each saved file holds, so
// that two episodes of one title are told apart.
void record_episode_file(const std::string& path, const std::string& url, const std::string& guid);
// The files recorded for the episode with this URL, or this guid when it is not empty.
std::vector<std::string> files_of_episode(const std::string& url, const std::string& guid);
bool episode_file_recorded(const std::string& path);

int add_bookmark(const std::string& path, double seconds);   // the new id, or -1
bool delete_bookmark(int id);
std::vector<BookmarkRecord> list_bookmarks();                // newest first
// "<file name> @ <short time>", as shown for a bookmark.
std::string bookmark_display(const std::string& path, double seconds);

// ---- radio favourites ----------------------------------------------------------------------------

// A new favourite goes to the end of a user order when there is one, else into its
// alphabetical place. The new id, or -1.
int add_radio_favorite(const std::string& name, const std::string& url);
bool update_radio_favorite(int id, const std::string& name, const std::string& url);
bool delete_radio_favorite(int id);
// By sort_order, then by name ignoring case.
std::vector<RadioFavorite> list_radio_favorites();
// Stores the given order as 1..n (only the ids are read).
bool save_radio_favorite_order(const std::vector<RadioFavorite>& order);
// Back to alphabetical order.
bool reset_radio_favorite_order();

// ---- podcast subscriptions ------------------------------------------------------------------------

// The new id, or -1 (also when the feed URL is already subscribed).
int add_podcast_subscription(const std::string& name, const std::string& feed_url, const std::string& image_url);
bool delete_podcast_subscription(int id);
bool mark_podcast_updated(int id);   // last_updated = now
// The feed's new address (after a permanent redirect); false when another subscription has it.
bool set_podcast_feed_url(int id, const std::string& feed_url);
std::vector<PodcastSubscription> list_podcast_subscriptions();
bool save_podcast_order(const std::vector<PodcastSubscription>& order);
bool reset_podcast_order();

// ---- scheduled events ------------------------------------------------------------------------------

// Stored with last_run 0. The new id, or -1.
int add_scheduled_event(const std::string& name, int action, int source_type, const std::string& source_path,
                        int radio_station_id, std::int64_t scheduled_time, int repeat_type, bool enabled,
                        int duration, int stop_action);
bool update_scheduled_event(int id, const std::string& name, int action, int source_type,
                            const std::string& source_path, int radio_station_id, std::int64_t scheduled_time,
                            int repeat_type, bool enabled, int duration, int stop_action);
bool delete_scheduled_event(int id);
bool set_scheduled_event_enabled(int id, bool enabled);
bool set_scheduled_event_last_run(int id, std::int64_t time);
bool set_scheduled_event_time(int id, std::int64_t time);
// The local wall-clock time the event is meant for, from which scheduled_time is recomputed in
// the zone in force.
bool set_scheduled_event_wall_time(int id, const std::string& wall_time);
// Every event by scheduled time, with its display text.
std::vector<ScheduledEvent> list_scheduled_events();
// Enabled events whose time has come (scheduled_time <= now) and that have not run for that
// time (last_run < scheduled_time), by scheduled time; display left empty.
std::vector<ScheduledEvent> list_due_scheduled_events();
// "Play", "Record", "Play+Record", else "Unknown".
std::string scheduled_action_text(int action);
// "Once", "Daily", "Weekly", "Weekdays", "Weekends", "Monthly", else "Unknown".
std::string repeat_type_text(int repeat_type);
// "[On] Morning news - Play @ 2025-03-01 07:00 (Weekdays) [30 min]" (local time; not translated).
std::string scheduled_event_display(const ScheduledEvent& event);

// ---- song history --------------------------------------------------------------------------------

// Stores a stream title with the time now, unless it is empty or equal (byte for byte) to the
// newest stored title; keeps only the newest 100 rows.
void add_song_history(const std::string& title);
std::vector<SongHistoryEntry> list_song_history();   // newest first, at most 100
void clear_song_history();

// ---- measured loudness ---------------------------------------------------------------------------

// The EBU R128 measurement of a file, kept with the size and modification time it was made at
// (Unix seconds): a file changed since then is not found.
struct StoredLoudness {
    double lufs = 0;
    double peak = 0;
};
void save_loudness(const std::string& path, std::uint64_t size, std::int64_t modified, const StoredLoudness& value);
// True with `out` filled when the path has a measurement of that size and time.
bool load_loudness(const std::string& path, std::uint64_t size, std::int64_t modified, StoredLoudness& out);

// ---- tests ---------------------------------------------------------------------------------------

// Replaces the clock that gives "now" (Unix seconds); an empty function goes back to the
// system clock.
void set_database_clock(std::function<std::int64_t()> clock);
// Closes the connection and goes back to the system clock.
void reset_database();

}  // namespace tl

/*
 * Keeps the player's single SQLite connection and the records stored in it: resume positions and
 * speeds, loudness measurements, episode files, bookmarks, radio favourites, podcast
 * subscriptions, scheduled events and song history. open_database_file opens or creates the file,
 * sets aside a file that fails the quick check, then creates the tables and runs the migrations.
 * The record functions check the connection first and give an empty or failed result while it is
 * closed. Each query goes through a scoped Statement with bound values. Stored times come from
 * now(), which tests can replace, and the connection and set-aside path live in one static state
 * shared by all calls.
 */
#include "storage/database.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/paths.h"

namespace tl {
namespace {

// The same file name is used in the data folder and beside the executable.
constexpr const char* kFileName = "Tunelark.db";
// A statement that finds the file locked by another connection retries for up to five seconds
// before failing with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// One state for the whole process and one connection at a time, so opening again while db is set
// does nothing until close_database.
struct DatabaseState {
    sqlite3* db = nullptr;
    std::string set_aside;                 // where the last open moved a damaged file
    std::function<std::int64_t()> clock;   // tests; empty = system clock
};

// A function-local static is built on first use, whatever order other statics start in.
DatabaseState& state() {
    static DatabaseState s;
    return s;
}

sqlite3* connection() { return state().db; }

// Seconds since the Unix epoch, the unit of the created, last_updated and timestamp columns and
// the time list_due_scheduled_events compares scheduled_time against; a clock from
// set_database_clock replaces it.
std::int64_t now() {
    const DatabaseState& s = state();
    if (s.clock) return s.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One prepared statement, finalized when it goes out of scope. Values are always bound, never
// pasted into the statement text.
struct Statement {
    // Null when there is no connection or the SQL did not prepare; ok() reports that, and the
    // destructor's finalize does nothing for a null statement.
    sqlite3_stmt* stmt = nullptr;

    explicit Statement(const char* sql) {
        if (sqlite3* db = connection()) {
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
                sqlite3_finalize(stmt);
                stmt = nullptr;
            }
        }
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt != nullptr; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may change or go away before
    // step; the explicit length keeps any NUL byte inside.
    Statement& text(int i, const std::string& value) {
        sqlite3_bind_text(stmt, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int i, int value) {
        sqlite3_bind_int(stmt, i, value);
        return *this;
    }
    Statement& int64(int i, std::int64_t value) {
        sqlite3_bind_int64(stmt, i, static_cast<sqlite3_int64>(value));
        return *this;
    }
    Statement& real(int i, double value) {
        sqlite3_bind_double(stmt, i, value);
        return *this;
    }
    int step() { return sqlite3_step(stmt); }
    // True only for SQLITE_DONE, so a statement that yields a row, fails or finds the file busy
    // gives false.
    bool done() { return step() == SQLITE_DONE; }
    // Clears the bindings as well as the cursor, so a loop that rebinds each round never runs with
    // a value left over from the round before.
    void reset() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }

    // SQL NULL gives the empty string; the length comes from column_bytes, asked after column_text
    // so it measures the text just fetched.
    std::string column_text(int i) const {
        const unsigned char* p = sqlite3_column_text(stmt, i);
        if (!p) return {};
        return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
    }
    int column_int(int i) const { return sqlite3_column_int(stmt, i); }
    std::int64_t column_int64(int i) const { return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)); }
    double column_double(int i) const { return sqlite3_column_double(stmt, i); }
};

// Runs a fixed statement without values; true when it succeeded.
bool execute(const char* sql) {
    // A missing connection counts as failure, so callers such as reset_radio_favorite_order return
    // false while the database is closed.
    sqlite3* db = connection();
    if (!db) return false;
    char* message = nullptr;
    // Any error message is freed unused; sqlite3_free of null does nothing when there was none.
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// Gives the rowid of the most recent successful insert on this connection, narrowed to the int the
// callers use for ids.
int last_id() { return static_cast<int>(sqlite3_last_insert_rowid(connection())); }

// Inserts: the new id when the step was done, else -1.
int insert_result(Statement& st) {
    // Both failures give -1: a statement that did not prepare, and a step that did not finish,
    // such as an insert with a feed_url already in podcast_subscriptions.
    if (!st.ok()) return -1;
    return st.done() ? last_id() : -1;
}

// False when the statement did not prepare; an UPDATE or DELETE whose id matches no row still ends
// in SQLITE_DONE and gives true.
bool done_result(Statement& st) { return st.ok() && st.done(); }

// Gives empty text when the time cannot be turned into a local date.
std::string local_time_text(std::int64_t t, const char* pattern) {
    std::tm tm{};
    if (!local_time_of(t, tm)) return {};
    return format_local_time(pattern, tm);
}

// ---- statements ----------------------------------------------------------------------------------

constexpr const char* kCreateFilePositions =
    "CREATE TABLE IF NOT EXISTS file_positions (  path TEXT PRIMARY KEY,  position REAL,  last_updated INTEGER);";
// Run after file_positions on every open, and IF NOT EXISTS makes them do nothing on an existing
// file. A new file already gets duration and stop_action here, so the first two migrations then
// fail and are ignored, while wall_time and sort_order come only from the migrations.
constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS bookmarks (  id INTEGER PRIMARY KEY AUTOINCREMENT,  path TEXT NOT NULL,  "
    "position REAL NOT NULL,  created INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS radio_favorites (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  "
    "url TEXT NOT NULL,  created INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS podcast_subscriptions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  "
    "feed_url TEXT NOT NULL UNIQUE,  image_url TEXT,  last_updated INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS scheduled_events (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT NULL,  "
    "action INTEGER NOT NULL,  source_type INTEGER NOT NULL,  source_path TEXT NOT NULL,  "
    "radio_station_id INTEGER DEFAULT 0,  scheduled_time INTEGER NOT NULL,  repeat_type INTEGER DEFAULT 0,  "
    "enabled INTEGER DEFAULT 1,  last_run INTEGER DEFAULT 0,  duration INTEGER DEFAULT 0,  "
    "stop_action INTEGER DEFAULT 0);",
};
// No schema version: a migration already applied fails because its column exists, and that
// failure is ignored.
constexpr const char* kMigrations[] = {
    "ALTER TABLE scheduled_events ADD COLUMN duration INTEGER DEFAULT 0;",
    "ALTER TABLE scheduled_events ADD COLUMN stop_action INTEGER DEFAULT 0;",
    "ALTER TABLE radio_favorites ADD COLUMN sort_order INTEGER DEFAULT 0;",
    "ALTER TABLE podcast_subscriptions ADD COLUMN sort_order INTEGER DEFAULT 0;",
    "ALTER TABLE scheduled_events ADD COLUMN wall_time TEXT DEFAULT '';",
    "CREATE TABLE IF NOT EXISTS song_history (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
    "timestamp INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS episode_files (path TEXT PRIMARY KEY, url TEXT NOT NULL, guid TEXT NOT NULL);",
    // A file's playing speed; speed_order numbers the stores, the last one highest.
    "ALTER TABLE file_positions ADD COLUMN tempo REAL;",
    "ALTER TABLE file_positions ADD COLUMN tempo_kind INTEGER DEFAULT 0;",
    "ALTER TABLE file_positions ADD COLUMN speed_order INTEGER DEFAULT 0;",
    "CREATE TABLE IF NOT EXISTS file_loudness (path TEXT PRIMARY KEY, size INTEGER NOT NULL, modified INTEGER NOT NULL, "
    "lufs REAL NOT NULL, peak REAL NOT NULL);",
};

// Ends in a space so that a WHERE or ORDER BY clause can be appended directly; its column order is
// the index order read_event reads.
constexpr const char* kEventColumns =
    "SELECT id, name, action, source_type, source_path, radio_station_id, scheduled_time, repeat_type, enabled, "
    "last_run, duration, stop_action, wall_time FROM scheduled_events ";

// The indexes follow kEventColumns, so a new column must be added to both at the same position.
ScheduledEvent read_event(const Statement& st) {
    ScheduledEvent e;
    e.id = st.column_int(0);
    e.name = st.column_text(1);
    e.action = st.column_int(2);
    e.source_type = st.column_int(3);
    e.source_path = st.column_text(4);
    e.radio_station_id = st.column_int(5);
    e.scheduled_time = st.column_int64(6);
    e.repeat_type = st.column_int(7);
    // Read as an integer and compared with zero, so any non-zero stored value counts as enabled.
    e.enabled = st.column_int64(8) != 0;
    e.last_run = st.column_int64(9);
    e.duration = st.column_int(10);
    e.stop_action = st.column_int(11);
    e.wall_time = st.column_text(12);
    return e;
}

// Binds the ten values of an event from parameter 1 on.
void bind_event(Statement& st, const std::string& name, int action, int source_type, const std::string& source_path,
                int radio_station_id, std::int64_t scheduled_time, int repeat_type, bool enabled, int duration,
                int stop_action) {
    // Parameters are numbered by position. In the insert the literal 0 for last_run takes no
    // number, so ?9 is duration there just as in the update, which binds its id as ?11.
    st.text(1, name).integer(2, action).integer(3, source_type).text(4, source_path).integer(5, radio_station_id);
    st.int64(6, scheduled_time).integer(7, repeat_type).integer(8, enabled ? 1 : 0).integer(9, duration);
    st.integer(10, stop_action);
}

// Saves a user order: element i gets sort_order i + 1.
template <typename Record>
bool save_order(const char* sql, const std::vector<Record>& order) {
    // Checked first so that a closed database gives false before any statement is made.
    if (!connection()) return false;
    Statement st(sql);
    if (!st.ok()) return false;
    for (size_t i = 0; i < order.size(); ++i) {
        // Reset before each element, so the one prepared update runs once per record with fresh
        // bindings.
        st.reset();
        // Example: records with ids 7, 3 and 9 get sort_order 1, 2 and 3, which the list functions
        // then sort ascending.
        st.integer(1, static_cast<int>(i + 1)).integer(2, order[i].id);
        st.step();
    }
    return true;
}

}  // namespace

// ---- connection ----------------------------------------------------------------------------------

std::string database_path() {
    // An installed copy keeps its file in the user's data folder; a copy that is not installed, or
    // one with no data folder, uses the executable's folder.
    if (is_installed_copy()) {
        std::string dir = data_dir();
        if (!dir.empty()) {
            make_dirs(dir);   // a failure shows when the file does not open
            return path_join(dir, kFileName);
        }
    }
    return path_join(exe_folder(), kFileName);
}

bool open_database() {
    // Opening twice keeps the first connection, whatever path database_path gives now.
    if (state().db) return true;
    return open_database_file(database_path());
}

namespace {

// True for a file nobody may write to: no write bit at all, which on Windows is the read-only
// attribute. It is opened for reading only, whoever runs the player (the super-user too), so
// that what the user locked stays as it is whatever the system lets through.
bool marked_read_only(const std::string& path) {
    const FileStatus st = file_status(path);
    // Example: mode 0444 has no write bit and opens read-only, while 0644 has the owner's and
    // opens read-write. A missing path is no file, so it is opened read-write with create.
    return st.kind == FileKind::file && (st.mode & 0222) == 0;
}

// True when the open connection reads as a sound database: the header is SQLite's and the
// quick check finds every page and index in order.
bool looks_sound(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    // A file that is not a database at all already fails here, and counts as damaged like one
    // whose check reports problems.
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    // The first row reads exactly "ok" only when nothing was found; when there is a problem, the
    // first row describes it instead.
    const bool ok = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) &&
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
    sqlite3_finalize(st);
    return ok;
}

// Renames the damaged file and its journal files to "<path>.damaged-<local time>[-N]"; the new
// name, or "" when it could not be moved.
std::string set_damaged_file_aside(const std::string& path) {
    const std::time_t t = std::time(nullptr);
    // When no local time can be had, the name carries "unknown" in place of the stamp.
    char stamp[32] = "unknown";
    if (const std::tm* tm = std::localtime(&t)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", tm);   // GUI thread
    std::error_code ec;
    std::string target = path + ".damaged-" + stamp;
    // When the stamped name already exists, the suffixes -2, -3 and so on are tried, up to -999.
    for (int n = 2; std::filesystem::exists(fs_path(target), ec) && n < 1000; ++n)
        target = path + ".damaged-" + stamp + "-" + std::to_string(n);
    // Only the main file decides success: when it cannot be renamed, nothing else is moved and the
    // caller stops the open.
    std::filesystem::rename(fs_path(path), fs_path(target), ec);
    if (ec) return {};
    // Each journal file gets the new name plus its own suffix so that a rescue finds them
    // together; a journal that cannot be moved is left behind without an error.
    for (const char* journal : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        if (std::filesystem::exists(fs_path(path + journal), ignored))
            std::filesystem::rename(fs_path(path + journal), fs_path(target + journal), ignored);
    }
    return target;
}

}  // namespace

// Empty unless the last open set a damaged file aside.
std::string database_set_aside() { return state().set_aside; }

bool begin_transaction() {
    sqlite3* db = connection();
    // Autocommit on means no transaction is open, so a second begin returns false instead of
    // nesting; IMMEDIATE takes the write lock at once, waiting up to the busy timeout.
    return db && sqlite3_get_autocommit(db) && execute("BEGIN IMMEDIATE;");
}

bool commit_transaction() {
    sqlite3* db = connection();
    // False when no transaction is open, so an unmatched commit does nothing.
    if (!db || sqlite3_get_autocommit(db)) return false;
    if (execute("COMMIT;")) return true;
    // A failed COMMIT can leave the transaction open; rolling back returns the connection to
    // autocommit so the next begin works.
    rollback_transaction();
    return false;
}

void rollback_transaction() {
    sqlite3* db = connection();
    // Nothing is undone when no transaction is open.
    if (db && !sqlite3_get_autocommit(db)) execute("ROLLBACK;");
}

bool open_database_file(const std::string& path) {
    DatabaseState& s = state();
    if (s.db) return true;
    // Cleared first so that database_set_aside reports only this open.
    s.set_aside.clear();
    sqlite3* db = nullptr;
    // A read-only file is opened without create; any other path is opened read-write and created
    // when missing.
    const int flags = marked_read_only(path) ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // open_v2 can hand back a handle even when it fails, so it is closed here too; closing null
    // does nothing.
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    if (!looks_sound(db)) {
        // Kept as it is for whoever wants to rescue it; the player goes on with a fresh file.
        sqlite3_close(db);
        db = nullptr;
        s.set_aside = set_damaged_file_aside(path);
        if (s.set_aside.empty()) return false;   // never write into the damaged file
        // The fresh file is opened read-write and created, even when the damaged one was
        // read-only.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return false;
        }
    }
    // Stored before the statements below because execute reaches the database through
    // connection().
    s.db = db;
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The result is not checked; the open goes on in whatever journal mode the file ends up in.
    execute("PRAGMA journal_mode=WAL;");
    // This is the one statement whose failure ends the open: the connection is closed again and
    // database_is_open stays false.
    if (!execute(kCreateFilePositions)) {
        close_database();
        return false;
    }
    // Failures here and in the migrations are ignored, since a migration already applied fails
    // every time.
    for (const char* sql : kCreateTables) execute(sql);
    for (const char* sql : kMigrations) execute(sql);
    return true;
}

void close_database() {
    DatabaseState& s = state();
    if (!s.db) return;
    // close_v2 keeps the handle alive until any open statement is finalized, while the state
    // forgets it at once.
    sqlite3_close_v2(s.db);
    s.db = nullptr;
}

bool database_is_open() { return connection() != nullptr; }

// ---- resume positions and bookmarks ------------------------------------------------------------------

void save_position(const std::string& path, double seconds) {
    // A new row gets no tempo, so speeds_under leaves it out until save_speed sets one.
    if (!connection()) return;
    // An update in place: the row's speed stays.
    Statement st("INSERT INTO file_positions (path, position, last_updated) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT(path) DO UPDATE SET position = ?2, last_updated = ?3;");
    if (!st.ok()) return;
    st.text(1, path).real(2, seconds).int64(3, now());
    st.step();
}

void save_speed(const std::string& path, double tempo, int kind) {
    if (!connection()) return;
    // A new row starts at position 0. On insert and on update alike, speed_order becomes the
    // table's highest plus one, so rows holding 0 and 3 give 4 and the newest speed comes first in
    // speeds_under.
    Statement st("INSERT INTO file_positions (path, position, last_updated, tempo, tempo_kind, speed_order) "
                 "VALUES (?1, 0, ?2, ?3, ?4, (SELECT COALESCE(MAX(speed_order), 0) + 1 FROM file_positions)) "
                 "ON CONFLICT(path) DO UPDATE SET tempo = ?3, tempo_kind = ?4, "
                 "speed_order = (SELECT COALESCE(MAX(speed_order), 0) + 1 FROM file_positions);");
    if (!st.ok()) return;
    st.text(1, path).int64(2, now()).real(3, tempo).integer(4, kind);
    st.step();
}

std::vector<StoredSpeed> speeds_under(const std::string& prefix) {
    std::vector<StoredSpeed> out;
    // An empty prefix has no last byte to raise and gives no result.
    if (!connection() || prefix.empty()) return out;
    // The paths from the prefix up to (not including) the prefix with its last byte raised: the
    // key's index answers, and no character of a path acts as a pattern.
    std::string end = prefix;
    // Example: the prefix "/music/" gives the end "/music0", since '0' follows '/', so
    // "/music/a.mp3" falls in the range and "/musicX" does not.
    end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
    Statement st("SELECT path, tempo, tempo_kind FROM file_positions WHERE path >= ?1 AND path < ?2 "
                 "AND tempo IS NOT NULL ORDER BY speed_order DESC;");
    if (!st.ok()) return out;
    st.text(1, prefix).text(2, end);
    while (st.step() == SQLITE_ROW) out.push_back({st.column_text(0), st.column_double(1), st.column_int(2)});
    return out;
}

double load_position(const std::string& path) {
    // 0.0 stands both for a closed database and for no stored position, which is the start of the
    // file.
    if (!connection()) return 0.0;
    Statement st("SELECT position FROM file_positions WHERE path = ?;");
    if (!st.ok()) return 0.0;
    st.text(1, path);
    return st.step() == SQLITE_ROW ? st.column_double(0) : 0.0;
}

void save_loudness(const std::string& path, std::uint64_t size, std::int64_t modified, const StoredLoudness& value) {
    if (!connection()) return;
    // path is the key, so a new measurement replaces the file's old one.
    Statement st("INSERT OR REPLACE INTO file_loudness (path, size, modified, lufs, peak) VALUES (?, ?, ?, ?, ?);");
    if (!st.ok()) return;
    st.text(1, path).int64(2, static_cast<std::int64_t>(size)).int64(3, modified).real(4, value.lufs).real(5, value.peak);
    st.step();
}

bool load_loudness(const std::string& path, std::uint64_t size, std::int64_t modified, StoredLoudness& out) {
    if (!connection()) return false;
    // Size and modification time must match too, so once the file changes, its old measurement is
    // not returned and the result is false.
    Statement st("SELECT lufs, peak FROM file_loudness WHERE path = ? AND size = ? AND modified = ?;");
    if (!st.ok()) return false;
    st.text(1, path).int64(2, static_cast<std::int64_t>(size)).int64(3, modified);
    if (st.step() != SQLITE_ROW) return false;
    out.lufs = st.column_double(0);
    out.peak = st.column_double(1);
    return true;
}

void record_episode_file(const std::string& path, const std::string& url, const std::string& guid) {
    if (!connection()) return;
    // Each path belongs to one episode: recording it again replaces its url and guid.
    Statement st("INSERT OR REPLACE INTO episode_files (path, url, guid) VALUES (?, ?, ?);");
    if (!st.ok()) return;
    st.text(1, path).text(2, url).text(3, guid);
    st.step();
}

std::vector<std::string> files_of_episode(const std::string& url, const std::string& guid) {
    std::vector<std::string> out;
    if (!connection()) return out;
    // The guid <> '' test stops an episode without a guid from matching every other file recorded
    // without one.
    Statement st("SELECT path FROM episode_files WHERE url = ? OR (guid <> '' AND guid = ?) ORDER BY path;");
    if (!st.ok()) return out;
    st.text(1, url).text(2, guid);
    while (st.step() == SQLITE_ROW) out.push_back(st.column_text(0));
    return out;
}

bool episode_file_recorded(const std::string& path) {
    if (!connection()) return false;
    Statement st("SELECT 1 FROM episode_files WHERE path = ?;");
    if (!st.ok()) return false;
    st.text(1, path);
    return st.step() == SQLITE_ROW;
}

int add_bookmark(const std::string& path, double seconds) {
    if (!connection()) return -1;
    Statement st("INSERT INTO bookmarks (path, position, created) VALUES (?, ?, ?);");
    if (!st.ok()) return -1;
    st.text(1, path).real(2, seconds).int64(3, now());
    return insert_result(st);
}

bool delete_bookmark(int id) {
    if (!connection()) return false;
    Statement st("DELETE FROM bookmarks WHERE id = ?;");
    // Values are bound only to a prepared statement; done_result then reports a failed prepare as
    // false.
    if (st.ok()) st.integer(1, id);
    return done_result(st);
}

std::string bookmark_display(const std::string& path, double seconds) {
    return file_name_part(path) + " @ " + short_time(seconds);
}

std::vector<BookmarkRecord> list_bookmarks() {
    std::vector<BookmarkRecord> out;
    if (!connection()) return out;
    // Bookmarks made within the same second keep the order they were made in.
    Statement st("SELECT id, path, position, created FROM bookmarks ORDER BY created DESC, id DESC;");
    if (!st.ok()) return out;
    while (st.step() == SQLITE_ROW) {
        BookmarkRecord b;
        b.id = st.column_int(0);
        b.path = st.column_text(1);
        b.position = st.column_double(2);
        b.created = st.column_int64(3);
        // The display text is built here, so each record comes with it.
        b.display = bookmark_display(b.path, b.position);
        out.push_back(std::move(b));
    }
    return out;
}

// ---- radio favourites --------------------------------------------------------------------------------

int add_radio_favorite(const std::string& name, const std::string& url) {
    if (!connection()) return -1;
    // A new favourite goes last in a saved user order, so after orders 1 to 3 it gets 4. While no
    // order is saved every row holds 0, or the table is empty and MAX is null; either way the new
    // row gets 0 and sorts by name with the others.
    Statement st(
        "INSERT INTO radio_favorites (name, url, created, sort_order) VALUES (?, ?, ?, (SELECT CASE WHEN "
        "MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM radio_favorites));");
    if (!st.ok()) return -1;
    st.text(1, name).text(2, url).int64(3, now());
    return insert_result(st);
}

bool update_radio_favorite(int id, const std::string& name, const std::string& url) {
    if (!connection()) return false;
    Statement st("UPDATE radio_favorites SET name = ?, url = ? WHERE id = ?;");
    if (st.ok()) st.text(1, name).text(2, url).integer(3, id);
    return done_result(st);
}

bool delete_radio_favorite(int id) {
    if (!connection()) return false;
    Statement st("DELETE FROM radio_favorites WHERE id = ?;");
    if (st.ok()) st.integer(1, id);
    return done_result(st);
}

std::vector<RadioFavorite> list_radio_favorites() {
    std::vector<RadioFavorite> out;
    if (!connection()) return out;
    // Rows with the same sort_order, such as all the zeros of an unsaved order, fall back to name
    // order, ignoring case.
    Statement st(
        "SELECT id, name, url, created, sort_order FROM radio_favorites ORDER BY sort_order ASC, name COLLATE "
        "NOCASE ASC;");
    if (!st.ok()) return out;
    while (st.step() == SQLITE_ROW) {
        RadioFavorite f;
        f.id = st.column_int(0);
        f.name = st.column_text(1);
        f.url = st.column_text(2);
        f.created = st.column_int64(3);
        f.sort_order = st.column_int(4);
        out.push_back(std::move(f));
    }
    return out;
}

bool save_radio_favorite_order(const std::vector<RadioFavorite>& order) {
    return save_order("UPDATE radio_favorites SET sort_order = ? WHERE id = ?;", order);
}

// Returns to name order: with every sort_order at 0 the list sorts by name alone, and new entries
// also get 0.
bool reset_radio_favorite_order() { return execute("UPDATE radio_favorites SET sort_order = 0;"); }

// ---- podcast subscriptions ------------------------------------------------------------------------------

int add_podcast_subscription(const std::string& name, const std::string& feed_url, const std::string& image_url) {
    if (!connection()) return -1;
    // A new subscription is placed as radio favourites are: last in a saved order, 0 otherwise.
    Statement st(
        "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) VALUES (?, ?, ?, ?, "
        "(SELECT CASE WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM podcast_subscriptions));");
    if (!st.ok()) return -1;
    // feed_url is UNIQUE, so subscribing to a feed already present fails the step and returns -1.
    st.text(1, name).text(2, feed_url).text(3, image_url).int64(4, now());
    return insert_result(st);
}

bool delete_podcast_subscription(int id) {
    if (!connection()) return false;
    Statement st("DELETE FROM podcast_subscriptions WHERE id = ?;");
    if (st.ok()) st.integer(1, id);
    return done_result(st);
}

bool set_podcast_feed_url(int id, const std::string& feed_url) {
    if (!connection()) return false;
    // The same UNIQUE rule makes this false when another subscription already has the new
    // feed_url.
    Statement st("UPDATE podcast_subscriptions SET feed_url = ? WHERE id = ?;");
    if (st.ok()) st.text(1, feed_url).integer(2, id);
    return done_result(st);
}

bool mark_podcast_updated(int id) {
    if (!connection()) return false;
    Statement st("UPDATE podcast_subscriptions SET last_updated = ? WHERE id = ?;");
    // The time comes from now(), so a test clock decides what is stored.
    if (st.ok()) st.int64(1, now()).integer(2, id);
    return done_result(st);
}

std::vector<PodcastSubscription> list_podcast_subscriptions() {
    std::vector<PodcastSubscription> out;
    if (!connection()) return out;
    Statement st(
        "SELECT id, name, feed_url, image_url, last_updated, sort_order FROM podcast_subscriptions ORDER BY "
        "sort_order ASC, name COLLATE NOCASE ASC;");
    if (!st.ok()) return out;
    while (st.step() == SQLITE_ROW) {
        PodcastSubscription p;
        p.id = st.column_int(0);
        p.name = st.column_text(1);
        p.feed_url = st.column_text(2);
        p.image_url = st.column_text(3);
        p.last_updated = st.column_int64(4);
        p.sort_order = st.column_int(5);
        out.push_back(std::move(p));
    }
    return out;
}

bool save_podcast_order(const std::vector<PodcastSubscription>& order) {
    return save_order("UPDATE podcast_subscriptions SET sort_order = ? WHERE id = ?;", order);
}

bool reset_podcast_order() { return execute("UPDATE podcast_subscriptions SET sort_order = 0;"); }

// ---- scheduled events ---------------------------------------------------------------------------------------

int add_scheduled_event(const std::string& name, int action, int source_type, const std::string& source_path,
                        int radio_station_id, std::int64_t scheduled_time, int repeat_type, bool enabled,
                        int duration, int stop_action) {
    if (!connection()) return -1;
    // last_run starts at 0, so an enabled event whose time has come is due at once.
    Statement st(
        "INSERT INTO scheduled_events (name, action, source_type, source_path, radio_station_id, scheduled_time, "
        "repeat_type, enabled, last_run, duration, stop_action) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?);");
    if (!st.ok()) return -1;
    bind_event(st, name, action, source_type, source_path, radio_station_id, scheduled_time, repeat_type, enabled,
               duration, stop_action);
    return insert_result(st);
}

bool update_scheduled_event(int id, const std::string& name, int action, int source_type,
                            const std::string& source_path, int radio_station_id, std::int64_t scheduled_time,
                            int repeat_type, bool enabled, int duration, int stop_action) {
    if (!connection()) return false;
    Statement st(
        "UPDATE scheduled_events SET name = ?, action = ?, source_type = ?, source_path = ?, radio_station_id = ?, "
        "scheduled_time = ?, repeat_type = ?, enabled = ?, duration = ?, stop_action = ? WHERE id = ?;");
    if (!st.ok()) return false;
    bind_event(st, name, action, source_type, source_path, radio_station_id, scheduled_time, repeat_type, enabled,
               duration, stop_action);
    // Only the update needs the id, bound after the ten shared values.
    st.integer(11, id);
    // The prepare was checked above, so done() alone decides the result; an id that matches no row
    // still gives true.
    return st.done();
}

bool delete_scheduled_event(int id) {
    if (!connection()) return false;
    Statement st("DELETE FROM scheduled_events WHERE id = ?;");
    if (st.ok()) st.integer(1, id);
    return done_result(st);
}

bool set_scheduled_event_enabled(int id, bool enabled) {
    if (!connection()) return false;
    Statement st("UPDATE scheduled_events SET enabled = ? WHERE id = ?;");
    if (st.ok()) st.integer(1, enabled ? 1 : 0).integer(2, id);
    return done_result(st);
}

bool set_scheduled_event_last_run(int id, std::int64_t time) {
    // Setting last_run at or after scheduled_time takes the event out of list_due_scheduled_events
    // until scheduled_time moves later.
    if (!connection()) return false;
    Statement st("UPDATE scheduled_events SET last_run = ? WHERE id = ?;");
    if (st.ok()) st.int64(1, time).integer(2, id);
    return done_result(st);
}

bool set_scheduled_event_time(int id, std::int64_t time) {
    if (!connection()) return false;
    Statement st("UPDATE scheduled_events SET scheduled_time = ? WHERE id = ?;");
    if (st.ok()) st.int64(1, time).integer(2, id);
    return done_result(st);
}

bool set_scheduled_event_wall_time(int id, const std::string& wall_time) {
    if (!connection()) return false;
    Statement st("UPDATE scheduled_events SET wall_time = ? WHERE id = ?;");
    if (st.ok()) st.text(1, wall_time).integer(2, id);
    return done_result(st);
}

std::string scheduled_action_text(int action) {
    // Any code outside 0 to 2 shows as Unknown.
    switch (action) {
        case 0: return "Play";
        case 1: return "Record";
        case 2: return "Play+Record";
        default: return "Unknown";
    }
}

std::string repeat_type_text(int repeat_type) {
    switch (repeat_type) {
        case 0: return "Once";
        case 1: return "Daily";
        case 2: return "Weekly";
        case 3: return "Weekdays";
        case 4: return "Weekends";
        case 5: return "Monthly";
        default: return "Unknown";
    }
}

std::string scheduled_event_display(const ScheduledEvent& e) {
    // Example: an enabled event "News" with action 1, repeat 1 and duration 30 reads "[On] News -
    // Record @ <local date and time> (Daily) [30 min]"; a duration of 0 drops the bracket.
    std::string text = e.enabled ? "[On] " : "[Off] ";
    text += e.name + " - " + scheduled_action_text(e.action) + " @ " + local_time_text(e.scheduled_time, "%Y-%m-%d %H:%M");
    text += " (" + repeat_type_text(e.repeat_type) + ")";
    if (e.duration > 0) text += format(" [%d min]", e.duration);
    return text;
}

std::vector<ScheduledEvent> list_scheduled_events() {
    std::vector<ScheduledEvent> out;
    if (!connection()) return out;
    // The temporary query string lives until the Statement constructor has prepared it.
    Statement st((std::string(kEventColumns) + "ORDER BY scheduled_time ASC;").c_str());
    if (!st.ok()) return out;
    while (st.step() == SQLITE_ROW) {
        ScheduledEvent e = read_event(st);
        e.display = scheduled_event_display(e);
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<ScheduledEvent> list_due_scheduled_events() {
    std::vector<ScheduledEvent> out;
    if (!connection()) return out;
    // Due means enabled, scheduled no later than now() and not yet run for that time. Example:
    // scheduled_time 1000, last_run 0 and now 1200 is due; once last_run is 1200 it is not, until
    // scheduled_time moves past 1200.
    Statement st((std::string(kEventColumns) +
                  "WHERE enabled = 1 AND scheduled_time <= ? AND last_run < scheduled_time ORDER BY scheduled_time ASC;")
                     .c_str());
    if (!st.ok()) return out;
    // Unlike list_scheduled_events, this leaves display empty.
    st.int64(1, now());
    while (st.step() == SQLITE_ROW) out.push_back(read_event(st));
    return out;
}

// ---- song history ---------------------------------------------------------------------------------------------

void add_song_history(const std::string& title) {
    // An empty title is never stored.
    if (!connection() || title.empty()) return;
    {
        Statement newest("SELECT title FROM song_history ORDER BY id DESC LIMIT 1;");
        // A title equal to the newest entry is not stored again, so a title reported twice in a
        // row adds one row, while one that returns after another title is stored anew.
        if (newest.ok() && newest.step() == SQLITE_ROW && newest.column_text(0) == title) return;
    }
    {
        Statement st("INSERT INTO song_history (title, timestamp) VALUES (?, ?);");
        if (st.ok()) {
            st.text(1, title).int64(2, now());
            st.step();
        }
    }
    // Keeps only the 100 newest rows by id, the same window that list_song_history reads.
    execute("DELETE FROM song_history WHERE id NOT IN (SELECT id FROM song_history ORDER BY id DESC LIMIT 100);");
}

std::vector<SongHistoryEntry> list_song_history() {
    std::vector<SongHistoryEntry> out;
    if (!connection()) return out;
    // Newest first by id, which follows insertion order even when timestamps repeat.
    Statement st("SELECT id, title, timestamp FROM song_history ORDER BY id DESC LIMIT 100;");
    if (!st.ok()) return out;
    while (st.step() == SQLITE_ROW) {
        SongHistoryEntry e;
        e.id = st.column_int(0);
        e.title = st.column_text(1);
        e.timestamp = st.column_int64(2);
        out.push_back(std::move(e));
    }
    return out;
}

void clear_song_history() {
    if (!connection()) return;
    execute("DELETE FROM song_history;");
}

// ---- tests -----------------------------------------------------------------------------------------------------

void set_database_clock(std::function<std::int64_t()> clock) { state().clock = std::move(clock); }

void reset_database() {
    close_database();
    // Returns to the system clock; the file and its tables stay on disk.
    state().clock = nullptr;
    state().set_aside.clear();
}

}  // namespace tl

// The library database on a temporary file: where it lives, the schema and its migrations,
// every operation's rules, text that must come back unchanged, and files that cannot be used.
#include "storage/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <sys/fsuid.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/media.h"
#include "support/test_os.h"

namespace tl {
namespace {

using testmedia::TempFolder;

// Reads the file directly, next to the program's own connection.
struct RawDb {
    // Handle of a second, independent connection to the same file, used to build old schemas
    // before the player opens it and to inspect what the player wrote.
    sqlite3* db = nullptr;
    // Opens read-write and creates the file if it is absent, so a test can lay down tables before
    // open_database() ever runs.
    explicit RawDb(const std::string& path) { sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr); }
    // sqlite3_close_v2 accepts a null handle, so a failed open still destroys cleanly.
    ~RawDb() { sqlite3_close_v2(db); }
    // Runs one or more statements; because it uses ASSERT_EQ, a failure ends only this helper, not
    // the calling test, and the message carries SQLite's error text followed by the statement.
    void exec(const std::string& sql) {
        char* err = nullptr;
        // The null check keeps the stream insertion valid when SQLite gives no error text.
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << " in " << sql;
    }
    // The first column of every row, as text.
    std::vector<std::string> column(const std::string& sql) {
        // Each step appends one string, so a query with no rows yields an empty vector rather than
        // a sentinel.
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        // A sentinel entry instead of an empty vector makes a bad query fail every equality check
        // visibly instead of passing as "no rows".
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {"<prepare failed>"};
        // Stops at the first result that is not a row, which covers both the normal end and a step
        // error.
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            // A NULL value becomes "<null>" so it can never be mistaken for an empty string.
            out.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
        }
        sqlite3_finalize(st);
        return out;
    }
    std::vector<std::string> columns_of(const std::string& table) {
        // Returns the column names of a table; an unknown table gives no rows, so an empty result
        // is how the tests detect a missing table.
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ");").c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) out.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
        return out;
    }
};

// Linear search; the vectors here hold a handful of column names.
bool contains(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s) return true;
    return false;
}

// Each test gets a fresh temporary folder posing as the program's folder and a frozen clock, so
// file locations and stored timestamps are predictable.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops any connection left by an earlier test before the new folder is chosen, so
        // open_database() resolves its path afresh.
        reset_database();
        app_ = std::make_unique<TempFolder>();
        set_exe_folder_for_tests(app_->path);
        // A fixed start time; tests advance clock_ by hand to move time forward.
        clock_ = 1'700'000'000;
        // The lambda reads clock_ at each call, so changing clock_ later changes what the database
        // stores, e.g. clock_ += 30 makes the next write stamp 1'700'000'030.
        set_database_clock([this] { return clock_; });
    }
    void TearDown() override {
        // Closes the connection before the folder is deleted, then clears the folder override, so
        // no handle still points into a removed directory.
        reset_database();
        set_exe_folder_for_tests("");
        app_.reset();
    }
    // Where the portable layout is expected to keep the database.
    std::string db_file() const { return app_->file("Tunelark.db"); }

    std::unique_ptr<TempFolder> app_;
    std::int64_t clock_ = 0;
};

// With no marker file beside the executable the database path is the program folder; slashes()
// evens out separators so the comparison also holds on Windows.
TEST_F(DatabaseTest, PortableCopyKeepsTheFileBesideTheExecutable) {
    EXPECT_EQ(tl::testos::slashes(database_path()), tl::testos::slashes(db_file()));
    ASSERT_TRUE(open_database());
    EXPECT_TRUE(database_is_open());
    struct stat st;
    // The file must exist right after opening, not only after a first write.
    EXPECT_EQ(::stat(db_file().c_str(), &st), 0);
}

#ifndef _WIN32
// Linux only: the user data folder named by $XDG_DATA_HOME.
TEST_F(DatabaseTest, InstalledCopyKeepsTheFileInTheUserDataFolder) {
    // Saves XDG_DATA_HOME so the test can restore it, or unset it if it was unset, at the end.
    TempFolder data;
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    tl::testos::set_env("XDG_DATA_HOME", data.path + "/deep/share");
    // An installed.txt beside the executable switches the player to the per-user data folder.
    ASSERT_TRUE(testmedia::write_file(app_->file("installed.txt"), ""));
    // deep/share does not exist yet, so the expectation also covers creating every missing parent
    // folder plus the Tunelark subfolder.
    const std::string expected = data.path + "/deep/share/Tunelark/Tunelark.db";
    EXPECT_EQ(database_path(), expected);
    EXPECT_TRUE(open_database());
    struct stat st;
    EXPECT_EQ(::stat(expected.c_str(), &st), 0);
    close_database();
    // A data folder that cannot be made (a file stands in its way): the player goes on without
    // a database, and every operation gives its failure value.
    ASSERT_TRUE(testmedia::write_file(data.path + "/blocker", "x"));
    tl::testos::set_env("XDG_DATA_HOME", data.path + "/blocker/share");
    EXPECT_FALSE(open_database());
    EXPECT_FALSE(database_is_open());
    // -1 is the id-returning operations' failure value.
    EXPECT_EQ(add_bookmark("/a.mp3", 1), -1);
    if (old) tl::testos::set_env("XDG_DATA_HOME", saved);
    else tl::testos::unset_env("XDG_DATA_HOME");
}
#endif  // !_WIN32

// Opening a new file must create all six tables with their newest columns, in write-ahead journal
// mode.
TEST_F(DatabaseTest, NewFileHasEveryTableInWriteAheadMode) {
    ASSERT_TRUE(open_database());
    // A second call while open must report success without reopening.
    EXPECT_TRUE(open_database());   // already open: true at once
    // Opened after the player's connection so it sees the file the player created.
    RawDb raw(db_file());
    for (const char* table : {"file_positions", "bookmarks", "radio_favorites", "podcast_subscriptions",
                              "scheduled_events", "song_history"})
        EXPECT_FALSE(raw.columns_of(table).empty()) << table;
    EXPECT_TRUE(contains(raw.columns_of("radio_favorites"), "sort_order"));
    EXPECT_TRUE(contains(raw.columns_of("podcast_subscriptions"), "sort_order"));
    EXPECT_TRUE(contains(raw.columns_of("scheduled_events"), "duration"));
    EXPECT_TRUE(contains(raw.columns_of("scheduled_events"), "stop_action"));
    // journal_mode answers with the active mode name as a single row.
    EXPECT_EQ(raw.column("PRAGMA journal_mode;"), std::vector<std::string>{"wal"});
}

// Builds a file with the three tables in their earlier shape and no file_positions, bookmarks or
// song_history tables, then checks that opening upgrades it in place.
TEST_F(DatabaseTest, OldFileGainsTheNewColumnsWithZeroOnOldRows) {
    {
        RawDb raw(db_file());
        raw.exec("CREATE TABLE radio_favorites (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                 "url TEXT NOT NULL, created INTEGER NOT NULL);");
        raw.exec("CREATE TABLE podcast_subscriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                 "feed_url TEXT NOT NULL UNIQUE, image_url TEXT, last_updated INTEGER NOT NULL);");
        raw.exec("CREATE TABLE scheduled_events (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                 "action INTEGER NOT NULL, source_type INTEGER NOT NULL, source_path TEXT NOT NULL, "
                 "radio_station_id INTEGER DEFAULT 0, scheduled_time INTEGER NOT NULL, repeat_type INTEGER DEFAULT 0, "
                 "enabled INTEGER DEFAULT 1, last_run INTEGER DEFAULT 0);");
        // 'b' is inserted before 'A' and has the smaller created value, so the expected A-then-b
        // order shows the listing is by name rather than by id or created.
        raw.exec("INSERT INTO radio_favorites (name, url, created) VALUES ('b', 'http://b', 1), ('A', 'http://a', 2);");
        raw.exec("INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated) VALUES ('P', 'http://p', NULL, 3);");
        raw.exec("INSERT INTO scheduled_events (name, action, source_type, source_path, scheduled_time, enabled) "
                 "VALUES ('E', 1, 0, '/x.mp3', 100, 5);");
    }
    ASSERT_TRUE(open_database());
    std::vector<RadioFavorite> favorites = list_radio_favorites();
    ASSERT_EQ(favorites.size(), 2u);
    EXPECT_EQ(favorites[0].name, "A");
    EXPECT_EQ(favorites[1].name, "b");
    // Added columns must read as 0 on rows that existed before the column did.
    EXPECT_EQ(favorites[0].sort_order, 0);
    EXPECT_EQ(favorites[1].sort_order, 0);
    std::vector<PodcastSubscription> subs = list_podcast_subscriptions();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].sort_order, 0);
    EXPECT_EQ(subs[0].image_url, "");   // NULL reads as empty
    std::vector<ScheduledEvent> events = list_scheduled_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].duration, 0);
    EXPECT_EQ(events[0].stop_action, 0);
    // The old row stores 5 in enabled; the test expects any non-zero value to read as true.
    EXPECT_TRUE(events[0].enabled);      // any non-zero value
    // The old file also gained the tables it never had.
    EXPECT_EQ(add_bookmark("/x.mp3", 2), 1);
    add_song_history("T");
    EXPECT_EQ(list_song_history().size(), 1u);
    // Reopening runs the migrations again without harm.
    close_database();
    // A second open over an already upgraded file must neither fail nor duplicate rows.
    ASSERT_TRUE(open_database());
    EXPECT_EQ(list_radio_favorites().size(), 2u);
}

TEST_F(DatabaseTest, PositionsAreReplacedOnSave) {
    ASSERT_TRUE(open_database());
    // An unknown path reads as position 0.0, not as an error.
    EXPECT_EQ(load_position("/never.mp3"), 0.0);
    save_position("/talk.mp3", 61.5);
    clock_ += 30;
    save_position("/talk.mp3", 120.25);
    // Only the case differs, yet the test expects a separate row, so lookups are byte-exact.
    save_position("/TALK.mp3", 7);   // another key: paths compare exactly
    EXPECT_EQ(load_position("/talk.mp3"), 120.25);
    EXPECT_EQ(load_position("/TALK.mp3"), 7.0);
    RawDb raw(db_file());
    // The count of 1 shows a second save replaced the row instead of adding one.
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM file_positions WHERE path = '/talk.mp3';"), std::vector<std::string>{"1"});
    // last_updated carries the clock of the latest save, 30 seconds after the first.
    EXPECT_EQ(raw.column("SELECT last_updated FROM file_positions WHERE path = '/talk.mp3';"),
              std::vector<std::string>{std::to_string(clock_)});
}

// A file made before speeds were kept: its positions stay, and the speed columns arrive.
TEST_F(DatabaseTest, PositionsOfAnOldFileStayWhenSpeedsArrive) {
    {
        RawDb raw(db_file());
        // The earlier three-column shape of file_positions, with no tempo, tempo_kind or
        // speed_order.
        raw.exec("CREATE TABLE file_positions (  path TEXT PRIMARY KEY,  position REAL,  last_updated INTEGER);");
        raw.exec("INSERT INTO file_positions VALUES ('/book/01.mp3', 61.5, 10), ('/book/02.mp3', 7, 11);");
    }
    ASSERT_TRUE(open_database());
    RawDb raw(db_file());
    for (const char* column : {"tempo", "tempo_kind", "speed_order"})
        EXPECT_TRUE(contains(raw.columns_of("file_positions"), column)) << column;
    EXPECT_DOUBLE_EQ(load_position("/book/01.mp3"), 61.5);
    // Rows from before the migration have no stored speed, so they are left out of speeds_under.
    EXPECT_TRUE(speeds_under("/book/").empty());   // old rows have no speed
    save_speed("/book/02.mp3", 150, 1);
    // A speed for a path with no row creates one whose position still reads as 0.0, as checked
    // below.
    save_speed("/new.mp3", -25, 2);
    EXPECT_DOUBLE_EQ(load_position("/book/02.mp3"), 7);
    // Saving a position afterwards must not wipe the speed saved for the same path.
    save_position("/book/02.mp3", 9);              // a position keeps the speed
    const std::vector<StoredSpeed> book = speeds_under("/book/");
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book[0].path, "/book/02.mp3");
    EXPECT_DOUBLE_EQ(book[0].tempo, 150);
    EXPECT_EQ(book[0].kind, 1);
    EXPECT_DOUBLE_EQ(load_position("/book/02.mp3"), 9);
    EXPECT_EQ(load_position("/new.mp3"), 0.0);
    close_database();
    // Reopening repeats the migration; the one stored speed must survive it.
    ASSERT_TRUE(open_database());                  // the migration again, without harm
    EXPECT_EQ(speeds_under("/book/").size(), 1u);
}

// speeds_under returns rows whose path starts with the prefix, most recently stored speed first.
TEST_F(DatabaseTest, SpeedsUnderAPrefixComeLastStoredFirst) {
    ASSERT_TRUE(open_database());
    save_speed("/a/1.mp3", 10, 0);
    save_speed("/a/2.mp3", 20, 0);
    save_speed("/a/sub/3.mp3", 30, 0);
    save_speed("/a0/4.mp3", 40, 0);
    save_speed("/ab/5.mp3", 50, 0);
    save_speed("/a%/6.mp3", 60, 0);
    // Storing an existing path again moves it to the front, which is why 11 leads the "/a/" case
    // ahead of 30 and 20.
    save_speed("/a/1.mp3", 11, 2);                 // stored again: now the last
    struct Case { const char* prefix; std::vector<double> tempos; };
    // "/a/" excludes "/a0/" and "/ab/" because the trailing slash is part of the prefix, and
    // "/a%/" matches only itself, so % is not a wildcard.
    const Case cases[] = {
        {"/a/", {11, 30, 20}},
        {"/a%/", {60}},                            // no character is a pattern
        {"/a0/", {40}},
        {"/b/", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<double> got;
        for (const StoredSpeed& s : speeds_under(c.prefix)) got.push_back(s.tempo);
        EXPECT_EQ(got, c.tempos) << c.prefix;
    }
}

TEST_F(DatabaseTest, BookmarksListNewestFirstWithTheirDisplay) {
    ASSERT_TRUE(open_database());
    // Two identical bookmarks in the same clock second must still get distinct ids.
    const int first = add_bookmark("/audio/talk.mp3", 59.9);
    const int second = add_bookmark("/audio/talk.mp3", 59.9);   // same spot, same second
    clock_ += 5;
    const int third = add_bookmark("C:\\Audio\\talk.mp3", 3723.4);
    ASSERT_GE(first, 0);
    EXPECT_NE(first, second);
    std::vector<BookmarkRecord> list = list_bookmarks();
    // Newest first; first and second share a created time, and the expected order puts second
    // before first.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, third);
    EXPECT_EQ(list[1].id, second);
    EXPECT_EQ(list[2].id, first);
    EXPECT_EQ(list[0].display, "talk.mp3 @ 1:02:03");
    EXPECT_EQ(list[0].created, clock_);
    // Under an hour the form is M:SS, and 59.9 truncates to 0:59 rather than rounding to 1:00.
    EXPECT_EQ(list[1].display, "talk.mp3 @ 0:59");
    EXPECT_DOUBLE_EQ(list[1].position, 59.9);

    EXPECT_TRUE(delete_bookmark(second));
    // Deleting an id that does not exist still reports success.
    EXPECT_TRUE(delete_bookmark(9999));   // no such row: still done
    list = list_bookmarks();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, first);
}

TEST_F(DatabaseTest, BookmarkDisplayTimes) {
    struct Case {
        std::string path;
        double seconds;
        const char* display;
    };
    const Case cases[] = {
        {"/a/talk.mp3", 59.9, "talk.mp3 @ 0:59"},     {"/a/talk.mp3", 3600, "talk.mp3 @ 1:00:00"},
        {"/a/talk.mp3", 3599, "talk.mp3 @ 59:59"},    {"C:\\Audio\\talk.mp3", 3723.4, "talk.mp3 @ 1:02:03"},
        {"talk.mp3", 0, "talk.mp3 @ 0:00"},           {"/mixed\\sep/x.ogg", 600, "x.ogg @ 10:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(bookmark_display(c.path, c.seconds), c.display) << c.path << " " << c.seconds;
}

// While every sort_order is 0 the list is alphabetical ignoring case (alpha, Bravo, charlie),
// which a byte order would put as Bravo first.
TEST_F(DatabaseTest, FavouritesKeepAlphabeticalOrAUserOrder) {
    ASSERT_TRUE(open_database());
    const int a = add_radio_favorite("alpha", "http://a");
    const int b = add_radio_favorite("Bravo", "http://b");
    const int c = add_radio_favorite("charlie", "http://c");
    auto names = [] {
        std::vector<std::string> out;
        for (const RadioFavorite& f : list_radio_favorites()) out.push_back(f.name + "=" + std::to_string(f.sort_order));
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"alpha=0", "Bravo=0", "charlie=0"}));

    // save_radio_favorite_order uses only the ids, numbering the rows 1, 2, 3 in vector order.
    std::vector<RadioFavorite> order(3);
    order[0].id = c;
    order[1].id = a;
    order[2].id = b;
    EXPECT_TRUE(save_radio_favorite_order(order));
    EXPECT_EQ(names(), (std::vector<std::string>{"charlie=1", "alpha=2", "Bravo=3"}));

    // Once a user order exists a new favourite gets the highest order plus one, here 4, instead of
    // its alphabetical place.
    const int d = add_radio_favorite("aardvark", "http://d");   // a user order exists: goes last
    EXPECT_EQ(names(), (std::vector<std::string>{"charlie=1", "alpha=2", "Bravo=3", "aardvark=4"}));

    EXPECT_TRUE(update_radio_favorite(d, "Zulu", "http://z"));
    EXPECT_EQ(list_radio_favorites().back().url, "http://z");
    // Resetting puts every sort_order back to 0, so the list is alphabetical again and the renamed
    // Zulu sorts last.
    EXPECT_TRUE(reset_radio_favorite_order());
    EXPECT_EQ(names(), (std::vector<std::string>{"alpha=0", "Bravo=0", "charlie=0", "Zulu=0"}));
    EXPECT_TRUE(delete_radio_favorite(a));
    EXPECT_EQ(list_radio_favorites().size(), 3u);
}

TEST_F(DatabaseTest, SubscriptionsRefuseADuplicateFeedAndKeepTheirOrder) {
    ASSERT_TRUE(open_database());
    const int x = add_podcast_subscription("Xray", "http://feed/x", "http://img/x");
    const int y = add_podcast_subscription("yankee", "http://feed/y", "");
    ASSERT_GE(x, 0);
    // feed_url is unique, so a second subscription to the same feed is refused with -1 and adds no
    // row.
    EXPECT_EQ(add_podcast_subscription("Copy", "http://feed/x", ""), -1);
    EXPECT_EQ(list_podcast_subscriptions().size(), 2u);

    std::vector<PodcastSubscription> order(2);
    order[0].id = y;
    order[1].id = x;
    EXPECT_TRUE(save_podcast_order(order));
    // After the saved order y=1, x=2, the new subscription lands last with order 3.
    add_podcast_subscription("Alpha", "http://feed/a", "");
    std::vector<PodcastSubscription> subs = list_podcast_subscriptions();
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(subs[0].name, "yankee");
    EXPECT_EQ(subs[2].name, "Alpha");
    EXPECT_EQ(subs[2].sort_order, 3);
    EXPECT_EQ(subs[1].image_url, "http://img/x");

    clock_ += 100;
    // Marking a subscription stamps last_updated with the current clock, 100 seconds on.
    EXPECT_TRUE(mark_podcast_updated(x));
    for (const PodcastSubscription& s : list_podcast_subscriptions()) {
        if (s.id == x) {
            EXPECT_EQ(s.last_updated, clock_);
        }
    }
    EXPECT_TRUE(reset_podcast_order());
    // After the reset the alphabetical order puts Alpha ahead of Xray and yankee.
    EXPECT_EQ(list_podcast_subscriptions()[0].name, "Alpha");
    EXPECT_TRUE(delete_podcast_subscription(y));
    EXPECT_EQ(list_podcast_subscriptions().size(), 2u);
}

TEST_F(DatabaseTest, ScheduledEventsBecomeDueAndShowTheirText) {
    ASSERT_TRUE(open_database());
    // Arguments in order: name, action, source type, source path, radio station id, time, repeat
    // type, enabled, duration and stop action, as the checks on the due entry below confirm.
    const int id = add_scheduled_event("Morning news", 0, 1, "http://radio", 7, clock_ - 10, 3, true, 30, 2);
    ASSERT_GE(id, 0);
    // One event lies an hour in the future and one is disabled, so only the first is due.
    add_scheduled_event("Later", 1, 0, "/x.mp3", 0, clock_ + 3600, 0, true, 0, 0);
    add_scheduled_event("Off", 2, 0, "/y.mp3", 0, clock_ - 20, 1, false, 0, 0);

    std::vector<ScheduledEvent> due = list_due_scheduled_events();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].id, id);
    EXPECT_EQ(due[0].radio_station_id, 7);
    EXPECT_EQ(due[0].source_type, 1);
    EXPECT_EQ(due[0].duration, 30);
    EXPECT_EQ(due[0].stop_action, 2);
    EXPECT_EQ(due[0].last_run, 0);
    // The due list carries no display text; only list_scheduled_events fills it in.
    EXPECT_TRUE(due[0].display.empty());

    // A last_run equal to the scheduled time makes the event no longer due.
    EXPECT_TRUE(set_scheduled_event_last_run(id, clock_ - 10));
    EXPECT_TRUE(list_due_scheduled_events().empty());
    EXPECT_TRUE(set_scheduled_event_time(id, clock_ + 60));
    EXPECT_TRUE(list_due_scheduled_events().empty());
    // Moving the time to clock_ + 60 and then advancing 61 seconds passes it, and the older
    // last_run makes it due again.
    clock_ += 61;
    ASSERT_EQ(list_due_scheduled_events().size(), 1u);
    // Disabling removes it from the due list even though its time has passed.
    EXPECT_TRUE(set_scheduled_event_enabled(id, false));
    EXPECT_TRUE(list_due_scheduled_events().empty());

    // Listing: by time, with the display text in local time.
    std::vector<ScheduledEvent> all = list_scheduled_events();
    // Sorted by scheduled time: Off (-20) before Morning news (+60) before Later (+3600).
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "Off");
    EXPECT_EQ(all[2].name, "Later");

    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    // tm_mon counts from 0, so 2 is March; tm_isdst = -1 lets mktime decide daylight saving, so
    // the value is 07:00 local time in any zone.
    tm.tm_mon = 2;
    tm.tm_mday = 1;
    tm.tm_hour = 7;
    tm.tm_isdst = -1;
    const std::int64_t march_first = static_cast<std::int64_t>(std::mktime(&tm));
    EXPECT_TRUE(update_scheduled_event(id, "Morning news", 0, 1, "http://radio", 7, march_first, 3, true, 30, 2));
    all = list_scheduled_events();
    ASSERT_EQ(all.size(), 3u);
    // The 2025 time lies after every other event's time, so the event moves to the end of the
    // list.
    EXPECT_EQ(all[2].id, id);   // now the latest
    // Format: [On] or [Off], name, action text, local date and time, repeat text, and the duration
    // in minutes.
    EXPECT_EQ(all[2].display, "[On] Morning news - Play @ 2025-03-01 07:00 (Weekdays) [30 min]");
    // clock_ - 71 equals the clock_ - 10 written before clock_ advanced by 61, so an update leaves
    // last_run untouched.
    EXPECT_EQ(all[2].last_run, clock_ - 71);   // an update leaves last_run alone

    ScheduledEvent e;
    e.enabled = false;
    e.name = "N";
    e.action = 9;
    e.repeat_type = 6;
    e.scheduled_time = march_first;
    // Out-of-range action and repeat values both print as Unknown, and no minutes suffix appears
    // here.
    EXPECT_EQ(scheduled_event_display(e), "[Off] N - Unknown @ 2025-03-01 07:00 (Unknown)");
    const char* actions[] = {"Play", "Record", "Play+Record", "Unknown"};
    // Action 3 has no name of its own and already reads as Unknown.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(scheduled_action_text(i), actions[i]);
    const char* repeats[] = {"Once", "Daily", "Weekly", "Weekdays", "Weekends", "Monthly", "Unknown"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(repeat_type_text(i), repeats[i]);
    // Negative repeat values also map to Unknown.
    EXPECT_EQ(repeat_type_text(-1), "Unknown");

    EXPECT_TRUE(delete_scheduled_event(id));
    EXPECT_EQ(list_scheduled_events().size(), 2u);
}

TEST_F(DatabaseTest, SongHistorySkipsARepeatAndKeepsTheNewestHundred) {
    ASSERT_TRUE(open_database());
    // A title equal to the newest one is skipped, as is an empty title; "A" after "B" is kept, and
    // "a" differs by case, so four entries remain.
    for (const char* t : {"A", "A", "B", "", "A", "a"}) add_song_history(t);
    std::vector<SongHistoryEntry> list = list_song_history();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].title, "a");
    EXPECT_EQ(list[1].title, "A");
    EXPECT_EQ(list[2].title, "B");
    EXPECT_EQ(list[3].title, "A");
    // Entries are stamped with the current clock.
    EXPECT_EQ(list[0].timestamp, clock_);

    clear_song_history();
    EXPECT_TRUE(list_song_history().empty());
    // 150 titles with a cap of 100 leave Title 50 through Title 149, newest first.
    for (int i = 0; i < 150; ++i) add_song_history("Title " + std::to_string(i));
    list = list_song_history();
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front().title, "Title 149");
    EXPECT_EQ(list.back().title, "Title 50");
    RawDb raw(db_file());
    // The raw count shows the old rows are deleted from the table, not merely hidden from the
    // listing.
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM song_history;"), std::vector<std::string>{"100"});
}

// Text from file names, tags and stream titles goes in as values, never as SQL, and comes back
// byte for byte.
TEST_F(DatabaseTest, TextComesBackUnchanged) {
    ASSERT_TRUE(open_database());
    // Non-ASCII paths, quotes, SQL fragments, format and placeholder characters, control
    // characters and an emoji; each must round-trip exactly through every table.
    const std::vector<std::string> texts = {
        "/home/zoë/Música/Ärger – Straße.mp3",
        "/srv/日本語/曲.flac",
        "/x/it's a \"quoted\" name.mp3",
        "Robert'); DROP TABLE bookmarks;--",
        "'; DELETE FROM file_positions; SELECT '",
        "%s %d %n ? ?1 :name @x $y",
        "line\nbreak\ttab",
        "C:\\Users\\Ünïcode\\talk.mp3",
        "emoji 🎵 title",
    };
    for (const std::string& t : texts) {
        save_position(t, 42.5);
        EXPECT_GE(add_bookmark(t, 3), 0) << t;
        add_song_history(t);
        EXPECT_GE(add_radio_favorite(t, t), 0) << t;
        EXPECT_GE(add_podcast_subscription(t, t, t), 0) << t;
        // Every event gets time 1, so none of them is ordered ahead of another by its time.
        EXPECT_GE(add_scheduled_event(t, 0, 0, t, 0, 1, 0, true, 0, 0), 0) << t;
    }
    for (const std::string& t : texts) EXPECT_EQ(load_position(t), 42.5) << t;

    std::vector<BookmarkRecord> bookmarks = list_bookmarks();
    ASSERT_EQ(bookmarks.size(), texts.size());
    std::vector<SongHistoryEntry> history = list_song_history();
    ASSERT_EQ(history.size(), texts.size());
    std::vector<RadioFavorite> favorites = list_radio_favorites();
    ASSERT_EQ(favorites.size(), texts.size());
    std::vector<PodcastSubscription> subs = list_podcast_subscriptions();
    ASSERT_EQ(subs.size(), texts.size());
    std::vector<ScheduledEvent> events = list_scheduled_events();
    ASSERT_EQ(events.size(), texts.size());
    // Bookmarks and history list newest first, matching the texts in reverse; favourites,
    // subscriptions and events follow their own orders, so for them only the pairing of two fields
    // stored from the same text is checked here.
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[texts.size() - 1 - i];   // newest first
        EXPECT_EQ(bookmarks[i].path, t);
        EXPECT_EQ(history[i].title, t);
        EXPECT_EQ(favorites[i].name, favorites[i].url);
        EXPECT_EQ(subs[i].feed_url, subs[i].image_url);
        EXPECT_EQ(events[i].name, events[i].source_path);
    }
    // Membership check for the tables whose order does not follow insertion.
    for (const std::string& t : texts) {
        bool found = false;
        for (const RadioFavorite& f : favorites) found = found || f.name == t;
        EXPECT_TRUE(found) << t;
        found = false;
        for (const PodcastSubscription& s : subs) found = found || s.feed_url == t;
        EXPECT_TRUE(found) << t;
        found = false;
        for (const ScheduledEvent& e : events) found = found || e.name == t;
        EXPECT_TRUE(found) << t;
    }
    RawDb raw(db_file());
    // After all the hostile text the file must still pass SQLite's own consistency check.
    EXPECT_EQ(raw.column("PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
}

// The fixture never opened the database, so each call below must return its failure value: -1 for
// ids, false for flags, 0.0 or an empty list for reads, and nothing for the void writers.
TEST_F(DatabaseTest, ClosedDatabaseGivesTheFailureValues) {
    // Never opened.
    save_position("/a.mp3", 5);
    EXPECT_EQ(load_position("/a.mp3"), 0.0);
    EXPECT_EQ(add_bookmark("/a.mp3", 5), -1);
    EXPECT_FALSE(delete_bookmark(1));
    EXPECT_TRUE(list_bookmarks().empty());
    EXPECT_EQ(add_radio_favorite("n", "u"), -1);
    EXPECT_FALSE(update_radio_favorite(1, "n", "u"));
    EXPECT_FALSE(delete_radio_favorite(1));
    EXPECT_TRUE(list_radio_favorites().empty());
    EXPECT_FALSE(save_radio_favorite_order({RadioFavorite{}}));
    EXPECT_FALSE(reset_radio_favorite_order());
    EXPECT_EQ(add_podcast_subscription("n", "u", ""), -1);
    EXPECT_FALSE(delete_podcast_subscription(1));
    EXPECT_FALSE(mark_podcast_updated(1));
    EXPECT_TRUE(list_podcast_subscriptions().empty());
    // Even an empty order list reports failure while closed.
    EXPECT_FALSE(save_podcast_order({}));
    EXPECT_FALSE(reset_podcast_order());
    EXPECT_EQ(add_scheduled_event("n", 0, 0, "p", 0, 1, 0, true, 0, 0), -1);
    EXPECT_FALSE(update_scheduled_event(1, "n", 0, 0, "p", 0, 1, 0, true, 0, 0));
    EXPECT_FALSE(delete_scheduled_event(1));
    EXPECT_FALSE(set_scheduled_event_enabled(1, true));
    EXPECT_FALSE(set_scheduled_event_last_run(1, 1));
    EXPECT_FALSE(set_scheduled_event_time(1, 1));
    EXPECT_TRUE(list_scheduled_events().empty());
    EXPECT_TRUE(list_due_scheduled_events().empty());
    add_song_history("T");
    EXPECT_TRUE(list_song_history().empty());
    clear_song_history();
    close_database();   // closing a closed database is harmless
}

TEST_F(DatabaseTest, AFileThatIsNotADatabaseIsKeptAsideAndNeverWritten) {
    // 8192 bytes of a repeatable pattern that SQLite cannot take for a database.
    std::string junk(8192, '\0');
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) % 251);
    ASSERT_TRUE(testmedia::write_file(db_file(), junk));
    // Opening still succeeds, with a new empty database created where the unreadable file was.
    ASSERT_TRUE(open_database());   // a fresh database in its place
    EXPECT_TRUE(list_song_history().empty());
    EXPECT_GE(add_bookmark("/a.mp3", 1), 0);
    // The damaged file is left as it was, under its dated name.
    const std::string kept = database_set_aside();
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(testmedia::read_file(kept) == junk);
}

// Closes first so all data is in the main file before its permissions are changed.
TEST_F(DatabaseTest, AReadOnlyFileStillReads) {
    ASSERT_TRUE(open_database());
    ASSERT_GE(add_bookmark("/kept.mp3", 12), 0);
    save_position("/kept.mp3", 30);
    close_database();
    // On Windows the file gets the read-only attribute; the folder keeps no such protection.
    ASSERT_TRUE(tl::testos::change_mode(db_file(), 0444));
    ASSERT_TRUE(tl::testos::change_mode(app_->path, 0555));
#ifndef _WIN32
    // The super-user is bound by file modes only under another file-system identity (this
    // thread only; the capabilities come back with identity 0).
    const bool root = ::geteuid() == 0;
    // Root ignores file modes, so the test switches this thread's file-system identity to an
    // unprivileged one for the open.
    if (root) ::setfsuid(65534);
#endif
    // Opening may succeed read-only or fail; either outcome is accepted, but reads must show the
    // old data and writes must change nothing.
    if (open_database()) {
        EXPECT_EQ(list_bookmarks().size(), 1u);
        EXPECT_EQ(load_position("/kept.mp3"), 30.0);
        EXPECT_EQ(add_bookmark("/new.mp3", 1), -1);
        // The save must be ignored: the position still reads as 30.
        save_position("/kept.mp3", 99);
        EXPECT_EQ(load_position("/kept.mp3"), 30.0);
    } else {
        EXPECT_EQ(add_bookmark("/new.mp3", 1), -1);
        EXPECT_TRUE(list_bookmarks().empty());
    }
    close_database();
#ifndef _WIN32
    // Restores root's file-system identity before the cleanup below changes modes again.
    if (root) ::setfsuid(0);
#endif
    // Gives back write permission so the temporary folder and its file can be removed by the
    // fixture.
    tl::testos::change_mode(app_->path, 0755);
    tl::testos::change_mode(db_file(), 0644);
}

}  // namespace
}  // namespace tl

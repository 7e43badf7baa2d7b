// Linux only: the writer is a forked child process, killed with SIGKILL.
#ifndef _WIN32

// A player killed outright while it writes: what was committed stays, and the next open finds
// a sound file. A child process writes positions, bookmarks and song titles in a loop and
// reports each finished round through a pipe; it is killed with SIGKILL in mid-stream.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/paths.h"
#include "storage/database.h"
#include "support/media.h"

namespace tl {
namespace {

using testmedia::TempFolder;

[[noreturn]] void write_forever(const std::string& folder, int report) {
    set_exe_folder_for_tests(folder);
    if (!open_database()) ::_exit(2);
    for (int round = 1;; ++round) {
        save_position("/media/long talk.mp3", round);
        if (add_bookmark("/media/ünïcode.mp3", round) < 0) ::_exit(3);
        add_song_history("Artist - Song " + std::to_string(round));
        if (::write(report, &round, sizeof round) != static_cast<ssize_t>(sizeof round)) ::_exit(4);
    }
}

std::string integrity(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "<no answer>";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return result;
}

TEST(DatabaseCrashTest, KilledWriterLosesNothingCommitted) {
    reset_database();
    TempFolder app;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        write_forever(app.path, fds[1]);
    }
    ::close(fds[1]);

    // Let it run well past the song-history limit, then kill it while it writes.
    int last = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (last < 400 && std::chrono::steady_clock::now() < limit) {
        int round = 0;
        if (::read(fds[0], &round, sizeof round) != static_cast<ssize_t>(sizeof round)) break;
        last = round;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own with " << WEXITSTATUS(status);
    ASSERT_GE(last, 400) << "the writer was too slow";

    set_exe_folder_for_tests(app.path);
    ASSERT_TRUE(open_database());
    EXPECT_GE(load_position("/media/long talk.mp3"), last);
    std::vector<BookmarkRecord> bookmarks = list_bookmarks();
    ASSERT_GE(bookmarks.size(), static_cast<size_t>(last));
    EXPECT_EQ(bookmarks.front().path, "/media/ünïcode.mp3");
    EXPECT_GE(bookmarks.front().position, last);
    std::vector<SongHistoryEntry> history = list_song_history();
    ASSERT_EQ(history.size(), 100u);
    const int newest = std::stoi(history.front().title.substr(history.front().title.rfind(' ') + 1));
    EXPECT_GE(newest, last);
    EXPECT_EQ(history.back().title, "Artist - Song " + std::to_string(newest - 99));
    // The next run goes on writing normally.
    EXPECT_GE(add_bookmark("/after.mp3", 1), 0);
    close_database();
    EXPECT_EQ(integrity(app.file("Tunelark.db")), "ok");
    reset_database();
    set_exe_folder_for_tests("");
}

}  // namespace
}  // namespace tl

#endif  // !_WIN32

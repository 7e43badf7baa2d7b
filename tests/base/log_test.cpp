/*
 * Exercises the logger's start, write and stop cycle against a throw-away folder. Each test points
 * the logger at a not-yet-existing subfolder of a fresh temporary root, drives log_start,
 * log_write and log_stop, then reads the file back and matches it line by line with kLine. SetUp
 * must install the folder override before any log_start, and TearDown stops the logger before
 * clearing the override and deleting the root. The cases cover the line format and local
 * timestamp, rotation to a .old file from 1048576 bytes, silence outside start and stop, whole
 * lines under concurrent writers, and the default folder.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include "support/media.h"
#include "support/test_os.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace tl {
namespace {

namespace fs = std::filesystem;

using testmedia::read_file;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = tl::testos::make_temp_folder(tl::testos::temp_root() + "/tl-log-XXXXXX");
        // Left absent on purpose, so the first test proves log_start creates the whole path and
        // NothingIsWrittenWhileInactive can prove an early write does not.
        folder_ = root_ + "/state/Tunelark";   // does not exist yet
        set_log_folder_for_tests(folder_);
    }
    void TearDown() override {
        // The logger is stopped before the override is cleared and the root removed, so a test
        // that fails part-way leaves no running logger aimed at a deleted folder; a repeated stop
        // after a test's own stop writes nothing.
        log_stop();
        set_log_folder_for_tests("");
        fs::remove_all(root_);
    }
    std::string log_file() const { return folder_ + "/tunelark.log"; }
    std::string old_file() const { return folder_ + "/tunelark.log.old"; }
    // Replaces the file with exactly bytes copies of c and no line ending, so a test can set the
    // log's size to an exact value before the next write decides on rotation.
    void fill(const std::string& path, size_t bytes, char c) {
        std::ofstream(path, std::ios::binary) << std::string(bytes, c);
    }

    std::string root_, folder_;
};

// One complete log line: a bracketed timestamp, an upper-case tag as group 1, the message up to
// the line end as group 2, and a CRLF terminator. Because the CRLF is required, regex_replace with
// this pattern leaves an empty string only if the file holds whole lines and nothing else.
const std::regex kLine(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[([A-Z]+)\] ([^\r\n]*)\r\n)");

TEST_F(LogTest, StartCreatesTheFolderAndWritesTheInitLine) {
    log_start();
    EXPECT_EQ(tl::testos::slashes(log_path()), log_file());
    std::string text = read_file(log_file());
    std::smatch m;
    // regex_match covers the entire text, so right after start the file must hold exactly one
    // line.
    ASSERT_TRUE(std::regex_match(text, m, kLine)) << text;
    EXPECT_EQ(m[1], "INIT");
    EXPECT_EQ(m[2], "Tunelark logger started");

    log_write("TEST", "hello world");
    log_stop();
    text = read_file(log_file());
    std::vector<std::pair<std::string, std::string>> lines;
    // Collects every (tag, message) pair in file order so the whole sequence, including the EXIT
    // line written by log_stop, can be compared at once.
    for (std::sregex_iterator it(text.begin(), text.end(), kLine), end; it != end; ++it)
        lines.emplace_back((*it)[1], (*it)[2]);
    std::vector<std::pair<std::string, std::string>> want{
        {"INIT", "Tunelark logger started"}, {"TEST", "hello world"}, {"EXIT", "Tunelark logger stopped"}};
    EXPECT_EQ(lines, want);
    // Nothing but whole lines.
    EXPECT_EQ(std::regex_replace(text, kLine, ""), "");
}

TEST_F(LogTest, TimeStampIsLocalTime) {
    std::time_t before = std::time(nullptr);
    log_start();
    std::time_t after = std::time(nullptr);
    std::string text = read_file(log_file());
    char lo[32], hi[32];
    std::tm t{};
    t = tl::testos::local_time(before);
    std::strftime(lo, sizeof lo, "[%Y-%m-%d %H:%M:%S]", &t);
    t = tl::testos::local_time(after);
    std::strftime(hi, sizeof hi, "[%Y-%m-%d %H:%M:%S]", &t);
    // The stamp with its brackets is 21 characters: 1 + 10 for the date + 1 space + 8 for the time
    // + 1. Accepting either bound allows for a second boundary crossed during log_start.
    std::string stamp = text.substr(0, 21);
    EXPECT_TRUE(stamp == lo || stamp == hi) << stamp;
}

TEST_F(LogTest, RotationHappensFromExactlyOneMebibyte) {
    log_start();
    struct Case { size_t size; bool rotates; };
    // Cases straddle the threshold: 1048575 bytes is one short and gets appended to, 1048576
    // rotates, and 3000000 shows any larger size rotates too. The old file is removed first so
    // each case sees only its own rotation.
    for (Case c : {Case{1048575, false}, Case{1048576, true}, Case{3000000, true}}) {
        fs::remove(old_file());
        fill(log_file(), c.size, 'a');
        log_write("T", "next");
        if (c.rotates) {
            // After rotation the old file is the filled content unchanged, and the fresh log holds
            // only the one line just written.
            EXPECT_EQ(fs::file_size(old_file()), c.size) << c.size;
            std::smatch m;
            std::string text = read_file(log_file());
            EXPECT_TRUE(std::regex_match(text, m, kLine)) << c.size;
        } else {
            EXPECT_FALSE(fs::exists(old_file())) << c.size;
            EXPECT_GT(fs::file_size(log_file()), c.size);
        }
    }
}

TEST_F(LogTest, SecondRotationReplacesTheOldFile) {
    log_start();
    fill(log_file(), 1048576, 'a');
    log_write("T", "one");
    // A different byte and size let the old file's contents tell which rotation produced it.
    fill(log_file(), 1048600, 'b');
    log_write("T", "two");
    std::string old = read_file(old_file());
    // The first rotation's 'a' content is gone, so a second rotation replaces the .old file rather
    // than keeping both.
    EXPECT_EQ(old, std::string(1048600, 'b'));
    EXPECT_NE(read_file(log_file()).find("[T] two\r\n"), std::string::npos);
    EXPECT_EQ(read_file(log_file()).find("one"), std::string::npos);
}

TEST_F(LogTest, NothingIsWrittenWhileInactive) {
    log_write("T", "before start");
    // A write before log_start must not even create the folder.
    EXPECT_FALSE(fs::exists(folder_));
    log_start();
    log_stop();
    std::string after_stop = read_file(log_file());
    log_write("T", "after stop");
    log_stop();   // a second stop writes nothing either
    EXPECT_EQ(read_file(log_file()), after_stop);
    // Even a full log is not rotated by a write after stop.
    fill(log_file(), 1048576, 'a');
    log_write("T", "after stop");
    EXPECT_FALSE(fs::exists(old_file()));
}

TEST_F(LogTest, LinesFromSeveralThreadsNeverInterleave) {
    log_start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Each thread writes a tag and a 50-character message built from its own letter (TA
            // with a's, TB with b's, and so on), so any mixing of bytes between writers breaks the
            // tag-to-message match below.
            for (int i = 0; i < 200; ++i) log_write("T" + std::string(1, char('A' + t)), std::string(50, char('a' + t)));
        });
    for (auto& th : threads) th.join();
    log_stop();
    std::string text = read_file(log_file());
    size_t count = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), kLine), end; it != end; ++it) {
        std::string tag = (*it)[1], msg = (*it)[2];
        // Only two-letter T tags are counted, which skips INIT and EXIT; 4 threads times 200
        // writes gives 800.
        if (tag.size() == 2 && tag[0] == 'T') {
            EXPECT_EQ(msg, std::string(50, char(tag[1] - 'A' + 'a')));
            ++count;
        }
    }
    EXPECT_EQ(count, 800u);
    EXPECT_EQ(std::regex_replace(text, kLine, ""), "");
}

TEST_F(LogTest, DefaultFolderIsTheStateFolder) {
    // Clears the fixture's override so log_start uses the default location, which must be derived
    // from XDG_STATE_HOME.
    set_log_folder_for_tests("");
    const char* saved = std::getenv("XDG_STATE_HOME");
    std::string keep = saved ? saved : "";
    tl::testos::set_env("XDG_STATE_HOME", root_ + "/xdg");
    log_start();
    EXPECT_EQ(tl::testos::slashes(log_path()), root_ + "/xdg/Tunelark/tunelark.log");
    EXPECT_TRUE(fs::exists(log_path()));
    log_stop();
    // Puts the variable back as it was, or removes it if it was unset, so later tests see the
    // original environment.
    if (saved) tl::testos::set_env("XDG_STATE_HOME", keep); else tl::testos::unset_env("XDG_STATE_HOME");
}

}  // namespace
}  // namespace tl

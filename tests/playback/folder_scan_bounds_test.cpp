// A folder named in a playlist, pasted or chosen with Add Folder never takes in a whole disk or
// the system's own folders, and a large one stops at the scan's bounds with a note. The bounds
// are lowered here so that "large" is a handful of files.
#include "playback/folder_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/message_queue.h"
#include "platform/paths.h"
#include "playback/navigation.h"
#include "playback/playlist_edit.h"
#include "playback/playlist_file.h"
#include "speech/speech.h"
#include "support/fake_speech.h"
#include "support/media.h"
#include "support/test_os.h"

namespace tl {
namespace {

using List = std::vector<std::string>;
using testmedia::TempFolder;

constexpr std::size_t kFiles = 5;     // the lowered file bound
constexpr std::size_t kFolders = 4;   // the lowered folder bound

// Lowers the bounds of every scan for one test and puts the real ones back after it.
struct LowerBounds {
    LowerBounds() {
        folder_scan_limits().max_files = kFiles;
        folder_scan_limits().max_folders = kFolders;
    }
    ~LowerBounds() { folder_scan_limits() = FolderScanLimits{}; }
};

const std::string kCutNote = "Folder too large: only the first 5 files were added";
const std::string kRefusedNote = "Folder skipped: a whole disk or a system folder";

// A run of "../" long enough to climb from any temporary folder to the root.
std::string climb_to_root() {
    std::string up;
    for (int i = 0; i < 64; ++i) up += "../";
    return up;
}

class FolderScanBounds : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"small/a.mp3", "small/sub/b.ogg", "small/cover.jpg"}) put(name);
        for (std::size_t i = 0; i < kFiles + 3; ++i) put("big/" + std::to_string(i) + ".mp3");
        for (std::size_t i = 0; i < kFiles; ++i) put("exact/" + std::to_string(i) + ".flac");
        for (int i = 0; i < 6; ++i) put("wide/d" + std::to_string(i) + "/x.mp3");
    }
    void put(const std::string& rel) {
        const std::string path = dir_.file(rel);
        std::filesystem::create_directories(testmedia::utf8_path(path).parent_path());
        ASSERT_TRUE(testmedia::write_file(path, "x"));
    }

    LowerBounds bounds_;
    TempFolder dir_;
};

// One way a folder reaches the list: the list it gives and what its scans had to tell.
struct Way {
    const char* name;
    std::function<List(const TempFolder& dir, const std::string& location, FolderScanNote& note)> take;
};

TEST_F(FolderScanBounds, EveryWayInGetsTheSameBoundedList) {
    struct Case {
        const char* what;
        std::string location;    // relative to the temporary folder unless it starts with "/"
        std::size_t files;       // files the list gets
        std::string prefix;      // every one of them below this folder (relative)
        bool cut;
        bool refused;
    };
    const std::string up = climb_to_root();
    std::vector<Case> cases = {
        {"the root", "/", 0, "", false, true},
        {"a run of ../ up to the root", up, 0, "", false, true},
        {"a run of ../ up to the root and a slash", up + "/", 0, "", false, true},
        {"a normal folder expands fully", "small", 2, "small/", false, false},
        {"one folder of as many files as the bound", "exact", kFiles, "exact/", false, false},
        {"one folder over the file bound", "big", kFiles, "big/", true, false},
        // The first folder and three of its six sub-folders, one file in each of those.
        {"one folder over the folder bound", "wide", kFolders - 1, "wide/", true, false},
#ifndef _WIN32
        {"/proc", "/proc", 0, "", false, true},
        {"below /proc", "/proc/self", 0, "", false, true},
        {"/sys/..", "/sys/..", 0, "", false, true},
        {"/sys", "/sys/kernel/..", 0, "", false, true},
        {"/dev", "/dev", 0, "", false, true},
#endif
    };
    const std::vector<Way> ways = {
        {"a playlist line",
         [](const TempFolder& dir, const std::string& location, FolderScanNote& note) {
             const std::string list = dir.file("list.m3u8");
             EXPECT_TRUE(testmedia::write_file(list, "#EXTM3U\n" + location + "\n"));
             return read_playlist_file(list, &note);
         }},
        {"a paste",
         [](const TempFolder& dir, const std::string& location, FolderScanNote& note) {
             const std::string full = location[0] == '/' ? location : dir.file(location);
             return clipboard_items({full}, {}, &note);
         }},
        {"Add Folder",
         [](const TempFolder& dir, const std::string& location, FolderScanNote& note) {
             const std::string full = location[0] == '/' ? location : dir.file(location);
             return collect_folder(full, &note);
         }},
    };
    for (const Way& way : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ": " + c.what);
            if (c.location[0] == '/' && c.location != "/" && !folder_exists(c.location)) continue;
            FolderScanNote note;
            const List got = testos::slashes(way.take(dir_, c.location, note));
            EXPECT_EQ(got.size(), c.files);
            const std::string below = dir_.path + "/" + c.prefix;
            for (const std::string& path : got) EXPECT_EQ(path.rfind(below, 0), 0u) << path;
            EXPECT_EQ(note.cut, c.cut);
            EXPECT_EQ(note.refused, c.refused);
            const std::string told = folder_scan_note_text(note);
            if (c.refused)
                EXPECT_EQ(told, kRefusedNote);
            else if (c.cut)
                EXPECT_EQ(told, "Folder too large: only the first " + std::to_string(c.files) + " files were added");
            else
                EXPECT_EQ(told, "");
        }
    }
}

TEST_F(FolderScanBounds, APlaylistTellsEveryKindOfFolderOnceAndKeepsItsOtherLines) {
    const std::string list = dir_.file("mix.m3u");
    ASSERT_TRUE(testmedia::write_file(list, "#EXTM3U\n/\nbig\n" + climb_to_root() + "\nsmall\nhttp://radio.example/s\n"));
    FolderScanNote note;
    const List got = testos::slashes(read_playlist_file(list, &note));
    ASSERT_EQ(got.size(), kFiles + 2 + 1);
    EXPECT_EQ(got.back(), "http://radio.example/s");
    EXPECT_TRUE(note.cut);
    EXPECT_TRUE(note.refused);
    EXPECT_EQ(note.cut_files, kFiles);
    EXPECT_EQ(folder_scan_note_text(note), kCutNote + ". " + kRefusedNote);
}

// A paste says what its folders could not give before the paste says what it inserted.
TEST_F(FolderScanBounds, APasteSpeaksTheNote) {
    test::FakeSpeech& speech = test::install_fake_speech();
    struct Case {
        std::string pasted;
        std::size_t files;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {dir_.file("big"), kFiles, {kCutNote}},
        {dir_.file(climb_to_root()), 0, {kRefusedNote}},
        {dir_.file("small"), 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        clipboard_source().files = [&] { return List{c.pasted}; };
        EXPECT_EQ(read_clipboard_items().size(), c.files);
        EXPECT_EQ(speech.flush(), c.said);
    }
    clipboard_source() = {};
    test::remove_fake_speech();
}

}  // namespace
}  // namespace tl

/*
 * Tests the playlist editing helpers: the numbered list line, removing, moving and pasting entries
 * along with the playing index and the selection each edit leaves, turning clipboard data into
 * playable items, and saving the playlist under a new name. Each edit test builds a list of
 * one-letter entries with make_list, runs one call and compares the joined letters, the current
 * index and the ListSelection the call fills in. Clipboard tests put real files in a TempFolder
 * and swap in clipboard_source callbacks, which TearDown resets so no fake source reaches the next
 * test.
 */
#include "playback/playlist_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../support/fake_speech.h"
#include "../support/fake_ui.h"
#include "../support/media.h"
#include "../support/test_os.h"
#include "base/ui_services.h"
#include "playback/playlist.h"
#include "speech/speech.h"

namespace tl {
namespace {

using List = std::vector<std::string>;
using testmedia::TempFolder;

// Entries are a, b, c and so on in order, so the joined string shows any reorder or removal;
// current is stored as given, including -1 for nothing playing.
Playlist make_list(int n, int current) {
    Playlist p;
    for (int i = 0; i < n; ++i) p.entries.push_back(std::string(1, static_cast<char>('a' + i)));
    p.current = current;
    return p;
}
// Concatenates the one-letter entries: make_list(5, 2) gives abcde, and removing index 2 gives
// abde.
std::string joined(const Playlist& p) {
    std::string s;
    for (const std::string& e : p.entries) s += e;
    return s;
}

// The number is the zero-based index plus one, and only the part after the last slash or backslash
// is kept, so a URL ending in a slash leaves an empty name.
TEST(PlaylistEditTest, ListLines) {
    EXPECT_EQ(playlist_line(0, "/music/a b.mp3"), "1. a b.mp3");
    EXPECT_EQ(playlist_line(9, "C:\\x\\y/z.ogg"), "10. z.ogg");
    EXPECT_EQ(playlist_line(2, "D:\\music\\w.mp3"), "3. w.mp3");
    EXPECT_EQ(playlist_line(1, "song.mp3"), "2. song.mp3");
    EXPECT_EQ(playlist_line(0, "http://radio.example/"), "1. ");
}

// Removals before the playing entry shift it down by their count, and removing it sets current to
// -1. The caret goes to the first removed index, or to the last entry when that is past the end:
// removing 3 and 4 from abcde leaves abc, so the caret goes from 3 to 2. Duplicates count once:
// {2, 0, 2} on abcd removes a and c, and d at 3 moves to 1.
TEST(PlaylistEditTest, RemoveCases) {
    struct Case {
        const char* what;
        int size, current;
        std::vector<int> selected;
        const char* entries;
        int removed, current_after, selected_after;
    };
    const Case cases[] = {
        {"the playing entry", 5, 2, {2}, "abde", 1, -1, 2},
        {"before the playing entry", 5, 3, {0, 1}, "cde", 2, 1, 0},
        {"after the playing entry", 5, 1, {3, 4}, "abc", 2, 1, 2},   // past the end: the last
        {"around and on it", 5, 2, {1, 2, 3}, "ae", 3, -1, 1},
        {"unordered with duplicates", 4, 3, {2, 0, 2}, "bd", 2, 1, 0},
        {"everything", 3, 1, {0, 1, 2}, "", 3, -1, -1},
        {"nothing selected", 3, 1, {}, "abc", 0, 1, -1},
        {"outside the list", 3, 1, {7, -1}, "abc", 0, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Playlist p = make_list(c.size, c.current);
        ListSelection after;
        EXPECT_EQ(remove_entries(p, c.selected, after), c.removed);
        EXPECT_EQ(joined(p), c.entries);
        EXPECT_EQ(p.current, c.current_after);
        // The caret and selection are only checked when something was removed; after removing
        // everything the caret is -1 and no selection is compared.
        if (c.removed > 0) {
            EXPECT_EQ(after.caret, c.selected_after);
            if (c.selected_after >= 0) EXPECT_EQ(after.selected, std::vector<int>{c.selected_after});
        }
    }
}

// Removing the playing entry leaves current at -1, so stepping to the next entry by adding one
// lands on the first.
TEST(PlaylistEditTest, NextAfterRemovingThePlayingEntryStartsAtZero) {
    Playlist p = make_list(4, 2);
    ListSelection after;
    remove_entries(p, {2}, after);
    EXPECT_EQ(p.current + 1, 0);
}

// The selected lines move one step each, and the playing entry follows its own item: in "up past
// the playing entry" c moves over b, so b, playing at 1, goes to 2. When any selected line already
// sits at the edge it moves toward, nothing moves at all, even the other lines. After a move the
// caret is on the first moved line.
TEST(PlaylistEditTest, MoveCases) {
    struct Case {
        const char* what;
        bool down;
        int size, current;
        std::vector<int> selected;
        bool moved;
        const char* entries;
        int current_after;
        std::vector<int> selected_after;
        int caret;
    };
    const Case cases[] = {
        {"one line up", false, 5, 2, {2}, true, "acbde", 1, {1}, 1},
        {"up past the playing entry", false, 5, 1, {2}, true, "acbde", 2, {1}, 1},
        {"three-line block down", true, 6, 2, {1, 2, 3}, true, "aebcdf", 3, {2, 3, 4}, 2},
        {"down past the playing entry", true, 5, 3, {1, 2}, true, "adbce", 1, {2, 3}, 2},
        {"scattered lines up", false, 5, -1, {1, 3}, true, "badce", -1, {0, 2}, 0},
        {"first line up", false, 5, 0, {0, 2}, false, "abcde", 0, {}, -1},
        {"last line down", true, 5, 4, {4}, false, "abcde", 4, {}, -1},
        {"nothing selected", true, 5, 0, {}, false, "abcde", 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Playlist p = make_list(c.size, c.current);
        ListSelection after;
        bool moved = c.down ? move_entries_down(p, c.selected, after) : move_entries_up(p, c.selected, after);
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(joined(p), c.entries);
        EXPECT_EQ(p.current, c.current_after);
        // Selection and caret are compared only when the move happened.
        if (moved) {
            EXPECT_EQ(after.selected, c.selected_after);
            EXPECT_EQ(after.caret, c.caret);
        }
    }
}

// Entries go in just after the caret, or at the end when the caret is -1; the playing index grows
// by the number pasted only when it lies after the caret. With caret 0 and current 2, X and Y go
// to 1 and 2 and current becomes 4; with the caret on the playing entry, current stays. The caret
// and selection land on the first pasted entry.
TEST(PlaylistEditTest, PasteCases) {
    struct Case {
        const char* what;
        int size, current, caret;
        const char* entries;
        int current_after, at;
    };
    const Case cases[] = {
        {"after the caret, before the playing entry", 4, 2, 0, "aXYbcd", 4, 1},
        {"after the playing entry", 4, 1, 1, "abXYcd", 1, 2},
        {"no caret: at the end", 3, 2, -1, "abcXY", 2, 3},
        {"into an empty list", 0, -1, -1, "XY", -1, 0},
        {"caret on the playing entry", 3, 0, 0, "aXYbc", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Playlist p = make_list(c.size, c.current);
        ListSelection after;
        EXPECT_EQ(paste_entries(p, c.caret, {"X", "Y"}, after), 2);
        EXPECT_EQ(joined(p), c.entries);
        EXPECT_EQ(p.current, c.current_after);
        EXPECT_EQ(after.caret, c.at);
        EXPECT_EQ(after.selected, std::vector<int>{c.at});
    }
    // Pasting nothing returns 0 and leaves the list as it was.
    Playlist p = make_list(2, 1);
    ListSelection after;
    EXPECT_EQ(paste_entries(p, 0, {}, after), 0);
    EXPECT_EQ(joined(p), "ab");
}

// Lines starting with # and blank lines are skipped and CRLF ends are stripped; only file URIs
// with an empty host or localhost are kept, with percent escapes decoded. Another host, a broken
// escape and an http URL give nothing.
TEST(PlaylistEditTest, UriListFromAFileManager) {
    const std::string data =
        "# copied\r\nfile:///home/u/My%20Music/%C3%A9t%C3%A9.mp3\r\nfile://localhost/tmp/a.ogg\r\n"
        "file://otherhost/x.mp3\r\nfile:///bad%zzescape.mp3\r\nhttp://example.com/s.mp3\r\n\r\n";
    EXPECT_EQ(uri_list_paths(data), (List{"/home/u/My Music/été.mp3", "/tmp/a.ogg"}));
    EXPECT_EQ(uri_list_paths("file:///a.mp3"), List{"/a.mp3"});   // no final line break
    EXPECT_TRUE(uri_list_paths("").empty());
}

// put writes a one-byte file, creating any parent folders; the content does not matter, only that
// the file exists.
class ClipboardTest : public ::testing::Test {
protected:
    TempFolder dir;
    void put(const std::string& rel) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(rel)).parent_path());
        std::ofstream(dir.file(rel)) << "x";
    }
    void TearDown() override { clipboard_source() = {}; }
};

// Lines are trimmed of spaces and tabs; the local video path and the upper-case HTTPS line are
// left out, so only the two lower-case URLs come back, in order.
TEST_F(ClipboardTest, TextWithTwoUrlsAndAVideoTakesTheUrls) {
    put("clip.mp4");
    const std::string text = "  http://radio.example/live \r\n" + dir.file("clip.mp4") +
                             "\n\n\tHTTPS://upper.example/x\nhttps://b.example/s.ogg\n";
    EXPECT_EQ(clipboard_items({}, text), (List{"http://radio.example/live", "https://b.example/s.ogg"}));
}

// Only audio files are taken, from subfolders too; the scan order is not fixed, so the result is
// sorted and its separators evened out before comparing.
TEST_F(ClipboardTest, FolderGivesItsAudioFilesRecursively) {
    put("album/1.mp3");
    put("album/cover.jpg");
    put("album/film.mp4");
    put("album/cd2/2.flac");
    List got = testos::slashes(clipboard_items({dir.file("album")}, {}));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (List{dir.file("album/1.mp3"), dir.file("album/cd2/2.flac")}));
}

// Existing audio files are kept and missing or non-audio ones dropped; the text is used only when
// the files give nothing.
TEST_F(ClipboardTest, FilesFirstTextOnlyWhenFilesGiveNothing) {
    put("a.ogg");
    put("b.txt");
    EXPECT_EQ(clipboard_items({dir.file("a.ogg"), dir.file("gone.mp3"), dir.file("b.txt")}, "http://x.example/"),
              List{dir.file("a.ogg")});
    EXPECT_EQ(clipboard_items({dir.file("b.txt")}, "http://x.example/"), List{"http://x.example/"});
}

TEST_F(ClipboardTest, ReadsTheUriListBeforeTheText) {
    put("My Song.mp3");
#ifdef _WIN32
    // On Windows the drive path needs a third slash after file: and forward slashes.
    const std::string uri = "file:///" + testos::slashes(dir.path) + "/My%20Song.mp3";   // file:///C:/...
#else
    const std::string uri = "file://" + dir.path + "/My%20Song.mp3";
#endif
    // The lambda captures uri by reference; it stays alive through every call below.
    clipboard_source().uri_list = [&] { return uri + "\r\n"; };
    clipboard_source().text = [] { return std::string("http://y.example/"); };
    EXPECT_EQ(read_clipboard_items(), List{dir.file("My Song.mp3")});
    clipboard_source().uri_list = [] { return std::string("file:///nowhere/gone.mp3\r\n"); };
    // A URI list naming only missing files falls through to the text.
    EXPECT_EQ(read_clipboard_items(), List{"http://y.example/"});
    clipboard_source() = {};
    EXPECT_TRUE(read_clipboard_items().empty());
}

// The file list (what Windows puts on the clipboard for copied files) when the URI list gives
// nothing; the text only when neither gives a file.
TEST_F(ClipboardTest, ReadsTheFileListBeforeTheText) {
    put("My Song.mp3");
    put("album/1.ogg");
    put("notes.txt");
    clipboard_source().files = [&] { return List{dir.file("My Song.mp3"), dir.file("notes.txt")}; };
    clipboard_source().text = [] { return std::string("http://y.example/"); };
    EXPECT_EQ(read_clipboard_items(), List{dir.file("My Song.mp3")});
    // A URI list that gives no existing file does not hide the file list.
    clipboard_source().uri_list = [&] { return std::string("file:///nowhere/gone.mp3\r\n"); };
    EXPECT_EQ(read_clipboard_items(), List{dir.file("My Song.mp3")});
    clipboard_source().files = [&] { return List{dir.file("album")}; };
    EXPECT_EQ(testos::slashes(read_clipboard_items()), List{dir.file("album/1.ogg")});
    // A missing file and a non-audio file give nothing, so the text is taken.
    clipboard_source().files = [&] { return List{dir.file("gone.mp3"), dir.file("notes.txt")}; };
    EXPECT_EQ(read_clipboard_items(), List{"http://y.example/"});
}

// Save in the playlist manager: a name typed without its extension gets it before the question
// about an existing file, so mix.m3u is never replaced unasked; No keeps the old file.
TEST(SavePlaylistAs, TheExtensionComesBeforeTheOverwriteQuestion) {
    TempFolder dir;
    test::FakeUi& fake = test::install_fake_ui();
    test::FakeSpeech& speech = test::install_fake_speech();
    // playlist() is shared state; it is cleared at the end, with the fake speech and UI removed,
    // so later tests start as before.
    playlist().entries = {"/music/a.mp3", "/music/b.mp3"};
    {
        std::ofstream(dir.file("mix.m3u")) << "#EXTM3U\n/music/old.mp3\n";
    }
    fake.answer_yes = false;
    // The false argument gives the .m3u extension; the question already names mix.m3u, and No
    // returns false without writing anything.
    EXPECT_FALSE(save_playlist_as(dir.file("mix"), false));
    ASSERT_EQ(fake.questions.size(), 1u);
    EXPECT_NE(fake.questions[0].find("mix.m3u already exists"), std::string::npos) << fake.questions[0];
    EXPECT_NE(testmedia::read_file(dir.file("mix.m3u")).find("old.mp3"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("mix")));

    fake.answer_yes = true;
    EXPECT_TRUE(save_playlist_as(dir.file("mix"), false));
    EXPECT_NE(testmedia::read_file(dir.file("mix.m3u")).find("/music/b.mp3"), std::string::npos);
    // The last thing spoken after a save is the confirmation.
    EXPECT_EQ(speech.flush().back(), "Playlist saved");

    // A new name asks nothing; the M3U8 filter gives its own extension.
    fake.questions.clear();
    EXPECT_TRUE(save_playlist_as(dir.file("fresh"), true));
    EXPECT_TRUE(fake.questions.empty());
    EXPECT_TRUE(std::filesystem::exists(dir.file("fresh.m3u8")));
    playlist().entries.clear();
    test::remove_fake_speech();
    reset_ui();
}

}  // namespace
}  // namespace tl

/*
 * Tests reading and writing playlist files and scanning folders for playable files. The fixture
 * makes a fresh temp folder per test; put writes exact bytes under it, creating parent folders,
 * get reads a file back byte for byte, and TearDown removes the whole folder. Expected paths are
 * built from dir_, and slashes and rooted even out the separator and drive differences between
 * Windows and other systems so one table serves both. The cases cover M3U and PLS parsing, byte
 * order marks and non-UTF-8 lines, resolving entries against the playlist's folder, file URIs,
 * folder entries, long lines, unreadable files, scan depth and links.
 */
#include "playback/playlist_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "playback/folder_scan.h"

#include "support/test_os.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using List = std::vector<std::string>;

class PlaylistFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder, so files from one test never reach another.
        dir_ = tl::testos::make_temp_folder(tl::testos::temp_root() + "/tl-plf-XXXXXX");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps CRLF line ends and byte order marks exactly as given; the full path is
    // returned for the call under test.
    std::string put(const std::string& rel, const std::string& bytes) {
        std::string path = dir_ + "/" + rel;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // An entry rooted without a drive ("/abs/x.mp3") as the reader gives it: as it is on Linux,
    // on the playlist's drive on Windows.
    std::string rooted(const std::string& entry) const {
#ifdef _WIN32
        // The first two characters of the temp folder are its drive and colon, the drive an entry
        // rooted without one resolves onto.
        return dir_.substr(0, 2) + entry;
#else
        return entry;
#endif
    }
    // Binary mode so the byte order mark and CRLF ends come back exactly as written.
    std::string get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string dir_;
};

// Extensions match in any case and only the last one counts: a dot in a folder name or a trailing
// .bak makes no match, and a backslash path works on any system. The count of 33 pins the whole
// list, so adding or dropping an extension fails this test.
TEST(PlaylistFileNames, PlaylistAndAudioExtensions) {
    struct Case { const char* path; bool playlist; bool audio; };
    const Case cases[] = {
        {"/a/list.m3u", true, false},   {"/a/LIST.M3U8", true, false}, {"x.Pls", true, false},
        {"/a/list.m3u.bak", false, false}, {"/a.m3u/song", false, false}, {"song.MP3", false, true},
        {"/m/track.flac", false, true}, {"a.midi", false, true},         {"a.dsf", false, true},
        {"movie.mp4", false, true},     {"noext", false, false},         {"notes.txt", false, false},
        {"tune.XM", false, true},         {"/dir.mp3/file", false, false},
        {"C:\\Music\\a.Opus", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_playlist_file(c.path), c.playlist) << c.path;
        EXPECT_EQ(is_playable_extension(c.path), c.audio) << c.path;
    }
    EXPECT_EQ(playable_extensions().size(), 33u);
}

// write_m3u writes a UTF-8 byte order mark, the #EXTM3U header and each entry as given with CRLF
// ends; reading it back gives the same list because absolute paths, URLs and drive paths are kept
// unchanged.
TEST_F(PlaylistFileTest, SavedPlaylistReadsBackIntoTheSameList) {
    const List entries{dir_ + "/music/a.mp3", "http://example.com/stream", dir_ + "/caf\xC3\xA9 \xE2\x99\xAB.ogg",
                       "C:\\Music\\old.mp3"};
    std::string path = dir_ + "/saved.m3u";
    ASSERT_TRUE(write_m3u(path, entries));
    std::string want = "\xEF\xBB\xBF#EXTM3U\r\n";
    for (const auto& e : entries) want += e + "\r\n";
    EXPECT_EQ(get(path), want);
    EXPECT_EQ(read_playlist_file(path), entries);
    // Replaces an existing file.
    ASSERT_TRUE(write_m3u(path, {"/x.mp3"}));
    EXPECT_EQ(tl::testos::slashes(read_playlist_file(path)), List{rooted("/x.mp3")});
    // Writing fails with false when the folder does not exist; no folders are made.
    EXPECT_FALSE(write_m3u(dir_ + "/missing/folder/x.m3u", entries));
}

// Lines are trimmed of spaces and tabs, blank lines and lines starting with # after trimming are
// skipped, and a last line without a line end still counts. Relative entries resolve against the
// playlist's own folder, lists here.
TEST_F(PlaylistFileTest, M3uLinesAreTrimmedAndDirectivesSkipped) {
    std::string path = put("lists/a.m3u",
                           "#EXTM3U\r\n"
                           "#EXTINF:123,Some Artist - Some Title.mp3\r\n"
                           "  song.mp3 \r\n"
                           "\t\r\n"
                           "   #not an entry\n"
                           "\tother.mp3\t\n"
                           "last.mp3");   // no line end at all
    EXPECT_EQ(read_playlist_file(path),
              (List{dir_ + "/lists/song.mp3", dir_ + "/lists/other.mp3", dir_ + "/lists/last.mp3"}));
}

// Each line is judged alone: one that is not valid UTF-8 is converted as the test's comment says,
// and one that is valid is kept, so both lines of the mixed file end up as the same bytes.
TEST_F(PlaylistFileTest, ByteOrderMarkAndEncodings) {
    // The mark is skipped even when the first line is an entry.
    std::string path = put("bom.m3u8", "\xEF\xBB\xBF/abs/first.mp3\n");
    EXPECT_EQ(tl::testos::slashes(read_playlist_file(path)), List{rooted("/abs/first.mp3")});
    // A Latin-1 (Windows-1252) line.
    path = put("latin.m3u", "caf\xE9.mp3\r\n\x93quoted\x94.mp3\r\n");
    EXPECT_EQ(read_playlist_file(path),
              (List{dir_ + "/caf\xC3\xA9.mp3", dir_ + "/\xE2\x80\x9Cquoted\xE2\x80\x9D.mp3"}));
    // Valid UTF-8 stays as it is, line by line.
    path = put("mixed.m3u", "\xC3\xA9t\xC3\xA9.mp3\n\xE9t\xE9.mp3\n");
    EXPECT_EQ(read_playlist_file(path), (List{dir_ + "/\xC3\xA9t\xC3\xA9.mp3", dir_ + "/\xC3\xA9t\xC3\xA9.mp3"}));
}

TEST_F(PlaylistFileTest, EntryResolution) {
    const std::string base = dir_ + "/lists/";
    struct Case { const char* entry; std::string want; };
    const Case cases[] = {
        {"song.mp3", base + "song.mp3"},
        {"sub/dir/x.mp3", base + "sub/dir/x.mp3"},
        {"sub\\dir\\x.mp3", base + "sub/dir/x.mp3"},          // made on Windows
        {"..\\other\\y.mp3", base + "../other/y.mp3"},
#ifdef _WIN32
        {"\\Music\\rooted.mp3", rooted("/Music/rooted.mp3")},   // rooted without a drive
#else
        {"\\Music\\rooted.mp3", base + "Music/rooted.mp3"},   // rooted without a drive: no such thing here
#endif
        {"/srv/music/abs.mp3", rooted("/srv/music/abs.mp3")},
        {"D:\\lists\\song.mp3", "D:\\lists\\song.mp3"},
        {"c:x", "c:x"},
        {"http://host/a.mp3", "http://host/a.mp3"},
        {"HTTPS://host/a", "HTTPS://host/a"},
        {"ftp://host/a.mp3", "ftp://host/a.mp3"},
        {"rtsp://host:554/live", "rtsp://host:554/live"},
        {"mms://host/x", "mms://host/x"},
        {"icyx://host/x", "icyx://host/x"},
        {"svn+ssh://host/x", "svn+ssh://host/x"},
        {"1bad://x", base + "1bad://x"},                        // not a scheme: a relative path
        {"a:", base + "a:"},                                   // too short for a drive path
    };
    for (const Case& c : cases) {
        List out;
        resolve_playlist_entry(base, c.entry, out);
        // Both sides go through slashes because Windows joins with backslashes.
        EXPECT_EQ(tl::testos::slashes(out), tl::testos::slashes(List{c.want})) << c.entry;
    }
#ifdef _WIN32
    // Windows: shares, drives in either spelling, rooted paths on the playlist's drive or share;
    // what is joined gets backslashes.
    struct WindowsCase { const char* base; const char* entry; const char* want; };
    // A rooted entry goes on the base's drive or share in the base's own spelling, and what is
    // joined gets backslashes; with an empty base there is no drive, so the entry stays rooted.
    const WindowsCase windows_cases[] = {
        {"D:\\lists\\", "\\\\server\\share\\x.mp3", "\\\\server\\share\\x.mp3"},
        {"D:\\lists\\", "//server/share/x.mp3", "//server/share/x.mp3"},
        {"D:\\lists\\", "C:/Music/x.mp3", "C:/Music/x.mp3"},
        {"D:\\lists\\", "\\Music\\x.mp3", "D:\\Music\\x.mp3"},
        {"D:\\lists\\", "/Music/x.mp3", "D:\\Music\\x.mp3"},
        {"d:/lists/", "\\Music\\x.mp3", "d:\\Music\\x.mp3"},
        {"\\\\srv\\share\\lists\\", "\\Music\\x.mp3", "\\\\srv\\share\\Music\\x.mp3"},
        {"\\\\srv\\share\\lists\\", "sub/x.mp3", "\\\\srv\\share\\lists\\sub\\x.mp3"},
        {"D:\\lists\\", "..\\other/y.mp3", "D:\\lists\\..\\other\\y.mp3"},
        {"", "\\Music\\x.mp3", "\\Music\\x.mp3"},   // no folder, no drive to put it on
    };
    for (const WindowsCase& c : windows_cases) {
        List out;
        resolve_playlist_entry(c.base, c.entry, out);
        EXPECT_EQ(out, List{c.want}) << c.base << " + " << c.entry;
    }
#endif
    // Without a folder the entry stays relative.
    List out;
    // An empty base joins nothing on, so a relative entry comes back as written.
    resolve_playlist_entry("", "x.mp3", out);
    EXPECT_EQ(out, List{"x.mp3"});
}

// The scheme matches in any case; the host may be empty or localhost, and file: with one slash
// also works. Escapes decode to bytes, %2B and %25 included, and a fragment after # is dropped.
// Another host, a broken or cut escape, an escaped NUL or no path at all give no entry: out stays
// empty.
TEST_F(PlaylistFileTest, FileUrisBecomeLocalPaths) {
    const std::string base = dir_ + "/lists/";
    struct Case { const char* entry; List want; };
    const Case cases[] = {
        {"file:///home/ann/Music/a%20b.mp3", {"/home/ann/Music/a b.mp3"}},
        {"FILE:///srv/x.mp3", {"/srv/x.mp3"}},
        {"file://localhost/srv/x.mp3", {"/srv/x.mp3"}},
        {"file:/srv/x.mp3", {"/srv/x.mp3"}},
        {"file:///m/%C3%A9t%C3%A9%2B100%25.flac", {"/m/\xC3\xA9t\xC3\xA9+100%.flac"}},   // UTF-8 bytes, escaped % and +
        {"file:///m/caf\xC3\xA9.ogg", {"/m/caf\xC3\xA9.ogg"}},                       // written unescaped
        {"file:///m/x.mp3#t=10", {"/m/x.mp3"}},
        {"file://otherhost/share/x.mp3", {}},   // a remote host: nothing local to open
        {"file:///m/bad%zz.mp3", {}},           // a broken escape
        {"file:///m/cut%4", {}},
        {"file:///m/nul%00.mp3", {}},           // a NUL would cut the path short
        {"file://", {}},
    };
    for (const Case& c : cases) {
        List out;
        resolve_playlist_entry(base, c.entry, out);
        EXPECT_EQ(out, c.want) << c.entry;
    }

    // Read from an M3U as a file manager writes it; other schemes the engine opens stay URLs.
    const std::string m3u = put("fm.m3u", "#EXTM3U\nfile:///music/My%20Song.mp3\nrtmp://host/live\nws://host/s\n");
    // Schemes other than file, such as rtmp and ws, stay as URLs.
    EXPECT_EQ(read_playlist_file(m3u), (List{"/music/My Song.mp3", "rtmp://host/live", "ws://host/s"}));
}

// File keys match in any case with spaces around = trimmed and are read as File1, File2 and so on
// until the first number missing; File3 is absent, so File4 is never read even though
// NumberOfEntries says 4. Title lines are ignored.
TEST_F(PlaylistFileTest, PlsStopsAtTheFirstGap) {
    std::string path = put("lists/radio.pls",
                           "[playlist]\r\n"
                           "NumberOfEntries=4\r\n"
                           "File1=one.mp3\r\n"
                           "Title1=Ignored\r\n"
                           "file2 = http://host/stream \r\n"
                           "File4=four.mp3\r\n"
                           "Version=2\r\n");
    EXPECT_EQ(read_playlist_file(path), (List{dir_ + "/lists/one.mp3", "http://host/stream"}));
    // An empty value is a gap too; section name in any case.
    path = put("b.PLS", "[PlayList]\nFile1=/a.mp3\nFile2=\nFile3=/c.mp3\n");
    EXPECT_EQ(tl::testos::slashes(read_playlist_file(path)), List{rooted("/a.mp3")});
    // With no [playlist] section no entry is taken.
    path = put("none.pls", "File1=/outside/section.mp3\n");
    EXPECT_TRUE(read_playlist_file(path).empty());
}

// These return entries as written in the file: trimmed and converted to UTF-8 but not resolved.
// PLS entries come back in number order, not file order, and stop at the first empty value.
TEST(PlaylistEntries, ContentsGiveTheEntriesAsListedWithoutResolving) {
    EXPECT_EQ(m3u_entries("#EXTM3U\r\n  ..\\Music\\a.mp3 \r\n\n/abs/b.ogg\ncaf\xE9.mp3"),
              (List{"..\\Music\\a.mp3", "/abs/b.ogg", "caf\xC3\xA9.mp3"}));
    EXPECT_EQ(pls_entries("[playlist]\nFile2=two\nfile1=/one\nFile3=\nFile4=four\n"), (List{"/one", "two"}));
    EXPECT_TRUE(m3u_entries("").empty());
    EXPECT_TRUE(pls_entries("File1=outside.mp3\n").empty());
}

TEST_F(PlaylistFileTest, FolderEntriesExpandToTheirAudioFiles) {
    put("music/album/1.mp3", "x");
    put("music/album/2.FLAC", "x");
    put("music/album/cover.jpg", "x");
    put("music/album/cd2/3.ogg", "x");
    List scanned;
    // Level 0 is the folder itself; the scan finds audio files in subfolders and skips the cover
    // image.
    scan_folder(dir_ + "/music/album", scanned, 0);
    List sorted = scanned;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(tl::testos::slashes(sorted), (List{dir_ + "/music/album/1.mp3", dir_ + "/music/album/2.FLAC",
                                                 dir_ + "/music/album/cd2/3.ogg"}));

    // In the entry's place, in the order the scan gives.
    std::string pls = put("music/list.pls", "[playlist]\nFile1=before.mp3\nFile2=album\nFile3=after.mp3\n");
    List want{dir_ + "/music/before.mp3"};
    want.insert(want.end(), scanned.begin(), scanned.end());
    want.push_back(dir_ + "/music/after.mp3");
    EXPECT_EQ(read_playlist_file(pls), want);

    // Written on Windows, with a trailing "\": the same paths, spelt the same way.
    std::string m3u = put("music/list.m3u", "album\\\r\n");
    List got = read_playlist_file(m3u);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, sorted);
}

// The first line is a slash, 4095 a and bcd.mp3, 4103 bytes: the first piece is the slash and 4094
// a, and the remaining abcd.mp3 becomes a relative entry in dir_. The second line is exactly 4095
// bytes, so its LF alone follows as an empty piece, which is skipped; four entries in all.
TEST_F(PlaylistFileTest, LongLinesAreReadInPiecesOf4095Bytes) {
    std::string first(4095, 'a');
    std::string path = put("long.m3u", "/" + first + "bcd.mp3\n/" + std::string(4094, 'x') + "\nend.mp3\n");
    List got = tl::testos::slashes(read_playlist_file(path));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], rooted("/" + std::string(4094, 'a')));
    EXPECT_EQ(got[1], dir_ + "/abcd.mp3");
    EXPECT_EQ(got[2], rooted("/" + std::string(4094, 'x')));   // exactly 4095 bytes: its LF alone follows
    EXPECT_EQ(got[3], dir_ + "/end.mp3");
}

// A missing file of either kind and an empty file both give an empty list.
TEST_F(PlaylistFileTest, UnreadableFilesGiveNothing) {
    EXPECT_TRUE(read_playlist_file(dir_ + "/absent.m3u").empty());
    EXPECT_TRUE(read_playlist_file(dir_ + "/absent.pls").empty());
    std::string path = put("empty.m3u", "");
    EXPECT_TRUE(read_playlist_file(path).empty());
}

// One file at each level from 0 to 34; the scan takes levels 0 to 32, 33 files, so f32 is found
// and f33 is not.
TEST_F(PlaylistFileTest, ScanSkipsLinksAndStopsBelowLevel32) {
    // A file at every level from 0 to 34.
    std::string folder = dir_ + "/deep";
    for (int level = 0; level <= 34; ++level) {
        // lexically_relative turns the growing folder back into a path under dir_, as put expects;
        // each level adds another d folder.
        put(fs::path(folder).lexically_relative(dir_).string() + "/f" + std::to_string(level) + ".mp3", "x");
        folder += "/d";
    }
    List got;
    scan_folder(dir_ + "/deep", got, 0);
    EXPECT_EQ(got.size(), 33u);   // levels 0..32
    bool has32 = false, has33 = false;
    for (const auto& p : tl::testos::slashes(got)) {
        has32 |= p.size() > 8 && p.substr(p.size() - 8) == "/f32.mp3";
        has33 |= p.size() > 8 && p.substr(p.size() - 8) == "/f33.mp3";
    }
    EXPECT_TRUE(has32);
    EXPECT_FALSE(has33);

    got.clear();
    scan_folder(dir_ + "/no-such-folder", got, 0);
    EXPECT_TRUE(got.empty());

    // Links are never followed: a loop would otherwise run to the depth limit.
    put("linked/real/a.mp3", "x");
    std::error_code folder_link, file_link;
    // The folder link points back at the root of the tree, so following it would loop; the error
    // codes are kept to test below.
    fs::create_directory_symlink(dir_ + "/linked", dir_ + "/linked/real/loop", folder_link);
    fs::create_symlink(dir_ + "/linked/real/a.mp3", dir_ + "/linked/real/alias.mp3", file_link);
#ifdef _WIN32
    if (folder_link || file_link) GTEST_SKIP() << "symbolic links need a privilege this Windows account lacks";
#endif
    ASSERT_FALSE(folder_link) << folder_link.message();
    ASSERT_FALSE(file_link) << file_link.message();
    got.clear();
    scan_folder(dir_ + "/linked", got, 0);
    // Neither the looping folder link nor the file link is followed, so only the real file is
    // listed.
    EXPECT_EQ(tl::testos::slashes(got), List{dir_ + "/linked/real/a.mp3"});
}

}  // namespace
}  // namespace tl

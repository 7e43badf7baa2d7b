// File names beyond ASCII through the command-line tool, end to end: a tag read, a render, a
// recording and a playlist entry, each named "Chapitre é 爱" (on Windows the paths cross the
// wide-character calls, never the ANSI code page).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli.h"
#include "support/media.h"

namespace tl {
namespace {

using testcli::run_cli;
using testmedia::TempFolder;

TEST(CliUnicodeNames, InfoRenderRecordAndPlaylist) {
    TempFolder dir;
    const std::string name = "Chapitre \xC3\xA9 \xE7\x88\xB1";   // Chapitre é 爱
    const std::string mp3 = testmedia::make_tone(dir.path, name + ".mp3", 2.0,
                                                 "-c:a libmp3lame -b:a 64k -metadata title=" +
                                                     testmedia::shell_quote("Titre \xC3\xA9 \xE7\x88\xB1"),
                                                 22050);
    ASSERT_FALSE(mp3.empty());

    auto info = run_cli({"info", mp3});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("Titre \xC3\xA9 \xE7\x88\xB1"), std::string::npos) << info.out;

    const std::string wav = dir.file("sortie \xC3\xA9 \xE7\x88\xB1.wav");
    auto render = run_cli({"render", mp3, wav, "--tempo", "50"});
    ASSERT_EQ(render.exit_code, 0) << render.err;
    EXPECT_GT(std::filesystem::file_size(testmedia::utf8_path(wav)), 44u + 22050u);

    const std::string flac = dir.file("enregistr\xC3\xA9 \xE7\x88\xB1.flac");
    auto record = run_cli({"record", mp3, flac});
    ASSERT_EQ(record.exit_code, 0) << record.err;
    EXPECT_GT(std::filesystem::file_size(testmedia::utf8_path(flac)), 1000u);

    const std::string list = dir.file("liste \xC3\xA9.m3u8");
    ASSERT_TRUE(testmedia::write_file(list, "#EXTM3U\n" + name + ".mp3\n"));
    auto playlist = run_cli({"playlist", list});
    ASSERT_EQ(playlist.exit_code, 0) << playlist.err;
    EXPECT_NE(playlist.out.find(name + ".mp3"), std::string::npos) << playlist.out;
}

// A playlist that cannot be read is an error, not an empty list.
TEST(CliPlaylist, AMissingOrUnreadablePlaylistFails) {
    TempFolder dir;
    for (const std::string& path : {dir.file("absent.m3u"), dir.path}) {
        SCOPED_TRACE(path);
        auto run = run_cli({"playlist", path});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("cannot read the playlist"), std::string::npos) << run.err;
    }
    ASSERT_TRUE(testmedia::write_file(dir.file("empty.m3u"), ""));
    auto empty = run_cli({"playlist", dir.file("empty.m3u")});
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.out, "");
}

// A playlist line naming the root of the file system (or a system folder) gives nothing and a
// note on stderr, like any other line the tool cannot use it is no error; a folder line still
// gives its files.
TEST(CliPlaylist, TheRootOrASystemFolderGivesNothingButANote) {
#ifdef _WIN32
    GTEST_SKIP() << "the root and the system folders of Linux";
#else
    TempFolder dir;
    ASSERT_TRUE(std::filesystem::create_directories(dir.file("album")));
    ASSERT_TRUE(testmedia::write_file(dir.file("album/a.mp3"), "x"));
    std::string climb;
    for (int i = 0; i < 64; ++i) climb += "../";
    struct Case {
        std::string line;
        std::string out;
        bool note;
    };
    const Case cases[] = {
        {"/", "", true},
        {climb, "", true},
        {"/proc", "", true},
        {"/sys/..", "", true},
        {"album", dir.file("album/a.mp3") + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string list = dir.file("r.m3u");
        ASSERT_TRUE(testmedia::write_file(list, "#EXTM3U\n" + c.line + "\n"));
        auto run = run_cli({"playlist", list});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err.find("Folder skipped: a whole disk or a system folder") != std::string::npos, c.note) << run.err;
    }
#endif
}

}  // namespace
}  // namespace tl

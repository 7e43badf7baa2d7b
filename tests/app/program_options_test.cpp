// The player's own options, and the installed layout: the marker and the readme under ../share
// (on Windows both beside the executable).
#include <gtest/gtest.h>

#include <fstream>

#include "app/command_line.h"
#include "platform/paths.h"
#include "support/media.h"
#include "support/test_os.h"

namespace tl {
namespace {

// The first option that decides the action wins: "--version" before "--help" gives Version, and an
// unknown option before "--help" gives BadOption. Files after "-h" are still collected. Everything
// after "--" is a file, including a second "--", and a lone "-" is also a file.
TEST(ProgramOptions, Table) {
    using A = ProgramOptions::Action;
    struct Case {
        std::vector<std::string> args;
        A action;
        std::vector<std::string> files;
        std::string bad;
    };
    const Case cases[] = {
        {{}, A::Run, {}, ""},
        {{"a.mp3", "/x/b.ogg"}, A::Run, {"a.mp3", "/x/b.ogg"}, ""},
        {{"--help"}, A::Help, {}, ""},
        {{"-h", "a.mp3"}, A::Help, {"a.mp3"}, ""},
        {{"--version"}, A::Version, {}, ""},
        {{"-V"}, A::Version, {}, ""},
        {{"--version", "--help"}, A::Version, {}, ""},
        {{"--frobnicate", "--help"}, A::BadOption, {}, "--frobnicate"},
        {{"a.mp3", "-x"}, A::BadOption, {"a.mp3"}, "-x"},
        {{"--", "--help", "-x"}, A::Run, {"--help", "-x"}, ""},
        {{"-"}, A::Run, {"-"}, ""},
        {{"--", "--"}, A::Run, {"--"}, ""},
    };
    for (const Case& c : cases) {
        ProgramOptions o = parse_program_options(c.args);
        EXPECT_EQ(o.action, c.action) << testing::PrintToString(c.args);
        EXPECT_EQ(o.files, c.files) << testing::PrintToString(c.args);
        EXPECT_EQ(o.bad_option, c.bad) << testing::PrintToString(c.args);
    }
}

TEST(ProgramOptions, Texts) {
    EXPECT_EQ(player_version_text().rfind(std::string("tunelark ") + TUNELARK_VERSION + "\n", 0), 0u);
    EXPECT_EQ(player_help_text().rfind("Usage: tunelark ", 0), 0u);
    EXPECT_EQ(player_bad_option_text("--frob"), "tunelark: unrecognized option '--frob'\nTry 'tunelark --help'.\n");
    // In a bundle of short options, only the first unknown letter is named.
    EXPECT_EQ(player_bad_option_text("-xy"), "tunelark: invalid option -- 'x'\nTry 'tunelark --help'.\n");
}

#ifdef _WIN32
// On Windows a copy is installed when installed.txt lies beside Tunelark.exe; a marker under
// ..\share (the Linux layout) makes no difference there, and the readme is docs\readme.txt
// beside the executable in both kinds of copy.
TEST(InstalledLayout, MarkerAndReadmeBesideTheExecutable) {
    testmedia::TempFolder root;
    ASSERT_TRUE(make_dirs(root.file("Tunelark")));
    set_exe_folder_for_tests(root.file("Tunelark"));
    // With no marker anywhere, the copy counts as portable.
    EXPECT_FALSE(is_installed_copy());
    EXPECT_EQ(testos::slashes(readme_path()), root.file("Tunelark/docs/readme.txt"));
    ASSERT_TRUE(make_dirs(root.file("share/tunelark")));
    ASSERT_TRUE(make_dirs(root.file("share/doc/tunelark")));
    std::ofstream(root.file("share/tunelark/installed.txt")) << "x\n";
    std::ofstream(root.file("share/doc/tunelark/readme.txt")) << "x\n";
    // The Linux-style marker under share changes nothing on Windows.
    EXPECT_FALSE(is_installed_copy());
    EXPECT_EQ(testos::slashes(readme_path()), root.file("Tunelark/docs/readme.txt"));
    std::ofstream(root.file("Tunelark/installed.txt")) << "x\n";
    EXPECT_TRUE(is_installed_copy());
    EXPECT_EQ(testos::slashes(readme_path()), root.file("Tunelark/docs/readme.txt"));
    // Hands back the empty folder, as StartupTest's TearDown does.
    set_exe_folder_for_tests("");
}
#else
// The marker under ../share alone makes this an installed copy, and the readme then comes from
// share/doc, returned with the ".." left in the path.
TEST(InstalledLayout, MarkerAndReadmeUnderShare) {
    testmedia::TempFolder root;
    ASSERT_TRUE(make_dirs(root.file("usr/bin")));
    set_exe_folder_for_tests(root.file("usr/bin"));
    EXPECT_FALSE(is_installed_copy());
    EXPECT_EQ(readme_path(), root.file("usr/bin/docs/readme.txt"));
    ASSERT_TRUE(make_dirs(root.file("usr/share/tunelark")));
    ASSERT_TRUE(make_dirs(root.file("usr/share/doc/tunelark")));
    std::ofstream(root.file("usr/share/tunelark/installed.txt")) << "x\n";
    std::ofstream(root.file("usr/share/doc/tunelark/readme.txt")) << "x\n";
    EXPECT_TRUE(is_installed_copy());
    EXPECT_EQ(readme_path(), root.file("usr/bin/../share/doc/tunelark/readme.txt"));
    // A portable copy keeps its own beside it.
    ASSERT_TRUE(make_dirs(root.file("usr/bin/docs")));
    std::ofstream(root.file("usr/bin/docs/readme.txt")) << "x\n";
    // A docs/readme.txt beside the executable wins over share/doc, even though the marker is still
    // there.
    EXPECT_EQ(readme_path(), root.file("usr/bin/docs/readme.txt"));
    set_exe_folder_for_tests("");
}
#endif  // _WIN32

}  // namespace
}  // namespace tl

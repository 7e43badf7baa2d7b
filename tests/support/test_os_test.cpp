// The tests' own operating-system layer: environment, temporary folders, shell commands and
// programs, file modes.
#include "support/test_os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/media.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

// Shows that set_env writes the environment that std::getenv reads in this same process, and that
// after unset_env getenv gives null, so a test that removes a variable leaves it absent for the
// tests after it.
TEST(TestOs, EnvironmentVariablesAreSetAndRemoved) {
    testos::set_env("TL_TEST_OS_VARIABLE", "a value");
    const char* v = std::getenv("TL_TEST_OS_VARIABLE");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "a value");
    testos::unset_env("TL_TEST_OS_VARIABLE");
    EXPECT_EQ(std::getenv("TL_TEST_OS_VARIABLE"), nullptr);
}

// Each call makes a new folder from the pattern by replacing its trailing XXXXXX, so two calls
// give different names, both under temp_root().
TEST(TestOs, TemporaryFoldersAreFreshAndUnderTheRoot) {
    const std::string a = testos::make_temp_folder(testos::temp_root() + "/tl-os-XXXXXX");
    const std::string b = testos::make_temp_folder(testos::temp_root() + "/tl-os-XXXXXX");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::is_directory(a));
    // rfind with a start of 0 only matches at the front, so this is a starts-with check on the
    // made name.
    EXPECT_EQ(a.rfind(testos::temp_root() + "/tl-os-", 0), 0u) << a;
    // The six X's are replaced one for one, so the name is exactly as long as the pattern.
    EXPECT_EQ(a.size(), (testos::temp_root() + "/tl-os-XXXXXX").size());
    // A pattern without the X's makes no folder and gives an empty string.
    EXPECT_EQ(testos::make_temp_folder(testos::temp_root() + "/no-pattern"), "");
    // make_temp_folder does not remove what it makes, so the test removes both folders itself.
    fs::remove_all(a);
    fs::remove_all(b);
}

// On Windows the drive letter is dropped and backslashes become slashes, so "Z:\\tmp\\x" gives
// "/tmp/x"; elsewhere the path comes back unchanged, spaces included.
TEST(TestOs, UnixPathDropsTheDriveOfWinesRoot) {
#ifdef _WIN32
    EXPECT_EQ(testos::unix_path("Z:/tmp/a b/c.wav"), "/tmp/a b/c.wav");
    EXPECT_EQ(testos::unix_path("Z:\\tmp\\x"), "/tmp/x");
#else
    EXPECT_EQ(testos::unix_path("/tmp/a b/c.wav"), "/tmp/a b/c.wav");
#endif
}

// On Windows every backslash becomes a slash, and in a vector each element is changed on its own;
// elsewhere nothing changes.
TEST(TestOs, SlashesMakeEitherSeparatorCompareAlike) {
#ifdef _WIN32
    EXPECT_EQ(testos::slashes("Z:/tmp/x\\a b\\c.wav"), "Z:/tmp/x/a b/c.wav");
    EXPECT_EQ(testos::slashes(std::vector<std::string>{"C:\\a", "b/c"}), (std::vector<std::string>{"C:/a", "b/c"}));
#else
    EXPECT_EQ(testos::slashes("/tmp/a\\b"), "/tmp/a\\b");   // a "\" is part of a Linux name
    EXPECT_EQ(testos::slashes(std::vector<std::string>{"/a", "b"}), (std::vector<std::string>{"/a", "b"}));
#endif
}

TEST(TestOs, ShellCommandsSeeTheTestsFilesAndGiveTheirExitCode) {
    // started is false when no shell could be run at all, so the test skips instead of failing on
    // every command.
    if (!testos::run_shell_status("true").started) GTEST_SKIP() << "no Linux shell to run commands in";
    testmedia::TempFolder dir;
    // run_shell gives the command's own exit code, here 3, not just success or failure.
    EXPECT_EQ(testos::run_shell("exit 3"), 3);
    // shell_path quotes the path so the redirection lands in the test's folder even if the path
    // holds spaces.
    EXPECT_EQ(testos::run_shell("printf 'it works' > " + testmedia::shell_path(dir.file("out.txt"))), 0);
    EXPECT_EQ(testmedia::read_file(dir.file("out.txt")), "it works");
}

#ifndef _WIN32
// With "-c" the word after the script, "sh", becomes $0 and the next one $1, so the quoted
// argument must reach the script as one word, quotes kept; the environment entries take the
// "NAME=value" form, and stdout and stderr go to separate files.
TEST(TestOs, ProgramsGetTheirArgumentsAndEnvironmentAndTheirOutputIsKept) {
    testmedia::TempFolder dir;
    const testos::ExitStatus status =
        testos::run_program({"/bin/sh", "-c", "printf '%s|%s' \"$1\" \"$TL_TEST_OS_GIVEN\"; echo oops >&2; exit 4", "sh",
                             "one 'quoted' arg"},
                            {"TL_TEST_OS_GIVEN=given"}, dir.file("out"), dir.file("err"));
    EXPECT_TRUE(status.started);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 4);
    EXPECT_EQ(testmedia::read_file(dir.file("out")), "one 'quoted' arg|given");
    EXPECT_EQ(testmedia::read_file(dir.file("err")), "oops\n");
}

TEST(TestOs, AProgramEndedByASignalIsReportedSo) {
    testmedia::TempFolder dir;
    // "kill -9 $$" kills the shell itself, so it never exits normally: exited is false and signal
    // holds 9.
    const testos::ExitStatus status = testos::run_program({"/bin/sh", "-c", "kill -9 $$"}, {}, dir.file("out"), dir.file("err"));
    EXPECT_TRUE(status.started);
    EXPECT_FALSE(status.exited);
    EXPECT_EQ(status.signal, 9);
}
#endif

TEST(TestOs, ReadOnlyModeKeepsWritersOut) {
    testmedia::TempFolder dir;
    const std::string file = dir.file("locked.txt");
    ASSERT_TRUE(testmedia::write_file(file, "x"));
    // 0444 clears the owner's write bit, which std::filesystem then reports as absent; 0644 sets
    // it again.
    ASSERT_TRUE(testos::change_mode(file, 0444));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
    ASSERT_TRUE(testos::change_mode(file, 0644));
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
}

}  // namespace
}  // namespace tl

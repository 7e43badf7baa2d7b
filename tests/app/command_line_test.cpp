#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/test_os.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string made = tl::testos::make_temp_folder(tl::testos::temp_root() + "/tl-cl-XXXXXX");
        ASSERT_FALSE(made.empty());
        root_ = fs::canonical(made).string();
        folder_ = root_ + "/music";
        fs::create_directories(folder_ + "/sub/deeper");
        std::ofstream(folder_ + "/song.wav") << "x";
        std::ofstream(folder_ + "/sub/b.wav") << "x";
#ifndef _WIN32
        // A link to a folder elsewhere: "link/.." is music/sub, not music. (Windows takes ".."
        // by the text of the path, links or not.)
        fs::create_directory_symlink(folder_ + "/sub/deeper", folder_ + "/link");
#endif
        old_cwd_ = fs::current_path();
        const char* pwd = std::getenv("PWD");
        had_pwd_ = pwd != nullptr;
        if (pwd) old_pwd_ = pwd;
    }
    void TearDown() override {
        std::error_code ec;
        fs::current_path(old_cwd_, ec);
        if (had_pwd_) tl::testos::set_env("PWD", old_pwd_);
        else tl::testos::unset_env("PWD");
        fs::remove_all(root_, ec);
    }

    std::string root_, folder_;
    fs::path old_cwd_;
    bool had_pwd_ = false;
    std::string old_pwd_;
};

TEST_F(CommandLineTest, UrlSchemes) {
    const struct {
        const char* text;
        bool url;
    } cases[] = {
        {"http://radio.example/s", true}, {"HTTPS://a", true},   {"rtsp://h/x", true},   {"svn+ssh://h", true},
        {"file:///music/a.wav", true},    {"song.mp3", false},   {"://x", false},        {"1http://x", false},
        {"dir/a://b", false},             {"c:/music", false},   {"", false},            {"mailto:x@y", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_url_scheme(c.text), c.url) << c.text;
}

TEST_F(CommandLineTest, PathsBecomeAbsolute) {
    const std::string& f = folder_;
    const struct {
        std::string arg, folder, expected;
    } cases[] = {
        {"song.wav", f, f + "/song.wav"},
        {"./song.wav", f, f + "/song.wav"},
        {"sub//b.wav", f, f + "/sub/b.wav"},
        {"sub/./../song.wav", f, f + "/song.wav"},
        {"../music/sub/b.wav", f, f + "/sub/b.wav"},
        {"../elsewhere/missing.wav", f, root_ + "/elsewhere/missing.wav"},
        {".", f, f},
        {"sub/", f, f + "/sub/"},
        {"-x", f, f + "/-x"},
#ifndef _WIN32
        // Through a link to a folder elsewhere ".." does not simply drop the link's name.
        {"link/../b.wav", f, f + "/link/../b.wav"},
        {"link/../../song.wav", f, f + "/link/../../song.wav"},
        {"/a/../../b.mp3", f, "/b.mp3"},
        {"/", f, "/"},
#endif
        // Absolute paths are only tidied.
        {f + "/./sub//b.wav", "/unused", f + "/sub/b.wav"},
        // URLs and empty text stay as they are.
        {"http://radio.example/a/../s", f, "http://radio.example/a/../s"},
        {"file:///music/a%20b.wav", f, "file:///music/a%20b.wav"},
        {"", f, ""},
        // Without a known folder a relative path cannot be placed.
        {"song.wav", "", "song.wav"},
        {"song.wav", "relative/folder", "song.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testos::slashes(absolute_location(c.arg, c.folder)), testos::slashes(c.expected)) << c.arg;
#ifdef _WIN32
    // Windows: drives in either case and spelling, shares, paths rooted without a drive on the
    // folder's drive or share, a drive's own current folder; ".." stops at the drive or the share.
    const struct {
        std::string arg, folder, expected;
    } windows_cases[] = {
        {"C:\\Music\\a.mp3", f, "C:\\Music\\a.mp3"},
        {"c:/Music/./x/../a.mp3", f, "c:\\Music\\a.mp3"},
        {"C:\\..\\..\\a.mp3", f, "C:\\a.mp3"},
        {"C:/", f, "C:\\"},
        {"\\\\server\\share\\dir\\..\\a.mp3", f, "\\\\server\\share\\a.mp3"},
        {"//server/share/../../a.mp3", f, "\\\\server\\share\\a.mp3"},
        {"\\music\\x.mp3", "D:\\lists", "D:\\music\\x.mp3"},
        {"/music/x.mp3", "d:/lists", "d:\\music\\x.mp3"},
        {"\\music\\x.mp3", "\\\\srv\\share\\lists", "\\\\srv\\share\\music\\x.mp3"},
        {"\\..\\x.mp3", "D:\\lists", "D:\\x.mp3"},
        {"sub\\b.wav", "D:\\m", "D:\\m\\sub\\b.wav"},
        {"..\\x.wav", "D:\\m", "D:\\x.wav"},
        {"sub\\", "D:\\m", "D:\\m\\sub\\"},
        {"D:x.wav", "D:\\m", "D:\\m\\x.wav"},     // drive D's current folder: the folder's
        {"E:x.wav", "D:\\m", "E:\\x.wav"},          // another drive: from its root
        {"x.wav", "\\\\srv\\share", "\\\\srv\\share\\x.wav"},
        // Without a drive or a share the folder places nothing.
        {"x.wav", "\\rooted", "x.wav"},
        {"\\rooted\\x.wav", "relative", "\\rooted\\x.wav"},
        {"file:///C:/a%20b.wav", f, "file:///C:/a%20b.wav"},
    };
    for (const auto& c : windows_cases)
        EXPECT_EQ(absolute_location(c.arg, c.folder), c.expected) << c.arg << " in " << c.folder;
#else
    // The kept forms name the files they were given for.
    EXPECT_TRUE(fs::equivalent(f + "/link/../b.wav", f + "/sub/b.wav"));
    EXPECT_TRUE(fs::equivalent(f + "/link/../../song.wav", f + "/song.wav"));
#endif
}

#ifdef _WIN32
// Windows: no links here, the rest the same.
TEST_F(CommandLineTest, CurrentFolderKeepsTheNameTheShellGaveIt) {
    const std::string here = folder_ + "/sub/deeper";
    fs::current_path(here);
    const struct {
        const char* name;
        const char* pwd;   // nullptr: unset
        std::string expected;
    } cases[] = {
        {"PWD naming it", "here", here},
        {"PWD elsewhere", "elsewhere", here},
        {"PWD relative", "relative", here},
        {"PWD unset", nullptr, here},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.pwd) tl::testos::unset_env("PWD");
        else if (std::string(c.pwd) == "here") tl::testos::set_env("PWD", here);
        else if (std::string(c.pwd) == "elsewhere") tl::testos::set_env("PWD", root_);
        else tl::testos::set_env("PWD", "music/sub/deeper");
        EXPECT_EQ(testos::slashes(current_folder()), testos::slashes(c.expected));
    }
    tl::testos::set_env("PWD", here);
    EXPECT_EQ(testos::slashes(absolute_arguments({"../b.wav", "x.wav", "http://h/s"})),
              testos::slashes(std::vector<std::string>{folder_ + "/sub/b.wav", here + "/x.wav", "http://h/s"}));
}
#else
TEST_F(CommandLineTest, CurrentFolderKeepsTheNameTheShellGaveIt) {
    fs::current_path(folder_ + "/link");
    const struct {
        const char* name;
        const char* pwd;   // nullptr: unset
        std::string expected;
    } cases[] = {
        {"PWD through the link", "link", folder_ + "/link"},
        {"PWD elsewhere", "elsewhere", folder_ + "/sub/deeper"},
        {"PWD relative", "relative", folder_ + "/sub/deeper"},
        {"PWD unset", nullptr, folder_ + "/sub/deeper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.pwd) tl::testos::unset_env("PWD");
        else if (std::string(c.pwd) == "link") tl::testos::set_env("PWD", folder_ + "/link");
        else if (std::string(c.pwd) == "elsewhere") tl::testos::set_env("PWD", root_);
        else tl::testos::set_env("PWD", "music/link");
        EXPECT_EQ(current_folder(), c.expected);
    }
    tl::testos::set_env("PWD", folder_ + "/link");
    EXPECT_EQ(absolute_arguments({"../b.wav", "x.wav", "http://h/s"}),
              (std::vector<std::string>{folder_ + "/link/../b.wav", folder_ + "/link/x.wav", "http://h/s"}));
}
#endif  // _WIN32

}  // namespace
}  // namespace tl

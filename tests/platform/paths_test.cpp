// Joining paths, and on Windows the per-user folders: the known folders, the XDG_* variables
// that point them elsewhere, and folders past the classic path length.
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include "platform/windows_wide.h"
#endif

namespace tl {
namespace {

// path_join leaves exactly one separator at the seam. With none it inserts the platform's own,
// with one on either side it keeps that one, and with one on both sides it keeps the first. An
// empty side yields the other side unchanged. On Windows both slash and backslash count as
// separators.
TEST(Paths, JoinPutsOneSeparatorBetween) {
#ifdef _WIN32
    const std::string sep = "\\";
#else
    const std::string sep = "/";
#endif
    const struct {
        std::string a, b, joined;
    } cases[] = {
        {"a", "b", "a" + sep + "b"},
        {"a/", "b", "a/b"},
        {"a", "/b", "a/b"},
        {"a/", "/b", "a/b"},
        {"", "b", "b"},
        {"a", "", "a"},
        {"", "", ""},
#ifdef _WIN32
        {"C:\\x\\", "y", "C:\\x\\y"},
        {"C:\\x", "\\y", "C:\\x\\y"},
        {"C:\\x\\", "/y", "C:\\x\\y"},
        {"C:/x/", "\\y", "C:/x/y"},
#endif
    };
    for (const auto& c : cases) EXPECT_EQ(path_join(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

#ifdef _WIN32

class EnvOverride {
public:
    // Sets the variable for the life of the object, and an empty value removes it. The destructor
    // puts the saved value back, or removes the variable if none was read. The 32768-character
    // buffer matches the largest environment value Windows allows.
    EnvOverride(const wchar_t* name, const std::string& value) : name_(name) {
        wchar_t buf[32768];
        const DWORD n = ::GetEnvironmentVariableW(name, buf, 32768);
        had_ = n > 0;
        if (had_) old_.assign(buf, n);
        ::SetEnvironmentVariableW(name, value.empty() ? nullptr : widen(value).c_str());
    }
    ~EnvOverride() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

TEST(PathsWindows, PerUserFoldersAreTheKnownFoldersUnlessXdgSaysOtherwise) {
    // With all four XDG variables removed, every folder falls back to a known folder.
    EnvOverride c(L"XDG_CONFIG_HOME", ""), d(L"XDG_DATA_HOME", ""), s(L"XDG_STATE_HOME", ""), k(L"XDG_CACHE_HOME", "");
    const std::string roaming = config_dir(), local = state_dir();
    ASSERT_FALSE(roaming.empty());
    ASSERT_FALSE(local.empty());
    EXPECT_NE(roaming, local);
    // The last 9 characters must be the backslash and the program folder's name.
    EXPECT_EQ(roaming.substr(roaming.size() - 9), "\\Tunelark");
    EXPECT_EQ(data_dir(), roaming);
    EXPECT_EQ(cache_dir(), local);
    EXPECT_EQ(local_data_dir(), local);   // the own copy of yt-dlp does not roam
    EXPECT_TRUE(folder_exists(runtime_dir()));

    const struct {
        const wchar_t* variable;
        std::string (*folder)();
    } cases[] = {
        {L"XDG_CONFIG_HOME", config_dir}, {L"XDG_DATA_HOME", data_dir},
        {L"XDG_STATE_HOME", state_dir},   {L"XDG_CACHE_HOME", cache_dir},
    };
    // Tries each XDG variable in turn. An absolute path, with either separator, gets the program
    // folder joined with a backslash. A relative path is ignored in favour of the known folder.
    for (const auto& v : cases) {
        {
            EnvOverride set(v.variable, "C:\\elsewhere\\\xC3\xBC");
            EXPECT_EQ(v.folder(), "C:\\elsewhere\\\xC3\xBC\\Tunelark");
        }
        {
            EnvOverride set(v.variable, "D:/forward");
            EXPECT_EQ(v.folder(), "D:/forward\\Tunelark");
        }
        {
            EnvOverride set(v.variable, "relative\\folder");   // only an absolute path counts
            EXPECT_NE(v.folder().find("\\Tunelark"), std::string::npos);
            EXPECT_NE(v.folder().substr(0, 9), "relative\\");
        }
    }
}

TEST(PathsWindows, FoldersPastTheClassicLengthAreMadeAndFound) {
    const std::string base = path_join(runtime_dir(), "tl-paths-test-\xC3\xBCn\xC3\xAF");
    std::string deep = base;
    while (deep.size() < 320) deep = path_join(deep, "abcdefghijklmnopqrstuvwxyz0123456789");
    ASSERT_TRUE(make_dirs(deep));
    EXPECT_TRUE(folder_exists(deep));
    EXPECT_FALSE(file_exists(deep));
    // A trailing separator on a folder that already exists still counts as success.
    EXPECT_TRUE(make_dirs(deep + "\\"));   // there already
    const std::string file = path_join(deep, "f.txt");
    HANDLE h = ::CreateFileW(file_api_path(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
    EXPECT_TRUE(file_exists(file));
    EXPECT_FALSE(folder_exists(file));
    ::DeleteFileW(file_api_path(file).c_str());
    // Removes the folders innermost first, one component at a time, until only base is left,
    // because RemoveDirectoryW deletes only an empty folder.
    for (std::string p = deep; p.size() > base.size(); p = p.substr(0, p.rfind('\\')))
        ::RemoveDirectoryW(file_api_path(p).c_str());
    ::RemoveDirectoryW(file_api_path(base).c_str());
    EXPECT_FALSE(folder_exists(base));
}

TEST(PathsWindows, InstalledMarkerAndReadmeBesideTheExecutable) {
    const std::string folder = path_join(runtime_dir(), "tl-paths-exe");
    ASSERT_TRUE(make_dirs(folder));
    // Points the executable folder at a scratch folder. The installed.txt file placed there then
    // marks an installed copy.
    set_exe_folder_for_tests(folder);
    EXPECT_FALSE(is_installed_copy());
    const std::string marker = path_join(folder, "installed.txt");
    HANDLE h = ::CreateFileW(widen(marker).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
    EXPECT_TRUE(is_installed_copy());
    EXPECT_EQ(readme_path(), folder + "\\docs\\readme.txt");
    // The empty string undoes the redirection, which the last check confirms by finding the real
    // executable folder.
    set_exe_folder_for_tests("");
    ::DeleteFileW(widen(marker).c_str());
    ::RemoveDirectoryW(widen(folder).c_str());
    EXPECT_TRUE(folder_exists(exe_folder()));
}

#endif

}  // namespace
}  // namespace tl

// Where a folder lies (the root of a disk, the system's own folders, an ordinary folder) and
// which file system holds it: what keeps a folder scan on one ordinary file system.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/paths.h"
#include "support/media.h"
#include "support/test_os.h"

namespace tl {
namespace {

using testmedia::TempFolder;

std::string climb_to_root() {
    std::string up;
    for (int i = 0; i < 64; ++i) up += "../";
    return up;
}

TEST(FolderPlace, RootsAndSystemFoldersAreToldFromOrdinaryOnes) {
    TempFolder dir;
    ASSERT_TRUE(make_dirs(dir.file("music/album")));
    struct Case {
        std::string path;
        FolderPlace want;
    };
    const Case cases[] = {
        {dir.path, FolderPlace::ordinary},
        {dir.file("music/album"), FolderPlace::ordinary},
        {dir.file("music/album/.."), FolderPlace::ordinary},
        {dir.file(climb_to_root()), FolderPlace::root},
        {dir.file(climb_to_root() + "music"), FolderPlace::ordinary},   // nothing there: nothing to refuse
#ifdef _WIN32
        {dir.path.substr(0, 3), FolderPlace::root},                      // "C:/"
        {dir.path.substr(0, 2) + "\\", FolderPlace::root},               // "C:\"
        {"\\\\server\\share", FolderPlace::root},
        {"\\\\server\\share\\", FolderPlace::root},
        {"//server/share/", FolderPlace::root},
#else
        {"/", FolderPlace::root},
        {"//", FolderPlace::root},
        {"/sys/..", FolderPlace::root},
        {"/proc/self/..", FolderPlace::system},                         // the link leads to /proc/PID
        {"/proc", FolderPlace::system},
        {"/proc/self", FolderPlace::system},
        {"/sys", FolderPlace::system},
        {"/sys/kernel", FolderPlace::system},
        {"/dev", FolderPlace::system},
        {"/run", FolderPlace::system},
        {"/usr/..", FolderPlace::root},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
#ifndef _WIN32
        if (c.path[0] == '/' && !folder_exists(c.path)) continue;   // a system without it
#endif
        EXPECT_EQ(folder_place(c.path), c.want);
    }
}

TEST(FolderPlace, OneFileSystemHasOneNumber) {
    TempFolder dir;
    ASSERT_TRUE(make_dirs(dir.file("a/b")));
    std::uint64_t top = 0, below = 0, other = 0;
    ASSERT_TRUE(file_system_id(dir.path, top));
    ASSERT_TRUE(file_system_id(dir.file("a/b"), below));
    EXPECT_EQ(top, below);
    EXPECT_FALSE(file_system_id(dir.file("missing"), other));
#ifndef _WIN32
    // proc is a file system of its own wherever the temporary folder lies.
    if (folder_exists("/proc/self")) {
        ASSERT_TRUE(file_system_id("/proc", other));
        EXPECT_NE(other, top);
    }
#endif
}

}  // namespace
}  // namespace tl

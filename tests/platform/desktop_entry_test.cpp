// Linux only: the freedesktop.org desktop entry and AppStream metadata, and their validators.
#ifndef _WIN32

// The desktop entry and AppStream metadata made by the build: the MimeType line is the program's
// own table, and both files pass their validators where those are installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/file_types.h"

namespace tl {
namespace {

const std::string kFolder = std::string(TL_TEST_BINARY_DIR) + "/packaging/";

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(DesktopEntry, MimeTypeLineIsTheTable) {
    const std::string text = read_file(kFolder + "tunelark.desktop");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("\nMimeType=" + mime_type_line() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=tunelark %F\n"), std::string::npos);
    EXPECT_NE(text.find("\nTerminal=false\n"), std::string::npos);
    EXPECT_NE(text.find("\nCategories=AudioVideo;Audio;Player;\n"), std::string::npos);
    // The entry a portable copy writes carries the same types.
    EXPECT_NE(desktop_entry_text("/opt/t/tunelark").find("\nMimeType=" + mime_type_line() + "\n"), std::string::npos);
}

TEST(DesktopEntry, Validators) {
    if (have("desktop-file-validate")) {
        EXPECT_EQ(std::system(("desktop-file-validate " + kFolder + "tunelark.desktop").c_str()), 0);
        // So does the entry of a portable copy in a folder with a space.
        const std::string portable = std::string(TL_TEST_BINARY_DIR) + "/portable-entry-test.desktop";
        std::ofstream(portable) << desktop_entry_text("/home/me/My Programs/tunelark");
        EXPECT_EQ(std::system(("desktop-file-validate " + portable).c_str()), 0);
        std::remove(portable.c_str());
    }
    if (have("appstreamcli")) {
        EXPECT_EQ(std::system(("appstreamcli validate --no-net " + kFolder + "tunelark.metainfo.xml >/dev/null").c_str()), 0);
        const std::string meta = read_file(kFolder + "tunelark.metainfo.xml");
        EXPECT_NE(meta.find("<launchable type=\"desktop-id\">tunelark.desktop</launchable>"), std::string::npos);
        EXPECT_NE(meta.find(std::string("<release version=\"") + TUNELARK_VERSION + "\""), std::string::npos);
    }
    if (!have("desktop-file-validate") && !have("appstreamcli")) GTEST_SKIP() << "no validator installed";
}

}  // namespace
}  // namespace tl

#endif  // !_WIN32

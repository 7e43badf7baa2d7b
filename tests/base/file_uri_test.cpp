// file: URIs both ways: what MPRIS hands out and takes back, and the clipboard's uri-lists.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace tl {
namespace {

TEST(FileUri, PathsBecomeUrisAndComeBack) {
    struct Case {
        const char* path;
        const char* uri;
        const char* back;   // the path file_uri_to_path gives for the uri
    };
    const Case cases[] = {
        {"/home/a b.mp3", "file:///home/a%20b.mp3", "/home/a b.mp3"},
        {"/m/Chapitre \xC3\xA9 \xE7\x88\xB1.mp3", "file:///m/Chapitre%20%C3%A9%20%E7%88%B1.mp3", "/m/Chapitre \xC3\xA9 \xE7\x88\xB1.mp3"},
        {"/m/100%#?.ogg", "file:///m/100%25%23%3F.ogg", "/m/100%#?.ogg"},
        {"C:\\Music\\a b.mp3", "file:///C:/Music/a%20b.mp3", "C:/Music/a b.mp3"},
        {"relative/a.mp3", "", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_to_file_uri(c.path), c.uri) << c.path;
        if (!c.back) continue;
        std::string path;
        ASSERT_TRUE(file_uri_to_path(c.uri, path)) << c.uri;
        EXPECT_EQ(path, c.back);
    }
    std::string path;
    EXPECT_FALSE(file_uri_to_path("file://server/share/a.mp3", path));
    EXPECT_TRUE(file_uri_to_path("file://localhost/x.mp3", path));
    EXPECT_EQ(path, "/x.mp3");
}

}  // namespace
}  // namespace tl

// Finding libmpv when the program runs, and telling video files by their names.
#include <gtest/gtest.h>

#include "video/mpv_library.h"

namespace tl {
namespace {

// Each set_mpv_library_names_for_tests call replaces the names that are tried, so the checks run
// in order: first a name that cannot be loaded, then a library that loads but lacks the entry
// points, then the real libmpv names.
TEST(MpvLibrary, AMissingLibraryLeavesVideoUnavailable) {
    set_mpv_library_names_for_tests({"libtunelark-no-such-mpv.so.9"});
    EXPECT_FALSE(video_available());
    // With no library loaded, a path with a video extension is still not a video file, so
    // is_video_file needs the library as well as the extension.
    EXPECT_FALSE(is_video_file("/films/clip.mkv"));
    // A library without the entry points does not count either.
    set_mpv_library_names_for_tests({"libm.so.6"});
    EXPECT_FALSE(video_available());
#ifdef _WIN32
    set_mpv_library_names_for_tests({"libmpv-2.dll"});
    if (!video_available()) GTEST_SKIP() << "no libmpv-2.dll in lib\\ beside the tests";
#else
    // Both names are listed, and either one may be the library that loads.
    set_mpv_library_names_for_tests({"libmpv.so.2", "libmpv.so.1"});
#endif
    EXPECT_TRUE(video_available()) << "libmpv is installed on the build machines";
    EXPECT_TRUE(is_video_file("/films/clip.mkv"));
    // The count is fixed at 18, so adding or removing an entry point name breaks this test.
    EXPECT_EQ(mpv_entry_point_names().size(), 18u);
}

TEST(MpvLibrary, VideoExtensionsFromTheFileNameOnly) {
    struct Case {
        const char* path;
        bool video;
    } cases[] = {
        {"/a/b.MKV", true},      {"/a/b.m2ts", true},   {"/a/b.rmvb", true},  {"/a/b.divx", true},
        {"/a/b.mp4", false},     {"/a/b.mp3", false},   {"/a/b.webm.part", false},
        {"/films.mkv/clip", false}, {"/a/noext", false}, {"clip.ogv", true},
    };
    // The extension is matched without regard to case (".MKV"), only the last extension counts
    // (".webm.part"), and a directory name ("/films.mkv/clip") is never taken as one.
    for (const Case& c : cases) EXPECT_EQ(has_video_extension(c.path), c.video) << c.path;
}

}  // namespace
}  // namespace tl

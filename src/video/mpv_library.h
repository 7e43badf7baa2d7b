// libmpv, looked for when the program runs: the video player is optional, and without it every
// audio path still works. The library is loaded once (libmpv.so.2, then libmpv.so.1) and counts
// as available only when all of the client functions the player uses resolve.
#pragma once

#include <string>
#include <vector>

namespace tl {

// True when libmpv loaded and every entry point resolved; decided on the first call (any
// thread), never again.
bool video_available();
// The library names tried, in order. Tests: replacing them decides availability anew.
void set_mpv_library_names_for_tests(std::vector<std::string> names);
// The entry points that must resolve.
const std::vector<std::string>& mpv_entry_point_names();

// True when the player is available and the path's file name ends in one of the video
// extensions (the last dot of the file name, case ignored).
bool is_video_file(const std::string& path);
// The extension test alone.
bool has_video_extension(const std::string& path);

}  // namespace tl

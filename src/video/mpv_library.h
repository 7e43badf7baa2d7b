// libmpv, looked for when the program runs: the video player is optional, and without it every
// audio path still works. The library is loaded once (libmpv.so.2, then libmpv.so.1) and counts
// as available only when all of the client functions the player uses resolve.
#pragma once

#include <mpv/client.h>

#include <string>
#include <vector>

namespace tl {

// The client functions the player calls, resolved from the loaded library.
struct MpvApi {
    mpv_handle* (*create)();
    int (*initialize)(mpv_handle*);
    void (*destroy)(mpv_handle*);
    void (*terminate_destroy)(mpv_handle*);
    int (*set_option)(mpv_handle*, const char*, mpv_format, void*);
    int (*set_option_string)(mpv_handle*, const char*, const char*);
    int (*command)(mpv_handle*, const char**);
    int (*command_async)(mpv_handle*, uint64_t, const char**);
    int (*command_string)(mpv_handle*, const char*);
    int (*set_property)(mpv_handle*, const char*, mpv_format, void*);
    int (*set_property_string)(mpv_handle*, const char*, const char*);
    int (*get_property)(mpv_handle*, const char*, mpv_format, void*);
    char* (*get_property_string)(mpv_handle*, const char*);
    int (*observe_property)(mpv_handle*, uint64_t, const char*, mpv_format);
    mpv_event* (*wait_event)(mpv_handle*, double);
    void (*free)(void*);
    void (*free_node_contents)(mpv_node*);
    const char* (*error_string)(int);
};

// True when libmpv loaded and every entry point resolved; decided on the first call (any
// thread), never again.
bool video_available();
// The resolved functions; nullptr when the player is not available.
const MpvApi* mpv_api();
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

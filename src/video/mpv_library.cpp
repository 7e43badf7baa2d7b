#include "video/mpv_library.h"

#include <mutex>
#include <type_traits>

#include "base/text.h"
#include "platform/shared_library.h"

namespace tl {
namespace {

std::mutex mutex;
int state = 0;            // 0 not yet decided, 1 available, 2 not --- protected by mutex
MpvApi api{};             // filled once before state becomes 1 --- protected by mutex

std::vector<std::string>& library_names() {
    static std::vector<std::string> names = runtime_library_names(RuntimeLibrary::Mpv);
    return names;
}

constexpr const char* kVideoExtensions[] = {".mkv", ".avi", ".mov", ".webm", ".flv",  ".ts",  ".m2ts", ".vob",
                                            ".ogv", ".3gp", ".mpg", ".mpeg", ".m4v", ".divx", ".rmvb"};

// The functions in the order of mpv_entry_point_names().
void fill(const std::vector<void (*)()>& found) {
    size_t i = 0;
    auto next = [&](auto& field) { field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(found[i++]); };
    next(api.create);
    next(api.initialize);
    next(api.destroy);
    next(api.terminate_destroy);
    next(api.set_option);
    next(api.set_option_string);
    next(api.command);
    next(api.command_async);
    next(api.command_string);
    next(api.set_property);
    next(api.set_property_string);
    next(api.get_property);
    next(api.get_property_string);
    next(api.observe_property);
    next(api.wait_event);
    next(api.free);
    next(api.free_node_contents);
    next(api.error_string);
}

// The first library of the list that opens decides: it has every function, or there is no video.
void load() {
    state = 2;
    for (const std::string& name : library_names()) {
        SharedLibrary library(name.c_str());
        if (!library.is_open()) continue;
        std::vector<void (*)()> found;
        for (const std::string& fn : mpv_entry_point_names()) {
            void (*f)() = nullptr;
            library.bind(f, fn.c_str());
            found.push_back(f);
        }
        if (!library.complete()) return;
        library.keep();   // the bound functions stay valid for the life of the program
        fill(found);
        state = 1;
        return;
    }
}

}  // namespace

const std::vector<std::string>& mpv_entry_point_names() {
    static const std::vector<std::string> names = {
        "mpv_create",           "mpv_initialize",          "mpv_destroy",      "mpv_terminate_destroy",
        "mpv_set_option",       "mpv_set_option_string",   "mpv_command",      "mpv_command_async",
        "mpv_command_string",   "mpv_set_property",        "mpv_set_property_string", "mpv_get_property",
        "mpv_get_property_string", "mpv_observe_property", "mpv_wait_event",   "mpv_free",
        "mpv_free_node_contents", "mpv_error_string"};
    return names;
}

void set_mpv_library_names_for_tests(std::vector<std::string> names) {
    std::lock_guard<std::mutex> lock(mutex);
    library_names() = std::move(names);
    state = 0;   // decided again at the next question (the loaded library stays loaded)
}

bool video_available() {
    std::lock_guard<std::mutex> lock(mutex);
    if (state == 0) load();
    return state == 1;
}

const MpvApi* mpv_api() {
    std::lock_guard<std::mutex> lock(mutex);
    if (state == 0) load();
    return state == 1 ? &api : nullptr;
}

bool has_video_extension(const std::string& path) {
    const std::string ext = extension_lower(path);
    if (ext.empty()) return false;
    for (const char* v : kVideoExtensions)
        if (ext == v) return true;
    return false;
}

bool is_video_file(const std::string& path) { return video_available() && has_video_extension(path); }

}  // namespace tl

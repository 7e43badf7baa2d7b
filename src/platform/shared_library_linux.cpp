/*
 * Binds the loader calls to dlopen, dlsym and dlclose, and lists the Linux file names of each
 * run-time library.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace tl::library_detail {

// RTLD_NOW makes unresolved dependencies fail the load itself, not a later call.
void* open(const char* file_name) { return ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL); }

void* symbol(void* handle, const char* name) { return ::dlsym(handle, name); }

void close(void* handle) { ::dlclose(handle); }

}  // namespace tl::library_detail

std::vector<std::string> tl::runtime_library_names(RuntimeLibrary which) {
    switch (which) {
        case RuntimeLibrary::Sdl2: return {"libSDL2-2.0.so.0"};
        case RuntimeLibrary::FluidSynth: return {"libfluidsynth.so.3"};
        case RuntimeLibrary::Mpv: return {"libmpv.so.2", "libmpv.so.1"};
    }
    return {};
}

#include "platform/shared_library.h"

#include "platform/paths.h"
#include "platform/windows_wide.h"

namespace tl::library_detail {
namespace {

bool has_folder(const std::wstring& name) { return name.find_first_of(L"\\/") != std::wstring::npos; }

// LoadLibraryExW with the system's error boxes (a missing dependency, a damaged file) off for
// this thread, so a library that cannot be loaded only makes the call fail.
HMODULE load(const std::wstring& path, DWORD flags) {
    DWORD previous = 0;
    const BOOL set = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, flags);
    if (set) ::SetThreadErrorMode(previous, nullptr);
    return module;
}

}  // namespace

void* open(const char* file_name) {
    if (!file_name || !*file_name) return nullptr;
    const std::wstring name = widen(file_name);
    if (has_folder(name)) return load(name, LOAD_WITH_ALTERED_SEARCH_PATH);
    // From lib\ beside the executable first (the libraries it needs in turn are found beside it),
    // then the program's folder and the system's; never the current folder or PATH, where a
    // folder of downloads opened with the program could hold a library of the same name.
    const std::wstring beside = widen(path_join(path_join(exe_folder(), "lib"), file_name));
    HMODULE module = load(beside, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) module = load(name, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    return module;
}

void* symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}

void close(void* handle) { ::FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace tl::library_detail

std::vector<std::string> tl::runtime_library_names(RuntimeLibrary which) {
    switch (which) {
        case RuntimeLibrary::Sdl2: return {"SDL2.dll"};
        case RuntimeLibrary::FluidSynth: return {"libfluidsynth-3.dll"};
        case RuntimeLibrary::Mpv: return {"libmpv-2.dll", "mpv-2.dll"};
    }
    return {};
}

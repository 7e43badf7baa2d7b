#pragma once
// A library loaded at run time, only when something first needs it, with its functions bound by
// name into a table of typed pointers.
//
// Where the library is looked for: on Linux as the dynamic loader searches (dlopen). On Windows
// by its plain name as the system searches (the folders start-up allows), then in the `lib`
// folder beside the executable, where the player's own libraries lie; a failed load shows no
// error box. The file name is the system's own ("libSDL2-2.0.so.0", "SDL2.dll").

#include <string>
#include <vector>

namespace tl {

// The libraries the program loads at run time, and the file names each goes by on this system,
// the one most wanted first ("libSDL2-2.0.so.0" here, "SDL2.dll" there).
enum class RuntimeLibrary { Sdl2, FluidSynth, Mpv };
std::vector<std::string> runtime_library_names(RuntimeLibrary which);

namespace library_detail {
// The system's calls, one implementation per system (shared_library_linux.cpp, _windows.cpp).
void* open(const char* file_name);      // null when it cannot be loaded
void* symbol(void* handle, const char* name);
void close(void* handle);
}  // namespace library_detail

class SharedLibrary {
public:
    // Opens the library by its file name; check is_open().
    explicit SharedLibrary(const char* file_name) : handle_(library_detail::open(file_name)) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // Closes the library unless keep() was called.
    ~SharedLibrary() {
        if (handle_) library_detail::close(handle_);
    }

    bool is_open() const { return handle_ != nullptr; }
    // Binds the function `name` to `field` (null when the library lacks it).
    template <typename Fn>
    void bind(Fn*& field, const char* name) {
        void* f = handle_ ? library_detail::symbol(handle_, name) : nullptr;
        complete_ = complete_ && f;
        field = reinterpret_cast<Fn*>(f);
    }
    // Every function bound so far was found.
    bool complete() const { return handle_ && complete_; }
    // The library stays loaded until the program ends, for the pointers bound from it.
    void keep() { handle_ = nullptr; }

private:
    void* handle_;
    bool complete_ = true;
};

}  // namespace tl

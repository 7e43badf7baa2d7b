#pragma once
// A library loaded at run time, only when something first needs it, with its functions bound by
// name into a table of typed pointers.

#include <dlfcn.h>

namespace tl {

class SharedLibrary {
public:
    // Opens the library by its file name (searched as the loader searches); check is_open().
    explicit SharedLibrary(const char* file_name) : handle_(::dlopen(file_name, RTLD_NOW | RTLD_LOCAL)) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // Closes the library unless keep() was called.
    ~SharedLibrary() {
        if (handle_) ::dlclose(handle_);
    }

    bool is_open() const { return handle_ != nullptr; }
    // Binds the function `name` to `field` (null when the library lacks it).
    template <typename Fn>
    void bind(Fn*& field, const char* name) {
        void* f = handle_ ? ::dlsym(handle_, name) : nullptr;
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

#include "platform/shared_library.h"

#include <dlfcn.h>

namespace tl::library_detail {

void* open(const char* file_name) { return ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL); }

void* symbol(void* handle, const char* name) { return ::dlsym(handle, name); }

void close(void* handle) { ::dlclose(handle); }

}  // namespace tl::library_detail

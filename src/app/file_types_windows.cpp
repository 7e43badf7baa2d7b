#include "app/file_types.h"

#include "platform/file_types.h"
#include "platform/paths.h"

namespace tl {

// On Windows the types are the user's own keys under Software\Classes, written at once on this
// thread: there is no other program to run and nothing to wait for.
int register_all_file_types() { return register_all_types(path_join(exe_folder(), "Tunelark.exe")); }

void unregister_all_file_types() { unregister_all_types(); }

void wait_file_types_worker() {}

}  // namespace tl

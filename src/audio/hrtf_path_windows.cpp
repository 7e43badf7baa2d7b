/*
 * Builds the default .hrtf path in a lib folder beside the executable.
 */
#include "audio/hrtf_path.h"

#include "platform/paths.h"

namespace tl {

std::string default_hrtf_path() { return exe_folder() + "\\lib\\default.hrtf"; }

}  // namespace tl

/*
 * Returns the fixed location of libmysofa's default SOFA file.
 */
#include "audio/hrtf_path.h"

namespace tl {

std::string default_hrtf_path() { return "/usr/share/libmysofa/default.sofa"; }

}  // namespace tl

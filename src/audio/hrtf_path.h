// Where 3D audio finds its head-related impulse responses unless told otherwise: one answer
// per system, in hrtf_path_linux.cpp and hrtf_path_windows.cpp.
#pragma once

#include <string>

namespace tl {

// The SOFA file of libmysofa's data package on Linux; on Windows, where libmysofa is not to be
// had, the .hrtf file made from it at build time, lib\default.hrtf in the executable's folder.
std::string default_hrtf_path();

}  // namespace tl

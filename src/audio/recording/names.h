// Names and folders of recordings. Pure functions of their arguments (and of the environment for
// the music folder); any thread.
#pragma once

#include <ctime>
#include <string>

namespace tl::recording {

inline constexpr const char* kDefaultTemplate = "%Y-%m-%d_%H-%M-%S";

// The file name (without folder) of a recording started at `now` in local time: the template's
// tokens ("{year}", "{année}"...) become time codes, the codes are expanded, the format's
// extension follows. An expansion longer than 255 characters, or an empty one, falls back to the
// default template; a "/" that a time code produced becomes "-".
std::string recording_file_name(const std::string& name_template, int format, std::time_t now);

// The folder recordings go to: `configured` when not empty, else the user's music folder
// (XDG_MUSIC_DIR of user-dirs.dirs, else ~/Music when it exists), else the current folder.
std::string recording_folder(const std::string& configured);

// folder + "/" + name, the separator left out when the folder ends with "/" already.
std::string recording_path(const std::string& folder, const std::string& name);

}  // namespace tl::recording

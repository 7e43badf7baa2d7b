// Facts about the system and this process, and the environment read as UTF-8 text.
#pragma once

#include <string>

namespace tl {

// The processor architecture as the system names it ("x86_64", "aarch64", "i686"); empty when
// it cannot be told.
std::string machine_architecture();
// The path of the running executable; empty when it cannot be read.
std::string executable_path();
long process_id();
// True when a process with this id exists (also one of another user).
bool process_alive(long pid);

// The value of an environment variable as UTF-8; empty when unset (or empty).
std::string environment_text(const char* name);
// The user's home folder as the environment gives it ($HOME; %USERPROFILE% on Windows); empty
// when unset.
std::string home_folder_from_environment();
// The separator of the folders in $PATH: ':' (';' on Windows).
char path_list_separator();
// What a program file's name ends with here: "" on Linux, ".exe" on Windows ("yt-dlp.exe").
const char* executable_suffix();
// True on Windows: for the few names and texts that differ there (the yt-dlp program a release
// offers for this system, the places a missing yt-dlp is looked for).
bool windows_system();
// True when windows can be shown: an X11 or Wayland display on Linux, always on Windows.
bool graphical_display_available();

}  // namespace tl

/*
 * Answers questions about the running Linux system and process: the machine name from uname, the
 * executable's path from the /proc/self/exe link, whether a process exists, and environment
 * lookups that give "" for an unset variable.
 */
#include "platform/system_info.h"

#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tl {

std::string machine_architecture() {
    struct utsname u {};
    return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
}

std::string executable_path() {
    char buf[4096];
    // readlink does not end the text with a null, so only the n bytes it reports are used; a
    // failure (-1) or an empty link gives "".
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

long process_id() { return static_cast<long>(::getpid()); }

bool process_alive(long pid) {
    if (pid <= 0) return false;
    // Signal 0 only checks the target; EPERM means the process exists but this user may not signal
    // it.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string environment_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string home_folder_from_environment() { return environment_text("HOME"); }

char path_list_separator() { return ':'; }

bool windows_system() { return false; }

bool graphical_display_available() {
    return !environment_text("DISPLAY").empty() || !environment_text("WAYLAND_DISPLAY").empty();
}

}  // namespace tl

const char* tl::executable_suffix() { return ""; }

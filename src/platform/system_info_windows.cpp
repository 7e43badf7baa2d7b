/*
 * Answers the same questions on Windows: the processor type mapped to the Linux-style names used
 * elsewhere, the module path read into a growing wide buffer and narrowed, process liveness from
 * an opened handle's exit code, and environment text read as wide characters and narrowed. An
 * unknown processor, an unset variable or a failed call gives an empty string.
 */
#include "platform/system_info.h"

#include <cstdlib>

#include "platform/win32_text.h"

namespace tl {

std::string machine_architecture() {
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    // Native, not emulated: a 32-bit build on 64-bit Windows still reports x86_64.
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64: return "x86_64";
        case PROCESSOR_ARCHITECTURE_ARM64: return "aarch64";
        case PROCESSOR_ARCHITECTURE_INTEL: return "i686";
        case PROCESSOR_ARCHITECTURE_ARM: return "armv7l";
        default: return {};
    }
}

std::string executable_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut short, so the buffer doubles:
        // 260, 520, and so on up to 33280 characters, after which an empty path is returned.
        if (n < buf.size()) {
            buf.resize(n);
            return win32::narrow(buf);
        }
        if (buf.size() >= 32768) return {};
        buf.resize(buf.size() * 2);
    }
}

long process_id() { return static_cast<long>(::GetCurrentProcessId()); }

bool process_alive(long pid) {
    if (pid <= 0) return false;
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;   // there, but not ours to look at
    DWORD code = 0;
    // A process that has ended can still be opened while a handle to it is held somewhere, so the
    // exit code decides.
    const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    ::CloseHandle(h);
    return running;
}

std::string environment_text(const char* name) {
    const wchar_t* v = ::_wgetenv(win32::widen(name).c_str());
    return v ? win32::narrow(v) : std::string();
}

std::string home_folder_from_environment() { return environment_text("USERPROFILE"); }

char path_list_separator() { return ';'; }

bool windows_system() { return true; }

bool graphical_display_available() { return true; }

}  // namespace tl

const char* tl::executable_suffix() { return ".exe"; }

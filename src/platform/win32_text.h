// Windows only, for the NAME_windows.cpp files: UTF-8 inside the program, UTF-16 at every call
// of the system, and the system's error codes as errno values.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/windows_wide.h"

#include <cerrno>
#include <string>
#include <string_view>

namespace tl::win32 {

// The conversions of windows_wide.h, by their short names here too.
using ::tl::narrow;
using ::tl::widen;

// A path for the wide-character calls: "/" becomes "\", the separator every call accepts.
inline std::wstring wide_path(std::string_view utf8) {
    std::wstring out = file_api_path(utf8);   // long paths in their "\\?\" form
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

inline int errno_of(DWORD error) {
    constexpr DWORD kDiskQuotaExceeded = 1295;   // ERROR_DISK_QUOTA_EXCEEDED, missing from some headers
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kDiskQuotaExceeded: return ENOSPC;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        default: return EIO;
    }
}

// errno set from GetLastError(); false, for "return fail();".
inline bool fail() {
    errno = errno_of(::GetLastError());
    return false;
}

}  // namespace tl::win32

namespace tl::win32 {

// Six characters for a new file's name, different at every call in this process and unlikely in
// any other; the caller still creates with CREATE_NEW and tries again on a clash.
inline std::string unique_suffix() {
    static volatile LONG serial = 0;
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    unsigned long long v = static_cast<unsigned long long>(now.QuadPart) * 2654435761ull ^
                           (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20) ^
                           static_cast<unsigned long long>(::InterlockedIncrement(&serial)) * 0x9E3779B97F4A7C15ull;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    for (int i = 0; i < 6; ++i) {
        out += kChars[v % 62];
        v /= 62;
    }
    return out;
}

}  // namespace tl::win32

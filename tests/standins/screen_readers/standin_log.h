// The log the screen readers' stand-ins write for the tests: one line a call, its words
// separated by spaces, appended to the file TL_STANDIN_LOG names (nothing when it is unset).
// Only kernel32 and the C library's string functions: the stand-ins load with the system's DLLs.
#pragma once

#include <windows.h>

#include <cstring>

namespace {

void write_line(const char* a, const char* b = nullptr, const char* c = nullptr, const char* d = nullptr) {
    char path[1024];
    const DWORD n = ::GetEnvironmentVariableA("TL_STANDIN_LOG", path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    HANDLE f = ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    const char* parts[] = {a, b, c, d};
    for (const char* part : parts) {
        if (!part) continue;
        if (part != a) ::WriteFile(f, " ", 1, &written, nullptr);
        ::WriteFile(f, part, static_cast<DWORD>(std::strlen(part)), &written, nullptr);
    }
    ::WriteFile(f, "\n", 1, &written, nullptr);
    ::CloseHandle(f);
}

}  // namespace

#include "platform/program_start.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tl {

namespace {

std::string utf8_of(const wchar_t* text) {
    const int wide = static_cast<int>(wcslen(text));
    if (wide == 0) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, wide, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace

void prepare_program(int& argc, char**& argv) {
    // Libraries the system loads for us come from the program's folder and the system's only,
    // never from the current folder (a folder of downloads opened with the program) or PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);

    // A program without a console of its own (the player) writes its --help to the console of
    // the command prompt that started it, when there is one and the output goes nowhere else.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }

    // Bytes out as written: "\n" stays "\n" in pipes and files, and UTF-8 text reaches a console.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);

    static std::vector<std::string> storage;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return;
    storage.clear();
    for (int i = 0; i < count; ++i) storage.push_back(utf8_of(wide[i]));
    LocalFree(wide);
    pointers.clear();
    for (std::string& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}

}  // namespace tl

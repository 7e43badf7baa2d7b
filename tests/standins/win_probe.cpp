// A small Windows program the end-to-end scripts run beside the player under wine, to read what
// a screen reader would find in its windows where no X11 tool can look:
//   win-probe status TITLE      the texts of the status bar of the window titled TITLE, one a line
//   win-probe windows           the titles of the visible top-level windows, one a line
//   win-probe end-session TITLE the end of the user's session, as Windows tells a window of it
//                               (WM_QUERYENDSESSION, then WM_ENDSESSION)
//   win-probe owner HWND        the title of the top-level window that holds the window HWND
//                               (a decimal number), and whether it is a child window
//   win-probe                   (as a new copy's tunelark.exe) writes started.txt beside itself
// Exit code 1 when the window or its status bar is not there.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

HWND child_of_class(HWND parent, const wchar_t* class_name) {
    struct Search {
        const wchar_t* class_name;
        HWND found;
    } search{class_name, nullptr};
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (lstrcmpiW(name, s->class_name) != 0) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The status bar lives in the player's process: its texts are read through a buffer there.
int print_status(HWND bar) {
    DWORD pid = 0;
    GetWindowThreadProcessId(bar, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return 1;
    constexpr SIZE_T kBytes = 4096;
    void* remote = VirtualAllocEx(process, nullptr, kBytes, MEM_COMMIT, PAGE_READWRITE);
    if (!remote) {
        CloseHandle(process);
        return 1;
    }
    const int parts = static_cast<int>(SendMessageW(bar, SB_GETPARTS, 0, 0));
    for (int i = 0; i < parts; ++i) {
        const LRESULT length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(i), 0));
        std::wstring text;
        if (length > 0 && static_cast<SIZE_T>(length + 1) * sizeof(wchar_t) <= kBytes) {
            SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote));
            text.resize(static_cast<size_t>(length));
            SIZE_T read = 0;
            ReadProcessMemory(process, remote, text.data(), static_cast<SIZE_T>(length) * sizeof(wchar_t), &read);
        }
        std::printf("%s\n", utf8(text).c_str());
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return 0;
}

}  // namespace

int main() {
    // The arguments as the wide command line has them (a title may be any text).
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring command = argv && argc > 1 ? argv[1] : L"";
    if (command == L"status" && argc == 3) {
        HWND window = FindWindowW(nullptr, argv[2]);
        HWND bar = window ? child_of_class(window, STATUSCLASSNAMEW) : nullptr;
        return bar ? print_status(bar) : 1;
    }
    if (command == L"end-session" && argc == 3) {
        HWND window = FindWindowW(nullptr, argv[2]);
        if (!window) return 1;
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer))
            return 1;
        // A window that agrees (non-zero) is told the session ends now.
        std::printf("%s\n", answer ? "agreed" : "refused");
        if (answer) SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer);
        return 0;
    }
    if (command == L"owner" && argc == 3) {
        HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(_wtoi64(argv[2])));
        if (!IsWindow(window)) return 1;
        wchar_t title[512] = {};
        GetWindowTextW(GetAncestor(window, GA_ROOT), title, 512);
        const bool child = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0;
        std::printf("%s\n%s\n", utf8(title).c_str(), child ? "child" : "top-level");
        return 0;
    }
    if (command.empty()) {
        // Started without a command, as a copy named tunelark.exe that an update starts: notes
        // beside itself that it ran.
        wchar_t self[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring mark(self, n);
        mark = mark.substr(0, mark.find_last_of(L'\\') + 1) + L"started.txt";
        FILE* f = _wfopen(mark.c_str(), L"w");
        if (!f) return 1;
        std::fprintf(f, "started %lu\n", GetCurrentProcessId());
        std::fclose(f);
        return 0;
    }
    if (command == L"windows") {
        EnumWindows(
            [](HWND window, LPARAM) -> BOOL {
                wchar_t title[512] = {};
                if (IsWindowVisible(window) && GetWindowTextW(window, title, 512) > 0)
                    std::printf("%s\n", utf8(title).c_str());
                return TRUE;
            },
            0);
        return 0;
    }
    std::fprintf(stderr, "usage: win-probe [status TITLE | windows | end-session TITLE | owner HWND]\n");
    return 2;
}

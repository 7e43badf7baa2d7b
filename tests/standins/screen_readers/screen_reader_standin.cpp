// A stand-in for a screen reader's library (NVDA's controller client, System Access, Supernova,
// ZDSR): each function the player may call writes one line to the file named by
// TL_STANDIN_LOG, and the answers come from the environment, read at every call:
//
//   TL_STANDIN_RUNNING       readers that run, by key, comma-separated ("nvda,sa,dol,zdsr")
//   TL_STANDIN_QUIT_ON_SPEAK a reader that fails its next speech and stops running
//   TL_STANDIN_DOL_SYSTEM    Supernova's system number (else 1 when running, 0 when not)
//   TL_STANDIN_ZDSR_STATE    ZDSR's speech state (else 3 when running, 0 when not)
//   TL_STANDIN_ZDSR_INIT     what ZDSR's start-up answers (else 0)
//
// One source for all of them: the .def file of each build says which functions it exports and
// under which names; TL_STANDIN_KEY names the reader in the log ("load nvda", "unload nvda").
// Only kernel32 is used, so loading and freeing it is all the log shows of its life.
#include <windows.h>

#include <cstring>

#include "standin_log.h"

namespace {

// A variable of the process environment into `out`; false when it is not set.
bool env(const char* name, char* out, DWORD size) {
    const DWORD n = ::GetEnvironmentVariableA(name, out, size);
    return n > 0 && n < size;
}

int env_number(const char* name, int fallback) {
    char text[32];
    if (!env(name, text, sizeof text)) return fallback;
    int value = 0;
    bool negative = text[0] == '-';
    for (const char* p = text + (negative ? 1 : 0); *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    return negative ? -value : value;
}

// Whether `key` is one of the comma-separated words of `list`.
bool listed(const char* list, const char* key) {
    const size_t n = std::strlen(key);
    for (const char* p = list; *p;) {
        const char* end = std::strchr(p, ',');
        const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len == n && std::strncmp(p, key, n) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

bool running(const char* key) {
    char list[256];
    return env("TL_STANDIN_RUNNING", list, sizeof list) && listed(list, key);
}

// The reader named in TL_STANDIN_QUIT_ON_SPEAK leaves TL_STANDIN_RUNNING; true when it was `key`.
bool quits(const char* key) {
    char quitting[64];
    if (!env("TL_STANDIN_QUIT_ON_SPEAK", quitting, sizeof quitting) || std::strcmp(quitting, key) != 0) return false;
    char list[256];
    char kept[256] = "";
    if (env("TL_STANDIN_RUNNING", list, sizeof list)) {
        for (char* word = list; word && *word;) {
            char* end = std::strchr(word, ',');
            if (end) *end = '\0';
            if (std::strcmp(word, key) != 0) {
                if (kept[0]) std::strcat(kept, ",");
                std::strcat(kept, word);
            }
            word = end ? end + 1 : nullptr;
        }
    }
    ::SetEnvironmentVariableA("TL_STANDIN_RUNNING", kept);
    ::SetEnvironmentVariableA("TL_STANDIN_QUIT_ON_SPEAK", nullptr);
    return true;
}

// UTF-16 text as UTF-8, for the log.
struct Utf8 {
    char text[2048] = "";
    explicit Utf8(const wchar_t* wide) {
        if (!wide) {
            std::strcpy(text, "(null)");
            return;
        }
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
        if (n <= 0) text[0] = '\0';
    }
};

struct Number {
    char text[16];
    explicit Number(long value) {
        char digits[16];
        int n = 0;
        const bool negative = value < 0;
        unsigned long v = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        int i = 0;
        if (negative) text[i++] = '-';
        while (n) text[i++] = digits[--n];
        text[i] = '\0';
    }
};

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) write_line("load", TL_STANDIN_KEY);
    if (reason == DLL_PROCESS_DETACH) write_line("unload", TL_STANDIN_KEY);
    return TRUE;
}

// ---- NVDA -------------------------------------------------------------------------------------
unsigned long __stdcall nvdaController_testIfRunning() {
    write_line("nvda", "testIfRunning");
    return running("nvda") ? 0 : 1717;   // RPC_S_UNKNOWN_IF
}
unsigned long __stdcall nvdaController_speakText(const wchar_t* text) {
    write_line("nvda", "speakText", Utf8(text).text);
    return quits("nvda") ? 1717 : 0;
}
unsigned long __stdcall nvdaController_cancelSpeech() {
    write_line("nvda", "cancelSpeech");
    return 0;
}
unsigned long __stdcall nvdaController_brailleMessage(const wchar_t* text) {
    write_line("nvda", "brailleMessage", Utf8(text).text);
    return 0;
}

// ---- System Access ------------------------------------------------------------------------------
BOOL __stdcall SA_IsRunning() {
    write_line("sa", "IsRunning");
    return running("sa") ? TRUE : FALSE;
}
BOOL __stdcall SA_StopAudio() {
    write_line("sa", "StopAudio");
    return TRUE;
}
BOOL __stdcall SA_SayW(const wchar_t* text) {
    write_line("sa", "SayW", Utf8(text).text);
    return quits("sa") ? FALSE : TRUE;
}
BOOL __stdcall SA_SayA(const char* text) {
    write_line("sa", "SayA", text);
    return TRUE;
}
BOOL __stdcall SA_BrlShowTextW(const wchar_t* text) {
    write_line("sa", "BrlShowTextW", Utf8(text).text);
    return TRUE;
}
BOOL __stdcall SA_BrlShowTextA(const char* text) {
    write_line("sa", "BrlShowTextA", text);
    return TRUE;
}

// ---- Supernova (exported as _DolAccess_GetSystem@0 and so on) ---------------------------------
int __stdcall DolAccess_GetSystem() {
    write_line("dol", "GetSystem");
    return env_number("TL_STANDIN_DOL_SYSTEM", running("dol") ? 1 : 0);
}
int __stdcall DolAccess_Action(int action) {
    write_line("dol", "Action", Number(action).text);
    return 0;
}
int __stdcall DolAccess_Command(const wchar_t* text, int bytes, int kind) {
    char sizes[40];
    std::strcpy(sizes, Number(bytes).text);
    std::strcat(sizes, " ");
    std::strcat(sizes, Number(kind).text);
    write_line("dol", "Command", Utf8(text).text, sizes);
    quits("dol");
    return 0;
}

// ---- ZDSR ---------------------------------------------------------------------------------------
int WINAPI InitTTS(int type, const wchar_t* channel) {
    write_line("zdsr", "InitTTS", Number(type).text, channel ? "channel" : "null");
    return env_number("TL_STANDIN_ZDSR_INIT", 0);
}
int WINAPI Speak(const wchar_t* text, BOOL interrupt) {
    write_line("zdsr", "Speak", Utf8(text).text, interrupt ? "interrupt" : "queued");
    return quits("zdsr") ? 1 : 0;
}
int WINAPI GetSpeakState() {
    write_line("zdsr", "GetSpeakState");
    return env_number("TL_STANDIN_ZDSR_STATE", running("zdsr") ? 3 : 0);
}
void WINAPI StopSpeak() { write_line("zdsr", "StopSpeak"); }

}  // extern "C"

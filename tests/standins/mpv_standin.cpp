// A stand-in for libmpv-2.dll in the Windows end-to-end tests (tests/e2e/windows/video_test.sh):
// the client functions the player resolves, behind a player that "loads" any file at once (ten
// seconds long, standing still) and notes in mpv-standin.log beside itself what the player asked
// of it: the window it draws into ("wid"), the files, pausing and the end.
#include <mpv/client.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Plain C and the system's own calls only, so the library needs no runtime beside it.
struct Pending {
    // Event kind to hand out later from mpv_wait_event.
    mpv_event_id id;
    char name[32];   // a property change's property
    mpv_format format;
    // The payload of a MPV_FORMAT_DOUBLE change; flag carries the payload for any other format.
    double number;
    int flag;
};

struct mpv_handle {
    CRITICAL_SECTION lock;
    // A ring of pending events: the i-th waiting one (i < count) is events[(first + i) % 64], and
    // lock guards first, count and paused.
    Pending events[64];
    int first, count;
    // What the last wait_event handed out stays valid until the next call.
    mpv_event current;
    // The event's data points here, and this points into property_name and number or flag, so all
    // of it stays readable until wait_event overwrites it.
    mpv_event_property property;
    char property_name[32];
    double number;
    int flag;
    int paused;
};

namespace {

// The first caller moves ready from 0 to 1 and initializes the lock; any other caller spins until
// ready reaches 2, so the section is initialized once without a runtime static guard.
CRITICAL_SECTION* log_lock() {
    static CRITICAL_SECTION lock;
    static LONG ready = 0;
    if (InterlockedCompareExchange(&ready, 1, 0) == 0) {
        InitializeCriticalSection(&lock);
        InterlockedExchange(&ready, 2);
    }
    while (ready != 2) Sleep(0);
    return &lock;
}

void note(const char* line) {
    EnterCriticalSection(log_lock());
    HMODULE self = nullptr;
    // Finds this library's own module from the address of note, so the log lands beside the
    // library rather than beside the program that loaded it.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&note), &self);
    // The 32 spare characters leave room for the log name after the last backslash even when the
    // module path fills MAX_PATH.
    wchar_t path[MAX_PATH + 32] = {};
    GetModuleFileNameW(self, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash) wcscpy(slash + 1, L"mpv-standin.log");
    if (FILE* f = _wfopen(path, L"ab")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
    LeaveCriticalSection(log_lock());
}

void queue(mpv_handle* h, mpv_event_id id, const char* name, mpv_format format, double number, int flag) {
    if (h->count == 64) return;
    // A full ring drops the new event. Example: first 62, count 3 writes slot (62 + 3) % 64 = 1.
    Pending& p = h->events[(h->first + h->count++) % 64];
    p.id = id;
    // Names longer than 31 characters are cut off; a null name is stored as empty.
    std::snprintf(p.name, sizeof p.name, "%s", name ? name : "");
    p.format = format;
    p.number = number;
    p.flag = flag;
}

int run(mpv_handle* h, const char** args) {
    if (!h || !args || !args[0]) return MPV_ERROR_INVALID_PARAMETER;
    // Each argument is appended after a space, cut off at 2047 characters: {"loadfile", "a.mp4"}
    // logs "command loadfile a.mp4".
    char line[2048] = "command";
    for (const char** a = args; *a; ++a) {
        std::strncat(line, " ", sizeof line - std::strlen(line) - 1);
        std::strncat(line, *a, sizeof line - std::strlen(line) - 1);
    }
    note(line);
    EnterCriticalSection(&h->lock);
    // loadfile queues a whole load at once (start, loaded, duration 10, time-pos 0, idle-active
    // off); stop queues idle-active on; any other command is only logged.
    if (std::strcmp(args[0], "loadfile") == 0) {
        queue(h, MPV_EVENT_START_FILE, nullptr, MPV_FORMAT_NONE, 0, 0);
        queue(h, MPV_EVENT_FILE_LOADED, nullptr, MPV_FORMAT_NONE, 0, 0);
        queue(h, MPV_EVENT_PROPERTY_CHANGE, "duration", MPV_FORMAT_DOUBLE, 10.0, 0);
        queue(h, MPV_EVENT_PROPERTY_CHANGE, "time-pos", MPV_FORMAT_DOUBLE, 0.0, 0);
        queue(h, MPV_EVENT_PROPERTY_CHANGE, "idle-active", MPV_FORMAT_FLAG, 0, 0);
    } else if (std::strcmp(args[0], "stop") == 0) {
        queue(h, MPV_EVENT_PROPERTY_CHANGE, "idle-active", MPV_FORMAT_FLAG, 0, 1);
    }
    LeaveCriticalSection(&h->lock);
    return 0;
}

void note_pair(const char* what, const char* name, const char* value) {
    char line[2048];
    std::snprintf(line, sizeof line, "%s %s=%s", what, name ? name : "", value ? value : "");
    note(line);
}

}  // namespace

extern "C" {

mpv_handle* mpv_create() {
    note("create");
    // calloc leaves the ring empty and paused at 0.
    auto* h = static_cast<mpv_handle*>(std::calloc(1, sizeof(mpv_handle)));
    if (h) InitializeCriticalSection(&h->lock);
    return h;
}
int mpv_initialize(mpv_handle*) { return 0; }
void mpv_destroy(mpv_handle* h) {
    note("destroy");
    if (!h) return;
    DeleteCriticalSection(&h->lock);
    std::free(h);
}
// The same as mpv_destroy apart from the word in the log.
void mpv_terminate_destroy(mpv_handle* h) {
    note("terminate");
    if (!h) return;
    DeleteCriticalSection(&h->lock);
    std::free(h);
}
int mpv_set_option(mpv_handle*, const char* name, mpv_format format, void* data) {
    // Only an int64 "wid" is logged; every other option is accepted without a trace.
    if (name && std::strcmp(name, "wid") == 0 && format == MPV_FORMAT_INT64 && data) {
        char line[64];
        std::snprintf(line, sizeof line, "wid %lld", static_cast<long long>(*static_cast<int64_t*>(data)));
        note(line);
    }
    return 0;
}
int mpv_set_option_string(mpv_handle*, const char* name, const char* value) {
    note_pair("option", name, value);
    return 0;
}
int mpv_command(mpv_handle* h, const char** args) { return run(h, args); }
// The reply id is ignored and no reply event is queued.
int mpv_command_async(mpv_handle* h, uint64_t, const char** args) { return run(h, args); }
int mpv_command_string(mpv_handle*, const char* text) {
    note_pair("command-string", "", text);
    return 0;
}
int mpv_set_property(mpv_handle* h, const char* name, mpv_format format, void* data) {
    if (!h || !name || !data) return MPV_ERROR_INVALID_PARAMETER;
    // Only a pause flag has an effect: it keeps the state that mpv_get_property reads and queues
    // the matching change event.
    if (std::strcmp(name, "pause") == 0 && format == MPV_FORMAT_FLAG) {
        const int on = *static_cast<int*>(data) ? 1 : 0;
        note(on ? "pause 1" : "pause 0");
        EnterCriticalSection(&h->lock);
        h->paused = on;
        queue(h, MPV_EVENT_PROPERTY_CHANGE, "pause", MPV_FORMAT_FLAG, 0, on);
        LeaveCriticalSection(&h->lock);
    }
    return 0;
}
int mpv_set_property_string(mpv_handle*, const char* name, const char* value) {
    note_pair("property", name, value);
    return 0;
}
int mpv_get_property(mpv_handle* h, const char* name, mpv_format format, void* data) {
    if (!h || !name || !data) return MPV_ERROR_INVALID_PARAMETER;
    int result = 0;
    EnterCriticalSection(&h->lock);
    // The same fixed answers loadfile reports; any other name or format answers unavailable.
    if (format == MPV_FORMAT_DOUBLE && std::strcmp(name, "duration") == 0) *static_cast<double*>(data) = 10.0;
    else if (format == MPV_FORMAT_DOUBLE && std::strcmp(name, "time-pos") == 0) *static_cast<double*>(data) = 0.0;
    else if (format == MPV_FORMAT_FLAG && std::strcmp(name, "pause") == 0) *static_cast<int*>(data) = h->paused;
    else result = MPV_ERROR_PROPERTY_UNAVAILABLE;
    LeaveCriticalSection(&h->lock);
    return result;
}
char* mpv_get_property_string(mpv_handle*, const char*) { return nullptr; }
int mpv_observe_property(mpv_handle*, uint64_t, const char*, mpv_format) { return 0; }
mpv_event* mpv_wait_event(mpv_handle* h, double timeout) {
    EnterCriticalSection(&h->lock);
    // Cleared each call, so an empty ring hands out MPV_EVENT_NONE with null data.
    std::memset(&h->current, 0, sizeof h->current);
    h->current.event_id = MPV_EVENT_NONE;
    const bool have = h->count > 0;
    if (have) {
        const Pending p = h->events[h->first];
        h->first = (h->first + 1) % 64;
        --h->count;
        h->current.event_id = p.id;
        if (p.id == MPV_EVENT_PROPERTY_CHANGE) {
            std::snprintf(h->property_name, sizeof h->property_name, "%s", p.name);
            h->number = p.number;
            h->flag = p.flag;
            h->property.name = h->property_name;
            h->property.format = p.format;
            // A double points at number; every other format points at flag.
            h->property.data = p.format == MPV_FORMAT_DOUBLE ? static_cast<void*>(&h->number) : static_cast<void*>(&h->flag);
            h->current.data = &h->property;
        }
    }
    LeaveCriticalSection(&h->lock);
    if (!have) {
        // Caps the sleep at 50 ms so the caller polls again: timeout 0.02 sleeps 20 ms, while 5 or
        // -1 (wait forever) sleeps 50 ms.
        const double wait = timeout < 0 || timeout > 0.05 ? 0.05 : timeout;
        Sleep(static_cast<DWORD>(wait * 1000));
    }
    return &h->current;
}
// Nothing this library hands out needs freeing; mpv_get_property_string returns null.
void mpv_free(void*) {}
void mpv_free_node_contents(mpv_node*) {}
const char* mpv_error_string(int) { return "stand-in error"; }

}  // extern "C"

/*
 * Reaches each Windows screen reader through its own channel and keeps one state object per reader
 * in a single static Readers instance, which the public functions dispatch to by enum value.
 * Library readers load a DLL through Library and bind function pointers from it. Automation
 * readers create COM objects and call them late-bound through invoke() with Arg values. UI
 * Automation raises notification events on a minimal provider wrapping the speech window. Each
 * ready() loads or creates lazily and does nothing once done, so running, say and stop may come in
 * any order; release and reset drop the state so the next call starts over.
 */
#include "platform/screen_readers.h"

#include <ole2.h>
#include <oleauto.h>
#include <psapi.h>
#include <uiautomationcore.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <vector>

#include "platform/paths.h"
#include "platform/windows_wide.h"

namespace tl {
namespace {

// ---- libraries -------------------------------------------------------------------------------

// A screen reader's library. Loading first frees what was loaded before.
struct Library {
    // The owned module handle, null when nothing is loaded; each reader's ready() uses it as its
    // "already loaded" test.
    HMODULE handle = nullptr;

    void free() {
        if (handle) ::FreeLibrary(handle);
        handle = nullptr;
    }
    // The first of `names` that loads by plain name (the system's search), else the first that
    // loads from the executable's folder, else from its lib folder. No error box for a missing or
    // damaged file.
    bool load(std::initializer_list<const wchar_t*> names) {
        // Any earlier module is freed first, so a failed load leaves the handle null.
        free();
        DWORD previous = 0;
        // Suppresses the system's error dialogs during the search and restores the previous mode
        // afterwards, but only when setting it succeeded.
        const BOOL set = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
        for (const wchar_t* name : names) {
            handle = ::LoadLibraryW(name);
            if (handle) break;
        }
        // Then the executable's folder, and the lib folder beside it where the player keeps the
        // libraries it loads.
        std::wstring folder = widen(exe_folder());
        if (!folder.empty() && !is_path_separator(folder.back())) folder += L'\\';
        // Each folder is searched only while nothing has loaded yet. With the folder "C:\app"
        // every name is tried as "C:\app\name", then every name as "C:\app\lib\name".
        for (const std::wstring& where : {folder, folder + L"lib\\"}) {
            for (const wchar_t* name : names) {
                if (!handle) handle = ::LoadLibraryW((where + name).c_str());
            }
        }
        if (set) ::SetThreadErrorMode(previous, nullptr);
        return handle != nullptr;
    }
    template <typename Fn>
    void bind(Fn*& field, const char* name) const {
        // Binds an export by name into a typed pointer, or null when nothing is loaded or the
        // export is missing; the cast passes through void* between the two function-pointer types.
        field = handle ? reinterpret_cast<Fn*>(reinterpret_cast<void*>(::GetProcAddress(handle, name))) : nullptr;
    }
};

std::wstring wide_text(const std::string& text) { return widen(text); }

// NVDA's controller client.
struct Nvda {
    Library lib;
    unsigned long(__stdcall* test_if_running)() = nullptr;
    unsigned long(__stdcall* speak_text)(const wchar_t*) = nullptr;
    unsigned long(__stdcall* cancel_speech)() = nullptr;
    unsigned long(__stdcall* braille_message)(const wchar_t*) = nullptr;

    // Loads the controller library under the first of three names that works and binds four
    // functions; if any is missing the library is freed, so the next call tries again. Every
    // function is judged by a return of 0, which running, say and stop test for.
    bool ready() {
        if (lib.handle) return true;
        if (!lib.load({L"nvdaControllerClient.dll", L"nvdaControllerClient64.dll", L"nvdaControllerClient32.dll"}))
            return false;
        lib.bind(test_if_running, "nvdaController_testIfRunning");
        lib.bind(speak_text, "nvdaController_speakText");
        lib.bind(cancel_speech, "nvdaController_cancelSpeech");
        lib.bind(braille_message, "nvdaController_brailleMessage");
        if (!test_if_running || !speak_text || !cancel_speech || !braille_message) lib.free();
        return lib.handle != nullptr;
    }
    bool running() { return ready() && test_if_running() == 0; }
    bool say(const std::string& text, bool interrupt) {
        if (!ready()) return false;
        // With interrupt, a failed cancel ends the call and nothing is spoken.
        if (interrupt && cancel_speech() != 0) return false;
        return speak_text(wide_text(text).c_str()) == 0;
    }
    bool stop() { return ready() && cancel_speech() == 0; }
};

// System Access.
struct SystemAccess {
    Library lib;
    BOOL(__stdcall* is_running)() = nullptr;
    BOOL(__stdcall* stop_audio)() = nullptr;
    BOOL(__stdcall* say_w)(const wchar_t*) = nullptr;
    BOOL(__stdcall* say_a)(const char*) = nullptr;
    BOOL(__stdcall* braille_w)(const wchar_t*) = nullptr;
    BOOL(__stdcall* braille_a)(const char*) = nullptr;

    // All six functions, wide and narrow, must be exported for the library to stay loaded, though
    // speech uses only the wide one.
    bool ready() {
        if (lib.handle) return true;
        if (!lib.load({L"SAAPI32.DLL"})) return false;
        lib.bind(is_running, "SA_IsRunning");
        lib.bind(stop_audio, "SA_StopAudio");
        lib.bind(say_w, "SA_SayW");
        lib.bind(say_a, "SA_SayA");
        lib.bind(braille_w, "SA_BrlShowTextW");
        lib.bind(braille_a, "SA_BrlShowTextA");
        if (!is_running || !stop_audio || !say_w || !say_a || !braille_w || !braille_a) lib.free();
        return lib.handle != nullptr;
    }
    bool running() { return ready() && is_running() != 0; }
    // Its answers to speech and silence are not telling: a loaded library has taken the request.
    bool say(const std::string& text) {
        if (!ready()) return false;
        say_w(wide_text(text).c_str());
        return true;
    }
    bool stop() {
        if (!ready()) return false;
        stop_audio();
        return true;
    }
};

// Supernova (Dolphin). None of its functions is required; the library is its presence.
struct Supernova {
    static constexpr int kStopSpeech = 141;
    Library lib;
    int(__stdcall* get_system)() = nullptr;
    int(__stdcall* action)(int) = nullptr;
    int(__stdcall* command)(const wchar_t*, int, int) = nullptr;

    // The library is kept whatever it exports; each call checks its own pointer and fails when
    // that one is null.
    bool ready() {
        if (lib.handle) return true;
        if (!lib.load({L"dolapi.dll"})) return false;
        lib.bind(get_system, "_DolAccess_GetSystem@0");
        lib.bind(action, "_DolAccess_Action@4");
        lib.bind(command, "_DolAccess_Command@12");
        return true;
    }
    // Running only for the three system values listed; any other answer, or a library without that
    // export, counts as not running.
    bool running() {
        if (!ready() || !get_system) return false;
        const int system = get_system();
        return system == 1 || system == 4 || system == 8;   // the screen reader's products
    }
    // Speaks only while the reader reports running, whereas stop needs just the library.
    bool say(const std::string& text) {
        if (!running() || !command) return false;
        const std::wstring wide = wide_text(text);
        // The second argument is the text's size in bytes including the terminating null, e.g. 12
        // for "hello" ((5 + 1) * 2).
        command(wide.c_str(), static_cast<int>((wide.size() + 1) * sizeof(wchar_t)), 1);
        return true;
    }
    bool stop() {
        if (!ready() || !action) return false;
        action(kStopSpeech);
        return true;
    }
};

// ZDSR.
struct Zdsr {
    Library lib;
    int(__stdcall* init_tts)(int, const wchar_t*) = nullptr;
    int(__stdcall* speak)(const wchar_t*, BOOL) = nullptr;
    int(__stdcall* get_speak_state)() = nullptr;
    void(__stdcall* stop_speak)() = nullptr;

    // Besides exporting all four functions, the library must answer InitTTS(0, null) with 0;
    // otherwise it is freed and counts as not loaded.
    bool ready() {
        if (lib.handle) return true;
        if (!lib.load({L"zdsrapi.dll"})) return false;
        lib.bind(init_tts, "InitTTS");
        lib.bind(get_speak_state, "GetSpeakState");
        lib.bind(speak, "Speak");
        lib.bind(stop_speak, "StopSpeak");
        if (!init_tts || !get_speak_state || !speak || !stop_speak || init_tts(0, nullptr) != 0) lib.free();
        return lib.handle != nullptr;
    }
    bool running() {
        if (!ready()) return false;
        const int state = get_speak_state();
        // Only speak states 3 and 4 count as running.
        return state == 3 || state == 4;
    }
    bool say(const std::string& text, bool interrupt) {
        // The interrupt flag goes straight to Speak as its second argument, and an answer of 0
        // means the text was taken.
        return ready() && speak(wide_text(text).c_str(), interrupt ? TRUE : FALSE) == 0;
    }
    bool stop() {
        if (!ready()) return false;
        stop_speak();
        return true;
    }
};

// ---- automation objects ----------------------------------------------------------------------

constexpr DWORD kServerContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

// COM on the GUI thread, once for the whole run, at the first object created.
void com_ready() {
    // The lambda runs once per process through the static's initialization, and CoInitialize's
    // result is ignored. Only the first caller's thread is initialized, which is why everything
    // here must stay on that one thread.
    static const bool initialized = [] {
        ::CoInitialize(nullptr);
        return true;
    }();
    (void)initialized;
}

// Releases and nulls the pointer, so a second call, or a call on null, does nothing.
void release(IDispatch*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Looks up the class id for a ProgID and creates the object in-process or as a local server,
// asking for IDispatch. It gives null when the ProgID is unregistered or creation fails, and the
// caller owns the returned reference.
IDispatch* create_object(const wchar_t* prog_id) {
    com_ready();
    CLSID clsid;
    if (FAILED(::CLSIDFromProgID(prog_id, &clsid))) return nullptr;
    IDispatch* object = nullptr;
    if (FAILED(::CoCreateInstance(clsid, nullptr, kServerContext, IID_IDispatch, reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

// One argument of a late-bound call.
class Arg {
public:
    static Arg text(const std::string& utf8) {
        Arg a;
        const std::wstring wide = wide_text(utf8);
        a.v_.vt = VT_BSTR;
        // The BSTR is sized to the exact UTF-16 length, so embedded nulls survive; the VARIANT
        // owns it and VariantClear in the destructor frees it.
        a.v_.bstrVal = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        return a;
    }
    static Arg number(long value) {
        Arg a;
        a.v_.vt = VT_I4;
        a.v_.lVal = value;
        return a;
    }
    static Arg flag(bool value) {
        Arg a;
        a.v_.vt = VT_BOOL;
        a.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return a;
    }
    Arg() { ::VariantInit(&v_); }
    // Moving leaves the source VT_EMPTY, so only one Arg ever clears the BSTR; copying is
    // forbidden for the same reason.
    Arg(Arg&& o) noexcept : v_(o.v_) { ::VariantInit(&o.v_); }
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
    ~Arg() { ::VariantClear(&v_); }
    // invoke copies this VARIANT bitwise without taking ownership, so the Arg has to outlive the
    // call.
    VARIANT& get() { return v_; }

private:
    VARIANT v_;
};

// Calls a method (or reads or sets a property) by name: GetIDsOfNames, then Invoke with the
// arguments in their written order. The result goes to `result` when given.
bool invoke(IDispatch* object, const wchar_t* name, WORD kind, std::vector<Arg> args, VARIANT* result) {
    // A null object fails at once, which lets callers chain get_object results without checking
    // each one.
    if (!object) return false;
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
    std::vector<VARIANT> reversed;   // Invoke takes the last argument first
    // The copies share each BSTR with args, which frees them when invoke returns; reversed itself
    // is never cleared.
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    DISPID put = DISPID_PROPERTYPUT;
    // A property put must name its value with the DISPID_PROPERTYPUT named argument, as
    // IDispatch::Invoke requires.
    if (kind == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    // When the caller wants no result, a local VARIANT receives it and is cleared, so a returned
    // BSTR or object is not leaked.
    VARIANT ignored;
    ::VariantInit(&ignored);
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result ? result : &ignored,
                                      nullptr, nullptr);
    ::VariantClear(&ignored);
    return SUCCEEDED(hr);
}

// A method's answer as a truth value: a call that failed is false, and so is a false answer.
bool call_true(IDispatch* object, const wchar_t* name, std::vector<Arg> args) {
    VARIANT result;
    ::VariantInit(&result);
    bool ok = invoke(object, name, DISPATCH_METHOD, std::move(args), &result);
    if (ok) {
        // The answer is converted in place to VT_BOOL, so a numeric 1 or -1 counts as true and 0
        // as false; an answer that cannot be converted counts as false.
        ok = SUCCEEDED(::VariantChangeType(&result, &result, 0, VT_BOOL)) && result.boolVal != VARIANT_FALSE;
    }
    ::VariantClear(&result);
    return ok;
}

// A call whose answer, if any, says nothing: true when the call itself went through.
bool call(IDispatch* object, const wchar_t* name, std::vector<Arg> args = {}) {
    return invoke(object, name, DISPATCH_METHOD, std::move(args), nullptr);
}

// A method or property that gives an object; null when it gives none.
IDispatch* get_object(IDispatch* object, const wchar_t* name, WORD kind) {
    VARIANT result;
    ::VariantInit(&result);
    IDispatch* out = nullptr;
    // The extra AddRef keeps the object alive past VariantClear, which drops the variant's own
    // reference, and the caller must release what is returned. A null object or a non-object
    // answer gives null.
    if (invoke(object, name, kind, {}, &result) && result.vt == VT_DISPATCH && result.pdispVal) {
        out = result.pdispVal;
        out->AddRef();
    }
    ::VariantClear(&result);
    return out;
}

// Whether a top-level window with this class exists, with this title when one is given; a null
// title matches any.
bool top_window(const wchar_t* window_class, const wchar_t* title) {
    return ::FindWindowW(window_class, title) != nullptr;
}

// JAWS is judged running by its window, not by the API object, so say and stop may create the
// object even when that window is absent.
struct Jaws {
    IDispatch* api = nullptr;

    bool ready() {
        if (api) return true;
        release(api);
        // The ProgIDs are tried in order, and the first that creates an object wins.
        for (const wchar_t* prog_id : {L"FreedomSci.JawsApi", L"JFWApi", L"JFWApi.1"}) {
            api = create_object(prog_id);
            if (api) break;
        }
        return api != nullptr;
    }
    bool running() const { return top_window(L"JFWUI2", nullptr); }
    bool say(const std::string& text, bool interrupt) {
        if (!ready()) return false;
        std::vector<Arg> args;
        args.push_back(Arg::text(text));
        args.push_back(Arg::flag(interrupt));
        // SayString(text, interrupt) must answer true for the text to count as taken.
        return call_true(api, L"SayString", std::move(args));
    }
    bool stop() { return ready() && call_true(api, L"StopSpeech", {}); }
    void free() { release(api); }
};

// Window-Eyes: the speech object is created on first use and kept; running is judged by the
// external-control window.
struct WindowEyes {
    IDispatch* speech = nullptr;

    bool ready() {
        if (!speech) speech = create_object(L"GWSpeak.Speak");
        return speech != nullptr;
    }
    bool running() const { return top_window(L"GWMExternalControl", L"External Control"); }
    // Its calls answer nothing worth reading: the object taking them is the success.
    bool say(const std::string& text) {
        if (!ready()) return false;
        std::vector<Arg> args;
        args.push_back(Arg::text(text));
        call(speech, L"SpeakString", std::move(args));
        return true;
    }
    bool stop() {
        if (!ready()) return false;
        call(speech, L"Silence");
        return true;
    }
    void free() { release(speech); }
};

// ZoomText publishes no headers: its application object is created by class and interface id
// (a dual interface, so usable as IDispatch) and everything below it is reached late-bound by
// name.
struct ZoomText {
    static constexpr CLSID kApplication = {0x30BB8BE8, 0x4275, 0x4042, {0x90, 0xDA, 0x5F, 0x96, 0x98, 0x74, 0x4F, 0x19}};
    static constexpr IID kApplicationInterface = {
        0xC954470B, 0x98E8, 0x4214, {0xA0, 0x11, 0xB5, 0x56, 0xDB, 0xDF, 0x26, 0xA6}};
    IDispatch* app = nullptr;
    IDispatch* speech = nullptr;

    bool running() const { return top_window(L"ZXSPEECHWNDCLASS", L"ZoomText Speech Processor"); }
    // Nothing is redone once the Speech object is held. Otherwise any partial state is dropped,
    // the application object is created, and its Speech property is read; without Speech both
    // objects are released, so the next call starts clean.
    bool ready() {
        if (speech) return true;
        free();
        com_ready();
        if (FAILED(::CoCreateInstance(kApplication, nullptr, kServerContext, kApplicationInterface,
                                      reinterpret_cast<void**>(&app))))
            app = nullptr;
        speech = get_object(app, L"Speech", DISPATCH_PROPERTYGET);
        if (!speech) free();
        return speech != nullptr;
    }
    // Sets the voice's Interrupt property through a property put.
    bool set_interrupt(IDispatch* voice, bool on) {
        std::vector<Arg> args;
        args.push_back(Arg::flag(on));
        return invoke(voice, L"Interrupt", DISPATCH_PROPERTYPUT, std::move(args), nullptr);
    }
    // Refuses while the speech processor window is absent. Each call fetches CurrentVoice, turns
    // Interrupt on when asked, calls Speak, then turns Interrupt off so the setting does not carry
    // into the next call. A boolean Speak answer must be true, and any other answer type counts as
    // success. Any failure releases every object so the next call rebuilds them.
    bool say(const std::string& text, bool interrupt) {
        if (!running() || !ready()) return false;
        IDispatch* voice = get_object(speech, L"CurrentVoice", DISPATCH_PROPERTYGET);
        bool ok = voice != nullptr;
        if (ok && interrupt) ok = set_interrupt(voice, true);
        if (ok) {
            VARIANT result;
            ::VariantInit(&result);
            std::vector<Arg> args;
            args.push_back(Arg::text(text));
            ok = invoke(voice, L"Speak", DISPATCH_METHOD, std::move(args), &result);
            if (ok && result.vt == VT_BOOL) ok = result.boolVal != VARIANT_FALSE;
            ::VariantClear(&result);
        }
        if (ok && interrupt) ok = set_interrupt(voice, false);
        release(voice);
        if (!ok) free();
        return ok;
    }
    bool stop() {
        if (!ready()) return false;
        IDispatch* voice = get_object(speech, L"CurrentVoice", DISPATCH_PROPERTYGET);
        // A null voice makes call() fail, which also frees everything.
        const bool ok = call(voice, L"Stop");
        release(voice);
        if (!ok) free();
        return ok;
    }
    void free() {
        release(speech);
        release(app);
    }
};

struct Cobra {
    // One minute in GetTickCount64 milliseconds.
    static constexpr ULONGLONG kSearchValidMs = 60000;
    IDispatch* speech = nullptr;
    bool searched = false;
    bool found = false;
    ULONGLONG searched_at = 0;

    // The process search is costly: its answer holds for a minute.
    bool running() {
        const ULONGLONG now = ::GetTickCount64();
        // The first call always searches, and later a search older than the window is redone.
        // Example: after a search at 10000 ms, a call at 69999 reuses the answer and one at 70000
        // searches again.
        if (!searched || now - searched_at >= kSearchValidMs) {
            found = process_with_image_running("cobra.exe");
            searched = true;
            searched_at = now;
        }
        return found;
    }
    // The speech object comes through a chain: the broker, then its GetCobra result, then that
    // object's ProcObj. A null at any step passes on, because invoke fails on a null object, and
    // the intermediate objects are released once speech holds its own reference.
    bool ready() {
        if (speech) return true;
        IDispatch* broker = create_object(L"CBR_Broker.cBroker");
        IDispatch* cobra = get_object(broker, L"GetCobra", DISPATCH_METHOD);
        speech = get_object(cobra, L"ProcObj", DISPATCH_METHOD);
        release(cobra);
        release(broker);
        return speech != nullptr;
    }
    bool say(const std::string& text) {
        if (!ready()) return false;
        std::vector<Arg> args;
        args.push_back(Arg::text(text));
        return call(speech, L"speechout", std::move(args));
    }
    bool stop() { return ready() && call(speech, L"speechStop"); }
    void free() { release(speech); }
    // Also drops the cached process search, so the next running() searches at once.
    void forget() {
        free();
        searched = false;
        found = false;
    }
};

// ---- UI Automation ---------------------------------------------------------------------------

// The notification function and its arguments (uiautomationcoreapi.h does not build as C++;
// Windows 10 1709 and later have the function, older systems and wine 8 do not).
enum : int { kNotificationKindOther = 4 };
enum : int { kNotificationImportantAll = 0, kNotificationMostRecent = 4 };
using RaiseNotification = HRESULT(WINAPI*)(IRawElementProviderSimple*, int kind, int processing, BSTR text,
                                           BSTR activity);
using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);

// The smallest element provider: the player's main window as the system already describes it
// (its host provider), so that notifications come from the window the reader is in.
class WindowProvider final : public IRawElementProviderSimple {
public:
    // Starts with one reference, which UiAutomation::provider holds.
    WindowProvider(HWND window, HostProviderFromHwnd host) : window_(window), host_(host) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // Answers only IUnknown and IRawElementProviderSimple, adding a reference for the caller.
        if (riid == IID_IUnknown || riid == __uuidof(IRawElementProviderSimple)) {
            *out = static_cast<IRawElementProviderSimple*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is changed atomically, and Release deletes the object when it reaches zero.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = ::InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
        if (!out) return E_POINTER;
        *out = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider | ProviderOptions_UseComThreading);
        return S_OK;
    }
    // A null pattern with S_OK reports that no control pattern is supported.
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID, VARIANT* out) override {
        if (!out) return E_POINTER;
        ::VariantInit(out);   // everything as the host provider says
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The window's host provider supplies everything the system asks about; without the host
        // function the call fails.
        return host_ ? host_(window_, out) : E_FAIL;
    }

private:
    // The destructor is private, so only Release can delete the object.
    ~WindowProvider() = default;
    HWND window_;
    HostProviderFromHwnd host_;
    LONG refs_ = 1;
};

struct UiAutomation {
    HWND window = nullptr;
    HMODULE core = nullptr;
    bool looked_up = false;
    RaiseNotification raise = nullptr;
    HostProviderFromHwnd host = nullptr;
    WindowProvider* provider = nullptr;

    // The library and both functions are looked up once until forget() is called, so a missing
    // function keeps this engine off until then. It also needs a live window, and it makes the
    // provider the first time all of these hold.
    bool ready() {
        if (!looked_up) {
            looked_up = true;
            core = ::LoadLibraryW(L"uiautomationcore.dll");
            if (core) {
                raise = reinterpret_cast<RaiseNotification>(
                    reinterpret_cast<void*>(::GetProcAddress(core, "UiaRaiseNotificationEvent")));
                host = reinterpret_cast<HostProviderFromHwnd>(
                    reinterpret_cast<void*>(::GetProcAddress(core, "UiaHostProviderFromHwnd")));
            }
        }
        if (!raise || !host || !window || !::IsWindow(window)) return false;
        if (!provider) provider = new WindowProvider(window, host);
        return true;
    }
    bool running() { return ready(); }
    bool say(const std::string& text, bool interrupt) {
        if (!ready()) return false;
        const std::wstring wide = wide_text(text);
        BSTR display = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        BSTR activity = ::SysAllocString(L"Tunelark");
        // With interrupt the notification is raised as "most recent", otherwise as "important
        // all"; the activity id is always the fixed string "Tunelark".
        const HRESULT hr = raise(provider, kNotificationKindOther,
                                 interrupt ? kNotificationMostRecent : kNotificationImportantAll, display, activity);
        ::SysFreeString(activity);
        ::SysFreeString(display);
        return SUCCEEDED(hr);
    }
    // A notification cannot be taken back: the next one, raised as "most recent", replaces it.
    bool stop() { return ready(); }
    // Drops only the provider; the library stays loaded, and ready() makes a new provider for the
    // current window.
    void free() {
        if (provider) provider->Release();
        provider = nullptr;
    }
    // Also unloads the library and clears the lookup flag, so the next ready() looks everything up
    // again.
    void forget() {
        free();
        raise = nullptr;
        host = nullptr;
        if (core) ::FreeLibrary(core);
        core = nullptr;
        looked_up = false;
    }
};

// Windows' own voice through its automation object. Speak's flags: 1 asynchronous (never
// waits for the voice), 2 cuts off what it is saying first.
struct SystemVoice {
    IDispatch* voice = nullptr;

    bool ready() {
        if (!voice) voice = create_object(L"SAPI.SpVoice");
        return voice != nullptr;
    }
    bool running() { return ready(); }
    // Each call, stop included, goes through Speak with the text and a flags number, and counts as
    // true when the call went through, whatever Speak answers.
    bool hand_over(const std::string& text, long flags) {
        if (!ready()) return false;
        std::vector<Arg> args;
        args.push_back(Arg::text(text));
        args.push_back(Arg::number(flags));
        return call(voice, L"Speak", std::move(args));
    }
    // Flags 3 is 1 | 2, so interrupting speech is asynchronous and cuts off first; 1 only queues
    // it asynchronously.
    bool say(const std::string& text, bool interrupt) { return hand_over(text, interrupt ? 3 : 1); }
    // An empty text with the flag that cuts off: the voice falls silent.
    bool stop() { return hand_over(std::string(), 3); }
    void free() { release(voice); }
};

// Every reader's state: GUI thread only.
struct Readers {
    Jaws jaws;
    WindowEyes window_eyes;
    Nvda nvda;
    SystemAccess system_access;
    Supernova supernova;
    ZoomText zoomtext;
    Zdsr zdsr;
    Cobra cobra;
    UiAutomation uia;
    SystemVoice system_voice;
};

// Built on first use and kept for the run, so each reader's state survives between calls.
Readers& readers() {
    static Readers r;
    return r;
}

}  // namespace

// The probe order, with SystemVoice left out.
std::vector<ScreenReader> screen_readers() {
    return {ScreenReader::Jaws,      ScreenReader::WindowEyes, ScreenReader::Nvda,
            ScreenReader::SystemAccess, ScreenReader::Supernova, ScreenReader::ZoomText,
            ScreenReader::Zdsr,      ScreenReader::Cobra,      ScreenReader::UiAutomation};
}

// Each dispatcher here switches on the value, and a value outside the enumeration gives false.
bool screen_reader_running(ScreenReader reader) {
    Readers& r = readers();
    switch (reader) {
        case ScreenReader::Jaws: return r.jaws.running();
        case ScreenReader::WindowEyes: return r.window_eyes.running();
        case ScreenReader::Nvda: return r.nvda.running();
        case ScreenReader::SystemAccess: return r.system_access.running();
        case ScreenReader::Supernova: return r.supernova.running();
        case ScreenReader::ZoomText: return r.zoomtext.running();
        case ScreenReader::Zdsr: return r.zdsr.running();
        case ScreenReader::Cobra: return r.cobra.running();
        case ScreenReader::UiAutomation: return r.uia.running();
        case ScreenReader::SystemVoice: return r.system_voice.running();
    }
    return false;
}

bool screen_reader_say(ScreenReader reader, const std::string& text, bool interrupt) {
    Readers& r = readers();
    switch (reader) {
        case ScreenReader::Jaws: return r.jaws.say(text, interrupt);
        // Window-Eyes, System Access, Supernova and Cobra take no interrupt flag, and it is
        // dropped for them.
        case ScreenReader::WindowEyes: return r.window_eyes.say(text);
        case ScreenReader::Nvda: return r.nvda.say(text, interrupt);
        case ScreenReader::SystemAccess: return r.system_access.say(text);
        case ScreenReader::Supernova: return r.supernova.say(text);
        case ScreenReader::ZoomText: return r.zoomtext.say(text, interrupt);
        case ScreenReader::Zdsr: return r.zdsr.say(text, interrupt);
        case ScreenReader::Cobra: return r.cobra.say(text);
        case ScreenReader::UiAutomation: return r.uia.say(text, interrupt);
        case ScreenReader::SystemVoice: return r.system_voice.say(text, interrupt);
    }
    return false;
}

bool screen_reader_stop(ScreenReader reader) {
    Readers& r = readers();
    switch (reader) {
        case ScreenReader::Jaws: return r.jaws.stop();
        case ScreenReader::WindowEyes: return r.window_eyes.stop();
        case ScreenReader::Nvda: return r.nvda.stop();
        case ScreenReader::SystemAccess: return r.system_access.stop();
        case ScreenReader::Supernova: return r.supernova.stop();
        case ScreenReader::ZoomText: return r.zoomtext.stop();
        case ScreenReader::Zdsr: return r.zdsr.stop();
        case ScreenReader::Cobra: return r.cobra.stop();
        case ScreenReader::UiAutomation: return r.uia.stop();
        case ScreenReader::SystemVoice: return r.system_voice.stop();
    }
    return false;
}

// Library readers free only their module; the bound pointers stay set but are bound again at the
// next load, since ready() rebinds whenever the handle is null. Cobra keeps its cached search and
// UI Automation keeps its library here, and reset_screen_readers drops those too.
void screen_reader_release(ScreenReader reader) {
    Readers& r = readers();
    switch (reader) {
        case ScreenReader::Jaws: r.jaws.free(); break;
        case ScreenReader::WindowEyes: r.window_eyes.free(); break;
        case ScreenReader::Nvda: r.nvda.lib.free(); break;
        case ScreenReader::SystemAccess: r.system_access.lib.free(); break;
        case ScreenReader::Supernova: r.supernova.lib.free(); break;
        case ScreenReader::ZoomText: r.zoomtext.free(); break;
        case ScreenReader::Zdsr: r.zdsr.lib.free(); break;
        case ScreenReader::Cobra: r.cobra.free(); break;
        case ScreenReader::UiAutomation: r.uia.free(); break;
        case ScreenReader::SystemVoice: r.system_voice.free(); break;
    }
}

void set_speech_window(void* native_handle) {
    UiAutomation& uia = readers().uia;
    // A different handle, null included, drops the provider built for the old window; the same
    // handle keeps it.
    if (uia.window != static_cast<HWND>(native_handle)) uia.free();
    uia.window = static_cast<HWND>(native_handle);
}

bool process_with_image_running(const std::string& part) {
    // Lowercases the wanted part and each image path in ASCII before a substring search, so
    // "cobra.exe" also matches a path ending in "\COBRA.EXE".
    std::string wanted = part;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
    // At most 1024 process ids are examined, and the returned byte count tells how many were
    // filled.
    DWORD ids[1024];
    DWORD bytes = 0;
    if (!::EnumProcesses(ids, sizeof ids, &bytes)) return false;
    // The full image path where the system offers it (Vista and later), else the device form.
    using QueryFullName = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
    // Looked up once by name from kernel32. When it is absent, GetProcessImageFileNameA gives the
    // device-form path instead, which still ends in the file name.
    static const QueryFullName query_full = reinterpret_cast<QueryFullName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameA")));
    const DWORD count = bytes / sizeof(DWORD);
    for (DWORD i = 0; i < count; ++i) {
        // Processes that cannot be opened with limited query rights are skipped.
        WinHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ids[i]));
        if (!process) continue;
        // The buffer is zeroed and its size passed as MAX_PATH * 2 narrow characters.
        char path[MAX_PATH * 2] = {};
        DWORD size = sizeof path;
        bool got = false;
        if (query_full) got = query_full(process.get(), 0, path, &size) != 0;
        else got = ::GetProcessImageFileNameA(process.get(), path, sizeof path) != 0;
        if (!got) continue;
        std::string image = path;
        std::transform(image.begin(), image.end(), image.begin(), [](unsigned char c) { return std::tolower(c); });
        if (image.find(wanted) != std::string::npos) return true;
    }
    return false;
}

// Besides freeing the readers' objects and libraries, this also forgets Cobra's process search and
// unloads UI Automation's library.
void reset_screen_readers() {
    Readers& r = readers();
    r.jaws.free();
    r.window_eyes.free();
    r.nvda.lib.free();
    r.system_access.lib.free();
    r.supernova.lib.free();
    r.zoomtext.free();
    r.zdsr.lib.free();
    r.cobra.forget();
    r.uia.forget();
}

}  // namespace tl

// A stand-in for the screen readers' automation objects (JAWS, Window-Eyes, ZoomText, Cobra):
// an in-process COM server whose one class answers, late-bound by name, every method and
// property the player calls on any of them. Each call writes a line to the file named by
// TL_STANDIN_LOG ("SayString hello 1", "Interrupt -1", "release"), with the arguments as the
// types the readers expect them; an argument of another type makes the call fail.
//
// Methods that hand out an object (Cobra's GetCobra and ProcObj, ZoomText's Speech and
// CurrentVoice) give a new object of the same class. TL_STANDIN_COM_ANSWER=false makes the
// methods with a truth answer (SayString, StopSpeech, Speak) answer false.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "standin_log.h"

// Built without the C++ library (only the system's DLLs load with it): fixed buffers for text,
// the objects' memory from COM's allocator.
namespace {

bool answer() {
    char value[16];
    const DWORD n = ::GetEnvironmentVariableA("TL_STANDIN_COM_ANSWER", value, sizeof value);
    return !(n > 0 && n < sizeof value && std::strcmp(value, "false") == 0);
}

struct Utf8 {
    char text[2048] = "";
    explicit Utf8(const wchar_t* wide) {
        if (wide) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    }
};

// ZoomText's application interface, which its object is asked for by id.
const IID kZoomTextApplication = {0xC954470B, 0x98E8, 0x4214, {0xA0, 0x11, 0xB5, 0x56, 0xDB, 0xDF, 0x26, 0xA6}};

const wchar_t* const kNames[] = {L"SayString", L"StopSpeech", L"SpeakString", L"Silence", L"GetCobra",
                                 L"ProcObj",   L"speechout",  L"speechStop",  L"Speech",  L"CurrentVoice",
                                 L"Interrupt", L"Speak",      L"Stop"};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

LONG g_objects = 0;

class Reader final : public IDispatch {
public:
    static Reader* make() {
        void* memory = ::CoTaskMemAlloc(sizeof(Reader));
        return memory ? new (memory) Reader : nullptr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kZoomTextApplication) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = ::InterlockedDecrement(&refs_);
        if (n == 0) {
            write_line("release");
            ::InterlockedDecrement(&g_objects);
            this->~Reader();
            ::CoTaskMemFree(this);
        }
        return static_cast<ULONG>(n);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (count != 1) return DISP_E_UNKNOWNNAME;
        for (int i = 0; i < kNameCount; ++i) {
            if (std::wcscmp(names[0], kNames[i]) == 0) {
                ids[0] = i + 1;
                return S_OK;
            }
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        if (id < 1 || id > kNameCount || !params) return DISP_E_MEMBERNOTFOUND;
        const wchar_t* name = kNames[id - 1];
        auto named = [&](const wchar_t* n) { return std::wcscmp(name, n) == 0; };
        const Utf8 word(name);
        // The arguments in their written order (Invoke has them last first).
        auto arg = [&](UINT i) -> VARIANT* { return &params->rgvarg[params->cArgs - 1 - i]; };
        auto is = [&](UINT i, VARTYPE vt) { return i < params->cArgs && arg(i)->vt == vt; };
        auto give_bool = [&](bool value) {
            if (result) {
                ::VariantInit(result);
                result->vt = VT_BOOL;
                result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
            }
        };
        auto give_object = [&]() {
            if (!result) return;
            ::VariantInit(result);
            result->vt = VT_DISPATCH;
            result->pdispVal = make();
        };
        if (named(L"SayString")) {
            if (params->cArgs != 2 || !is(0, VT_BSTR) || !is(1, VT_BOOL)) return DISP_E_TYPEMISMATCH;
            write_line(word.text, Utf8(arg(0)->bstrVal).text, arg(1)->boolVal ? "1" : "0");
            give_bool(answer());
            return S_OK;
        }
        if (named(L"SpeakString") || named(L"speechout") || named(L"Speak")) {
            if (params->cArgs != 1 || !is(0, VT_BSTR)) return DISP_E_TYPEMISMATCH;
            write_line(word.text, Utf8(arg(0)->bstrVal).text);
            if (named(L"Speak")) give_bool(answer());
            return S_OK;
        }
        if (named(L"Interrupt")) {
            if (!(flags & DISPATCH_PROPERTYPUT) || params->cArgs != 1 || !is(0, VT_BOOL)) return DISP_E_TYPEMISMATCH;
            const VARIANT_BOOL value = arg(0)->boolVal;
            write_line(word.text, value == VARIANT_TRUE ? "-1" : value == VARIANT_FALSE ? "0" : "other");
            return S_OK;
        }
        if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
        write_line(word.text);
        if (named(L"GetCobra") || named(L"ProcObj") || named(L"Speech") || named(L"CurrentVoice")) give_object();
        else if (named(L"StopSpeech")) give_bool(answer());
        return S_OK;
    }

private:
    Reader() { ::InterlockedIncrement(&g_objects); }
    ~Reader() = default;
    LONG refs_ = 1;
};

class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }   // lives as long as the library
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        Reader* reader = Reader::make();
        if (!reader) return E_OUTOFMEMORY;
        const HRESULT hr = reader->QueryInterface(riid, out);
        if (SUCCEEDED(hr)) write_line("create");
        reader->Release();   // the caller's reference is the one left, or none
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID, REFIID riid, void** out) {
    // Every class id registered for this library gets the same class.
    return g_factory.QueryInterface(riid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }

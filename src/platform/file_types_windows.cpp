#include "platform/file_types.h"

#include "platform/windows_wide.h"

#include <shlobj.h>

#include <mutex>

namespace tl {
namespace {

constexpr const wchar_t* kProgIdName = L"Tunelark Audio File";
// Beside our default value, the program that had the extension before us, given back when we
// let it go.
constexpr const wchar_t* kPreviousValue = L"Tunelark.PreviousDefault";

std::mutex g_classes_lock;
std::wstring g_classes_key = L"Software\\Classes";   // --- protected by g_classes_lock

std::wstring classes_key() {
    std::lock_guard<std::mutex> g(g_classes_lock);
    return g_classes_key;
}

std::wstring sub_key(const std::string& name) { return classes_key() + L"\\" + widen(name); }

// Writes `value` as the key's default value (REG_SZ with its terminating zero), creating the key.
bool write_default(const std::wstring& key_path, const std::wstring& value) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LSTATUS rc = ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool write_named(const std::wstring& key_path, const wchar_t* name, const std::wstring& value) {
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, key_path.c_str(), name, REG_SZ, value.c_str(),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// A string value of the key (its default value for a null name); false when the key or the
// value is missing.
bool read_value(const std::wstring& key_path, const wchar_t* name, std::wstring& out) {
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, key_path.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return false;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, key_path.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS)
        return false;
    value.resize(wcsnlen(value.c_str(), value.size()));
    out = std::move(value);
    return true;
}

bool read_default(const std::wstring& key_path, std::wstring& out) { return read_value(key_path, nullptr, out); }

}  // namespace

bool is_registered(const std::string& extension) {
    if (extension.empty()) return false;
    std::wstring value;
    return read_default(sub_key(extension), value) && value == widen(kProgId);
}

bool register_type(const std::string& extension, const std::string& program) {
    if (extension.empty()) return false;
    const std::wstring command = L"\"" + widen(program) + L"\" \"%1\"";
    const std::wstring prog_id = sub_key(kProgId);
    // Another program's association is kept beside ours, to be given back.
    std::wstring before;
    if (read_default(sub_key(extension), before) && !before.empty() && before != widen(kProgId))
        write_named(sub_key(extension), kPreviousValue, before);
    bool ok = write_default(sub_key(extension), widen(kProgId));
    ok = write_default(prog_id, kProgIdName) && ok;
    ok = write_default(prog_id + L"\\shell\\open\\command", command) && ok;
    return ok;
}

bool unregister_type(const std::string& extension) {
    if (!is_registered(extension)) return false;
    const std::wstring key_path = sub_key(extension);
    // The program that had the extension before us gets it back.
    std::wstring previous;
    if (read_value(key_path, kPreviousValue, previous) && !previous.empty()) {
        if (!write_default(key_path, previous)) return false;
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key_path.c_str(), kPreviousValue);
        return true;
    }
    // RegDeleteKeyW removes only a key without sub-keys.
    if (::RegDeleteKeyW(HKEY_CURRENT_USER, key_path.c_str()) == ERROR_SUCCESS) return true;
    // Sub-keys (another program's OpenWithProgids, say) stay; only our default value goes, so the
    // extension opens as it would without us.
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
    const LSTATUS rc = ::RegDeleteValueW(key, nullptr);
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void notify_associations_changed() { ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

int register_all_types(const std::string& program) {
    int written = 0;
    for (const ExtensionTypes& row : extension_types()) {
        if (is_registered(row.extension)) continue;
        register_type(row.extension, program);
        if (is_registered(row.extension)) ++written;   // the extension's key is what changed
    }
    if (written > 0) notify_associations_changed();
    return written;
}

int unregister_all_types() {
    int changed = 0;
    for (const ExtensionTypes& row : extension_types())
        if (unregister_type(row.extension)) ++changed;
    if (changed > 0) notify_associations_changed();
    return changed;
}

void set_classes_key_for_tests(const std::string& key) {
    std::lock_guard<std::mutex> g(g_classes_lock);
    g_classes_key = key.empty() ? L"Software\\Classes" : widen(key);
}

}  // namespace tl

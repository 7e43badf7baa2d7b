// Fuzz entry for stored global hotkeys: a [Hotkeys] section of any contents loads without
// trouble, every loaded binding is well formed and survives a save and a second load, and every
// binding has a text. Plain function; a libFuzzer build wraps it in LLVMFuzzerTestOneInput.
// Seeds: corpus/hotkeys/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/hotkeys.h"
#include "base/ini_file.h"

int fuzz_hotkeys(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tl::reset_hotkeys();
    tl::hotkeys().grab = nullptr;   // nothing here touches the display
    tl::hotkeys().ungrab = nullptr;
    tl::load_hotkeys(tl::ini_parse(text));
    const std::vector<tl::HotkeyRecord> loaded = tl::hotkeys().records;
    for (const tl::HotkeyRecord& r : loaded) {
        if (r.action < 0 || r.action >= tl::kHotkeyActionCount) std::abort();
        if (tl::hotkey_text(r.modifiers, r.key).empty() || tl::hotkey_line(r).empty()) std::abort();
        tl::HotkeyRecord again;
        if (!tl::parse_hotkey_entry(tl::format_hotkey_entry(r), again)) std::abort();
        if (again.modifiers != r.modifiers || again.key != r.key || again.action != r.action) std::abort();
    }
    tl::IniDocument doc = tl::ini_parse(text);
    tl::store_hotkeys(doc);
    tl::reset_hotkeys();
    tl::hotkeys().grab = nullptr;
    tl::hotkeys().ungrab = nullptr;
    tl::load_hotkeys(tl::ini_parse(tl::ini_text(doc)));
    if (tl::hotkeys().records.size() != loaded.size()) std::abort();
    for (size_t i = 0; i < loaded.size(); ++i) {
        const tl::HotkeyRecord& a = loaded[i];
        const tl::HotkeyRecord& b = tl::hotkeys().records[i];
        if (a.modifiers != b.modifiers || a.key != b.key || a.action != b.action) std::abort();
    }
    tl::reset_hotkeys();
    return 0;
}

#ifdef TL_LIBFUZZER
// scripts/fuzz builds this file as a libFuzzer program of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return fuzz_hotkeys(data, size); }
#endif

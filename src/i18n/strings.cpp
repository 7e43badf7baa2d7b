/*
 * Holds the English and French string tables and the current language in one function-local state
 * object. Every reader goes through built_state(), which fills both tables from the compiled-in
 * rows once, under a mutex, before handing them out; after that tr(), has_string() and the other
 * readers only look up. tr() tries the current language's table, then the other one, then returns
 * the key itself. add_string() and reset_strings() change the tables in place and are meant to run
 * before other threads read them.
 */
#include "i18n/strings.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "base/text.h"
#include "i18n/string_table.h"

namespace tl {
namespace {

// Transparent hashing, together with std::equal_to<> below, lets find() take a std::string_view
// directly, so a lookup builds no std::string.
struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Table = std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>>;

// kUnset is the value before set_language(); tr() treats it as English, because only kFrench
// selects the French table.
enum Language : int { kUnset = 0, kEnglish = 1, kFrench = 2 };

struct StringsState {
    Table english;
    Table french;
    // Stored with release only after fill() finishes, so a reader that sees true through an
    // acquire load also sees the filled tables.
    std::atomic<bool> built{false};
    std::mutex build_mutex;                 // only around filling
    std::atomic<int> language{kUnset};      // written by the GUI thread, read anywhere
};

StringsState& state() {
    static StringsState s;
    return s;
}

// Longest text a missing key may come back as, in UTF-16 units.
constexpr size_t kFallbackUnits = 511;

void fill(StringsState& s) {
    s.english.clear();
    s.french.clear();
    for (const StringRow& row : string_rows()) {
        // A row with a null English text maps the key to itself, so the English table holds every
        // key.
        s.english.insert_or_assign(row.key, row.en ? row.en : row.key);
        s.french.insert_or_assign(row.key, row.fr);
    }
}

StringsState& built_state() {
    StringsState& s = state();
    // Double-checked: once the tables are built, this path takes no lock; the second check under
    // the lock keeps two first callers from both filling.
    if (!s.built.load(std::memory_order_acquire)) {
        std::lock_guard lock(s.build_mutex);
        if (!s.built.load(std::memory_order_relaxed)) {
            fill(s);
            s.built.store(true, std::memory_order_release);
        }
    }
    return s;
}

Table* table_for(StringsState& s, std::string_view code) {
    if (code == "en") return &s.english;
    if (code == "fr") return &s.french;
    return nullptr;
}

// The UTF-16 length of valid UTF-8 text, or npos when the bytes are not valid UTF-8.
size_t utf16_length(std::string_view s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        char32_t cp;
        // Lead bytes 0x80–0xC1 (continuation bytes and overlong two-byte starts), and 0xF5 and
        // above, fall through to the npos branch.
        if (c < 0x80) { n = 1; cp = c; }
        else if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
        else return std::string_view::npos;
        if (i + n > s.size()) return std::string_view::npos;
        for (size_t k = 1; k < n; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return std::string_view::npos;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, code points past U+10FFFF and UTF-16
        // surrogates; for example, bytes E0 80 80 decode to 0 and fail here.
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return std::string_view::npos;
        // Code points from U+10000 up need a surrogate pair: a four-byte emoji counts 2 units, and
        // "é" (C3 A9) counts 1.
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    return units;
}

}  // namespace

std::string tr(std::string_view key) {
    StringsState& s = built_state();
    const bool french = s.language.load(std::memory_order_relaxed) == kFrench;
    const Table& first = french ? s.french : s.english;
    const Table& second = french ? s.english : s.french;
    if (auto it = first.find(key); it != first.end()) return it->second;
    if (auto it = second.find(key); it != second.end()) return it->second;
    size_t units = utf16_length(key);
    // A missing key that is not valid UTF-8, or is longer than kFallbackUnits, gives "" rather
    // than being echoed back.
    if (units == std::string_view::npos || units > kFallbackUnits) return {};
    return std::string(key);
}

std::string tr(const char* key) { return key ? tr(std::string_view(key)) : std::string(); }

void build_string_tables() { built_state(); }

void add_string(std::string_view code, std::string_view key, std::string_view text) {
    StringsState& s = built_state();
    // built_state() runs first, so the one-time fill cannot later overwrite the added text.
    if (Table* t = table_for(s, code)) t->insert_or_assign(std::string(key), std::string(text));
}

void set_language(std::string_view code) {
    // Any code other than exactly "fr" stores kEnglish; relaxed order is enough because this
    // single value is the only thing shared.
    state().language.store(code == "fr" ? kFrench : kEnglish, std::memory_order_relaxed);
}

std::string language() {
    switch (state().language.load(std::memory_order_relaxed)) {
        case kEnglish: return "en";
        case kFrench: return "fr";
        default: return {};
    }
}

std::string menu_display_text(std::string_view text) { return ellipsis_label(text); }

std::string menu_key_for(std::string_view text) {
    // A text with a tab already carries its accelerator, and an empty text would match every key,
    // so both give "".
    if (text.empty() || text.find('\t') != std::string_view::npos) return {};
    StringsState& s = built_state();
    std::string found;
    for (const Table* t : {&s.english, &s.french}) {
        for (const auto& entry : *t) {
            const std::string& key = entry.first;
            // Matches keys of the form text + '\t' + at least one character: for "Seek &Backward",
            // "Seek &Backward\tLeft" matches but "Seek &Backward\t" does not.
            if (key.size() > text.size() + 1 && key[text.size()] == '\t' && key.starts_with(text) &&
                key != found) {
                // The same key met again in the second table equals found and is skipped; a
                // second, different key makes the match ambiguous.
                if (!found.empty()) return {};
                found = key;
            }
        }
    }
    return found;
}

bool has_string(std::string_view code, std::string_view key) {
    StringsState& s = built_state();
    const Table* t = table_for(s, code);
    return t && t->find(key) != t->end();
}

std::vector<std::string> string_table_keys(std::string_view code) {
    StringsState& s = built_state();
    std::vector<std::string> keys;
    if (const Table* t = table_for(s, code)) {
        keys.reserve(t->size());
        for (const auto& entry : *t) keys.push_back(entry.first);
        // Sorted because unordered_map iteration order is unspecified.
        std::sort(keys.begin(), keys.end());
    }
    return keys;
}

void reset_strings() {
    StringsState& s = state();
    std::lock_guard lock(s.build_mutex);
    // Refills under the mutex, which drops every add_string() change, then clears the language so
    // that language() returns "".
    fill(s);
    s.built.store(true, std::memory_order_release);
    s.language.store(kUnset, std::memory_order_relaxed);
}

}  // namespace tl

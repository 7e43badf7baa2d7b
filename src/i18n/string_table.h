// The compiled-in rows of the two string tables.
#pragma once

#include <span>

namespace tl {

// One key with its English and French texts. A null `en` means the English text is the key
// itself (true of every key but the identifiers and the recording file-name hint).
struct StringRow {
    const char* key;
    const char* en;
    const char* fr;
};

// Every row, in insertion order: identifier keys, messages, menus and dialogs, later additions.
std::span<const StringRow> string_rows();

}  // namespace tl

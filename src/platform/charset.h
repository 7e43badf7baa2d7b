// Text in a named character set turned into UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tl {

// Converts `in`, text in the character set named `charset` as feeds and mail name it
// ("windows-1252", "ISO-8859-15", "Shift_JIS", "UTF-16LE"; case does not matter), to UTF-8.
// Invalid or cut-off input gives U+FFFD for each unreadable code unit of `unit` bytes and the
// conversion goes on. False when the character set is unknown here.
bool charset_to_utf8(std::string_view in, const std::string& charset, std::size_t unit, std::string& out);

// The Windows code page of a character set name (1252 for "windows-1252" and "ISO-8859-1",
// 65001 for "UTF-8", 1200/1201 for UTF-16 LE/BE), or 0 when it has none. The conversion on
// Windows goes through it; it is the same table on every system, for the tests.
int charset_code_page(std::string_view charset);

}  // namespace tl

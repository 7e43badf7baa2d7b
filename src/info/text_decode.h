// Text as tags store it, turned into UTF-8: ID3v2 strings in their four encodings and the
// byte texts of ID3v1 and other legacy tags.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"

namespace tl {

// ISO-8859-1 text as Windows writes it (the 0x80..0x9F range as Windows-1252) to UTF-8.
std::string latin1_to_utf8(std::string_view bytes);
// Bytes of unknown encoding: kept when they already are UTF-8, else read as Latin-1.
std::string legacy_text_to_utf8(std::string_view bytes);

// One ID3v2 string in `encoding` (0 ISO-8859-1, 1 UTF-16 with byte-order mark, 2 UTF-16BE,
// 3 UTF-8) up to its terminator, as UTF-8; "" for an unknown encoding.
std::string decode_id3_string(int encoding, std::string_view bytes);
// The offset just after the terminator of the first string in `bytes` (a zero byte, or a zero
// code unit in the UTF-16 encodings); npos when it has none.
std::size_t skip_id3_string(int encoding, std::string_view bytes);

}  // namespace tl

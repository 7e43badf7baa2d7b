/*
 * Turns tag text into UTF-8. Legacy byte texts are kept when they are already valid UTF-8 and
 * otherwise read as Windows-1252. ID3v2 strings are decoded according to their encoding byte.
 * decode_id3_string converts one string, and skip_id3_string finds where that string ends, so that
 * a reader such as the COMM parser can step past a descriptor to the text after it.
 */
#include "info/text_decode.h"

#include "base/text.h"

namespace tl {


std::string latin1_to_utf8(std::string_view bytes) { return cp1252_to_utf8(bytes); }

std::string legacy_text_to_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return latin1_to_utf8(bytes);
}

namespace {

std::string_view until_zero(std::string_view s) {
    size_t zero = s.find('\0');
    return zero == std::string_view::npos ? s : s.substr(0, zero);
}

}  // namespace

std::string decode_id3_string(int encoding, std::string_view bytes) {
    switch (encoding) {
        case 0:
            return latin1_to_utf8(until_zero(bytes));
        case 1: {
            if (bytes.size() < 2) return {};
            auto a = static_cast<unsigned char>(bytes[0]), b = static_cast<unsigned char>(bytes[1]);
            // The byte-order mark chooses the byte order and is dropped: FE FF means big-endian
            // and FF FE little-endian.
            if (a == 0xFE && b == 0xFF) return utf16_to_utf8(bytes.substr(2), true);
            if (a == 0xFF && b == 0xFE) return utf16_to_utf8(bytes.substr(2), false);
            // No mark at all (some writers leave it out): little-endian, nothing skipped.
            return utf16_to_utf8(bytes, false);
        }
        case 2: {
            if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
                bytes.remove_prefix(2);
            return utf16_to_utf8(bytes, true);
        }
        case 3: {
            std::string_view text = until_zero(bytes);
            // A text that claims UTF-8 but is not is most likely Latin-1.
            return legacy_text_to_utf8(text);
        }
        default:
            return {};
    }
}

std::size_t skip_id3_string(int encoding, std::string_view bytes) {
    if (encoding == 1 || encoding == 2) {
        // The terminator is a zero code unit at an even offset, so a zero byte inside a character
        // is not taken for the end. For example, bytes 41 00 00 00 give 4.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0) return i + 2;
        return std::string_view::npos;
    }
    if (encoding == 0 || encoding == 3) {
        size_t zero = bytes.find('\0');
        return zero == std::string_view::npos ? zero : zero + 1;
    }
    return std::string_view::npos;
}

}  // namespace tl

#include "info/text_decode.h"

#include "app/text.h"

namespace tl {

void append_utf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::string out;
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) -> char32_t {
        auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return big_endian ? char32_t((a << 8) | b) : char32_t((b << 8) | a);
    };
    for (size_t i = 0; i < units; ++i) {
        char32_t u = unit(i);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, u);   // an unpaired surrogate becomes U+FFFD
    }
    return out;
}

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

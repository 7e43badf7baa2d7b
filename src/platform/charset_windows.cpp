/*
 * Converts text to UTF-8 on Windows by the code page that charset_code_page finds for the name.
 * UTF-16 and UTF-32 are decoded here unit by unit, and every other code page goes through
 * MultiByteToWideChar to UTF-16 and then through win32::narrow to UTF-8. Unreadable units become
 * U+FFFD.
 */
#include "platform/charset.h"

#include "platform/win32_text.h"

namespace tl {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Encodes one code point in 1 to 4 bytes by its range; 0xE9 gives 0xC3 0xA9. Its callers never
// pass a surrogate or a value above 0x10FFFF.
void append_utf8(std::string& out, unsigned long cp) {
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

// Reads a `size`-byte unit at `at`, most significant byte first, taking the bytes from the end
// when little-endian. Read as little-endian, the bytes 0x41 0x00 give 0x0041. Callers keep at +
// size within `in`.
unsigned long unit_at(std::string_view in, std::size_t at, std::size_t size, bool big_endian) {
    unsigned long v = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned long b = static_cast<unsigned char>(in[at + (big_endian ? i : size - 1 - i)]);
        v = (v << 8) | b;
    }
    return v;
}

// UTF-16, which the code-page calls do not take: a lone surrogate or a cut-off unit is U+FFFD.
void utf16_to_utf8(std::string_view in, bool big_endian, std::string& out) {
    std::size_t i = 0;
    while (i + 2 <= in.size()) {
        const unsigned long u = unit_at(in, i, 2, big_endian);
        i += 2;
        // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. When no low surrogate follows, the next unit is not
        // consumed and is read on the next pass.
        if (u >= 0xD800 && u < 0xDC00 && i + 2 <= in.size()) {
            const unsigned long low = unit_at(in, i, 2, big_endian);
            if (low >= 0xDC00 && low < 0xE000) {
                i += 2;
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000) out += kReplacement;
        else append_utf8(out, u);
    }
    // An odd trailing byte gives one U+FFFD.
    if (i < in.size()) out += kReplacement;
}

void utf32_to_utf8(std::string_view in, bool big_endian, std::string& out) {
    std::size_t i = 0;
    for (; i + 4 <= in.size(); i += 4) {
        const unsigned long u = unit_at(in, i, 4, big_endian);
        // Values beyond Unicode and surrogate values each become one U+FFFD.
        if (u > 0x10FFFF || (u >= 0xD800 && u < 0xE000)) out += kReplacement;
        else append_utf8(out, u);
    }
    // One to three leftover bytes give a single U+FFFD.
    if (i < in.size()) out += kReplacement;
}

}  // namespace

bool charset_to_utf8(std::string_view in, const std::string& charset, std::size_t unit, std::string& out) {
    const int code_page = charset_code_page(charset);
    out.clear();
    switch (code_page) {
        case 0: return false;
        case 1200:
        // Code page 1201 is the big-endian form.
        case 1201: utf16_to_utf8(in, code_page == 1201, out); return true;
        case 12000:
        case 12001: utf32_to_utf8(in, code_page == 12001, out); return true;
        default: break;
    }
    // A code page this system cannot convert with is treated like an unknown name.
    if (!::IsValidCodePage(static_cast<UINT>(code_page))) return false;
    // Returns before the conversion calls because, given zero bytes, MultiByteToWideChar fails and
    // would reach the false at the next check.
    if (in.empty()) return true;
    // Without MB_ERR_INVALID_CHARS the system puts U+FFFD (or the code page's default) for what
    // it cannot read, and goes on.
    const int n = ::MultiByteToWideChar(static_cast<UINT>(code_page), 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
    // The first call only measures the UTF-16 length; the second call fills a buffer of exactly
    // that size.
    if (n <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(static_cast<UINT>(code_page), 0, in.data(), static_cast<int>(in.size()), wide.data(), n);
    out = win32::narrow(wide);
    return true;
}

}  // namespace tl

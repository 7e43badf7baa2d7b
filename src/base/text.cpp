/*
 * Text helpers over UTF-8 bytes: path and extension splitting, ASCII-only case folding and
 * comparison, printf-style formatting, UTF-8 checking and encoding, conversion from UTF-16 and
 * Windows-1252, label ellipses, trimming, and conversion between local paths and file: URIs. Both
 * converters pass each code point through append_utf8, so surrogates and out-of-range values come
 * out as U+FFFD whatever the source. The case helpers change only A-Z, so bytes of other
 * characters compare exactly as they are.
 */
#include "base/text.h"

#include <cctype>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace tl {

std::string file_name_part(std::string_view location) {
    size_t cut = location.find_last_of("\\/");
    if (cut == std::string_view::npos) return std::string(location);
    return std::string(location.substr(cut + 1));
}

std::string short_time(double seconds) {
    if (!(seconds > 0)) seconds = 0;   // also NaN
    // Truncates toward zero: 3725.9 becomes 3725 = 1 h, 2 min, 5 s, giving "1:02:05"; 125 gives
    // "2:05".
    long long total = static_cast<long long>(seconds);
    long long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0) return format("%lld:%02lld:%02lld", h, m, s);
    return format("%lld:%02lld", total / 60, s);
}

// Only A-Z change, so multibyte UTF-8 sequences pass through untouched and the result never
// depends on the C locale.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    // The size test comes first, so strings of different lengths are rejected without making the
    // two lower-cased copies.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

std::string extension_lower(std::string_view location) {
    std::string name = file_name_part(location);
    // The dot is searched only in the file-name part: "C:/dir.v2/Song.MP3" gives ".mp3",
    // "dir.v2/song" gives "", and "a.tar.gz" gives ".gz".
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return ascii_lower(std::string_view(name).substr(dot));
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The measuring call consumes the va_list it is given, so it gets a copy and the second call
    // still reads args from the start.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One extra byte for the terminator vsnprintf writes, cut off after; a zero or negative
        // count leaves the result empty.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

bool is_valid_utf8(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) { ++i; continue; }
        int len;
        unsigned cp;
        // C0 and C1 are refused as leads because they could only start overlong two-byte forms; F5
        // and above would exceed U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        // A sequence cut off by the end of the input fails here instead of reading past it.
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms decode below their range: E0 80 80 gives 0 and fails; F4 90 80 80 gives
        // 0x110000 and fails.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        // ED A0 80 decodes to U+D800, a surrogate, and fails.
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += len;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    // Replaced before encoding, so the branches only see encodable values; U+20AC, for one, takes
    // the three-byte branch as E2 82 AC.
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
    // The integer division drops an odd trailing byte.
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) -> char32_t {
        auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return big_endian ? char32_t((a << 8) | b) : char32_t((b << 8) | a);
    };
    for (size_t i = 0; i < units; ++i) {
        char32_t u = unit(i);
        // A zero unit ends the text; any units after it are ignored.
        if (u == 0) break;
        // A high surrogate pairs only with a following low one: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = U+1F600, and the low unit is skipped.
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

std::string cp1252_to_utf8(std::string_view s) {
    // 0x80..0x9F differ from Latin-1; undefined positions map to themselves (as Windows does).
    static const unsigned short high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    out.reserve(s.size() * 2);
    for (char ch : s) {
        unsigned c = static_cast<unsigned char>(ch);
        // Bytes outside 0x80..0x9F equal their Latin-1 code points, so the byte value is passed on
        // as the code point.
        append_utf8(out, (c >= 0x80 && c <= 0x9F) ? high[c - 0x80] : c);
    }
    return out;
}

std::string ellipsis_label(std::string_view text) {
    const size_t tab = text.find('\t');
    std::string_view label = text.substr(0, tab);
    std::string out(text);
    // Only the label before the first tab is tested: "Open...\tCtrl+O" becomes "Open…\tCtrl+O",
    // "Wait...." keeps its dots since the fourth character from the end is a dot, and "..." alone
    // is too short to change.
    if (label.size() > 3 && label.substr(label.size() - 3) == "..." && label[label.size() - 4] != '.')
        out.replace(label.size() - 3, 3, "\u2026");
    return out;
}

std::string trim(std::string_view s, std::string_view chars) {
    size_t b = s.find_first_not_of(chars);
    // An empty input, or one made only of characters in the set, gives an empty string.
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(chars);
    return std::string(s.substr(b, e - b + 1));
}

bool file_uri_to_path(std::string_view uri, std::string& path) {
    if (!istarts_with(uri, "file:")) return false;
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return false;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !iequals(host, "localhost")) return false;
        rest.remove_prefix(slash);
    }
    // Both forms must leave an absolute path, so "file:x" fails.
    if (rest.empty() || rest[0] != '/') return false;
    // The query and fragment are not part of a local path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(rest.size());
    // Decoding runs after the query cut, so an encoded "%3F" or "%23" stays in the path as a
    // literal ? or #.
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            out += rest[i];
            continue;
        }
        // An escape needs two more characters: a "%2" at the very end fails.
        if (i + 2 >= rest.size()) return false;
        const int hi = hex(rest[i + 1]), lo = hex(rest[i + 2]);
        if (hi < 0 || lo < 0) return false;
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') return false;
        out += c;
        i += 2;
    }
    // "file:///C:/Music/a.mp3" is a Windows drive path.
    if (out.size() >= 3 && out[0] == '/' && std::isalpha(static_cast<unsigned char>(out[1])) && out[2] == ':') out.erase(0, 1);
    path = std::move(out);
    return true;
}

std::string path_to_file_uri(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    // A drive path ("C:/Music") gets the slash that makes it absolute in a URI.
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') p.insert(0, "/");
    // After the drive fix-up, anything not starting with a slash is relative and gives "".
    if (p.empty() || p[0] != '/') return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char ch : p) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
        // The c < 0x80 test stops a locale whose isalnum accepts high bytes from letting raw UTF-8
        // through: "é" (C3 A9) always becomes "%C3%A9".
        if (plain && c < 0x80) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace tl

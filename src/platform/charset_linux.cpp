/*
 * Converts text to UTF-8 through iconv, 16 KiB of output at a time, putting U+FFFD for each
 * unreadable code unit and going on.
 */
#include "platform/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace tl {

bool charset_to_utf8(std::string_view in, const std::string& charset, std::size_t unit, std::string& out) {
    static constexpr const char* kReplacement = "\xEF\xBF\xBD";
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // An encoding iconv does not know ends here with false, and `out` is left as it was.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    out.reserve(in.size() + in.size() / 2);
    char buf[16384];
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof buf;
        const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
        // Whatever was converted before iconv stopped is kept, whether it stopped because it
        // finished, because the buffer was full or because of bad input.
        out.append(buf, static_cast<std::size_t>(dst - buf));
        if (rc != static_cast<std::size_t>(-1)) break;
        // E2BIG: the buffer is full, and the next pass starts with an empty one.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: one code unit is unreadable.
        out += kReplacement;
        // Skips one code unit: at least one byte, never more than remain. With unit 2 and 1 byte
        // left, 1 byte is skipped.
        const std::size_t skip = std::min(std::max<std::size_t>(unit, 1), left);
        src += skip;
        left -= skip;
        // Resets the conversion state so reading starts afresh after the skipped bytes.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return true;
}

}  // namespace tl

#include "platform/local_time.h"

#include <time.h>

namespace tl {

// The C runtime's 64-bit calls follow TZ when it is set, else the Windows time zone.

bool local_time_of(std::int64_t t, std::tm& out) {
    const __time64_t tt = static_cast<__time64_t>(t);
    return ::_localtime64_s(&out, &tt) == 0;
}

std::int64_t local_time_to_unix(std::tm& tm) { return static_cast<std::int64_t>(::_mktime64(&tm)); }

std::string format_local_time(const std::string& pattern, const std::tm& tm) {
    // The runtime's strftime knows only the C89 codes and gives nothing at all for another.
    const std::string portable = portable_time_pattern(pattern, tm);
    if (portable.empty()) return {};
    char buf[1024];
    const std::size_t n = std::strftime(buf, sizeof buf, portable.c_str(), &tm);
    return std::string(buf, n);
}

void reload_time_zone() {
    // Reads TZ, or the system's zone when it is unset, again.
    ::_tzset();
}

}  // namespace tl

#include "platform/local_time.h"

#include <time.h>

namespace tl {

// The C runtime's 64-bit calls follow TZ when it is set, else the Windows time zone.

bool local_time_of(std::int64_t t, std::tm& out) {
    const __time64_t tt = static_cast<__time64_t>(t);
    return ::_localtime64_s(&out, &tt) == 0;
}

std::int64_t local_time_to_unix(std::tm& tm) { return static_cast<std::int64_t>(::_mktime64(&tm)); }

void reload_time_zone() {
    // Reads TZ, or the system's zone when it is unset, again.
    ::_tzset();
}

}  // namespace tl

#include "platform/local_time.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tl {

bool local_time_of(std::int64_t t, std::tm& out) {
    const std::time_t tt = static_cast<std::time_t>(t);
    return localtime_r(&tt, &out) != nullptr;
}

std::int64_t local_time_to_unix(std::tm& tm) { return static_cast<std::int64_t>(std::mktime(&tm)); }

void reload_time_zone() {
    static std::string seen;   // identity of the zone file last loaded
    const char* tz = std::getenv("TZ");
    if (tz) {
        tzset();   // the C library reloads when the text of TZ changed
        return;
    }
    struct stat st;
    std::string id;
    if (::stat("/etc/localtime", &st) == 0) {
        char link[512];
        ssize_t n = ::readlink("/etc/localtime", link, sizeof link - 1);
        id = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
             std::to_string(st.st_mtime) + ":" + (n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string());
    }
    if (id != seen) {
        // The C library caches the default zone by name: a passing TZ makes it read the file again.
        setenv("TZ", "UTC0", 1);
        tzset();
        unsetenv("TZ");
        seen = id;
    }
    tzset();
}

std::string format_local_time(const std::string& pattern, const std::tm& tm) {
    if (pattern.empty()) return {};
    char buf[1024];
    const std::size_t n = std::strftime(buf, sizeof buf, pattern.c_str(), &tm);
    return std::string(buf, n);
}

}  // namespace tl

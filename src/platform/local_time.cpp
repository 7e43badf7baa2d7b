/*
 * Rewrites strftime patterns so that codes some C runtimes lack become codes every runtime has, or
 * literal text computed from `tm`; iso_week supplies the ISO week-based year and week for %G, %g
 * and %V.
 */
#include "platform/local_time.h"

#include <cstdio>
#include <string_view>

namespace tl {

namespace {

// The ISO 8601 week-based year and week of `tm` (its tm_wday and tm_yday must be set).
void iso_week(const std::tm& tm, int& year, int& week) {
    const int wday = (tm.tm_wday + 6) % 7;   // Monday 0
    year = tm.tm_year + 1900;
    // The numerator is at least 4, so division never rounds a negative value. Example: tm_yday 0
    // on a Friday gives wday 4 and (0-4+10)/7 = 0, so the day falls in the previous year's last
    // week.
    week = (tm.tm_yday - wday + 10) / 7;
    auto weeks_in = [](int y) {
        auto jan1 = [](int yy) {   // weekday of 1 January, Monday 0
            const int a = yy - 1;
            return (a + a / 4 - a / 100 + a / 400) % 7;   // 0001-01-01 was a Monday
        };
        auto leap = [](int yy) { return (yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0; };
        const int d = jan1(y);
        // A year has 53 ISO weeks when 1 January is a Thursday, or a Wednesday in a leap year.
        return d == 3 || (d == 2 && leap(y)) ? 53 : 52;
    };
    if (week < 1) {
        --year;
        week = weeks_in(year);
    } else if (week > weeks_in(year)) {
        ++year;
        week = 1;
    }
}

std::string two_digits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

std::string portable_time_pattern(const std::string& pattern, const std::tm& tm) {
    static constexpr std::string_view kEveryRuntime = "aAbBcdHIjmMpSUwWxXyYzZ";
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        // The lone percent sign is dropped.
        if (i + 1 >= pattern.size()) break;   // a lone "%" at the end
        char code = pattern[++i];
        // The E or O modifier is skipped and the next character is handled as a plain code; a
        // trailing E or O falls to default and is dropped.
        if ((code == 'E' || code == 'O') && i + 1 < pattern.size()) code = pattern[++i];   // locale variants
        int iso_year = 0, week = 0;
        switch (code) {
            // Kept doubled so the runtime prints a single percent sign.
            case '%': out += "%%"; break;
            case 'D': out += "%m/%d/%y"; break;
            case 'F': out += "%Y-%m-%d"; break;
            case 'T': out += "%H:%M:%S"; break;
            case 'R': out += "%H:%M"; break;
            case 'r': out += "%I:%M:%S %p"; break;
            case 'h': out += "%b"; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'e': {
                char buf[8];
                // The day is padded with a space: 5 gives " 5".
                std::snprintf(buf, sizeof buf, "%2d", tm.tm_mday);
                out += buf;
                break;
            }
            case 'C': out += two_digits((tm.tm_year + 1900) / 100); break;
            // Sunday, tm_wday 0, becomes 7; Monday to Saturday keep 1 to 6.
            case 'u': out += std::to_string(tm.tm_wday == 0 ? 7 : tm.tm_wday); break;
            case 'G': iso_week(tm, iso_year, week); out += std::to_string(iso_year); break;
            case 'g': iso_week(tm, iso_year, week); out += two_digits(iso_year % 100); break;
            case 'V': iso_week(tm, iso_year, week); out += two_digits(week); break;
            default:
                // Passed through only when every runtime knows the code; anything else is removed.
                if (kEveryRuntime.find(code) != std::string_view::npos) {
                    out += '%';
                    out += code;
                }
                break;   // unknown: left out
        }
    }
    return out;
}

}  // namespace tl

/*
 * Converts scheduled events' local wall times to and from Unix seconds and steps them on by their
 * repeat. A date is made valid by converting it at noon and reading the date fields back. The
 * hour, minute and second are then applied in a second conversion, so repeats move by calendar
 * days or months while the clock time stays. Daylight saving for missing or repeated local times
 * is left to the C library through tm_isdst -1.
 */
#include "scheduler/local_time.h"

#include <cstdio>
#include <ctime>

#include "platform/local_time.h"

namespace tl::scheduler {
namespace {

// At hour 12 the minute is forced to 0, which is how normalise and weekday ask for noon of the
// date; to_unix sets the minute again afterwards.
std::tm to_tm(const WallTime& w, int hour) {
    std::tm tm{};
    tm.tm_year = w.year - 1900;
    tm.tm_mon = w.month - 1;
    tm.tm_mday = w.day;
    tm.tm_hour = hour;
    tm.tm_min = hour == 12 ? 0 : w.minute;
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

bool parse_wall_time(const std::string& text, WallTime& out) {
    WallTime w;
    int sec = 0;
    char tail = 0;
    // n counts the fields matched: 5 without seconds, 6 with them; 7 means a character followed
    // the seconds and the text is refused. Any day up to 31 passes here in every month.
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &w.year, &w.month, &w.day, &w.hour, &w.minute, &sec, &tail);
    if (n != 5 && n != 6) return false;
    if (w.year < 1970 || w.year > 9999 || w.month < 1 || w.month > 12 || w.day < 1 || w.day > 31 || w.hour < 0 || w.hour > 23 ||
        w.minute < 0 || w.minute > 59 || sec < 0 || sec > 59)
        return false;
    w.second = sec;
    out = w;
    return true;
}

std::string wall_time_fault(const std::string& text) {
    WallTime w;
    int sec = 0;
    char tail = 0;
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &w.year, &w.month, &w.day, &w.hour, &w.minute, &sec, &tail);
    if (n != 5 && n != 6) return "format";
    if (w.year < 1970 || w.year > 9999) return "year";
    if (w.month < 1 || w.month > 12) return "month";
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not, so 2026-02-29 returns "day".
    const bool leap = (w.year % 4 == 0 && w.year % 100 != 0) || w.year % 400 == 0;
    const int days = kDays[w.month - 1] + (w.month == 2 && leap ? 1 : 0);
    if (w.day < 1 || w.day > days) return "day";
    if (w.hour < 0 || w.hour > 23) return "hour";
    if (w.minute < 0 || w.minute > 59) return "minute";
    if (sec < 0 || sec > 59) return "second";
    return {};
}

std::string wall_time_text(const WallTime& w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", w.year, w.month, w.day, w.hour, w.minute);
    std::string text = buf;
    // Seconds are written only when non-zero: 7:05:00 on 2026-03-01 gives "2026-03-01 07:05", and
    // with 9 seconds it gives "2026-03-01 07:05:09".
    if (w.second > 0) {
        std::snprintf(buf, sizeof buf, ":%02d", w.second);
        text += buf;
    }
    return text;
}

WallTime normalise(const WallTime& w) {
    // The date alone, at noon, which exists on every day of every zone.
    std::tm tm = to_tm(w, 12);
    local_time_to_unix(tm);
    // Only the date fields are taken from the converted tm and the clock fields stay as given, so
    // 2026-02-31 07:00 becomes 2026-03-03 07:00.
    WallTime out = w;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    return out;
}

bool once_in_the_past(int repeat, const WallTime& w, std::int64_t now) { return repeat == kOnce && to_unix(w) <= now; }

std::int64_t to_unix(const WallTime& w) {
    std::tm tm = to_tm(normalise(w), w.hour);
    tm.tm_min = w.minute;
    tm.tm_sec = w.second;
    return local_time_to_unix(tm);
}

WallTime from_unix(std::int64_t t) {
    std::tm tm{};
    local_time_of(t, tm);
    return WallTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int weekday(const WallTime& w) {
    std::tm tm = to_tm(w, 12);
    local_time_to_unix(tm);
    // tm_wday counts Sunday as 0, so Sunday maps to 7 and Monday stays 1.
    return tm.tm_wday == 0 ? 7 : tm.tm_wday;
}

WallTime next_wall_time(const WallTime& w, int repeat) {
    WallTime n = normalise(w);
    switch (repeat) {
        case kDaily: ++n.day; return normalise(n);
        case kWeekly: n.day += 7; return normalise(n);
        // From a Friday the loop steps to Saturday (6) and Sunday (7), then stops on Monday (1).
        case kWeekdays:
            do {
                ++n.day;
                n = normalise(n);
            } while (weekday(n) > 5);
            return n;
        case kWeekends:
            do {
                ++n.day;
                n = normalise(n);
            } while (weekday(n) < 6);
            return n;
        case kMonthly:
            if (++n.month > 12) {
                n.month = 1;
                ++n.year;
            }
            return normalise(n);
        default: return w;
    }
}

WallTime next_after(const WallTime& w, int repeat, std::int64_t now) {
    WallTime n = next_wall_time(w, repeat);
    if (repeat == kOnce) return n;
    // Repeating events advance by whole periods until they lie after now, for at most 100000
    // steps; a daily 07:00 event last due three days ago lands on the next 07:00 still to come.
    for (int guard = 0; to_unix(n) <= now && guard < 100000; ++guard) n = next_wall_time(n, repeat);
    return n;
}

void refresh_time_zone() { reload_time_zone(); }

}  // namespace tl::scheduler

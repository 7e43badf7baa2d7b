// Wall-clock times of scheduled events: a local date and an hour and minute, turned into Unix
// seconds in the time zone in force. Repeats add calendar days or months to the date and keep
// the hour and minute, so an event at 07:00 stays at 07:00 across daylight-saving changes.
// GUI thread (the zone is process-wide).
#pragma once

#include <cstdint>
#include <string>

namespace tl::scheduler {

enum Repeat : int { kOnce = 0, kDaily = 1, kWeekly = 2, kWeekdays = 3, kWeekends = 4, kMonthly = 5 };

struct WallTime {
    int year = 1970, month = 1, day = 1;   // month 1..12; day may overflow before normalise()
    int hour = 0, minute = 0;
    int second = 0;   // events made in the dialogs have 0
};

// "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS"; false on anything else.
bool parse_wall_time(const std::string& text, WallTime& out);
// "YYYY-MM-DD HH:MM", with ":SS" when the seconds are not 0.
std::string wall_time_text(const WallTime& w);
// What a person typed, checked strictly: "" when it is a date and time that exist on the
// calendar, else the first field at fault ("format", "year", "month", "day", "hour", "minute",
// "second"): 2026-02-30 is refused for its day, not moved to March. (parse_wall_time stays
// lenient on the day: stored monthly repeats keep their day of the month across short months.)
std::string wall_time_fault(const std::string& text);
// The date made valid (31 February becomes 3 March, 2 March in a leap year).
WallTime normalise(const WallTime& w);
// Unix seconds of the wall time in the local zone, daylight saving left to the C library: a time
// that does not exist that day takes its normalised time, a repeated one the first.
std::int64_t to_unix(const WallTime& w);
WallTime from_unix(std::int64_t t);
// Monday = 1 ... Sunday = 7.
int weekday(const WallTime& w);
// True for a single event whose time is not after `now`: it would never fire, so the user is
// asked before it is kept. A repeating event always has a next time.
bool once_in_the_past(int repeat, const WallTime& w, std::int64_t now);
// The wall time one repeat later (Once: unchanged).
WallTime next_wall_time(const WallTime& w, int repeat);
// The wall time one repeat later, then by whole repeats until its time is after `now`.
WallTime next_after(const WallTime& w, int repeat, std::int64_t now);

// Picks up a changed time zone: TZ, or the system zone file when TZ is unset (replaced files are
// noticed by their identity, which the C library alone does not do).
void refresh_time_zone();

}  // namespace tl::scheduler

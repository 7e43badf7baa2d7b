// Local (wall-clock) time in the time zone in force, through the C library's broken-down time.
// The zone is process-wide: callers that change it (reload_time_zone) do so on one thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tl {

// The local time of Unix seconds `t` (localtime_r; _localtime64_s on Windows). False when the
// time cannot be represented.
bool local_time_of(std::int64_t t, std::tm& out);
// The Unix seconds of a local time (mktime): fields out of range are carried over, and `tm` is
// rewritten with the normalised time and its weekday. With tm_isdst -1 a time that a
// daylight-saving change skips takes its normalised time and a repeated one the first; -1 when
// the time cannot be represented.
std::int64_t local_time_to_unix(std::tm& tm);
// Picks up a changed time zone: the TZ variable, or the system's zone when TZ is unset (a
// replaced zone file is noticed by its identity, which the C library alone does not do).
void reload_time_zone();

// `tm` written out by a strftime pattern, the same on every system: the C99 and POSIX codes the
// Windows runtime lacks (%D %F %T %R %e %C %h %n %t %u %G %g %V) are honoured there too, and a
// code no system knows is left out rather than ending the whole text. Text longer than 1000
// bytes is cut.
std::string format_local_time(const std::string& pattern, const std::tm& tm);

// The pattern with the codes above turned into ones every C runtime has (and literal text for
// those with no equivalent), unknown codes removed and "%%" kept. Windows formats through it.
std::string portable_time_pattern(const std::string& pattern, const std::tm& tm);

}  // namespace tl

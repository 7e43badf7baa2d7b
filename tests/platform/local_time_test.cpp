/*
 * Checks conversion between Unix seconds and local broken-down time under fixed POSIX zone rules,
 * the rewriting of strftime patterns into codes every runtime knows, and facts about the running
 * process. ZoneTest saves TZ in SetUp. Both use_zone and TearDown call reload_time_zone after
 * changing it, so each conversion sees the zone just set and not an earlier one.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system_info.h"
#include "support/test_os.h"

namespace tl {
namespace {

#ifndef _WIN32
// POSIX zone rules in TZ are read by the Linux C library only; Windows takes its zone from the system.
// Sets TZ for one test and puts the old value back.
class ZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // An unset TZ and an empty TZ are told apart, so TearDown can restore exactly the state it
        // found.
        had_tz_ = tz != nullptr;
        old_tz_ = tz ? tz : "";
    }
    void TearDown() override {
        if (had_tz_) ::setenv("TZ", old_tz_.c_str(), 1);
        else ::unsetenv("TZ");
        reload_time_zone();
    }
    void use_zone(const char* tz) {
        ::setenv("TZ", tz, 1);
        reload_time_zone();
    }

private:
    bool had_tz_ = false;
    std::string old_tz_;
};

// By the POSIX rules, Paris is UTC+1 with summer time from the last Sunday of March to the last
// Sunday of October at 03:00. New York is UTC-5 with summer time from the second Sunday of March
// to the first Sunday of November.
constexpr const char* kParis = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

TEST_F(ZoneTest, RoundTripsThroughLocalTime) {
    struct Case {
        const char* zone;
        std::int64_t t;
        int year, month, day, hour, minute, isdst;
    };
    // For example, 1719835200 is 2024-07-01 12:00 UTC. Paris summer time is two hours ahead, which
    // gives 14:00 with isdst 1.
    const std::vector<Case> cases = {
        {"UTC0", 0, 1970, 1, 1, 0, 0, 0},
        {"UTC0", 1700000000, 2023, 11, 14, 22, 13, 0},
        {kParis, 1719835200, 2024, 7, 1, 14, 0, 1},        // summer time
        {kParis, 1704114000, 2024, 1, 1, 14, 0, 0},
        {kParis, 1711846800, 2024, 3, 31, 3, 0, 1},        // the first second of summer time
        {kNewYork, 1730613600, 2024, 11, 3, 1, 0, 0},      // the second 01:00 of the fall back
        {kNewYork, 4102444800, 2099, 12, 31, 19, 0, 0},    // past 2038
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.t));
        use_zone(c.zone);
        std::tm tm{};
        ASSERT_TRUE(local_time_of(c.t, tm));
        EXPECT_EQ(tm.tm_year + 1900, c.year);
        EXPECT_EQ(tm.tm_mon + 1, c.month);
        EXPECT_EQ(tm.tm_mday, c.day);
        EXPECT_EQ(tm.tm_hour, c.hour);
        EXPECT_EQ(tm.tm_min, c.minute);
        EXPECT_EQ(tm.tm_isdst, c.isdst);
        // A copy is passed, because local_time_to_unix may normalise the tm it is given.
        std::tm back = tm;
        EXPECT_EQ(local_time_to_unix(back), c.t);
    }
}

TEST_F(ZoneTest, NormalisesAndCrossesDaylightSavingChanges) {
    use_zone(kParis);
    struct Case {
        const char* what;
        int year, month, day, hour, minute;
        std::int64_t t;
        std::int64_t or_t;   // a repeated time: the C library may take either
        int want_day, want_hour;
    };
    // 2024 is a leap year, so February has 29 days, and the 31st lies two days past its end: 2
    // March. The spring case has two equal answers because 02:30 does not exist that day.
    const std::vector<Case> cases = {
        {"31 February is 2 March", 2024, 2, 31, 12, 0, 1709377200, 1709377200, 2, 12},
        {"hour 24 is the next day", 2024, 1, 1, 24, 0, 1704150000, 1704150000, 2, 0},
        {"02:30 skipped in spring reads as 03:30", 2024, 3, 31, 2, 30, 1711848600, 1711848600, 31, 3},
        {"02:30 repeated in autumn is one of the two", 2024, 10, 27, 2, 30, 1729989000, 1729992600, 27, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::tm tm{};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        // -1 lets the library decide whether summer time applies. A fixed 0 or 1 would shift the
        // skipped and repeated times.
        tm.tm_isdst = -1;
        const std::int64_t t = local_time_to_unix(tm);
        // In autumn the two answers lie 3600 seconds apart: the earlier is 02:30 summer time, the
        // later 02:30 winter time.
        EXPECT_TRUE(t == c.t || t == c.or_t) << t;
        EXPECT_EQ(tm.tm_mday, c.want_day);
        EXPECT_EQ(tm.tm_hour, c.want_hour);
    }
}

#endif  // !_WIN32

// The codes the Windows runtime lacks become ones it has, so that a recording-name pattern says
// the same on both systems; strftime of the result gives what glibc gives for the original.
TEST(TimePattern, PosixCodesBecomeCodesEveryRuntimeHas) {
    std::tm tm{};
    tm.tm_year = 2027 - 1900;   // Friday 1 January 2027: ISO week 53 of 2026
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    tm.tm_wday = 5;
    tm.tm_yday = 0;
    struct Case {
        const char* pattern;
        const char* portable;
        const char* text;
    } cases[] = {
        {"news %D", "news %m/%d/%y", "news 01/01/27"},
        {"%F_%T", "%Y-%m-%d_%H:%M:%S", "2027-01-01_07:08:09"},
        {"%R%n%t%h", "%H:%M\n\t%b", "07:08\n\tJan"},
        {"[%e] %C %u", "[ 1] 20 5", "[ 1] 20 5"},
        {"%G-W%V (%g)", "2026-W53 (26)", "2026-W53 (26)"},
        {"100%% %Ey %Q%", "100%% %y ", "100% 27 "},
        {"", "", ""},
    };
    // Each pattern is checked twice: first the rewrite, then the text that formatting the rewrite
    // gives. %C, %u, %G, %V, %g and %e become their values for this tm. %Ey becomes %y, %% stays,
    // and the unknown %Q and the lone trailing % are dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(portable_time_pattern(c.pattern, tm), c.portable);
        EXPECT_EQ(format_local_time(portable_time_pattern(c.pattern, tm), tm), c.text);
    }
    // format_local_time itself accepts %D and %T unchanged.
    EXPECT_EQ(format_local_time("%D %T", tm), "01/01/27 07:08:09");
}

TEST(SystemInfoTest, DescribesThisProcess) {
#ifdef _WIN32
    EXPECT_EQ(process_id(), static_cast<long>(::_getpid()));
    EXPECT_EQ(path_list_separator(), ';');
#else
    EXPECT_EQ(process_id(), static_cast<long>(::getpid()));
    EXPECT_EQ(path_list_separator(), ':');
#endif
    EXPECT_TRUE(process_alive(process_id()));
    // Neither 0 nor -1 is ever reported as a living process.
    EXPECT_FALSE(process_alive(0));
    EXPECT_FALSE(process_alive(-1));
    const std::string exe = executable_path();
    EXPECT_NE(exe.find("tunelark_tests"), std::string::npos) << exe;
    EXPECT_FALSE(machine_architecture().empty());
    // The value is UTF-8 and must come back unchanged. Once the variable is unset, it reads as
    // empty.
    testos::set_env("TL_SYSTEM_INFO_TEST", "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(environment_text("TL_SYSTEM_INFO_TEST"), "\xC3\xA9t\xC3\xA9");
    testos::unset_env("TL_SYSTEM_INFO_TEST");
    EXPECT_EQ(environment_text("TL_SYSTEM_INFO_TEST"), "");
}

}  // namespace
}  // namespace tl

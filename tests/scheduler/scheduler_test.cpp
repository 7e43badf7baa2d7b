// The scheduler: next occurrences in local time across daylight-saving and zone changes, firing
// and ending events with an injected clock, missed events.
#include "scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "audio/recording/recorder.h"
#include "base/settings.h"
#include "platform/paths.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/recording.h"
#include "playback/transport.h"
#include "storage/database.h"
#include "support/cli.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/media.h"
#include "support/player_env.h"
#include "support/test_os.h"

namespace sch = tl::scheduler;
using sch::WallTime;

namespace {

// Runs a test body in one zone and puts the zone back.
struct Zone {
    // The value TZ had before the guard; it is meaningful only when had is true.
    std::string saved;
    bool had = false;
    // Whether TZ existed is remembered, so the destructor can remove it rather than leave a value
    // that was never there.
    explicit Zone(const char* tz) {
        if (const char* v = std::getenv("TZ")) {
            saved = v;
            had = true;
        }
        set(tz);
    }
    // tzset makes the C library read TZ again; without it, local-time conversions keep the
    // previous zone.
    void set(const char* tz) {
        tl::testos::set_env("TZ", tz);
        tzset();
    }
    // Puts back the exact earlier state, whether a value or no variable at all, and makes the
    // library read it.
    ~Zone() {
        if (had) tl::testos::set_env("TZ", saved);
        else tl::testos::unset_env("TZ");
        tzset();
    }
};

// A text that does not parse fails the current test with the text shown, and a default WallTime
// comes back.
WallTime wall(const char* text) {
    WallTime w;
    EXPECT_TRUE(sch::parse_wall_time(text, w)) << text;
    return w;
}

// The next occurrence after the parsed start, as text, so that each case is a one-line comparison.
std::string next_text(const char* from, int repeat) { return sch::wall_time_text(sch::next_wall_time(wall(from), repeat)); }

#ifndef _WIN32
// Daylight-saving rules from a zone name in TZ are the Linux C library's; Windows takes its zone
// (and its rules) from the system, which a test cannot set.
TEST(SchedulerTime, RepeatsKeepTheLocalClockTime) {
    // Each case runs in both zones, which change their clocks on different days.
    for (const char* tz : {"Europe/Paris", "America/New_York"}) {
        SCOPED_TRACE(tz);
        Zone zone(tz);
        struct Case {
            const char* from;
            int repeat;
            const char* next;
        };
        const bool paris = std::string(tz) == "Europe/Paris";
        // The days the clocks change: Paris 29 March and 25 October 2026, New York 8 March and 1 November.
        const char* spring = paris ? "2026-03-28 07:00" : "2026-03-07 07:00";
        const char* autumn = paris ? "2026-10-24 07:00" : "2026-10-31 07:00";
        // A monthly step adds a month and lets an impossible day spill into the next month.
        // 2026-01-31 plus a month is February 31, three days past February's 28, which gives
        // 2026-03-03. In leap year 2024 February has 29 days, which gives 2024-03-02. A once event
        // returns its own time.
        const Case cases[] = {
            {spring, sch::kDaily, paris ? "2026-03-29 07:00" : "2026-03-08 07:00"},
            {autumn, sch::kDaily, paris ? "2026-10-25 07:00" : "2026-11-01 07:00"},
            {spring, sch::kWeekly, paris ? "2026-04-04 07:00" : "2026-03-14 07:00"},
            {"2026-03-06 07:00", sch::kWeekdays, "2026-03-09 07:00"},   // Friday -> Monday
            {"2026-03-08 07:00", sch::kWeekends, "2026-03-14 07:00"},   // Sunday -> Saturday
            {"2026-01-31 07:00", sch::kMonthly, "2026-03-03 07:00"},
            {"2024-01-31 07:00", sch::kMonthly, "2024-03-02 07:00"},
            {"2026-03-03 07:00", sch::kMonthly, "2026-04-03 07:00"},
            {"2026-02-15 07:00", sch::kMonthly, "2026-03-15 07:00"},
            {"2026-12-15 07:00", sch::kMonthly, "2027-01-15 07:00"},
            {"2026-02-15 07:00", sch::kOnce, "2026-02-15 07:00"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.from) + " repeat " + std::to_string(c.repeat));
            EXPECT_EQ(next_text(c.from, c.repeat), c.next);
        }
        // Across the changes the interval is a day less or more an hour.
        EXPECT_EQ(sch::to_unix(sch::next_wall_time(wall(spring), sch::kDaily)) - sch::to_unix(wall(spring)), 82800);
        EXPECT_EQ(sch::to_unix(sch::next_wall_time(wall(autumn), sch::kDaily)) - sch::to_unix(wall(autumn)), 90000);
        // Converting a plain date to seconds and back keeps the local hour.
        const WallTime after = sch::from_unix(sch::to_unix(wall(paris ? "2026-03-15 07:00" : "2026-03-15 07:00")));
        EXPECT_EQ(after.hour, 7);
    }
}

#endif  // !_WIN32

// The event dialog asks before keeping a single event that would never fire.
TEST(SchedulerTime, OnlyASingleEventInThePastIsQuestioned) {
    const WallTime noon{2026, 3, 10, 12, 0};
    const std::int64_t t = sch::to_unix(noon);
    struct Case {
        int repeat;
        std::int64_t now;
        bool asked;
    } cases[] = {{sch::kOnce, t + 60, true}, {sch::kOnce, t, true}, {sch::kOnce, t - 60, false},
                 {sch::kDaily, t + 86400 * 3, false}, {sch::kWeekly, t + 60, false}, {sch::kMonthly, t + 60, false}};
    // A once event is questioned when now is at or after its time (t and t + 60), and not while it
    // is still ahead (t - 60). Repeating events are not questioned, however far now has gone past
    // their time.
    for (const Case& c : cases)
        EXPECT_EQ(sch::once_in_the_past(c.repeat, noon, c.now), c.asked) << c.repeat << " " << c.now - t;
}

// The result is the first occurrence after now. Daily from 05-07 07:00, with now at 05-10 12:00,
// passes 05-10 07:00, already gone, and lands on 05-11. Monthly from 01-31 goes 03-03, 04-03, then
// 05-03, which is still before now, and lands on 06-03; the spilled day 3 is kept.
TEST(SchedulerTime, CatchUpSkipsWholePeriodsToTheFuture) {
    Zone zone("Europe/Paris");
    const std::int64_t now = sch::to_unix(wall("2026-05-10 12:00"));
    EXPECT_EQ(sch::wall_time_text(sch::next_occurrence(wall("2026-05-07 07:00"), sch::kDaily, now)), "2026-05-11 07:00");
    EXPECT_EQ(sch::wall_time_text(sch::next_occurrence(wall("2026-01-31 07:00"), sch::kMonthly, now)), "2026-06-03 07:00");
}

// Each test gets a player environment, a reset scheduler, and a database and recording folder in
// its own temporary folder; env_.ui records the running timers and every timer start.
class SchedulerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media_ = new tl::testmedia::TempFolder();
        // One tone made once per suite; every event added by add() plays or records this file.
        tone_ = tl::testmedia::make_tone(media_->path, "news.mp3", 20.0, "-c:a libmp3lame -b:a 128k");
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(tone_.empty());
        ASSERT_TRUE(tl::test::start_player_env(env_));
        tl::reset_database();
        // A database file in the test's own folder, so each test starts with no events.
        ASSERT_TRUE(tl::open_database_file(data_.file("Tunelark.db")));
        sch::reset_scheduler();
        tl::settings().recording.path = data_.file("rec");
        // Files under the XDG state directory go to the test's folder rather than the user's.
        tl::testos::set_env("XDG_STATE_HOME", data_.path);
    }
    void TearDown() override {
        // The recorder is reset first, so a recording left running by a test ends before its
        // database and environment go.
        tl::recording::reset_recorder();
        tl::reset_database();
        sch::reset_scheduler();
        tl::test::stop_player_env(env_);
    }
    // Builds an event from the shared tone and a parsed local time, and returns add_event's id;
    // tests treat a negative id as a refused event. The duration is in minutes, as the 60000 ms
    // end timer for a duration of 1 shows.
    int add(const char* name, int action, const char* when, int repeat, int duration = 0, int stop = sch::kStopBoth) {
        sch::EventInput e;
        e.name = name;
        e.action = action;
        e.source_path = tone_;
        e.when = wall(when);
        e.repeat_type = repeat;
        e.duration = duration;
        e.stop_action = stop;
        return sch::add_event(e);
    }
    // Gives the stored row with that id, or a default-built event when no row has it.
    tl::ScheduledEvent event(int id) {
        for (const tl::ScheduledEvent& e : tl::list_scheduled_events())
            if (e.id == id) return e;
        return {};
    }
    std::vector<std::string> said() { return env_.speech->flush(); }
    // Texts said in one go reach the speech engine joined: each is looked for inside them.
    static bool contains(const std::vector<std::string>& v, const std::string& s) {
        for (const std::string& x : v)
            if (x.find(s) != std::string::npos) return true;
        return false;
    }

    static tl::testmedia::TempFolder* media_;
    static std::string tone_;
    tl::test::PlayerEnv env_;
    // A new temporary folder for each test, holding the database, the recordings and the state
    // files.
    tl::testmedia::TempFolder data_;
};
tl::testmedia::TempFolder* SchedulerTest::media_ = nullptr;
std::string SchedulerTest::tone_;

TEST_F(SchedulerTest, BothPlaysAndRecordsThenTheTimerEndsBoth) {
    Zone zone("Europe/Paris");
    const int id = add("News", sch::kBoth, "2026-05-04 07:00", sch::kOnce, 1);
    ASSERT_GE(id, 0);
    const std::int64_t at = sch::to_unix(wall("2026-05-04 07:00"));
    // A minute early, nothing fires.
    sch::check_schedule(at - 60);
    EXPECT_TRUE(tl::playlist().entries.empty());
    // Five seconds after its time, the event fires. Playback of the tone, the recording, the
    // announcement and the end timer all start in this one check.
    sch::check_schedule(at + 5);
    ASSERT_EQ(tl::playlist().entries, std::vector<std::string>{tone_});
    EXPECT_NE(tl::playback().output, 0u);
    EXPECT_TRUE(tl::is_recording());
    EXPECT_TRUE(contains(said(), "Scheduled event: News"));
    EXPECT_EQ(env_.ui->running_timers[sch::kEndTimer], 60000);
    EXPECT_FALSE(event(id).enabled);   // Once: disabled after firing
    // Ending the event stops the recording and the playback and removes the end timer.
    sch::end_scheduled_event(at + 65);
    EXPECT_FALSE(tl::is_recording());
    EXPECT_EQ(tl::engine::channel_is_active(tl::playback().output), tl::engine::Active::Stopped);
    EXPECT_TRUE(contains(said(), "Scheduled event ended"));
    EXPECT_EQ(env_.ui->running_timers.count(sch::kEndTimer), 0u);
}

TEST_F(SchedulerTest, RecordingOnlyMutesAndPlaybackOnlyStopLeavesTheRecording) {
    Zone zone("Europe/Paris");
    // A recording-only event with a 5-minute duration and kStopPlayback as its stop action.
    add("Quiet", sch::kRecording, "2026-05-04 07:00", sch::kDaily, 5, sch::kStopPlayback);
    const std::int64_t at = sch::to_unix(wall("2026-05-04 07:00"));
    sch::check_schedule(at);
    // Recording alone mutes the output, and the scheduler's flag marks the mute as its own;
    // "Muted" is not spoken.
    EXPECT_TRUE(tl::transport().muted);
    EXPECT_TRUE(sch::scheduler_state().scheduler_muted);
    EXPECT_TRUE(tl::is_recording());
    std::vector<std::string> s = said();
    EXPECT_FALSE(contains(s, "Muted"));
    // At the end the scheduler's mute is lifted, but kStopPlayback ends only playback, and the
    // recording goes on.
    sch::end_scheduled_event(at + 300);
    EXPECT_FALSE(tl::transport().muted);
    EXPECT_FALSE(sch::scheduler_state().scheduler_muted);
    EXPECT_TRUE(tl::is_recording());
    EXPECT_EQ(tl::engine::channel_is_active(tl::playback().output), tl::engine::Active::Stopped);
    EXPECT_TRUE(contains(said(), "Scheduled playback ended"));
}

TEST_F(SchedulerTest, DueEventsFireInTimeOrderAndTheLastDurationWins) {
    Zone zone("Europe/Paris");
    // The events are added out of time order, with Second first.
    ASSERT_GE(add("Second", sch::kPlayback, "2026-05-04 07:10", sch::kDaily, 0), 0);
    ASSERT_GE(add("First", sch::kPlayback, "2026-05-04 07:05", sch::kDaily, 3, sch::kStopRecording), 0);
    ASSERT_GE(add("Third", sch::kPlayback, "2026-05-04 07:15", sch::kDaily, 7, sch::kStopPlayback), 0);
    // All three are due at 07:20 and fire in one check, in order of their times rather than the
    // order they were added.
    sch::check_schedule(sch::to_unix(wall("2026-05-04 07:20")));
    std::string all;
    for (const std::string& x : said()) all += x + "\n";
    const std::size_t first = all.find("Scheduled event: First"), second = all.find("Scheduled event: Second"),
                      third = all.find("Scheduled event: Third");
    ASSERT_NE(third, std::string::npos) << all;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // The last event fired sets the pending stop action and the end timer. Third's 7 minutes give
    // 420000 ms, replacing First's 3.
    EXPECT_EQ(sch::scheduler_state().pending_stop_action, sch::kStopPlayback);
    EXPECT_EQ(env_.ui->running_timers[sch::kEndTimer], 7 * 60000);
    // No end timer was ever started with a zero period, so Second's zero duration started none.
    int zero_duration_starts = 0;
    for (auto [timer, period] : env_.ui->timer_starts)
        if (timer == sch::kEndTimer && period == 0) ++zero_duration_starts;
    EXPECT_EQ(zero_duration_starts, 0);
}

TEST_F(SchedulerTest, MissedEventsFireOnceAndMoveToTheFuture) {
    Zone zone("Europe/Paris");
    // Both start before now, so both have been missed.
    const int daily = add("Daily", sch::kPlayback, "2026-05-01 07:00", sch::kDaily);
    const int once = add("Once", sch::kPlayback, "2026-05-02 09:00", sch::kOnce);
    const std::int64_t now = sch::to_unix(wall("2026-05-04 12:00"));
    // One check fires each missed event once.
    sch::check_schedule(now);
    std::vector<std::string> s = said();
    EXPECT_TRUE(contains(s, "Scheduled event: Daily"));
    EXPECT_TRUE(contains(s, "Scheduled event: Once"));
    // The daily event moves to its first occurrence after now, 05-05 07:00, in both its text and
    // its seconds; the once event is disabled.
    EXPECT_EQ(event(daily).wall_time, "2026-05-05 07:00");
    EXPECT_EQ(event(daily).scheduled_time, sch::to_unix(wall("2026-05-05 07:00")));
    EXPECT_FALSE(event(once).enabled);
    // A restart (a new check at the same time or a little later) fires nothing again.
    sch::check_schedule(now);
    sch::check_schedule(now + 600);
    for (const std::string& x : said()) EXPECT_EQ(x.find("Scheduled event: "), std::string::npos) << x;
}

TEST_F(SchedulerTest, AZoneChangeKeepsTheLocalTime) {
    Zone zone("Europe/Paris");
    const int id = add("London", sch::kPlayback, "2026-05-04 07:00", sch::kDaily);
    // The first check, an hour early, is made while the zone is still Paris.
    sch::check_schedule(sch::to_unix(wall("2026-05-04 06:00")));
    // The zone changes, and the event stays at 07:00 local time.
    zone.set("Europe/London");
    const std::int64_t seven_london = sch::to_unix(wall("2026-05-04 07:00"));
    sch::check_schedule(seven_london - 60);   // 08:59 in Paris: the Paris time has passed
    EXPECT_FALSE(contains(said(), "Scheduled event: London"));
    // The check before the time recomputed scheduled_time from the 07:00 wall time in the new
    // zone.
    EXPECT_EQ(event(id).scheduled_time, seven_london);
    sch::check_schedule(seven_london);
    EXPECT_TRUE(contains(said(), "Scheduled event: London"));
}

TEST_F(SchedulerTest, ANonexistentTimeFiresOnceAndOlderRowsGetTheirWallTime) {
    Zone zone("Europe/Paris");
    // 02:30 does not exist in Paris on 2026-03-29, when the clocks jump from 02:00 to 03:00.
    const int id = add("Gap", sch::kPlayback, "2026-03-29 02:30", sch::kDaily);
    const std::int64_t at = sch::to_unix(wall("2026-03-29 02:30"));
    int fired = 0;
    // Checks every ten minutes from an hour before to three hours after, 24 checks in all; the
    // event must fire in exactly one of them.
    for (std::int64_t t = at - 3600; t < at + 3 * 3600; t += 600) {
        sch::check_schedule(t);
        for (const std::string& x : said()) fired += x.find("Scheduled event: Gap") != std::string::npos;
    }
    EXPECT_EQ(fired, 1);
    // The next day keeps 02:30, which exists on that day.
    EXPECT_EQ(event(id).wall_time, "2026-03-30 02:30");
    // A row written by an older copy has no wall time: it is taken from scheduled_time.
    const std::int64_t t = sch::to_unix(wall("2026-06-01 08:15"));
    const int old = tl::add_scheduled_event("Old", 0, 0, tone_, 0, t, 1, true, 0, 0);
    sch::check_schedule(t - 3600);
    EXPECT_EQ(event(old).wall_time, "2026-06-01 08:15");
    EXPECT_EQ(event(old).scheduled_time, t);
}

TEST_F(SchedulerTest, NegativeDurationsAreSavedAsZero) {
    Zone zone("Europe/Paris");
    // A duration of -5 minutes is stored as 0.
    const int id = add("Neg", sch::kPlayback, "2026-05-04 07:00", sch::kDaily, -5);
    EXPECT_EQ(event(id).duration, 0);
}

}  // namespace

namespace {

#ifndef _WIN32
// Daylight-saving rules from a zone name in TZ are the Linux C library's; Windows takes its zone
// (and its rules) from the system, which a test cannot set.
TEST(ScheduleCli, NextListsLocalTimesAndEventsComeAndGo) {
    using tl::testcli::run_cli;
    // Each line of "next" holds the local time and its seconds since the epoch, separated by a
    // tab.
    auto next = run_cli({"schedule", "next", "2026-03-07 07:00", "daily", "--count", "2"}, {"TZ=America/New_York"});
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.out, "2026-03-08 07:00\t1772967600\n2026-03-09 07:00\t1773054000\n");
    // On the day of the spring change, the missing 02:30 prints as 03:30, an hour on; the next day
    // is back at 02:30.
    auto gap = run_cli({"schedule", "next", "2026-03-28 02:30", "daily", "--count", "2"}, {"TZ=Europe/Paris"});
    EXPECT_EQ(gap.out, "2026-03-29 03:30\t1774747800\n2026-03-30 02:30\t1774830600\n");

    tl::testmedia::TempFolder dir;
    const std::string db = dir.file("t.db");
    // The zone reaches the command through the environment list in the last argument.
    auto add = run_cli({"schedule", "add", "--name", "News", "--action", "both", "--file", "/music/news.mp3", "--at", "2026-05-04 07:00",
                        "--repeat", "weekdays", "--duration", "30", "--db", db},
                       {"TZ=Europe/Paris"});
    ASSERT_EQ(add.exit_code, 0) << add.err;
    // The first event in an empty database is numbered 1.
    EXPECT_EQ(add.out, "added 1\n");
    auto list = run_cli({"schedule", "list", "--db", db}, {"TZ=Europe/Paris"});
    // A list line holds the id, the enabled state, the name, the action ("both" shown as
    // Play+Record), the local time, the repeat in parentheses and the duration in minutes.
    EXPECT_EQ(list.out, "1\t[On] News - Play+Record @ 2026-05-04 07:00 (Weekdays) [30 min]\n");
    // An unknown action is refused with a nonzero exit code.
    EXPECT_NE(run_cli({"schedule", "add", "--name", "X", "--action", "dance", "--file", "f", "--at", "2026-05-04 07:00", "--db", db}).exit_code, 0);
    // Removing an id that does not exist fails.
    EXPECT_NE(run_cli({"schedule", "remove", "7", "--db", db}).exit_code, 0);
    EXPECT_EQ(run_cli({"schedule", "remove", "1", "--db", db}).out, "removed 1\n");
    EXPECT_EQ(run_cli({"schedule", "list", "--db", db}).out, "");
}

// Dates that are not on the calendar are refused with the field at fault, never moved to another
// day; "once" has one occurrence however many are asked for.
#endif  // !_WIN32

// This test runs on every platform, in UTC.
TEST(ScheduleCli, ImpossibleDatesAreRefusedByTheirField) {
    using tl::testcli::run_cli;
    struct Case {
        const char* at;
        const char* field;   // nullptr: accepted
    };
    // 2028 is a leap year, so its February 29 is accepted. 2100 is divisible by 100 but not by
    // 400, so it is not a leap year and its February 29 is refused. 24:00 and minute 60 lie past
    // the last valid values, and 1969 is refused by its year.
    const Case cases[] = {
        {"2026-02-30 10:00", "day"},   {"2026-13-01 10:00", "month"}, {"2026-04-31 10:00", "day"},
        {"2026-01-01 24:00", "hour"},  {"2026-01-01 10:60", "minute"}, {"2028-02-29 10:00", nullptr},
        {"2026-02-29 10:00", "day"},   {"2100-02-29 10:00", "day"},    {"1969-12-31 10:00", "year"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // wall_time_fault names the field out of range, or gives an empty string for a valid time.
        EXPECT_EQ(tl::scheduler::wall_time_fault(c.at), c.field ? c.field : "");
        auto r = run_cli({"schedule", "next", c.at, "once"}, {"TZ=UTC"});
        if (!c.field) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        // The error names the field in the form "the <field> is out of range".
        EXPECT_NE(r.err.find(std::string("the ") + c.field + " is out of range"), std::string::npos) << r.err;
    }
    // A text not in the date-time shape is a "format" fault.
    EXPECT_EQ(tl::scheduler::wall_time_fault("tomorrow"), "format");

    auto once = run_cli({"schedule", "next", "2026-05-04 07:00", "once", "--count", "3"}, {"TZ=UTC"});
    // Only one line comes out, whatever the count.
    EXPECT_EQ(once.out, "2026-05-04 07:00\t1777878000\n");

    tl::testmedia::TempFolder dir;
    const std::string db = dir.file("t.db");
    // A name of one space is refused as empty, so blank names count as empty.
    auto empty = run_cli({"schedule", "add", "--name", " ", "--file", "/music/a.mp3", "--at", "2026-05-04 07:00", "--db", db});
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_NE(empty.err.find("the name is empty"), std::string::npos) << empty.err;
    auto feb = run_cli({"schedule", "add", "--name", "N", "--file", "/music/a.mp3", "--at", "2026-02-30 07:00", "--db", db});
    EXPECT_EQ(feb.exit_code, 1);
    EXPECT_NE(feb.err.find("the day is out of range"), std::string::npos) << feb.err;
    // Neither refused add left a row.
    EXPECT_EQ(run_cli({"schedule", "list", "--db", db}).out, "");
}

}  // namespace

/*
 * Runs the scheduled events on each check: the time zone is reloaded, every event's Unix time is
 * recomputed from its stored wall-time text, and due events are fired oldest first. Firing records
 * the run, replaces the playlist with the event's source, starts playback or recording and arms
 * the end timer. It then disables a single event or stores the next occurrence of a repeating one.
 * SchedulerState carries the pending stop action and the scheduler's own mute from fire to
 * end_scheduled_event. Saving makes the date valid before it stores both the Unix time and the
 * wall text.
 */
#include "scheduler/scheduler.h"

#include <algorithm>

#include "base/command_ids.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "playback/playlist.h"
#include "playback/recording.h"
#include "playback/transport.h"
#include "speech/speech.h"

namespace tl::scheduler {
namespace {

void say(const std::string& text) { speak(text, true); }

// The flag is kept in scheduler_state so that end_scheduled_event lifts only a mute the scheduler
// set itself.
void set_scheduler_mute(bool on) {
    transport().muted = on;
    update_gain();
    scheduler_state().scheduler_muted = on;
}

// scheduled_time from the stored wall time in the zone in force (rows of older copies get their
// wall time from scheduled_time first).
void refresh_times(std::vector<ScheduledEvent>& events) {
    for (ScheduledEvent& e : events) {
        WallTime w;
        // Rows without parseable wall text get one from their stored Unix time, and it is written
        // back once.
        if (!parse_wall_time(e.wall_time, w)) {
            w = from_unix(e.scheduled_time);
            e.wall_time = wall_time_text(w);
            set_scheduled_event_wall_time(e.id, e.wall_time);
        }
        const std::int64_t t = to_unix(w);
        // The time is written only when the zone or the clocks moved it, so a check that changes
        // nothing stores nothing.
        if (t != e.scheduled_time) {
            e.scheduled_time = t;
            set_scheduled_event_time(e.id, t);
        }
    }
}

void fire(const ScheduledEvent& e, std::int64_t now) {
    SchedulerState& s = scheduler_state();
    // last_run is now at least scheduled_time, so the due test in check_schedule fails for this
    // occurrence even before the next time is stored.
    set_scheduled_event_last_run(e.id, now);
    if (e.action >= kPlayback && e.action <= kBoth) {
        Playlist& list = playlist();
        list.entries = {e.source_path};
        list.current = -1;
        if (e.action == kRecording) {
            // Recording only: heard by nobody, recorded at full level (the recorder sits before
            // the volume stage). No mute announcement.
            set_scheduler_mute(true);
        }
        play_item(0, true);
        // Recording and Both start recording unless it is already running.
        if (e.action != kPlayback && !is_recording()) toggle_recording();
        if (e.duration > 0) {
            s.pending_stop_action = e.stop_action;
            // Any running end timer is replaced; a duration of 30 minutes arms it for 1,800,000
            // ms.
            ui().kill_timer(kEndTimer);
            ui().start_timer(kEndTimer, e.duration * 60000);
        }
    }
    say(tr("Scheduled event:") + " " + e.name);
    WallTime w;
    if (!parse_wall_time(e.wall_time, w)) w = from_unix(e.scheduled_time);
    // Repeat values outside Once..Monthly are treated as Once, and the event is disabled.
    if (e.repeat_type == kOnce || e.repeat_type < kOnce || e.repeat_type > kMonthly) {
        set_scheduled_event_enabled(e.id, false);
        return;
    }
    // Missed periods are skipped: a daily 07:00 event fired at 09:00 moves to 07:00 the next day.
    const WallTime next = next_occurrence(w, e.repeat_type, now);
    set_scheduled_event_wall_time(e.id, wall_time_text(next));
    set_scheduled_event_time(e.id, to_unix(next));
}

bool save(int id, const EventInput& in, int& new_id) {
    const int duration = std::max(0, in.duration);
    // The date is made valid before storing, so 31 February 2026 is saved as 3 March.
    const WallTime w = normalise(in.when);
    const std::int64_t t = to_unix(w);
    if (id < 0) {
        new_id = add_scheduled_event(in.name, in.action, in.source_type, in.source_path, in.radio_station_id, t, in.repeat_type,
                                     in.enabled, duration, in.stop_action);
        if (new_id < 0) return false;
        id = new_id;
    } else if (!update_scheduled_event(id, in.name, in.action, in.source_type, in.source_path, in.radio_station_id, t, in.repeat_type,
                                       in.enabled, duration, in.stop_action)) {
        return false;
    }
    // The new id stays in new_id even when storing the wall text fails.
    return set_scheduled_event_wall_time(id, wall_time_text(w));
}

}  // namespace

SchedulerState& scheduler_state() {
    static SchedulerState s;   // GUI thread
    return s;
}

void reset_scheduler() { scheduler_state() = SchedulerState{}; }

WallTime next_occurrence(const WallTime& wall, int repeat, std::int64_t now) { return next_after(wall, repeat, now); }

void check_schedule(std::int64_t now) {
    refresh_time_zone();
    std::vector<ScheduledEvent> events = list_scheduled_events();
    refresh_times(events);
    std::vector<ScheduledEvent> due;
    // An event is due when it is enabled, its time has been reached and it has not run since that
    // time.
    for (const ScheduledEvent& e : events)
        if (e.enabled && e.scheduled_time <= now && e.last_run < e.scheduled_time) due.push_back(e);
    // The sort is stable, so events with the same time fire in list order.
    std::stable_sort(due.begin(), due.end(), [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.scheduled_time < b.scheduled_time; });
    for (const ScheduledEvent& e : due) fire(e, now);
}

void end_scheduled_event(std::int64_t) {
    SchedulerState& s = scheduler_state();
    ui().kill_timer(kEndTimer);
    if (s.scheduler_muted) set_scheduler_mute(false);
    // The action is read, then cleared to -1, so a repeated call stops nothing; -1 or an unknown
    // value falls to the default case.
    const int action = s.pending_stop_action;
    s.pending_stop_action = -1;
    switch (action) {
        case kStopBoth:
            transport_stop();
            if (is_recording()) stop_recording();
            say(tr("Scheduled event ended"));
            break;
        case kStopPlayback:
            transport_stop();
            say(tr("Scheduled playback ended"));
            break;
        case kStopRecording:
            if (is_recording()) {
                stop_recording();
                say(tr("Scheduled recording ended"));
            }
            break;
        default: break;
    }
}

SchedulerDialogs& scheduler_dialogs() {
    static SchedulerDialogs d;   // GUI thread
    return d;
}

bool scheduler_command(int id) {
    if (id != kCmdSchedule) return false;
    if (scheduler_dialogs().scheduler) scheduler_dialogs().scheduler();
    return true;
}

int add_event(const EventInput& e) {
    int id = -1;
    // A row that was added but whose wall text failed to store still yields its id.
    return save(-1, e, id) ? id : (id >= 0 ? id : -1);
}

bool update_event(int id, const EventInput& e) {
    int unused = -1;
    return save(id, e, unused);
}

}  // namespace tl::scheduler

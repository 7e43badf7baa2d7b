// Scheduled events: playback, recording or both at a set local time, once or repeating, from a
// file or a radio favourite's stored URL, with an optional stop after some minutes.
//
// Time comes in as Unix seconds (`now`), so tests drive the scheduler without waiting: the main
// window's timer 402 calls check_schedule(time now) every minute (and once at start-up, so a
// missed event fires at once, however late, and only once), timer 403 calls end_scheduled_event.
// Each check reads the time zone again and recomputes every event's scheduled_time from its
// stored local wall time, so an event saved for 07:00 fires at 07:00 local after the clocks or
// the zone change. Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scheduler/local_time.h"
#include "storage/database.h"

namespace tl::scheduler {

inline constexpr int kEndTimer = 403;   // the main window's one-shot timer of a timed event

enum Action : int { kPlayback = 0, kRecording = 1, kBoth = 2 };
enum StopAction : int { kStopBoth = 0, kStopPlayback = 1, kStopRecording = 2 };
enum Source : int { kFile = 0, kRadio = 1 };

struct SchedulerState {
    int pending_stop_action = -1;    // the stop action of the event whose timer runs; -1: none
    bool scheduler_muted = false;    // the scheduler muted playback for a recording-only event
};
SchedulerState& scheduler_state();
void reset_scheduler();

// Fires every due event in time order and moves repeating ones on.
void check_schedule(std::int64_t now);
// The end of a timed event (timer 403): the scheduler's mute is lifted, then the stop action.
void end_scheduled_event(std::int64_t now);

// The next local occurrence of `repeat` after one that was due at `wall`, advanced by whole
// periods until it lies after `now`.
WallTime next_occurrence(const WallTime& wall, int repeat, std::int64_t now);

// An event as the dialogs and the command-line tool edit it.
struct EventInput {
    std::string name;
    int action = kPlayback;
    int source_type = kFile;
    std::string source_path;       // the file, or the favourite's URL copied at save time
    int radio_station_id = 0;
    WallTime when;
    int repeat_type = kOnce;
    bool enabled = true;
    int duration = 0;              // minutes; negative values are saved as 0
    int stop_action = kStopBoth;
};
// The new id, or -1.
int add_event(const EventInput& e);
bool update_event(int id, const EventInput& e);

// The scheduler's window, installed by the front end.
struct SchedulerDialogs {
    std::function<void()> scheduler;   // Ctrl+S, modal to the main window
};
SchedulerDialogs& scheduler_dialogs();

// Runs the scheduler command (108 opens the Scheduler dialog); false for other ids.
bool scheduler_command(int id);

}  // namespace tl::scheduler

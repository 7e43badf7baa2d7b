// Start-up and shutdown of the player, and the receiving side of the file hand-over.
//
// The front end calls these in order:
//   1. startup_prepare(args)       log, instance decision, settings, command-line files
//   2. (create the main window and install the UI services)
//   3. main_window_create()        the creation branch; false refuses the window
//   4. (show the window)
//   5. restore_state_if_no_files() the saved list and position when the command line named none
//   6. start_hand_over_listener()  other processes may now hand files over
//      watch_stop_requests()       SIGTERM, SIGINT and the session's end close the main window
//   7. (run the event loop; kMsgHandOver messages go to receive_hand_over via on_message)
//   8. run_shutdown()              once, when the main window closes (Alt+F4, Exit, a stop
//                                  signal, the end of the desktop session)
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "playback/folder_scan.h"

namespace tl {

// Timers of the main window.
enum TimerId : int {
    kTimerStatus = 400,        // every 250 ms: refresh the status bar
    kTimerBatchOpen = 401,     // one-shot: open the handed-over files as one batch
    kTimerSchedule = 402,      // every 60000 ms: scheduler check
    kTimerScheduledEnd = 403,  // one-shot: end of a timed scheduled event
    kTimerHidePointer = 410,   // one-shot: hide the mouse pointer in fullscreen video
};

inline constexpr int kStatusPeriodMs = 250;
inline constexpr int kSchedulePeriodMs = 60000;
// The scheduler's check period: kSchedulePeriodMs, or TUNELARK_SCHEDULE_CHECK_MS (tests).
int schedule_period_ms();
inline constexpr int kBatchDelayMs = 300;

struct StartupState {
    std::vector<std::string> pending_opens;   // handed-over files waiting for timer 401
    FolderScanNote folder_note;               // the command line's folders, told once speech runs
    std::uint32_t start_tick = 0;             // tick() when the main window was created
    bool shut_down = false;                   // run_shutdown() has run
    // Millisecond tick source (wraps at 2^32); tests replace it.
    std::function<std::uint32_t()> tick;
};
StartupState& startup_state();
void reset_startup_state();
// Milliseconds from the state's tick source (a monotonic clock by default).
std::uint32_t startup_tick();

// True when the path names an existing file or folder.
bool path_exists(const std::string& path);
// The arguments (program name excluded) that name existing files or folders, in order.
std::vector<std::string> existing_arguments(const std::vector<std::string>& args);
// The locations the arguments stand for: existing arguments in order, playlist files
// (.m3u, .m3u8, .pls) replaced by their entries, the others unchanged; missing ones dropped.
// The folder scans of the playlists' entries add their results to `note` when given.
std::vector<std::string> collect_command_line_files(const std::vector<std::string>& args,
                                                    FolderScanNote* note = nullptr);
// A starting process hands its files over when several instances are not allowed, or when it
// was given at least one existing file.
bool wants_hand_over(bool allow_multiple_instances, const std::vector<std::string>& args);
// Appends one location to `list`; a playlist file contributes its entries (its folders scanned
// within their bounds, the results added to `note` when given).
void append_location(std::vector<std::string>& list, const std::string& location, FolderScanNote* note = nullptr);

enum class StartupResult {
    BecomePlayer,   // go on and create the main window
    HandedOver,     // the running player took the files: end with 0
};
// Instance decision in `instance_dir`: takes the instance lock, or hands the existing
// arguments to the running player when this process wants to. A player that cannot be
// reached (not listening yet) makes this process a player of its own.
StartupResult claim_instance(const std::vector<std::string>& args, bool allow_multiple_instances,
                             const std::string& instance_dir);

// Start-up up to the window: log start, instance decision, settings, command-line files
// collected into the Playlist. Relative paths among the arguments are first made absolute
// against this process's folder (app/command_line.h); URLs stay as they are.
StartupResult startup_prepare(const std::vector<std::string>& args);

// The creation branch of the main window. False refuses the window (the audio engine could not
// be initialised); the caller then shows "Failed to create window." and ends with 1.
bool main_window_create();
// Says once (and logs) that the database opened at start-up was damaged and set aside.
void report_database_damage();
// Joins the modules that tell the ones above them of events: the main window refreshes its
// title and status bar when told, the seek units move by chapters, and play_item announces a
// new entry. Part of main_window_create; tests that need a whole player call it too.
void connect_modules();

// State restore of the settings store, only when the Playlist is still empty.
void restore_state_if_no_files();
// Opens the saved list and seeks to the saved position (RememberState must be on; otherwise
// nothing happens).
void restore_saved_state();

// Starts listening for hand-overs when this process holds the instance lock.
void start_hand_over_listener();
// The listener thread's news of a stored record: posts kMsgHandOver with its inbox id.
void notify_hand_over(std::intptr_t id);

// SIGTERM and SIGINT (platform/stop_signals.h) and the desktop session manager's end of the
// session (platform/session_end.h) post the Exit command, so the GUI thread runs the same close
// as Alt+F4; run_shutdown() ends both watches.
void watch_stop_requests();

// The shutdown sequence; runs once, later calls do nothing.
void run_shutdown();

// A file handed over by a starting process (marking 1 for its first file, 2 for later ones).
void receive_hand_over(int marking, const std::string& path);
// Timer 401: the pending opens become the Playlist and its first entry plays.
void batch_open();

}  // namespace tl

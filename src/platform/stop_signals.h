// SIGTERM and SIGINT as a request to stop in order.
//
// A signal handler may do next to nothing safely, so the handler installed here only writes the
// signal's number to a pipe; a watcher thread reads it and calls the callback given to
// stop_signals_watch() on that thread (the callback passes the request on to the GUI thread).
// Each handler runs once: it puts the signal's default action back, so a second signal of the
// same kind ends the process at once should the orderly stop hang.
//
// A signal that is ignored when the watch begins stays ignored (a script's background job starts
// with SIGINT ignored, and so does a program started with nohup-like wrappers).
//
// On Windows the console's control events take the signals' place (Ctrl+C as SIGINT, Ctrl+Break
// as SIGBREAK; the console closing, log-off and shutdown as SIGTERM), with the same contract;
// stop_signals_windows.cpp tells the details.
//
// Threads: stop_signals_watch() and stop_signals_unwatch() belong to one thread (the GUI thread in
// the player); the callback runs on the watcher thread.
#pragma once

#include <functional>

namespace tl {

// Installs the handlers and starts the watcher thread. False when the pipe or the thread cannot be
// made (nothing is installed then); true at once when a watch already runs.
bool stop_signals_watch(std::function<void(int signal)> on_stop);
// Puts back the actions the signals had before the watch and ends the watcher thread. A callback
// in progress finishes first. Safe to call when no watch runs.
void stop_signals_unwatch();
bool stop_signals_watching();

}  // namespace tl

// One running player per user, and handing files from a starting process to it.
//
// The running player holds an exclusive flock on <folder>/instance.lock for the life of the
// process (the kernel drops it when the process dies, also after a kill -9) and listens on
// the unix-domain socket <folder>/handover.sock. A starting process that wants to hand its
// files over connects to that socket and sends one record per path, the first marked 1 and
// the later ones 2; it waits for the receiver's acknowledgement of each record, so every file
// has been handled by the running player's GUI thread when the sender ends.
//
// On Windows a named mutex is the lock and WM_COPYDATA to a hidden message-only window carries
// the records (UTF-16 paths); the `folder` arguments only name them, nothing is made in the
// folder. The threads and the waiting are the same. single_instance_windows.cpp tells the names.
//
// A connected client must send each record whole within kHandOverReadDeadlineMs, or the listener
// drops it and serves the next one; stopping the listener never waits for a client.
//
// Threads: the listener runs on its own thread. For each record it stores the record in the
// hand-over inbox, calls the receiver's notify function with the inbox id (the player posts
// kMsgHandOver with it, which wakes the GUI thread) and waits until
// the GUI thread has run handover_dispatch() for it (or a generous time limit passes); only
// then does it acknowledge the record to the sender.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tl {

// <runtime dir>/tunelark: the folder of the lock file and the socket.
std::string instance_folder();

// Takes the per-user instance lock in `folder` (created with mode 0700 when missing).
// True when this process now holds it; false when another process holds it (or the lock file
// cannot be made). The lock stays held until instance_lock_release() or the end of the process.
bool instance_lock_acquire(const std::string& folder);
void instance_lock_release();
bool instance_lock_held();

// Sender side. Connects to <folder>/handover.sock; false at once when nobody listens there
// (the caller then becomes a player of its own). Otherwise sends the paths in order and waits
// for each acknowledgement; true when every record was acknowledged.
bool handover_send(const std::string& folder, const std::vector<std::string>& paths);

// Receiver side. Binds <folder>/handover.sock (a stale socket file is removed first) and starts
// the listener thread, which calls `notify` with the inbox id of each record it stores; notify
// must not block (it posts to the GUI thread). False when the socket cannot be made.
bool handover_listen(const std::string& folder, std::function<void(std::intptr_t id)> notify);
// Stops the listener thread, closes and unlinks the socket. Records still waiting in the inbox
// are dropped. Safe to call when not listening.
void handover_stop();

// GUI thread, for a notified inbox id: hands the stored record (marking, path) to `receive`
// and then releases the waiting listener. False when the id is unknown (already handled or
// dropped).
bool handover_dispatch(std::intptr_t id, const std::function<void(int marking, const std::string& path)>& receive);

// How long the listener waits for the GUI thread per record before acknowledging anyway.
inline constexpr int kHandOverGuiWaitMs = 10000;
// How long the listener waits for a client to send one whole record.
inline constexpr int kHandOverReadDeadlineMs = 1000;

}  // namespace tl

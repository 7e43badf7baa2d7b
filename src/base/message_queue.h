// Messages from any thread to the GUI thread, the program's only way up from engine threads
// and workers. post_message() appends under one short lock and wakes the GUI thread once
// (repeated posts before the GUI drains merge into one wake-up); the GUI thread then calls
// drain_messages(), which hands each message to the main window's dispatcher in order.
#pragma once

#include <cstdint>
#include <functional>

namespace tl {

// Window message numbers of the main window.
enum Msg : int {
    kMsgCommand = 0x0111,         // a menu command: wparam = command id, lparam = its argument
    kMsgSpeechFlush = 1025,       // WM_USER+1
    kMsgStreamTitle = 1027,       // WM_USER+3
    kMsgYoutubeCached = 1029,     // WM_USER+5
    kMsgYoutubeResults = 1030,    // WM_USER+6: a YouTube search or download finished
    kMsgTray = 1034,              // WM_USER+10
    kMsgPodcastDownload = 1125,   // WM_USER+101
    kMsgPodcastFeed = 1126,       // WM_USER+102: a feed fetch of the Podcasts dialog finished
    kMsgUpdateInfo = 1224,        // WM_USER+200
    kMsgUpdateDownloaded = 1225,  // WM_USER+201
    kMsgStreamEnd = 1074,         // WM_USER+50: the output stream ended (the GUI turns it into Next)
    kMsgDownloadDone = 1075,      // WM_USER+51: a URL stream finished downloading
    kMsgRecordingFailed = 1081,   // WM_USER+57: the recorder stopped on a write error: lparam = errno
    kMsgVideoEnded = 1082,        // WM_USER+58: the video reached its end (the GUI turns it into Next)
    kMsgVideoLoaded = 1083,       // WM_USER+59: libmpv has opened the video (its title and length are known)
    kMsgHotkey = 0x0312,          // a global hotkey was pressed: wparam = its id (app/hotkeys.h)
    kMsgHandOver = 0x004A,        // a file handed over by a starting process: lparam = index into
                                  // the hand-over inbox (platform/single_instance.h)
};

struct Message {
    int msg = 0;
    std::intptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

// Any thread.
void post_message(int msg, std::intptr_t wparam, std::intptr_t lparam);
inline void post_command(int id, std::intptr_t lparam = 0) { post_message(kMsgCommand, id, lparam); }

// GUI thread: hands every queued message to `dispatch`, oldest first, until the queue is empty.
// Returns how many were handled.
int drain_messages(const std::function<void(const Message&)>& dispatch);

// Tests.
void clear_messages();
int pending_message_count();

}  // namespace tl

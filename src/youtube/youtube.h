// YouTube in the player: the dialog's logic (entry action, results, more results, downloads),
// playing a result from the audio cache, the commands "&YouTube...", "&Test YouTube playback"
// and "C&lear YouTube cache...", and the start-up and shutdown reset.
//
// Searches, downloads and cache fills run on worker threads with copies of what they need; they
// hand their results to the GUI thread through a mailbox and a posted message
// (kMsgYoutubeResults, kMsgYoutubeCached), where on_youtube_message() takes them over.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "youtube/search.h"

namespace tl {

// The dialog's window, installed by youtube/ui. GUI thread.
struct YoutubeDialogHooks {
    std::function<void()> open;             // creates and shows the dialog
    std::function<bool()> is_open;
    std::function<void()> raise;            // brings the open dialog to the front
    std::function<void()> refill;           // the list from youtube_results(), Load More state
    std::function<void(int index)> select;  // selects a list row
};
YoutubeDialogHooks& youtube_dialog_hooks();

// The dialog's state. GUI thread.
struct YoutubeDialogState {
    std::vector<YouTubeResult> results;
    std::string next_token;
    std::string last_query;
    std::string playlist_id;
    bool playlist_mode = false;
    bool loading_more = false;    // an automatic continuation is running (one at a time)
    unsigned search_serial = 0;   // the search whose results are awaited; older ones are dropped
};
YoutubeDialogState& youtube_dialog();

// Entry action: a playlist link loads it, a video link plays it, anything else is searched.
void youtube_entry_action(const std::string& text);
// Plays the result at `index` of the list.
void youtube_play_selected(int index);
// "&Load More" (also when the selection reaches the last row, `automatic`).
void youtube_load_more(bool automatic, int selected_index = -1);
void youtube_selection_changed(int index);
// "&Download" on the result at `index`.
void youtube_download(int index);
// "Cancel Do&wnload": ends the running download (its result says so), or says there is none.
void youtube_cancel_download();
// Tests: how long a download may go without progress before it ends (a minute).
void set_download_idle_limit_for_tests(int ms);

// Plays a video id (GUI thread): from the cache at once, else downloads it first.
bool play_youtube_video(const std::string& id);

// The commands 105, 118 and 119; false for other ids.
bool youtube_command(int id);
// kMsgYoutubeResults and kMsgYoutubeCached: takes over what the workers finished.
void on_youtube_message();

// Start-up and shutdown: forgets the dialog state and leftovers of killed downloads; at
// shutdown also ends every yt-dlp run and waits (bounded) for the workers.
void reset_youtube_state();
void shutdown_youtube();

// The settings the self-update needs, copied on the GUI thread.
struct SelfUpdateConfig;
SelfUpdateConfig self_update_config();
// Starts the yt-dlp self-update on a worker after `delay_ms` (5 s after start-up); an updated
// copy becomes the path in use on the GUI thread. Silent.
void start_ytdlp_update(int delay_ms = 5000);

// Tests: waits until no worker runs (at most `ms`); true when none is left.
bool wait_youtube_workers(int ms);

}  // namespace tl

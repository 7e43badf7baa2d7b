// What the Podcasts dialog does: the subscriptions (add by URL or from a search result, remove,
// reorder, refresh, OPML import and export), the episode list of the podcast shown, playing and
// downloading episodes, the search and its preview, and the command that opens the dialog.
// The dialog itself (podcasts/ui/) only shows this state and calls these functions.
//
// GUI thread only. The dialog fetches feeds on a worker (start_open_subscription and the other
// start_ functions below) and stays responsive; the functions without "start_" do the same work
// in one blocking call. Searches, previews and OPML imports block while the dialog waits. Every
// spoken text goes through tr() and interrupts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "podcasts/downloads.h"
#include "podcasts/feed.h"
#include "podcasts/search.h"
#include "storage/database.h"

namespace tl {

// The dialog's lists: row i of each list box is element i of its vector.
struct PodcastsView {
    std::vector<PodcastSubscription> subscriptions;
    std::vector<Episode> episodes;          // of the podcast shown last
    std::vector<PodcastResult> results;     // of the last search
    int current_podcast_id = -1;            // whose episodes were loaded with Enter; -1 at opening
};
// The one view of the process (GUI thread); reset when the dialog opens.
PodcastsView& podcasts_view();
void reset_podcasts_view();

// The podcasts' windows, installed by the front end (tests put fakes in).
// What a feed fetch of the dialog was for.
enum class FeedTaskKind {
    Add,       // add_podcast_url
    Open,      // open_subscription
    Refresh,   // refresh_subscription
    Load,      // load_episodes
};

struct PodcastDialogs {
    std::function<void()> podcasts;   // Ctrl+Shift+P, modal to the main window
    // The Add Podcast dialog: true on OK with a non-empty, trimmed URL.
    std::function<bool(std::string& url, std::string& user, std::string& password)> add_podcast;
    // The read-only report with its caption.
    std::function<void(const std::string& caption, const std::string& text)> show_report;
    // Set by the Podcasts dialog while it is open: a fetch it started has ended and its result is
    // in the view (called on the GUI thread, after what the fetch says was said).
    std::function<void(FeedTaskKind kind, bool ok)> fetched;
};
PodcastDialogs& podcast_dialogs();

// ---- subscriptions -----------------------------------------------------------------------------

void refill_subscriptions(PodcastsView& view);
// The Add Podcast dialog's OK: the URL trimmed of spaces and tabs, cut to 511 characters; an
// empty one shows "Please enter a feed URL." and gives false (the dialog stays open).
bool accept_feed_url(std::string& url);
// Add URL once the dialog gave a URL: "Fetching feed", then "Podcast added", "Already subscribed
// or failed", or "Failed to fetch feed" with the report. The credentials are used for this one
// fetch. True when a subscription was stored.
bool add_podcast_url(PodcastsView& view, const std::string& url, const std::string& user, const std::string& password);
// The "&Add URL..." button: the dialog, then add_podcast_url.
bool add_podcast_command(PodcastsView& view);
// "S&ubscribe" or a double-click on a result.
bool subscribe_result(PodcastsView& view, int row);
// Delete: asks `Unsubscribe from "NAME"?`; on Yes removes it and says "Unsubscribed". The row to
// select after, or -1 (nothing removed, or the list is empty).
int unsubscribe(PodcastsView& view, int row);
// Ctrl+Up (-1) and Ctrl+Down (+1): the new row, or -1 at either end.
int move_subscription(PodcastsView& view, int row, int direction);
// Enter or a double-click on a subscription: its episodes, and it becomes the current podcast.
bool open_subscription(PodcastsView& view, int row);
// "&Refresh": the episodes again, the subscription marked updated; the current podcast stays.
bool refresh_subscription(PodcastsView& view, int row);

// Fills the episode list: "Loading episodes", then "%d episodes", or "Failed to load episodes"
// with the report "Podcast Load Failed".
// `subscription_id` (when > 0) is the subscription the feed belongs to: a feed moved for good
// (301 or 308) gets its new address stored there.
bool load_episodes(PodcastsView& view, const std::string& url, int subscription_id = 0);

// ---- feed fetches on a worker --------------------------------------------------------------------
//
// The same work as add_podcast_url, open_subscription and refresh_subscription, with the same
// texts and results, but the network part runs on a worker thread and the call returns at once:
// it says "Fetching feed" or "Loading episodes" and starts the worker, which posts
// kMsgPodcastFeed when the feed is read; the main window then calls on_podcast_feed_message(),
// which says and stores the result and calls podcast_dialogs().fetched. The view is left as it
// was until the result arrives. One fetch at a time: starting one cancels the one running, whose
// result is never heard. False when nothing was started (no such row).
bool start_add_podcast_url(PodcastsView& view, const std::string& url, const std::string& user,
                           const std::string& password);
// The "&Add URL..." button: the Add Podcast dialog, then start_add_podcast_url.
bool start_add_podcast_command(PodcastsView& view);
bool start_open_subscription(PodcastsView& view, int row);
bool start_refresh_subscription(PodcastsView& view, int row);
// True while a started fetch has not delivered its result.
bool feed_fetch_running();
// Escape while a fetch runs: it is told to stop, its result will be dropped, and "Cancelled" is
// said (unless `say` is false: the dialog closing). False (nothing said) when none runs.
bool cancel_feed_fetch(bool say = true);
// GUI thread, on kMsgPodcastFeed: takes over the fetches that ended.
void on_podcast_feed_message();
// Tests: waits up to `ms` until no fetch worker runs; true when none is left.
bool wait_feed_workers(int ms);

// ---- OPML ----------------------------------------------------------------------------------------

// "No feeds found in file", or "Importing feeds" then "Imported %d feeds[, %d skipped]". A nameless
// entry is named by its feed's title, else "Unknown Podcast". How many were imported.
int import_opml(PodcastsView& view, const std::string& path);
// "No subscriptions to export", "Failed to create file" or "Exported %d subscriptions".
bool export_opml(const std::string& path);

// ---- search ---------------------------------------------------------------------------------------

// "Searching", then "%d results" or "No results". True with results. An empty query does nothing.
bool run_podcast_search(PodcastsView& view, const std::string& query);
// Enter on a result: "Loading preview", then its first episode plays ("Playing"), or "No
// episodes found". Nothing is subscribed.
void preview_result(const PodcastsView& view, int row);

// ---- playing and downloading --------------------------------------------------------------------

// Enter in the episode list: the selected episodes (rows in list order) become the playlist, the
// first one's chapter file is read, and "Playing" or "Playing %d episodes" is said.
void play_episodes(const PodcastsView& view, const std::vector<int>& rows);
// A double-click on an episode: that one alone.
void play_episode_alone(const PodcastsView& view, int row);

// Shift+Delete in the episode list: the downloads of the selected episodes (queued or running)
// are cancelled, and "Download cancelled" is said; "No download of this episode" when none of
// them was downloading, "No episode selected" without a selection.
void cancel_episode_download(const PodcastsView& view, const std::vector<int>& rows);

// "&Download" (`all` false, the selected rows) and "Download &All" (`all` true).
void download_episodes(const PodcastsView& view, const std::vector<int>& rows, bool all);
// The folder of a download request (with OrganizeByFeed, the subscription's own folder, made).
std::string download_folder(const PodcastsView& view);
// The requests for these episodes into `folder`; `skipped` counts those already on disk.
std::vector<DownloadItem> download_requests(const std::vector<Episode>& episodes, const std::string& folder,
                                                   int* skipped);

// Opens the dialog for command 940; false for any other id.
bool podcasts_command(int id);

}  // namespace tl

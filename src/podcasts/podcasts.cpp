/*
 * Runs the podcast pane: subscriptions, episode loading, OPML import and export, directory search,
 * and playing and downloading episodes, all working on one PodcastsView and reaching dialogs
 * through PodcastDialogs hooks. A feed fetch has three steps: begin_feed_task speaks on the GUI
 * thread, run_feed_task does the network work and the parsing, and finish_feed_task updates the
 * view and the database. The blocking calls run all three in a row. The start_ calls run the
 * middle step on a detached worker, which puts its serial and outcome into the FeedFetches mailbox
 * and posts kMsgPodcastFeed. on_podcast_feed_message then applies only the awaited serial, so a
 * newer start or a cancel makes older results be dropped.
 */
#include "podcasts/podcasts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/command_ids.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "info/chapters.h"
#include "platform/files.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "podcasts/downloads.h"
#include "podcasts/opml.h"
#include "speech/speech.h"
#include "storage/database.h"

namespace tl {
namespace {

// accept_feed_url cuts typed URLs to this many characters before trimming them.
constexpr std::size_t kMaxUrlChars = 511;

template <class T>
bool valid_row(const std::vector<T>& list, int row) {
    // Negative rows and rows at or past the end are both rejected.
    return row >= 0 && row < static_cast<int>(list.size());
}

void show_report(const std::string& caption, const std::string& text) {
    // With no dialog hook set, the report is dropped without a word.
    if (podcast_dialogs().show_report) podcast_dialogs().show_report(caption, text);
}

void play_urls(const std::vector<std::string>& urls) {
    Playlist& list = playlist();
    // The entries are replaced, not appended to, and the current index is reset to -1 before the
    // first entry is asked for.
    list.entries = urls;
    list.current = -1;
    play_item(0, true);
}

// Said before a wait, not after it: the GUI thread blocks while the server answers.
void say_before_wait(const std::string& text) {
    speak(text, true);
    speech_flush();
}

int store_subscription(const std::string& name, const std::string& url) {
    // Callers treat a result of 1 or more as a new subscription, and anything less as a duplicate
    // or a failure.
    return add_podcast_subscription(clean_podcast_name(name), url, std::string());
}

// ---- one feed fetch, in three steps ----
// The blocking calls run the three in a row; the start_ functions run the middle one on a worker.

struct FeedTask {
    // Chooses what finishing does: Add stores a subscription and leaves the episodes alone, Open
    // also makes the subscription current, Refresh marks it updated, and Load only fills the
    // episodes.
    FeedTaskKind kind = FeedTaskKind::Load;
    std::string url;
    std::string user;                // credentials for this one fetch (Add)
    std::string password;
    int subscription_id = 0;         // the subscription the feed belongs to (0: none)
};

struct FeedOutcome {
    // Holds fetch_feed's result, which is true only when at least one episode was found.
    bool ok = false;
    ParsedFeed feed;
    FetchDiagnostics diagnostics;
};

// GUI thread: what is said before the wait.
void begin_feed_task(const FeedTask& task) {
    say_before_wait(task.kind == FeedTaskKind::Add ? tr("Fetching feed") : tr("Loading episodes"));
}

// Any thread: the network and the parser, nothing else.
FeedOutcome run_feed_task(const FeedTask& task, const std::atomic<bool>* cancel) {
    FeedOutcome out;
    out.ok = fetch_feed(task.url, task.user, task.password, out.feed, &out.diagnostics, cancel);
    return out;
}

// GUI thread: the result into the view and the database, and what is said of it.
bool finish_feed_task(PodcastsView& view, const FeedTask& task, FeedOutcome& outcome) {
    const FetchDiagnostics& diagnostics = outcome.diagnostics;
    if (task.kind == FeedTaskKind::Add) {
        if (!outcome.ok) {
            speak(tr("Failed to fetch feed"), true);
            show_report(tr("Podcast Fetch Failed"), feed_diagnostics_text(task.url, diagnostics));
            return false;
        }
        // A feed without a channel title is stored under the translated "Unknown Podcast".
        const std::string name = outcome.feed.title.empty() ? tr("Unknown Podcast") : outcome.feed.title;
        // A feed that has moved for good is stored at its new address.
        if (store_subscription(name, diagnostics.moved_to.empty() ? task.url : diagnostics.moved_to) >= 1) {
            refill_subscriptions(view);
            speak(tr("Podcast added"), true);
            return true;
        }
        speak(tr("Already subscribed or failed"), true);
        return false;
    }
    // Only Open changes current_podcast_id, which download_folder later uses to choose the feed's
    // subfolder.
    if (task.kind == FeedTaskKind::Open) view.current_podcast_id = task.subscription_id;
    // The list is cleared even when the fetch fails, so a failed load shows no episodes instead of
    // the previous podcast's.
    view.episodes.clear();
    bool loaded = false;
    if (!outcome.ok) {
        speak(tr("Failed to load episodes"), true);
        show_report(tr("Podcast Load Failed"), feed_diagnostics_text(task.url, diagnostics));
    } else {
        // Moved for good (301 or 308): the subscription follows the feed to its new address.
        if (task.subscription_id > 0 && !diagnostics.moved_to.empty() &&
            set_podcast_feed_url(task.subscription_id, diagnostics.moved_to))
            refill_subscriptions(view);
        view.episodes = std::move(outcome.feed.episodes);
        speak(format(tr("%d episodes").c_str(), static_cast<int>(view.episodes.size())), true);
        loaded = true;
    }
    // A refresh marks the subscription updated whether or not the load succeeded.
    if (task.kind == FeedTaskKind::Refresh) mark_podcast_updated(task.subscription_id);
    return loaded;
}

// Runs all three steps on the calling thread and blocks it until the server answers; no cancel
// flag is passed.
bool run_feed_task_now(PodcastsView& view, const FeedTask& task) {
    begin_feed_task(task);
    FeedOutcome outcome = run_feed_task(task, nullptr);
    return finish_feed_task(view, task, outcome);
}

// The task of a subscription's row, or false when there is no such row.
bool subscription_task(const PodcastsView& view, int row, FeedTaskKind kind, FeedTask& task) {
    if (!valid_row(view.subscriptions, row)) return false;
    const PodcastSubscription& s = view.subscriptions[static_cast<std::size_t>(row)];
    task.kind = kind;
    task.url = s.feed_url;
    task.subscription_id = s.id;
    return true;
}

// ---- fetches on workers ----

struct FeedFetches {
    std::mutex lock;
    std::condition_variable idle;   // `running` went down
    // --- guarded by lock: workers append their serial and outcome, the GUI thread takes them
    std::deque<std::pair<unsigned, FeedOutcome>> mailbox;
    int running = 0;                // workers that have not ended
    // --- GUI thread only
    unsigned last_serial = 0;
    unsigned awaited = 0;           // the serial of the fetch whose result is wanted; 0 = none
    FeedTask task;                  // of the awaited fetch
    PodcastsView* view = nullptr;   // where its result goes
    // The awaited fetch's flag: the GUI thread sets it, its worker (holding its own reference)
    // only reads it.
    std::shared_ptr<std::atomic<bool>> cancel;
};

FeedFetches& feed_fetches() {
    static FeedFetches* f = new FeedFetches;   // outlives static destruction: a worker may still end
    return *f;
}

// GUI thread: the awaited fetch is forgotten and its worker told to stop.
void drop_awaited(FeedFetches& f) {
    // The flag is set before the pointer is dropped; the worker holds its own reference, so it
    // still sees the flag. Its outcome still reaches the mailbox, and on_podcast_feed_message
    // ignores it because awaited no longer matches.
    if (f.cancel) f.cancel->store(true);
    f.awaited = 0;
    f.view = nullptr;
    f.cancel.reset();
}

// The order matters: the outcome is in the mailbox before the message is posted, so the handler
// finds it. running drops only after the post, so a true from wait_feed_workers means every worker
// has posted.
void worker_ended(unsigned serial, FeedOutcome outcome) {
    FeedFetches& f = feed_fetches();
    {
        std::lock_guard<std::mutex> hold(f.lock);
        f.mailbox.emplace_back(serial, std::move(outcome));
    }
    post_message(kMsgPodcastFeed, static_cast<std::intptr_t>(serial), 0);
    {
        std::lock_guard<std::mutex> hold(f.lock);
        --f.running;
    }
    f.idle.notify_all();
}

void start_feed_task(PodcastsView& view, const FeedTask& task) {
    FeedFetches& f = feed_fetches();
    // Cancels and forgets any fetch already awaited before the new one is recorded.
    drop_awaited(f);   // one at a time: the newest wins
    begin_feed_task(task);
    // For example, when last_serial is at the largest unsigned value, the increment wraps to 0 and
    // is bumped again to 1.
    if (++f.last_serial == 0) ++f.last_serial;
    const unsigned serial = f.last_serial;
    f.awaited = serial;
    f.task = task;
    f.view = &view;
    f.cancel = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard<std::mutex> hold(f.lock);
        // Counted before the thread exists, so wait_feed_workers cannot miss a worker that has not
        // started yet.
        ++f.running;
    }
    // The worker gets copies of all it needs and never sees the view.
    try {
        // The lambda copies the serial, the whole task (credentials included) and the shared flag.
        std::thread([serial, task, cancel = f.cancel] { worker_ended(serial, run_feed_task(task, cancel.get())); })
            .detach();
    } catch (...) {
        FeedOutcome failed;
        failed.diagnostics.error_message = "Could not start a thread";
        worker_ended(serial, std::move(failed));
    }
}

}  // namespace

PodcastsView& podcasts_view() {
    static PodcastsView view;
    return view;
}

void reset_podcasts_view() { podcasts_view() = PodcastsView{}; }

PodcastDialogs& podcast_dialogs() {
    static PodcastDialogs d;
    return d;
}

// ---- subscriptions -----------------------------------------------------------------------------

void refill_subscriptions(PodcastsView& view) { view.subscriptions = list_podcast_subscriptions(); }

bool accept_feed_url(std::string& url) {
    url = utf8_prefix(url, kMaxUrlChars);
    url = trim(url, " \t");
    if (url.empty()) {
        ui().message_box(tr("Please enter a feed URL."), tr("Add Podcast"), MessageIcon::Warning);
        return false;
    }
    // feed://, itpc://, pcast://, podcast:// and addresses without a scheme are what sites hand out.
    if (const std::string link = feed_link_url(url); !link.empty()) url = link;
    return true;
}

bool add_podcast_url(PodcastsView& view, const std::string& url, const std::string& user, const std::string& password) {
    return run_feed_task_now(view, FeedTask{FeedTaskKind::Add, url, user, password, 0});
}

bool add_podcast_command(PodcastsView& view) {
    std::string url, user, password;
    // A missing hook, a cancelled dialog or an empty URL returns false without any fetch.
    if (!podcast_dialogs().add_podcast || !podcast_dialogs().add_podcast(url, user, password) || url.empty())
        return false;
    return add_podcast_url(view, url, user, password);
}

bool subscribe_result(PodcastsView& view, int row) {
    if (!valid_row(view.results, row)) {
        speak(tr("Select a podcast first"), true);
        return false;
    }
    const PodcastResult& r = view.results[static_cast<std::size_t>(row)];
    // Stores the search result's name and feed URL directly; no feed is fetched.
    if (store_subscription(r.name, r.feed_url) >= 1) {
        refill_subscriptions(view);
        speak(tr("Subscribed"), true);
        return true;
    }
    speak(tr("Already subscribed or failed"), true);
    return false;
}

int unsubscribe(PodcastsView& view, int row) {
    if (!valid_row(view.subscriptions, row)) return -1;
    // Copied, because refill_subscriptions replaces the vector the reference would point into.
    const PodcastSubscription s = view.subscriptions[static_cast<std::size_t>(row)];
    if (!ui().ask_yes_no(tr("Unsubscribe from \"") + s.name + "\"?", tr("Unsubscribe"))) return -1;
    delete_podcast_subscription(s.id);
    refill_subscriptions(view);
    speak(tr("Unsubscribed"), true);
    const int remaining = static_cast<int>(view.subscriptions.size());
    if (remaining == 0) return -1;
    // Returns the row to select: the same row if it still exists, else the new last row. For
    // example, with 3 subscriptions, removing row 2 returns 1. The result is -1 when the user
    // declines or none remain.
    return row < remaining ? row : remaining - 1;
}

int move_subscription(PodcastsView& view, int row, int direction) {
    if (!valid_row(view.subscriptions, row) || (direction != -1 && direction != 1)) return -1;
    const int target = row + direction;
    if (!valid_row(view.subscriptions, target)) return -1;
    std::swap(view.subscriptions[static_cast<std::size_t>(row)], view.subscriptions[static_cast<std::size_t>(target)]);
    // Read after the swap, so this is the id of the moved subscription; it is then found again by
    // id in the reloaded list.
    const int moved_id = view.subscriptions[static_cast<std::size_t>(target)].id;
    save_podcast_order(view.subscriptions);
    refill_subscriptions(view);
    int now = -1;
    for (std::size_t i = 0; i < view.subscriptions.size(); ++i)
        if (view.subscriptions[i].id == moved_id) now = static_cast<int>(i);
    if (now < 0) return -1;
    const std::string& name = view.subscriptions[static_cast<std::size_t>(now)].name;
    if (now == 0) speak(name + tr(" moved to top"), true);
    else speak(name + tr(" moved below ") + view.subscriptions[static_cast<std::size_t>(now) - 1].name, true);
    return now;
}

bool load_episodes(PodcastsView& view, const std::string& url, int subscription_id) {
    view.episodes.clear();
    return run_feed_task_now(view, FeedTask{FeedTaskKind::Load, url, {}, {}, subscription_id});
}

bool open_subscription(PodcastsView& view, int row) {
    FeedTask task;
    return subscription_task(view, row, FeedTaskKind::Open, task) && run_feed_task_now(view, task);
}

bool refresh_subscription(PodcastsView& view, int row) {
    FeedTask task;
    return subscription_task(view, row, FeedTaskKind::Refresh, task) && run_feed_task_now(view, task);
}

// ---- feed fetches on a worker --------------------------------------------------------------------

bool start_add_podcast_url(PodcastsView& view, const std::string& url, const std::string& user,
                           const std::string& password) {
    // Always true: the outcome arrives later through on_podcast_feed_message and the fetched hook.
    start_feed_task(view, FeedTask{FeedTaskKind::Add, url, user, password, 0});
    return true;
}

bool start_add_podcast_command(PodcastsView& view) {
    std::string url, user, password;
    if (!podcast_dialogs().add_podcast || !podcast_dialogs().add_podcast(url, user, password) || url.empty())
        return false;
    return start_add_podcast_url(view, url, user, password);
}

bool start_open_subscription(PodcastsView& view, int row) {
    FeedTask task;
    if (!subscription_task(view, row, FeedTaskKind::Open, task)) return false;
    start_feed_task(view, task);
    return true;
}

bool start_refresh_subscription(PodcastsView& view, int row) {
    FeedTask task;
    if (!subscription_task(view, row, FeedTaskKind::Refresh, task)) return false;
    start_feed_task(view, task);
    return true;
}

// Tells whether a result is still awaited, not whether any worker thread is alive.
bool feed_fetch_running() { return feed_fetches().awaited != 0; }

bool cancel_feed_fetch(bool say) {
    FeedFetches& f = feed_fetches();
    if (f.awaited == 0) return false;
    // The worker keeps running until it polls the flag; whatever it returns is ignored.
    drop_awaited(f);
    if (say) speak(tr("Cancelled"), true);
    return true;
}

void on_podcast_feed_message() {
    FeedFetches& f = feed_fetches();
    std::deque<std::pair<unsigned, FeedOutcome>> ended;
    {
        std::lock_guard<std::mutex> hold(f.lock);
        // Swapped out under the lock and handled outside it, so workers can keep appending while
        // the view is updated.
        ended.swap(f.mailbox);
    }
    for (auto& [serial, outcome] : ended) {
        if (serial != f.awaited || !f.view) continue;   // cancelled, or superseded by a newer fetch
        PodcastsView& view = *f.view;
        const FeedTask task = f.task;
        // Cleared before finish_feed_task and the fetched hook run, so either of them may start a
        // new fetch without it being dropped.
        f.awaited = 0;
        f.view = nullptr;
        f.cancel.reset();
        const bool ok = finish_feed_task(view, task, outcome);
        if (podcast_dialogs().fetched) podcast_dialogs().fetched(task.kind, ok);
    }
}

bool wait_feed_workers(int ms) {
    FeedFetches& f = feed_fetches();
    std::unique_lock<std::mutex> hold(f.lock);
    // True once no worker is running, false when `ms` runs out first.
    return f.idle.wait_for(hold, std::chrono::milliseconds(ms), [&f] { return f.running == 0; });
}

// ---- OPML ----------------------------------------------------------------------------------------

int import_opml(PodcastsView& view, const std::string& path) {
    const std::vector<OpmlEntry> entries = read_opml(path);
    // An unreadable or oversized file also gives an empty list and lands here.
    if (entries.empty()) {
        speak(tr("No feeds found in file"), true);
        return 0;
    }
    say_before_wait(tr("Importing feeds"));
    // Names first (a nameless entry asks its feed), then every new subscription in one
    // transaction: a failed write or a kill half-way leaves the list as it was.
    std::vector<std::string> known;
    // Matching is by exact URL text. Each new URL is added too, so a URL repeated within the file
    // is counted as skipped after its first use.
    for (const PodcastSubscription& s : list_podcast_subscriptions()) known.push_back(s.feed_url);
    std::vector<std::pair<std::string, std::string>> fresh;   // name, feed URL
    int skipped = 0;
    for (const OpmlEntry& e : entries) {
        if (std::find(known.begin(), known.end(), e.url) != known.end()) {
            ++skipped;
            continue;
        }
        known.push_back(e.url);
        std::string name = e.name;
        if (name.empty()) {
            ParsedFeed feed;
            // Runs on the GUI thread. The fetch's result is ignored: a failed fetch just leaves
            // the title empty.
            fetch_feed(e.url, {}, {}, feed);
            name = feed.title.empty() ? tr("Unknown Podcast") : feed.title;
        }
        fresh.emplace_back(std::move(name), e.url);
    }
    // With nothing new, no transaction is opened and the import counts as written. Otherwise the
    // loop stops at the first store below 1, and a duplicate counts as a failure here too, which
    // rolls back every new row.
    bool written = fresh.empty() || begin_transaction();
    for (size_t i = 0; written && i < fresh.size(); ++i) written = store_subscription(fresh[i].first, fresh[i].second) >= 1;
    if (!fresh.empty()) {
        if (written) written = commit_transaction();
        else rollback_transaction();
    }
    refill_subscriptions(view);
    if (!written) {
        speak(tr("Database error: nothing was imported"), true);
        return 0;
    }
    // For example, 5 entries of which 2 are already subscribed gives "Imported 3 feeds, 2
    // skipped".
    const int imported = static_cast<int>(fresh.size());
    if (skipped == 0) speak(format(tr("Imported %d feeds").c_str(), imported), true);
    else speak(format(tr("Imported %d feeds, %d skipped").c_str(), imported, skipped), true);
    return imported;
}

bool export_opml(const std::string& path) {
    // Exports what the database holds, not the view's list.
    const std::vector<PodcastSubscription> list = list_podcast_subscriptions();
    if (list.empty()) {
        speak(tr("No subscriptions to export"), true);
        return false;
    }
    if (!write_file_atomically(path, opml_text(list))) {
        speak(tr("Failed to create file"), true);
        return false;
    }
    speak(format(tr("Exported %d subscriptions").c_str(), static_cast<int>(list.size())), true);
    return true;
}

// ---- search ---------------------------------------------------------------------------------------

bool run_podcast_search(PodcastsView& view, const std::string& query) {
    // The query is cut to 255 characters; an empty one returns false without searching or
    // speaking.
    const std::string q = utf8_prefix(query, 255);
    if (q.empty()) return false;
    say_before_wait(tr("Searching"));
    view.results = itunes_search(q);
    if (view.results.empty()) {
        speak(tr("No results"), true);
        return false;
    }
    speak(format(tr("%d results").c_str(), static_cast<int>(view.results.size())), true);
    return true;
}

void preview_result(const PodcastsView& view, int row) {
    if (!valid_row(view.results, row)) return;
    say_before_wait(tr("Loading preview"));
    ParsedFeed feed;
    if (!fetch_feed(view.results[static_cast<std::size_t>(row)].feed_url, {}, {}, feed)) {
        speak(tr("No episodes found"), true);
        return;
    }
    // fetch_feed returns true only with at least one episode, so front() exists.
    play_urls({feed.episodes.front().audio_url});
    speak(tr("Playing"), true);
}

// ---- playing and downloading --------------------------------------------------------------------

void play_episodes(const PodcastsView& view, const std::vector<int>& rows) {
    std::vector<std::string> urls;
    const Episode* first = nullptr;
    for (int row : rows) {
        if (!valid_row(view.episodes, row)) continue;
        const Episode& e = view.episodes[static_cast<std::size_t>(row)];
        if (!first) first = &e;
        urls.push_back(e.audio_url);
    }
    if (urls.empty()) return;
    // Chapters are fetched only for the first valid row, with a blocking request made before the
    // playlist is replaced.
    if (!first->chapters_url.empty()) {
        std::vector<Chapter> list;
        if (fetch_json_chapters(first->chapters_url, list)) set_chapters(std::move(list));
    }
    const int count = static_cast<int>(urls.size());
    play_urls(urls);
    if (count >= 2) speak(format(tr("Playing %d episodes").c_str(), count), true);
    else speak(tr("Playing"), true);
}

void play_episode_alone(const PodcastsView& view, int row) {
    if (!valid_row(view.episodes, row)) return;
    // Unlike play_episodes, no chapter file is fetched here.
    play_urls({view.episodes[static_cast<std::size_t>(row)].audio_url});
    speak(tr("Playing"), true);
}

void cancel_episode_download(const PodcastsView& view, const std::vector<int>& rows) {
    bool selected = false, cancelled = false;
    for (int row : rows) {
        if (!valid_row(view.episodes, row)) continue;
        selected = true;
        // A download is known by its URL, whatever folder it goes to.
        const std::string& url = view.episodes[static_cast<std::size_t>(row)].audio_url;
        if (cancel_download(url)) cancelled = true;
    }
    // Rows outside the list are ignored; speech reports whether any valid row was given and
    // whether any download stopped.
    if (!selected) speak(tr("No episode selected"), true);
    else speak(cancelled ? tr("Download cancelled") : tr("No download of this episode"), true);
}

std::string download_folder(const PodcastsView& view) {
    std::string folder = settings().downloads.path;
    // An empty setting returns "", which download_episodes checks for first.
    if (folder.empty()) return folder;
    if (folder.back() != '/') folder += '/';
    // The feed subfolder is added only when organizing by feed, a podcast is current, its
    // subscription still exists and its name gives a non-empty safe file name. A failed directory
    // creation is ignored.
    if (settings().downloads.organize_by_feed && view.current_podcast_id >= 0) {
        for (const PodcastSubscription& s : list_podcast_subscriptions()) {
            if (s.id != view.current_podcast_id) continue;
            const std::string name = safe_file_name(s.name);
            if (!name.empty()) {
                folder += name + "/";
                std::error_code ec;
                std::filesystem::create_directories(fs_path(folder), ec);
            }
            break;
        }
    }
    return folder;
}

// For each episode, in order: skip an empty URL; skip one already recorded in a file that lies
// directly in `folder` and exists; otherwise choose a free name and queue it. `given` holds the
// names chosen in this call. The skipped count covers files already there, claimed files and paths
// outside the folder.
std::vector<DownloadItem> download_requests(const std::vector<Episode>& episodes, const std::string& folder,
                                            int* skipped) {
    std::vector<DownloadItem> items;
    std::set<std::string> given;
    int skips = 0;
    auto on_disk = [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(fs_path(path), ec);
    };
    for (const Episode& e : episodes) {
        if (e.audio_url.empty()) continue;
        // A file is known by the episode it holds, not by its name: two episodes of one title
        // are two files.
        bool have = false;
        // A recorded path counts only when it starts with `folder`, has no further slash or
        // backslash after it (not in a subfolder) and exists on disk.
        for (const std::string& p : files_of_episode(e.audio_url, e.guid))
            if (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 &&
                p.find_first_of("/\\", folder.size()) == std::string::npos && on_disk(p))
                have = true;
        if (have) {
            ++skips;
            continue;
        }
        std::string base = safe_file_name(e.title);
        if (base.empty()) base = "episode";
        const std::string ext = url_file_extension(e.audio_url);
        std::string name = base + ext;
        bool claimed = false;
        // For example, when "News.mp3" exists and is recorded for another episode, "News (2).mp3"
        // is tried next, then "News (3).mp3", until one is neither on disk nor given in this call.
        for (int n = 2; given.count(name) || on_disk(folder + name); ++n) {
            // A file of this title saved before episodes were recorded is taken to hold the
            // first episode of that title asked for; from then on it is known as that one's.
            if (!given.count(name) && !episode_file_recorded(folder + name)) {
                record_episode_file(folder + name, e.audio_url, e.guid);
                claimed = true;
                break;
            }
            name = base + " (" + std::to_string(n) + ")" + ext;
        }
        // Inserted even when claimed, so a later episode of the same title cannot claim the same
        // file.
        given.insert(name);
        if (claimed) {
            ++skips;
            continue;
        }
        const std::string path = folder + name;
        if (!path_inside_folder(folder, path)) {
            ++skips;
            continue;
        }
        items.push_back({e.title, path, e.audio_url, e.guid});
    }
    if (skipped) *skipped = skips;
    return items;
}

void download_episodes(const PodcastsView& view, const std::vector<int>& rows, bool all) {
    std::vector<Episode> chosen;
    if (all) {
        if (view.episodes.empty()) {
            speak(tr("No episodes loaded"), true);
            return;
        }
        chosen = view.episodes;
    } else {
        for (int row : rows)
            if (valid_row(view.episodes, row)) chosen.push_back(view.episodes[static_cast<std::size_t>(row)]);
        if (chosen.empty()) {
            speak(tr("No episode selected"), true);
            return;
        }
    }
    // Checked after the selection, so an empty selection is reported before a missing folder.
    if (settings().downloads.path.empty()) {
        speak(tr("Please set a downloads folder in Options"), true);
        return;
    }
    int skipped = 0;
    const std::vector<DownloadItem> items = download_requests(chosen, download_folder(view), &skipped);
    if (items.empty()) {
        // When downloading all, the skipped count does not change the message.
        speak(all || skipped == 0 ? tr("No episodes to download") : tr("All selected episodes already downloaded"), true);
        return;
    }
    // A single selected item is queued alone; "all", or two or more rows, go as one batch.
    if (!all && items.size() == 1) {
        enqueue_download(items.front());
        speak(tr("Downloading"), true);
        return;
    }
    enqueue_batch(items);
    const int count = static_cast<int>(items.size());
    if (skipped == 0) speak(format(tr("Downloading %d episodes").c_str(), count), true);
    else speak(format(tr("Downloading %d episodes, %d skipped").c_str(), count, skipped), true);
}

bool podcasts_command(int id) {
    // Returns true for the podcasts command even when no dialog hook is set.
    if (id != kCmdPodcasts) return false;
    if (podcast_dialogs().podcasts) podcast_dialogs().podcasts();
    return true;
}

}  // namespace tl

/*
 * Runs YouTube searches, playback, folder downloads and yt-dlp updates on detached worker threads
 * and applies their results on the GUI thread. Each job fills a Finished record, deliver() queues
 * it in the mailbox under the mutex and posts a message, and on_youtube_message drains the mailbox
 * and dispatches by kind. Serial numbers tie results to their request, so superseded searches and
 * plays are dropped on arrival. A play starts two workers, a stream URL and a cached file; the
 * stream plays first and the file takes over at the same position.
 */
#include "youtube/youtube.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "base/command_ids.h"
#include "base/ini_file.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "info/chapters.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "playback/media.h"
#include "playback/seek.h"
#include "speech/speech.h"
#include "video/mpv_library.h"
#include "youtube/cache.h"
#include "youtube/links.h"
#include "youtube/self_update.h"
#include "youtube/ytdlp.h"

namespace tl {
namespace {

// Which job produced a Finished record; on_youtube_message dispatches on it.
enum class Done { Search, More, AutoMore, Playlist, StreamUrl, Audio, DownloadProgress, Download, SelfUpdate };

// What a worker hands to the GUI thread.
struct Finished {
    Done kind = Done::Search;
    // The serial of the search or play request it answers; progress, download and update records
    // leave it 0 and are not checked against it.
    unsigned serial = 0;
    SearchPage page;
    // For More and AutoMore: the row to select again after the list is rebuilt, or -1.
    int selected = -1;
    // The video id for play and download records; for SelfUpdate, the release tag.
    std::string id;
    // The stream URL, cached file, downloaded file or new yt-dlp path; empty means that job
    // produced nothing.
    std::string path;
    // Download progress in percent, used by DownloadProgress only.
    int percent = 0;
    bool cancelled = false;   // a download: cancelled by the user
    bool stalled = false;     // a download: ended for want of progress
};

// Workers and their mailbox.
struct Workers {
    std::mutex mutex;                    // guards mailbox and running
    std::condition_variable idle;
    std::deque<Finished> mailbox;        // --- protected by mutex
    int running = 0;                     // --- protected by mutex
    std::atomic<bool> cancel{false};     // set at shutdown: every yt-dlp run ends
};

Workers& workers() {
    static Workers* w = new Workers;     // outlives static destruction: workers may still end
    return *w;
}

// The record is queued before the message is posted, so it is in the mailbox when the GUI thread
// handles the message.
void deliver(Finished f, int msg) {
    {
        std::lock_guard<std::mutex> lock(workers().mutex);
        workers().mailbox.push_back(std::move(f));
    }
    post_message(msg, 0, 0);
}

// running is counted before the thread starts, so wait_youtube_workers cannot see zero while a job
// is about to run; the detached thread is tracked only by this counter.
void start_worker(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(workers().mutex);
        ++workers().running;
    }
    std::thread([job = std::move(job)] {
        job();
        {
            std::lock_guard<std::mutex> lock(workers().mutex);
            --workers().running;
        }
        // Every waiter is woken after each job; wait_youtube_workers rechecks running == 0.
        workers().idle.notify_all();
    }).detach();
}

// Play state. GUI thread.
struct PlayState {
    unsigned serial = 0;            // the play request awaiting its download; 0 = none
    std::string pending_id;
    engine::Handle output_then = 0; // what played when the request was made, then the stream
    bool streaming = false;         // the stream of pending_id plays while its download runs
    bool stream_answered = false;   // the stream URL came (or did not) for pending_id
    bool download_failed = false;   // the download failed before the stream answered
    bool downloading = false;       // a folder download runs (one at a time)
    // Set to cancel the running folder download; shared with its worker, which only reads it.
    std::shared_ptr<std::atomic<bool>> download_cancel;
    int spoken_quarter = 0;         // progress texts said for the running download
};

// How long a download may go without progress (GUI thread; tests lower it).
int& download_idle_ms() {
    static int ms = kYtdlpDownloadIdleMs;
    return ms;
}

PlayState& play_state() {
    static PlayState s;
    return s;
}

// Serials skip 0 on wraparound because 0 means no request: after 4294967295 the next serial is 1.
unsigned next_serial() {
    static unsigned n = 0;
    return ++n == 0 ? ++n : n;
}

void refill() {
    if (youtube_dialog_hooks().refill) youtube_dialog_hooks().refill();
}

// The cancel pointer is the shutdown flag, so shutdown_youtube ends the yt-dlp run of every
// search.
SearchConfig worker_config() {
    SearchConfig c = search_config_from_settings();
    c.cancel = &workers().cancel;
    return c;
}

// Starts a page load on a worker.
void start_search(Done kind, const std::string& query, const std::string& token, int selected) {
    YoutubeDialogState& d = youtube_dialog();
    unsigned serial = next_serial();
    // Storing the new serial first makes any earlier search still running stale.
    d.search_serial = serial;
    SearchConfig config = worker_config();
    std::string playlist = d.playlist_mode ? d.playlist_id : std::string();
    // Captured by value, so the worker works on copies of the query, token, playlist id and
    // settings; a playlist id makes it load the playlist and ignore query and token.
    start_worker([=] {
        Finished f;
        f.kind = kind;
        f.serial = serial;
        f.selected = selected;
        f.page = !playlist.empty() ? load_playlist(config, playlist) : youtube_search(config, query, token);
        deliver(std::move(f), kMsgYoutubeResults);
    });
}

void on_search_done(Finished& f) {
    YoutubeDialogState& d = youtube_dialog();
    if (f.serial != d.search_serial) return;   // a later search replaced it
    // Only a current AutoMore clears the flag; a stale one has returned above.
    if (f.kind == Done::AutoMore) d.loading_more = false;
    switch (f.kind) {
        case Done::Search:
            d.results = std::move(f.page.results);
            d.next_token = f.page.next_token;
            refill();
            if (f.page.ok)
                speak(format(tr("%d results").c_str(), static_cast<int>(d.results.size())), true);
            else
                speak(tr("No results or search failed"), true);
            break;
        case Done::Playlist:
            d.results = std::move(f.page.results);
            // Playlists have no further page, so Load More stays disabled.
            d.next_token.clear();
            refill();
            speak(tr("Playlist loaded"), true);
            break;
        case Done::More:
        case Done::AutoMore: {
            int added = static_cast<int>(f.page.results.size());
            d.next_token = f.page.next_token;
            for (YouTubeResult& r : f.page.results) d.results.push_back(std::move(r));
            refill();
            // refill_list selects the first row, so the row the user was on is selected again
            // here.
            if (f.selected >= 0 && youtube_dialog_hooks().select) youtube_dialog_hooks().select(f.selected);
            // An automatic load that found nothing stays silent; a requested one always reports
            // its count, even 0.
            if (f.kind == Done::More || added > 0) speak(format(tr("%d more loaded").c_str(), added), true);
            break;
        }
        default:
            break;
    }
}

bool pending_still_ours(const Finished& f) {
    const PlayState& p = play_state();
    // Not ours when no request waits, a newer request replaced it, or the playback output changed
    // since, meaning something else was played.
    if (p.serial == 0 || f.serial != p.serial || f.id != p.pending_id || playback().output != p.output_then) return false;
    // A stream the user stopped is not started again by its download.
    return !p.streaming || engine::channel_is_active(p.output_then) != engine::Active::Stopped;
}

void after_cache_hit(const std::string& id) {
    // A file fetched before chapters were embedded is fetched again once, in the background.
    if (!chapters().empty()) {
        write_cache_marker(id);
        return;
    }
    // No refresh when a marker exists or a refreshed file is already waiting to be promoted.
    if (file_exists(cache_marker_path(id)) || !find_refresh_file(id).empty()) return;
    std::string ytdlp = ytdlp_path();
    start_worker([ytdlp, id] { refresh_cached_audio(ytdlp, id); });
}

std::uint64_t cache_limit_bytes() {
    int mb = settings().youtube.cache_limit_mb;
    // 0 or less gives 0; a limit of 500 gives 524288000 bytes.
    return mb <= 0 ? 0 : static_cast<std::uint64_t>(mb) * 1024 * 1024;
}

}  // namespace

YoutubeDialogHooks& youtube_dialog_hooks() {
    static YoutubeDialogHooks h;
    return h;
}

YoutubeDialogState& youtube_dialog() {
    static YoutubeDialogState s;
    return s;
}

void youtube_entry_action(const std::string& text) {
    YoutubeDialogState& d = youtube_dialog();
    // The query is kept for Load More; previous results, token, playlist and loading state are
    // dropped first.
    d.last_query = text;
    d.results.clear();
    d.next_token.clear();
    d.playlist_mode = false;
    d.playlist_id.clear();
    d.loading_more = false;
    // Blank text only clears the state; nothing is searched.
    if (trim(text).empty()) return;
    // A link that is neither a playlist nor a video falls through and is searched as text.
    if (looks_like_youtube_link(text)) {
        YouTubeLink link = parse_youtube_link(text);
        if (link.kind == LinkKind::Playlist) {
            d.playlist_mode = true;
            d.playlist_id = link.id;
            refill();
            start_search(Done::Playlist, {}, {}, -1);
            return;
        }
        if (link.kind == LinkKind::Video) {
            refill();
            play_youtube_video(link.id);
            return;
        }
    }
    refill();
    speak(tr("Searching"), true);
    start_search(Done::Search, text, {}, -1);
}

void youtube_play_selected(int index) {
    const YoutubeDialogState& d = youtube_dialog();
    // Any index outside the results, including -1 for no selection, is ignored.
    if (index < 0 || index >= static_cast<int>(d.results.size())) return;
    play_youtube_video(d.results[static_cast<size_t>(index)].id);
}

void youtube_load_more(bool automatic, int selected_index) {
    YoutubeDialogState& d = youtube_dialog();
    if (d.next_token.empty()) return;
    if (automatic) {
        // Only one automatic load runs at a time; a manual request is not blocked by this flag.
        if (d.loading_more) return;
        d.loading_more = true;
    }
    speak(tr("Loading more"), true);
    // The last query and current token are reused, so the next page belongs to the same search.
    start_search(automatic ? Done::AutoMore : Done::More, d.last_query, d.next_token, selected_index);
}

void youtube_selection_changed(int index) {
    const YoutubeDialogState& d = youtube_dialog();
    // Selecting the last row starts an automatic load: with 20 results and a token, index 19
    // triggers it.
    if (index >= 0 && index + 1 == static_cast<int>(d.results.size()) && !d.next_token.empty())
        youtube_load_more(true, index);
}

void youtube_download(int index) {
    const YoutubeDialogState& d = youtube_dialog();
    if (index < 0 || index >= static_cast<int>(d.results.size())) return;
    const YouTubeResult& r = d.results[static_cast<size_t>(index)];
    if (!valid_youtube_id(r.id)) {
        speak(tr("Cannot download this item"), true);
        return;
    }
    PlayState& p = play_state();
    // Only one folder download runs; a second request is refused aloud.
    if (p.downloading) {
        speak(tr("Download in progress"), true);
        return;
    }
    p.downloading = true;
    p.spoken_quarter = 0;
    // A fresh flag for each download; the worker's shared_ptr keeps it alive after play_state
    // drops its copy when the download ends or the state is reset.
    p.download_cancel = std::make_shared<std::atomic<bool>>(false);
    speak(tr("Downloading"), true);
    DownloadJob job;
    job.ytdlp = ytdlp_path();
    job.id = r.id;
    job.idle_ms = download_idle_ms();
    std::string title = r.title;
    start_worker([job, title, cancel = p.download_cancel]() mutable {
        job.cancel = cancel.get();
        DownloadJob::Outcome outcome;
        job.outcome = &outcome;
        // Progress records carry no serial; the GUI thread checks downloading instead.
        job.progress = [](int percent) {
            Finished f;
            f.kind = Done::DownloadProgress;
            f.percent = percent;
            deliver(std::move(f), kMsgYoutubeResults);
        };
        Finished f;
        f.kind = Done::Download;
        f.id = job.id;
        // download_to_folder fills outcome through job.outcome, which is read only after it
        // returns.
        f.path = download_to_folder(job, title, youtube_downloads_dir());
        f.cancelled = outcome.cancelled;
        f.stalled = outcome.stalled;
        deliver(std::move(f), kMsgYoutubeResults);
    });
}

void youtube_cancel_download() {
    PlayState& p = play_state();
    if (!p.downloading || !p.download_cancel) {
        speak(tr("No download in progress"), true);
        return;
    }
    // The worker ends yt-dlp and reports; "Download cancelled" is said then.
    p.download_cancel->store(true, std::memory_order_release);
}

void set_download_idle_limit_for_tests(int ms) { download_idle_ms() = ms; }

bool play_youtube_video(const std::string& id) {
    PlayState& p = play_state();
    p.serial = 0;   // an earlier request no longer takes playback
    p.pending_id.clear();
    if (!valid_youtube_id(id)) {
        speak(tr("Failed to play this video"), true);
        return false;
    }
    if (settings().youtube.video_mode) {
        bool ok = open_url(watch_url(id), true);
        speak(tr(ok ? "Playing video" : "Failed to load video"), true);
        return ok;
    }
    // A cached copy plays at once; a refreshed copy lying beside it is promoted first.
    if (!find_cached_audio(id).empty()) {
        // The old copy may be the one playing; Windows replaces no open file, so it is let go
        // first (the open below would let it go anyway).
        if (!find_refresh_file(id).empty()) tear_down_streams();
        promote_refreshed_audio(id);
        std::string path = usable_cached_audio(id);   // a damaged copy goes: the video streams
        // When no usable cached copy opens, playback falls through to streaming below.
        if (!path.empty() && open_media(path)) {
            touch_cached_file(path);
            speak(tr("Playing from cache"), true);
            after_cache_hit(id);
            return true;
        }
    }
    if (!yt_dlp_available()) {
        speak(tr("Failed to play this video"), true);
        return false;
    }
    // The stream starts as soon as yt-dlp names it; the cached copy replaces it when complete.
    p.serial = next_serial();
    p.pending_id = id;
    p.output_then = playback().output;
    p.streaming = false;
    p.stream_answered = false;
    p.download_failed = false;
    DownloadJob job;
    job.ytdlp = ytdlp_path();
    job.id = id;
    // Both workers use the shutdown flag, not a per-request one, so a newer play does not stop an
    // older fetch; its result is dropped by serial instead.
    job.cancel = &workers().cancel;
    job.idle_ms = download_idle_ms();
    unsigned serial = p.serial;
    // Both jobs carry the same serial and may answer in either order; on_youtube_message handles
    // each arriving first.
    start_worker([job, serial] {
        Finished f;
        f.kind = Done::StreamUrl;
        f.serial = serial;
        f.id = job.id;
        f.path = resolve_stream_url(job.ytdlp, job.id, job.cancel);
        deliver(std::move(f), kMsgYoutubeCached);
    });
    start_worker([job, serial] {
        Finished f;
        f.kind = Done::Audio;
        f.serial = serial;
        f.id = job.id;
        f.path = ensure_cached_audio(job);
        deliver(std::move(f), kMsgYoutubeCached);
    });
    return true;
}

void on_youtube_message() {
    // The mailbox is swapped out under the lock and handled without it, so workers can deliver
    // while these records are processed.
    std::deque<Finished> done;
    {
        std::lock_guard<std::mutex> lock(workers().mutex);
        done.swap(workers().mailbox);
    }
    for (Finished& f : done) {
        switch (f.kind) {
            case Done::Search:
            case Done::More:
            case Done::AutoMore:
            case Done::Playlist:
                on_search_done(f);
                break;
            case Done::StreamUrl: {
                // A second stream answer, or one for a superseded request, is ignored.
                if (!pending_still_ours(f) || play_state().streaming) break;
                PlayState& p = play_state();
                p.stream_answered = true;
                if (!f.path.empty() && open_url(f.path, true)) {
                    p.streaming = true;
                    // output_then now follows the stream, so pending_still_ours still accepts the
                    // cached audio for this request.
                    p.output_then = playback().output;
                    speak(tr("Streaming, effects will activate shortly"), true);
                    if (p.download_failed) p.serial = 0;   // the stream stays; no copy will come
                } else if (p.download_failed) {
                    p.serial = 0;
                    speak(tr("Failed to play this video"), true);
                } else {
                    // The stream failed but the download continues; output_then is refreshed so
                    // its later result still counts as ours.
                    p.output_then = playback().output;
                    speak(tr("Downloading audio"), true);
                }
                break;
            }
            case Done::Audio: {
                if (!pending_still_ours(f)) break;
                PlayState& p = play_state();
                // A failed download before the stream answered only records the failure; the
                // StreamUrl case then decides what is said.
                if (f.path.empty() && !p.stream_answered) {
                    p.download_failed = true;   // the stream may still play
                    break;
                }
                const bool was_streaming = p.streaming;
                p.serial = 0;
                p.pending_id.clear();
                p.streaming = false;
                // The stream position is read before the cached file replaces the stream.
                const double position = was_streaming ? current_position() : 0.0;
                if (!f.path.empty() && open_media(f.path)) {
                    touch_cached_file(f.path);
                    if (was_streaming) {
                        // A position of 1 second or less is not restored; the file plays from its
                        // start.
                        if (position > 1.0) seek_to(position);
                        speak(tr("Effects activated"), true);
                    } else {
                        speak(tr("Playing"), true);
                    }
                    // Eviction runs only after a successful open and keeps the file just opened.
                    evict_cache(cache_limit_bytes(), {f.path});
                } else if (!was_streaming) {
                    speak(tr("Failed to play this video"), true);
                }
                break;
            }
            case Done::DownloadProgress: {
                PlayState& p = play_state();
                // Each of 25, 50 and 75 percent is said at most once, in rising order, and 100
                // never: 60 percent gives quarter 2, and a jump from 10 to 80 percent says only
                // 75.
                int quarter = f.percent / 25;
                if (p.downloading && quarter >= 1 && quarter <= 3 && quarter > p.spoken_quarter) {
                    p.spoken_quarter = quarter;
                    speak(format(tr("Downloading %d%%").c_str(), quarter * 25), false);
                }
                break;
            }
            case Done::SelfUpdate:
                // The new copy is in place and proven to run: use it from now on.
                if (f.path.empty()) break;
                // f.id holds the tag; storing it as YtdlpVersion lets the next check find the copy
                // up to date.
                settings().youtube.ytdlp_path = f.path;
                ini_write_string(settings_path(), "YouTube", "YtdlpVersion", f.id);
                break;
            case Done::Download:
                // The flag and cancel handle are cleared first so a new download may start;
                // cancelled is reported before stalled, and an empty path with neither is a
                // failure.
                play_state().downloading = false;
                play_state().download_cancel.reset();
                if (f.cancelled)
                    speak(tr("Download cancelled"), true);
                else if (f.stalled)
                    speak(tr("Download failed: no progress for a minute"), true);
                else if (f.path.empty())
                    speak(tr("Download failed"), true);
                else
                    speak(tr("Downloaded: ") + file_name_part(f.path), true);
                break;
        }
    }
}

namespace {

void open_dialog_command() {
    YoutubeDialogHooks& h = youtube_dialog_hooks();
    // An open dialog is raised; an unset hook counts as no dialog.
    if (h.is_open && h.is_open()) {
        if (h.raise) h.raise();
        return;
    }
    // The dialog opens only when yt-dlp is available; otherwise a message box points to the
    // options.
    if (yt_dlp_available()) {
        if (h.open) h.open();
        return;
    }
    ui().message_box(tr("yt-dlp is not configured. Please set the yt-dlp path in Options > YouTube tab."), tr("YouTube"),
                     MessageIcon::Warning);
}

void test_playback_command() {
    const std::string title = tr("Test YouTube playback");
    const std::string path = ytdlp_path();
    if (!yt_dlp_available()) {
        // The places of the system it runs on (Windows users know %LOCALAPPDATA%).
        const char* places = windows_system()
                                 ? "yt-dlp not found.\n\nTunelark looks for it in:\n  - %LOCALAPPDATA%\\Tunelark\\yt-dlp.exe\n"
                                   "  - <install>\\lib\\yt-dlp.exe\n  - system PATH"
                                 : "yt-dlp not found.\n\nTunelark looks for it in:\n  - ~/.local/share/Tunelark/yt-dlp\n"
                                   "  - <install>/lib/yt-dlp\n  - <install>/yt-dlp\n  - system PATH";
        ui().message_box(tr(places), title, MessageIcon::Warning);
        return;
    }
    YtdlpRun run;
    run.path = path;
    run.args = {"--version"};
    run.deadline_ms = kYtdlpVersionDeadlineMs;
    ChildResult r = run_yt_dlp(run);
    // The version is the trimmed stdout; a run that printed nothing is reported as failing to run.
    std::string version = trim(valid_utf8_text(r.out), " \r\n");
    if (r.ok() && !version.empty()) {
        std::string text = tr("yt-dlp is working.\n\nPath: ") + path + "\n" + tr("Version: ") + version + "\n";
        std::string err = trim(valid_utf8_text(r.err), " \r\n");
        if (!err.empty()) text += err + "\n";
        if (system_managed_ytdlp(path, user_copy_path())) text += tr("Updates are managed by the package manager.") + "\n";
        text += "\n" + tr("libmpv (for video / fallback): ") + tr(video_available() ? "available" : "not available") + "\n";
        text += tr("If a YouTube video still fails, check the log file at:\n") + path_join(state_dir(), "tunelark.log");
        ui().message_box(text, title, MessageIcon::Information);
        return;
    }
    std::string text = tr("yt-dlp is present but failed to run.\n\nPath: ") + path;
    std::string err = trim(valid_utf8_text(r.err), " \r\n");
    if (!err.empty()) text += "\n\n" + err;
    ui().message_box(text, title, MessageIcon::Error);
}

void clear_cache_command() {
    CacheSummary s = cache_summary();
    const std::string title = tr("Clear YouTube cache");
    // Size shown in MB of 1048576 bytes: 5242880 bytes reads 5.0 MB.
    std::string question = format("%s\n\n%.1f MB", tr("Clear all cached YouTube audio?").c_str(),
                                  static_cast<double>(s.bytes) / 1048576.0);
    if (!ui().ask_yes_no(question, title)) return;
    int removed = clear_youtube_cache();
    ui().message_box(format(tr("Removed %d cached files.").c_str(), removed), title, MessageIcon::Information);
}

}  // namespace

// True for the three YouTube commands, which it runs; false for any other id.
bool youtube_command(int id) {
    switch (id) {
        case kCmdYoutube:
            open_dialog_command();
            return true;
        case kCmdTestYoutube:
            test_playback_command();
            return true;
        case kCmdClearYoutubeCache:
            clear_cache_command();
            return true;
        default:
            return false;
    }
}

void reset_youtube_state() {
    // Dialog and play state return to defaults and queued records are discarded; next_serial's
    // counter is not reset, so later serials differ from earlier ones.
    youtube_dialog() = YoutubeDialogState{};
    play_state() = PlayState{};
    {
        std::lock_guard<std::mutex> lock(workers().mutex);
        workers().mailbox.clear();
    }
    clean_stale_downloads();
}

SelfUpdateConfig self_update_config() {
    SelfUpdateConfig c;
    c.release_url = settings().youtube.release_url;
    c.in_use = ytdlp_path();
    // The version written by the SelfUpdate case of on_youtube_message, "" before any update.
    c.stored_version = ini_read_string(settings_path(), "YouTube", "YtdlpVersion", "");
    c.user_copy = user_copy_path();
    c.asset_name = this_platform_asset_name();
    c.cancel = &workers().cancel;
    return c;
}

void start_ytdlp_update(int delay_ms) {
    SelfUpdateConfig config = self_update_config();
    start_worker([config, delay_ms] {
        // The delay is slept in 100 ms steps with the shutdown flag checked each time, so shutdown
        // ends the wait within about 100 ms; 3000 ms is 30 steps.
        for (int waited = 0; waited < delay_ms; waited += 100) {
            if (workers().cancel.load(std::memory_order_acquire)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        SelfUpdateResult r = update_yt_dlp(config);
        if (r.outcome != UpdateOutcome::Updated) return;   // silent
        Finished f;
        f.kind = Done::SelfUpdate;
        f.path = r.path;
        f.id = r.tag;
        deliver(std::move(f), kMsgYoutubeResults);
    });
}

// True when every worker finished within ms; false on timeout with workers still running.
bool wait_youtube_workers(int ms) {
    std::unique_lock<std::mutex> lock(workers().mutex);
    return workers().idle.wait_for(lock, std::chrono::milliseconds(ms), [] { return workers().running == 0; });
}

void shutdown_youtube() {
    workers().cancel.store(true, std::memory_order_release);
    if (play_state().download_cancel) play_state().download_cancel->store(true, std::memory_order_release);
    // Waits up to 5 seconds for workers to end; the state is reset whether or not they did.
    wait_youtube_workers(5000);
    reset_youtube_state();
    // The flag is cleared again so YouTube work can start after the reset.
    workers().cancel.store(false, std::memory_order_release);
}

}  // namespace tl

/*
 * Keeps a per-user cache of YouTube audio and saves downloads to a user folder, running yt-dlp as
 * a child process for each fetch. Each download goes into a fresh temporary folder. yt-dlp's
 * progress lines become whole percentages, and the finished file is renamed into place only when
 * yt-dlp succeeded and libavformat finds a duration. An in-process set of ids, guarded by a mutex
 * and a condition variable, lets only one download per id run at a time. Lookups are repeated
 * after taking that lock, so a waiting caller reuses the file the first caller fetched. Eviction,
 * the summary and clearing walk the "yt-" files of the cache folder, and leftover temporary
 * folders are recognised by the process id in their names.
 */
#include "youtube/cache.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <mutex>
#include <set>

extern "C" {
#include <libavformat/avformat.h>
}

#include "base/log.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "youtube/links.h"
#include "youtube/ytdlp.h"

namespace fs = std::filesystem;

namespace tl {
namespace {

// Lookups return the first extension that exists, so for one id an .m4a is found before any other
// container.
constexpr const char* kAudioExtensions[] = {".m4a", ".mp4", ".aac", ".mp3", ".webm", ".opus"};
// Only these extensions are searched by find_refresh_file when looking for a refresh copy.
constexpr const char* kRefreshExtensions[] = {".m4a", ".mp4", ".aac", ".mp3"};
// yt-dlp format selector with "/" fallbacks: best m4a audio, then best AAC audio, then the format
// with id 140.
constexpr const char* kFormat = "bestaudio[ext=m4a]/bestaudio[acodec=aac]/140";
// Shared with clean_stale_downloads, which recognises leftover folders by this prefix.
constexpr const char* kTempPrefix = ".download-";
// Must match the tag written into the progress template in base_args, since parse_progress_line
// searches for it.
constexpr const char* kProgressTag = "TLPROGRESS ";

// Ids being downloaded now. --- protected by busy_mutex
std::mutex busy_mutex;
// Woken whenever an id leaves busy_ids; every waiter, whatever its id, then rechecks its own id.
std::condition_variable busy_changed;
std::set<std::string> busy_ids;
// Suffix that keeps temporary folder names distinct between downloads of this process, even for
// the same id.
std::atomic<unsigned> temp_serial{0};

// Holds the id for one download; a second holder waits.
struct IdLock {
    std::string id;
    explicit IdLock(std::string i) : id(std::move(i)) {
        std::unique_lock<std::mutex> lock(busy_mutex);
        // The predicate form rechecks after each wakeup, so a spurious or foreign wakeup never
        // lets two holders in.
        busy_changed.wait(lock, [&] { return busy_ids.count(id) == 0; });
        busy_ids.insert(id);
    }
    ~IdLock() {
        {
            std::lock_guard<std::mutex> lock(busy_mutex);
            busy_ids.erase(id);
        }
        // Notified after the mutex is released; all waiters wake, and only those whose id is now
        // free proceed.
        busy_changed.notify_all();
    }
};

bool is_busy(const std::string& id) {
    // The answer is a snapshot; another thread may take or free the id as soon as the lock is
    // dropped.
    std::lock_guard<std::mutex> lock(busy_mutex);
    return busy_ids.count(id) != 0;
}

std::string cache_file(const std::string& id, const char* ext) {
    // For example, id ID with ".m4a" gives CACHE/yt-ID.m4a, the name every lookup and eviction
    // relies on.
    return path_join(youtube_cache_dir(), "yt-" + id + ext);
}

std::vector<std::string> base_args(const std::string& url, const std::string& output_template, bool overwrites_first,
                                   bool no_overwrites) {
    // With --newline, each progress update is its own line: the tag, then downloaded, total and
    // estimated bytes separated by spaces, which is the order parse_progress_line reads them in.
    std::vector<std::string> a = {"-f", kFormat, "--no-playlist", "--quiet", "--no-warnings", "--newline", "--progress",
                                  "--progress-template",
                                  std::string("download:") + kProgressTag +
                                      "%(progress.downloaded_bytes)s %(progress.total_bytes)s %(progress.total_bytes_estimate)s"};
    (void)overwrites_first;
    // Only refresh and folder downloads pass true; the cache download does not.
    if (no_overwrites) a.push_back("--no-overwrites");
    a.push_back("--embed-chapters");
    a.push_back("-o");
    a.push_back(output_template);
    // "--" ends option parsing, so a URL is never read as a yt-dlp option.
    a.push_back("--");
    a.push_back(url);
    return a;
}

// A private temporary folder inside `parent`; "" when it cannot be made.
std::string make_temp_folder(const std::string& parent, const std::string& id) {
    // The name has the form ".download-ID-PID-N"; clean_stale_downloads reads PID from between the
    // last two dashes.
    std::string dir = path_join(parent, std::string(kTempPrefix) + id + "-" + std::to_string(process_id()) + "-" +
                                            std::to_string(temp_serial.fetch_add(1)));
    std::error_code ec;
    // Clearing a same-named leftover first lets create_directories report a fresh folder; if the
    // removal failed, the create fails and "" results.
    fs::remove_all(fs_path(dir), ec);
    return fs::create_directories(fs_path(dir), ec) ? dir : std::string();
}

// The one media file yt-dlp left in `dir` named STEM.EXT with EXT among `exts`.
std::string find_in(const std::string& dir, const std::string& stem, const char* const* exts, size_t n) {
    // The extensions are tried in array order, and the first existing file wins.
    for (size_t i = 0; i < n; ++i) {
        std::string p = path_join(dir, stem + exts[i]);
        if (file_exists(p)) return p;
    }
    return {};
}

// A download's file in its temporary folder is "media" with the extension yt-dlp chose.
constexpr const char* kDownloadStem = "media";
std::string download_output(const std::string& temp) {
    // yt-dlp replaces %(ext)s with the container it chose, giving for example TEMP/media.m4a,
    // which find_in then looks for under the stem "media".
    return template_literal(path_join(temp, kDownloadStem)) + ".%(ext)s";
}

// One yt-dlp download with no deadline, cancellable and ended when it stops making progress,
// its percentages passed on as they change.
ChildResult run_download(const DownloadJob& job, std::vector<std::string> args) {
    YtdlpRun run;
    run.path = job.ytdlp;
    run.args = std::move(args);
    // A deadline of zero means no overall limit; only idle_ms ends a run that has stopped making
    // progress.
    run.deadline_ms = 0;
    run.idle_ms = job.idle_ms;
    run.cancel = job.cancel;
    // Starts at -1 so the first valid percentage is always passed on; after that, only changes are
    // reported.
    int last = -1;
    run.on_line = [&](std::string_view line) {
        int pct = parse_progress_line(std::string(line));
        if (pct >= 0 && pct != last && job.progress) {
            last = pct;
            job.progress(pct);
        }
    };
    ChildResult r = run_yt_dlp(run);
    // Overwritten on each run, so it describes the job's last yt-dlp run.
    if (job.outcome) {
        job.outcome->cancelled = r.cancelled;
        job.outcome->stalled = r.timed_out;
    }
    return r;
}

// Runs one download into a temporary folder and moves the result to `target_stem` + EXT in
// `dest`. The moved path, or "".
std::string download_into(const DownloadJob& job, const std::string& dest, const std::string& target_stem,
                          const std::string& url, bool refresh) {
    // The temporary folder sits inside the cache folder when there is one, otherwise inside dest.
    std::string temp = make_temp_folder(youtube_cache_dir().empty() ? dest : youtube_cache_dir(), job.id);
    if (temp.empty()) return {};
    const std::string output = download_output(temp);
    ChildResult r = run_download(job, refresh ? refresh_download_args(output, url) : cache_download_args(output, url));
    std::string result;
    // A file is looked for only after yt-dlp reported success; a failed run never yields a target.
    std::string got = r.ok() ? find_in(temp, kDownloadStem, kAudioExtensions, std::size(kAudioExtensions)) : std::string();
    // Checking the duration before the rename means a truncated or non-media file never appears
    // under the final name.
    if (!got.empty() && media_has_duration(got)) {
        // The extension comes from the downloaded file: for example, "yt-ID" plus ".m4a" gives
        // dest/yt-ID.m4a.
        std::string target = path_join(dest, target_stem + extension_lower(got));
        if (rename_path(got, target)) result = target;
    }
    std::error_code ec;
    // The temporary folder is removed on every path, including a failed rename that left the file
    // inside it.
    fs::remove_all(fs_path(temp), ec);
    return result;
}

}  // namespace

std::string youtube_cache_dir() {
    std::string base = cache_dir();
    if (base.empty()) return {};
    std::string dir = path_join(base, "YouTubeCache");
    // Runs on every call, so the folder is made again if it was deleted while the program runs.
    make_dirs(dir);
    return dir;
}

std::string find_cached_audio(const std::string& id) {
    // Invalid ids are rejected before any path is built from them.
    if (!valid_youtube_id(id) || youtube_cache_dir().empty()) return {};
    for (const char* ext : kAudioExtensions) {
        std::string p = cache_file(id, ext);
        if (file_exists(p)) return p;
    }
    return {};
}

std::string cache_marker_path(const std::string& id) { return cache_file(id, ".v2"); }

bool write_cache_marker(const std::string& id) {
    if (!valid_youtube_id(id)) return false;
    std::FILE* f = open_file(cache_marker_path(id), "wb");
    // The marker is an empty file; success needs both the open and the close to succeed.
    return f && std::fclose(f) == 0;
}

void touch_cached_file(const std::string& path) {
    std::error_code ec;
    // Errors are ignored; evict_cache orders files by this time, oldest first.
    fs::last_write_time(fs_path(path), fs::file_time_type::clock::now(), ec);
}

std::vector<std::string> cache_download_args(const std::string& output_template, const std::string& url) {
    return base_args(url, output_template, false, false);
}
std::vector<std::string> refresh_download_args(const std::string& output_template, const std::string& url) {
    return base_args(url, output_template, false, true);
}
std::vector<std::string> folder_download_args(const std::string& output_template, const std::string& url) {
    return base_args(url, output_template, false, true);
}

std::string resolve_stream_url(const std::string& ytdlp, const std::string& id, const std::atomic<bool>* cancel) {
    if (!valid_youtube_id(id) || !yt_dlp_available(ytdlp)) return {};
    YtdlpRun run;
    run.path = ytdlp;
    run.args = {"-f", kFormat, "--no-playlist", "--no-warnings", "-g", "--", watch_url(id)};
    // Unlike downloads, this run has an overall deadline, and it ends early when cancel is set.
    run.deadline_ms = kYtdlpListDeadlineMs;
    run.cancel = cancel;
    ChildResult r = run_yt_dlp(run);
    if (!r.ok()) return {};
    size_t pos = 0;
    while (pos < r.out.size()) {
        size_t nl = r.out.find('\n', pos);
        std::string line = trim(r.out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? r.out.size() : nl + 1;
        if (istarts_with(line, "http://") || istarts_with(line, "https://")) return line;
    }
    return {};
}

// Worked example: "TLPROGRESS 500 2000 NA" gives values 500, 2000 and -1, so the total is 2000 and
// the result is 25.
int parse_progress_line(const std::string& line) {
    size_t at = line.find(kProgressTag);
    if (at == std::string::npos) return -1;
    std::string rest = line.substr(at + std::char_traits<char>::length(kProgressTag));
    double values[3] = {-1, -1, -1};
    size_t pos = 0;
    for (double& v : values) {
        size_t end = rest.find(' ', pos);
        std::string word = rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        char* stop = nullptr;
        double d = std::strtod(word.c_str(), &stop);
        // A word counts only when it parses completely as a number; an "NA" or an empty field
        // leaves -1 in its slot.
        if (!word.empty() && stop && *stop == '\0') v = d;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    // Falls back to the estimated total when the exact total is missing or zero.
    double total = values[1] > 0 ? values[1] : values[2];
    if (values[0] < 0 || total <= 0) return -1;
    double pct = values[0] * 100.0 / total;
    // An overflow to infinity with a positive count reports 100; a NaN reports -1.
    if (!std::isfinite(pct)) return pct > 0 ? 100 : -1;
    // Clamping maps a downloaded count above the total to 100 and rounds to the nearest whole
    // percent.
    return static_cast<int>(std::lround(std::clamp(pct, 0.0, 100.0)));
}

bool media_has_duration(const std::string& path) {
    AVFormatContext* ctx = nullptr;
    // On a failed open, libavformat frees the context itself, so only the success path needs the
    // close below.
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) != 0) return false;
    // The file must yield stream info, at least one stream and a positive duration.
    bool ok = avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->duration > 0 && ctx->nb_streams > 0;
    avformat_close_input(&ctx);
    return ok;
}

std::string usable_cached_audio(const std::string& id) {
    std::string path = find_cached_audio(id);
    if (path.empty() || media_has_duration(path)) return path;
    log_write("YouTube", "the cached " + file_name_part(path) + " does not open as audio; deleted");
    // Deleting the marker together with the file sends the next request to a fresh download.
    remove_file(path);
    remove_file(cache_marker_path(id));
    return {};
}

std::string ensure_cached_audio(const DownloadJob& job) {
    if (!valid_youtube_id(job.id) || youtube_cache_dir().empty()) return {};
    // This fast path runs without the id lock; the check is repeated under the lock below.
    if (std::string hit = usable_cached_audio(job.id); !hit.empty()) return hit;
    if (!yt_dlp_available(job.ytdlp)) return {};
    // Blocks while any other thread downloads this id, whether into the cache or into a folder.
    IdLock hold(job.id);
    if (std::string hit = usable_cached_audio(job.id); !hit.empty()) return hit;   // the other caller's
    std::string got = download_into(job, youtube_cache_dir(), "yt-" + job.id, watch_url(job.id), false);
    if (got.empty()) return {};
    // The marker follows the file into place; a failure to write it does not fail the call.
    write_cache_marker(job.id);
    return got;
}

std::string find_refresh_file(const std::string& id) {
    if (!valid_youtube_id(id) || youtube_cache_dir().empty()) return {};
    for (const char* ext : kRefreshExtensions) {
        // For example, ".refresh" plus ".m4a" gives CACHE/yt-ID.refresh.m4a.
        std::string p = cache_file(id, (std::string(".refresh") + ext).c_str());
        if (file_exists(p)) return p;
    }
    return {};
}

bool refresh_cached_audio(const std::string& ytdlp, const std::string& id) {
    // A refresh is done only for a file without a marker, when no refresh copy exists and no
    // download of this id is running.
    if (!valid_youtube_id(id) || file_exists(cache_marker_path(id)) || !find_refresh_file(id).empty() || is_busy(id))
        return false;
    if (!yt_dlp_available(ytdlp)) return false;
    IdLock hold(id);
    // Rechecked under the lock, because a download that held the id may have written the marker or
    // a refresh copy meanwhile.
    if (file_exists(cache_marker_path(id)) || !find_refresh_file(id).empty()) return false;
    // This job has no progress callback, cancel flag or outcome record, and it uses the default
    // idle limit.
    DownloadJob job;
    job.ytdlp = ytdlp;
    job.id = id;
    return !download_into(job, youtube_cache_dir(), "yt-" + id + ".refresh", watch_url(id), true).empty();
}

bool promote_refreshed_audio(const std::string& id) {
    std::string refresh = find_refresh_file(id);
    if (refresh.empty()) return false;
    // For example, yt-ID.refresh.m4a gives ".m4a", so the target is yt-ID.m4a.
    std::string ext = extension_lower(refresh);
    std::string target = cache_file(id, ext.c_str());
    std::string old = find_cached_audio(id);
    std::error_code ec;
    // An old file with another extension is deleted, so that find_cached_audio (first extension
    // present) finds the new one; an old file with the target's own name is left to the rename.
    if (!old.empty() && old != target) fs::remove(fs_path(old), ec);
    if (!rename_path(refresh, target)) return false;
    write_cache_marker(id);
    return true;
}

namespace {

// One audio file that eviction may delete; played is its modification time, which
// touch_cached_file sets on playback.
struct CacheEntry {
    std::string path;
    std::string id;
    std::uint64_t bytes = 0;
    fs::file_time_type played;
};

// The "yt-" files of the cache folder.
template <typename F>
void for_each_cache_file(F&& f) {
    std::string dir = youtube_cache_dir();
    if (dir.empty()) return;
    std::error_code ec;
    // With the error_code overload, a folder that cannot be read ends the loop quietly.
    for (const fs::directory_entry& e : fs::directory_iterator(fs_path(dir), ec)) {
        std::error_code ec2;
        if (!e.is_regular_file(ec2)) continue;
        std::string name = path_string(e.path().filename());
        // Only names beginning with "yt-" are passed on, so temporary ".download-" folders and
        // other files are never touched.
        if (name.rfind("yt-", 0) != 0) continue;
        f(e, name);
    }
}

}  // namespace

// Every "yt-" file counts toward the total, but only the audio files can be chosen for deletion.
void evict_cache(std::uint64_t limit_bytes, const std::vector<std::string>& keep) {
    if (limit_bytes == 0) return;
    std::vector<CacheEntry> audio;
    std::uint64_t total = 0;
    for_each_cache_file([&](const fs::directory_entry& e, const std::string& name) {
        std::error_code ec;
        std::uint64_t size = e.file_size(ec);
        if (ec) return;
        total += size;
        std::string ext = extension_lower(name);
        // Markers and refresh copies are never candidates themselves; they are deleted along with
        // their audio file below.
        if (ext == ".v2" || name.find(".refresh.") != std::string::npos) return;
        if (std::find(std::begin(kAudioExtensions), std::end(kAudioExtensions), ext) == std::end(kAudioExtensions)) return;
        CacheEntry c;
        c.path = path_string(e.path());
        // For example, "yt-ID.m4a" loses the 3-character prefix and the extension, leaving "ID".
        c.id = name.substr(3, name.size() - 3 - ext.size());
        c.bytes = size;
        c.played = e.last_write_time(ec);
        audio.push_back(std::move(c));
    });
    // Sorted oldest first, so the least recently played files go first.
    std::sort(audio.begin(), audio.end(), [](const CacheEntry& a, const CacheEntry& b) { return a.played < b.played; });
    for (const CacheEntry& c : audio) {
        if (total <= limit_bytes) break;
        // Keep entries are matched by exact path string, and files whose id is downloading now are
        // skipped.
        if (std::find(keep.begin(), keep.end(), c.path) != keep.end() || is_busy(c.id)) continue;
        std::error_code ec;
        if (!fs::remove(fs_path(c.path), ec)) continue;
        // The min stops the unsigned total from wrapping below zero.
        total -= std::min(total, c.bytes);
        fs::remove(fs_path(cache_marker_path(c.id)), ec);
        if (std::string r = find_refresh_file(c.id); !r.empty()) {
            std::uint64_t size = fs::file_size(fs_path(r), ec);
            // The size of the removed refresh copy is taken off the total as well.
            if (fs::remove(fs_path(r), ec)) total -= std::min(total, ec ? 0 : size);
        }
    }
}

CacheSummary cache_summary() {
    CacheSummary s;
    for_each_cache_file([&](const fs::directory_entry& e, const std::string&) {
        std::error_code ec;
        std::uint64_t size = e.file_size(ec);
        if (!ec) s.bytes += size;
        // Every "yt-" file is counted, including markers and refresh copies, even when its size
        // cannot be read.
        ++s.files;
    });
    return s;
}

int clear_youtube_cache() {
    std::vector<std::string> paths;
    // Paths are collected first and deleted afterwards, so the folder is not changed while it is
    // being iterated.
    for_each_cache_file([&](const fs::directory_entry& e, const std::string&) { paths.push_back(path_string(e.path())); });
    int removed = 0;
    for (const std::string& p : paths) {
        std::error_code ec;
        if (fs::remove(fs_path(p), ec)) ++removed;
    }
    return removed;
}

void clean_stale_downloads() {
    std::string dir = youtube_cache_dir();
    if (dir.empty()) return;
    std::error_code ec;
    std::vector<fs::path> stale;
    for (const fs::directory_entry& e : fs::directory_iterator(fs_path(dir), ec)) {
        const std::string name = path_string(e.path().filename());
        if (name.rfind(kTempPrefix, 0) != 0) continue;
        // ".download-ID-PID-N": another running player's download is left alone.
        size_t last = name.rfind('-');
        // For example, ".download-ID-1234-0": the last dash comes before "0" and the one before it
        // precedes "1234", so dashes inside the id do not matter.
        size_t before = last == std::string::npos || last == 0 ? std::string::npos : name.rfind('-', last - 1);
        if (before != std::string::npos) {
            long pid = std::strtol(name.c_str() + before + 1, nullptr, 10);
            // Folders carrying this process's own id, an unparsable id or a process that has ended
            // are all treated as stale.
            if (pid > 0 && pid != process_id() && process_alive(pid)) continue;
        }
        stale.push_back(e.path());
    }
    // Removal waits until the iteration has finished.
    for (const fs::path& p : stale) fs::remove_all(p, ec);
}

std::string youtube_downloads_dir() {
    std::string base;
    // The environment variable wins; otherwise the folder is HOME/Downloads, with two fixed
    // subfolders added below.
    if (std::string d = environment_text("XDG_DOWNLOAD_DIR"); !d.empty()) base = d;
    else if (std::string home = home_folder_from_environment(); !home.empty()) base = path_join(home, "Downloads");
    if (base.empty()) return {};
    std::string dir = path_join(path_join(base, "Tunelark"), "YouTube");
    return make_dirs(dir) ? dir : std::string();
}

std::string download_to_folder(const DownloadJob& job, const std::string& title, const std::string& folder) {
    if (!valid_youtube_id(job.id) || folder.empty()) return {};
    // Any existing file with this stem, in any of the audio extensions, is returned without
    // starting a download.
    std::string stem = sanitize_file_name(title);
    if (std::string existing = find_in(folder, stem, kAudioExtensions, std::size(kAudioExtensions)); !existing.empty())
        return existing;
    if (!yt_dlp_available(job.ytdlp)) return {};
    // Uses the same per-id lock as cache downloads, so a folder download and a cache download of
    // one id never run at once.
    IdLock hold(job.id);
    // The temporary folder is made inside the target folder itself.
    std::string temp = make_temp_folder(folder, job.id);
    if (temp.empty()) return {};
    ChildResult r = run_download(job, folder_download_args(download_output(temp), watch_url(job.id)));
    std::string result;
    std::string got = r.ok() ? find_in(temp, kDownloadStem, kAudioExtensions, std::size(kAudioExtensions)) : std::string();
    if (!got.empty()) {
        std::string target = path_join(folder, stem + extension_lower(got));
        if (file_exists(target)) result = target;   // came meanwhile: never overwritten
        else if (rename_path(got, target)) result = target;
    }
    std::error_code ec;
    // The temporary folder is removed on every path after it was made.
    fs::remove_all(fs_path(temp), ec);
    return result;
}

}  // namespace tl

// The per-user cache of YouTube audio ($XDG_CACHE_HOME/Tunelark/YouTubeCache) and downloads to
// the user's folder. Files are "yt-ID.EXT" with an empty "yt-ID.v2" marker beside those fetched
// with chapters embedded. yt-dlp writes into a private temporary folder inside the cache; the
// file is moved into place only after yt-dlp succeeded and the file opens with a duration, so a
// killed or failed download leaves nothing the lookup can find. One download per id at a time.
//
// Every function may run on any thread; files are the only shared state, plus the set of ids
// being downloaded (under its own lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "youtube/ytdlp.h"

namespace tl {

// Creates the folder when missing; "" when there is no cache folder.
std::string youtube_cache_dir();
// The cached audio of a valid id, the extensions tried in order .m4a .mp4 .aac .mp3 .webm .opus;
// "" when none.
std::string find_cached_audio(const std::string& id);
std::string cache_marker_path(const std::string& id);
bool write_cache_marker(const std::string& id);
// Marks a cached file as just played (its modification time), for the size bound.
void touch_cached_file(const std::string& path);

// A download through yt-dlp.
struct DownloadJob {
    std::string ytdlp;                          // yt-dlp path
    std::string id;                             // a valid video id
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(int percent)> progress;  // whole percent as yt-dlp reports it (worker)
    int idle_ms = kYtdlpDownloadIdleMs;         // a run without progress this long ends
    // Filled, when given, with how the last yt-dlp run of the job ended (the worker's own record).
    struct Outcome {
        bool cancelled = false;
        bool stalled = false;   // ended for want of progress
    }* outcome = nullptr;
};

// The argument lists (format selector first, the URL last after "--").
std::vector<std::string> cache_download_args(const std::string& output_template, const std::string& url);
std::vector<std::string> refresh_download_args(const std::string& output_template, const std::string& url);
std::vector<std::string> folder_download_args(const std::string& output_template, const std::string& url);

// The cached file of the id, downloading it first when missing; "" on failure. Blocking; a
// second caller for the same id waits for the first.
std::string ensure_cached_audio(const DownloadJob& job);

// True when the file opens as media with a duration.
bool media_has_duration(const std::string& path);

// The cached file of the id when it opens as media. A damaged one (cut short by a full disk, or
// not audio at all) is deleted with its marker, so that the video streams and is fetched again;
// "" then, as when nothing is cached.
std::string usable_cached_audio(const std::string& id);

// The refresh copy of an id (".refresh.EXT", extensions .m4a .mp4 .aac .mp3); "" when none.
std::string find_refresh_file(const std::string& id);
// Downloads the refresh copy (blocking) unless the marker or a refresh copy exists or one runs.
bool refresh_cached_audio(const std::string& ytdlp, const std::string& id);
// Replaces the cached file by a finished refresh copy and writes the marker; true when done.
bool promote_refreshed_audio(const std::string& id);

// Deletes the least recently played cached files (with their markers and refresh copies) until
// the cache holds at most `limit_bytes` (0 = no limit); `keep` are never deleted.
void evict_cache(std::uint64_t limit_bytes, const std::vector<std::string>& keep);

struct CacheSummary {
    std::uint64_t bytes = 0;
    int files = 0;
};
// Every "yt-*" file of the cache.
CacheSummary cache_summary();
// Deletes every "yt-*" file of the cache; how many went.
int clear_youtube_cache();
// Deletes the temporary download folders a killed run left behind.
void clean_stale_downloads();

// The user's download folder for YouTube: $XDG_DOWNLOAD_DIR (or ~/Downloads)/Tunelark/YouTube,
// created when missing.
std::string youtube_downloads_dir();
// Saves the audio as FOLDER/STEM.EXT, STEM from the title; an existing file of that name is the
// result without a download. "" on failure.
std::string download_to_folder(const DownloadJob& job, const std::string& title, const std::string& folder);

// The direct media URL of the id's audio as yt-dlp names it (-g); "" when none came within the
// listing deadline.
std::string resolve_stream_url(const std::string& ytdlp, const std::string& id, const std::atomic<bool>* cancel);

// Parses one progress line of our template; -1 when it is not one.
int parse_progress_line(const std::string& line);

}  // namespace tl

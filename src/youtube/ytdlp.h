// The outside yt-dlp program: where it is, how it runs, and the small text routines every
// YouTube module applies to what goes to it and what comes back.
//
// yt-dlp runs as a child process with an argument vector (platform/child_process.h): no shell,
// user text always after "--", stdout parsed, stderr kept for the self-test box only. Every
// run but a download has a deadline.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace tl {

inline constexpr int kYtdlpListDeadlineMs = 30000;     // searches and playlist listings
inline constexpr int kYtdlpVersionDeadlineMs = 10000;  // --version
inline constexpr int kYtdlpDownloadIdleMs = 60000;     // downloads: this long without progress ends one

// The yt-dlp in use (settings().youtube.ytdlp_path). GUI thread: workers get a copy.
const std::string& ytdlp_path();
// True when `path` names an executable file; tested before every run.
bool yt_dlp_available(const std::string& path);
bool yt_dlp_available();   // the path in use

// Where yt-dlp is looked for, in order: the configured path when it is executable, the
// per-user copy (local_data_dir()), lib/yt-dlp and yt-dlp beside the executable, then PATH.
std::string find_yt_dlp(const std::string& configured);
// The candidate folders as the self-test box lists them.
std::vector<std::string> ytdlp_search_places();
// True when `path` is the copy the self-update installs (<local data dir>/yt-dlp, with ".exe"
// on Windows).
bool is_user_copy(const std::string& path);
std::string user_copy_path();

struct YtdlpRun {
    std::string path;                       // the yt-dlp executable
    std::vector<std::string> args;          // passed as they stand
    int deadline_ms = kYtdlpListDeadlineMs; // 0 = none (downloads)
    int idle_ms = 0;                        // ends a run this long without output; 0 = no limit
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(std::string_view line)> on_line;   // each stdout line, as it arrives
};

// Runs yt-dlp; the child result (stdout and stderr apart). Not started when the path is not
// executable. Every run is written to standard error when TUNELARK_DEBUG is set.
ChildResult run_yt_dlp(const YtdlpRun& run);

// "[YT] " + text on standard error, only when TUNELARK_DEBUG is set.
void yt_debug(const std::string& text);

// A video or playlist id as YouTube gives them: 1 to 64 of A-Z a-z 0-9 "_" "-". Anything else
// is refused before it reaches a command line or a file name.
bool valid_youtube_id(std::string_view id);
// The id without the characters " % & < > ^ |.
std::string clean_video_id(std::string_view id);

// A file-name stem from a title: " * / : < > ? \ | become spaces, control characters go,
// white space and leading dots are trimmed, at most 150 characters; "video" when nothing is left.
std::string sanitize_file_name(std::string_view title);

// A literal text inside a yt-dlp output template: "%" doubled.
std::string template_literal(std::string_view text);

// Invalid UTF-8 replaced by U+FFFD (never fails).
std::string valid_utf8_text(std::string_view bytes);

// The body of a GET when the status is 200; "" otherwise. `status` gets the status (0 = none).
// The URL is never logged (it may carry an API key).
std::string fetch_url_text(const std::string& url, int* status = nullptr);

}  // namespace tl

// Episode downloads: the file names made from episode titles, the worker that saves one file
// (complete under its name or not there at all, resumed from its ".part" file), and the one
// download manager of the process: a FIFO queue, three workers at a time, batch counters, the
// progress of the batch and its spoken summary.
//
// Threads: the manager's queue, active set and counters are guarded by its lock; the GUI thread
// queues, cancels, finishes and pumps; each worker touches only its own item, its files, its
// cancel flag and its progress atomics, and reports its end by posting kMsgPodcastDownload
// (wparam = id, lparam = 1 on success) to the GUI thread, which calls download_finished().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace tl {

struct DownloadItem {
    std::string title;
    std::string path;   // the full target path
    std::string url;
    std::string guid = {};   // the episode's guid ("" when the feed gives none)
};

// ---- names ------------------------------------------------------------------------------------

inline constexpr std::size_t kMaxBaseNameBytes = 200;

// A file or folder name from feed text: / \ : * ? " < > | and control characters become "_",
// leading dots and spaces and trailing spaces and dots go, and the result is cut to 200 bytes
// at a character boundary. "" when nothing is left.
std::string safe_file_name(std::string_view text);
// The extension of the URL's file (the URL cut at "?" or "#"): "." and 1 to 5 ASCII letters or
// digits after the last "/", else ".mp3".
std::string url_file_extension(std::string_view url);
// True when `path`, normalised, lies inside `folder` (normalised), below it.
bool path_inside_folder(const std::string& folder, const std::string& path);

// ---- one file ---------------------------------------------------------------------------------

// Progress of one download: written by its worker, read by the GUI thread.
struct DownloadProgress {
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> total{0};   // 0 while unknown
};

struct DownloadResult {
    bool ok = false;
    bool cancelled = false;
    std::uint32_t status = 0;   // of the last answer
    int requests = 0;
    std::string error;          // what went wrong ("" when ok), for the log
    std::string cause;          // why it failed, as the user is told (translated; "" when ok)
};

// The text of a size for the user: "3.4 MB".
std::string size_text(std::uint64_t bytes);

// The time-outs of a transfer: connect 30 s, and 30 s without data (tests shorten them).
HttpLimits download_limits();

// Saves the URL's body as `path`: written to "PATH.part" and renamed once complete. A lost
// connection or a body shorter than announced is resumed with "Range: bytes=N-" up to
// `retries` times (a 206 appends, a 200 starts over); a ".part" left by an earlier attempt is
// resumed the same way. A non-2xx answer, a cancel or a failed write never leaves a file under
// `path`; the ".part" stays for a later attempt, except after a failed write or when the
// announced size does not fit the free space of the disk (then nothing is left).
DownloadResult download_file(const std::string& url, const std::string& path, const std::atomic<bool>* cancel,
                             DownloadProgress* progress, int retries = 2, const HttpLimits& limits = download_limits());

// ---- the manager ------------------------------------------------------------------------------

inline constexpr int kMaxActiveDownloads = 3;

// Queue one item as a batch of one, or several as one batch. Items whose URL or target is
// already pending or active, or whose target exists, are dropped. The ids given, from 1.
std::vector<int> enqueue_download(const DownloadItem& item);
std::vector<int> enqueue_batch(const std::vector<DownloadItem>& items);

// GUI thread, on kMsgPodcastDownload: counts the download and, when the batch is over, says
// "Download complete", "Download failed: CAUSE", "%d downloads complete" or "%d complete, %d
// failed" (then a box lists each failed episode with its cause); then starts what is pending.
// Cancelled items count as neither: the one-item texts are said when one item of the batch
// completed or failed, and a batch whose every item was cancelled ends without a word.
void download_finished(int id, bool success);

// GUI thread: cancels the download whose URL or target path is `url_or_path`. A queued one is
// dropped; a running one is told to stop, and its worker removes the ".part" (and the file, when
// it was complete just before) before it reports. A cancelled item is neither complete nor
// failed. Silent; false when no queued or running download has that URL or path.
bool cancel_download(const std::string& url_or_path);

// At exit: every worker is told to stop and waited for up to 3000 ms; pending items are dropped.
void cancel_all_downloads();

// At start: ".part" files older than a day in the folder and its sub-folders (one level, the
// feeds' folders) are removed; what they held cannot be resumed any more. The count removed.
int clean_stale_parts(const std::string& folder);

// The batch as the GUI thread sees it.
struct BatchProgress {
    bool running = false;
    int total = 0;
    int done = 0;          // completed + failed + cancelled
    int percent = -1;      // of the known bytes; -1 while none is known
};
BatchProgress batch_progress();
// "Downloading 2 of 5, 40 %" while a batch runs, else "".
std::string batch_progress_text();
// GUI thread, from a timer: says 25, 50 and 75 % of the batch once each, without interrupting.
void poll_download_progress();

// Tests: the most workers that ran at once, and the manager emptied (every worker joined).
int download_high_water();
void reset_downloads();
// Tests: the limits every worker uses from now on (default download_limits()).
void set_download_limits(const HttpLimits& limits);

}  // namespace tl

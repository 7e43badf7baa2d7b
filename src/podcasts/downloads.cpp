/*
 * Downloads podcast episode files over HTTP into a ".part" file beside the target, resuming with
 * Range requests and renaming to the final path when the whole body has arrived. One process-wide
 * Manager queues items and runs up to kMaxActiveDownloads worker threads. Each worker calls
 * download_file() and posts kMsgPodcastDownload; on the GUI thread download_finished() joins the
 * worker, records the file, updates the batch counters and starts queued items. Manager fields sit
 * behind its mutex, except `milestone`, which only the GUI thread touches. Batch percentages add
 * up each item's atomic byte counters, and a cancelled running item is flagged so that its own
 * worker removes its files.
 */
#include "podcasts/downloads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/message_queue.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "platform/files.h"
#include "speech/speech.h"
#include "storage/database.h"

namespace tl {
namespace fs = std::filesystem;

// ---- names ------------------------------------------------------------------------------------

std::string safe_file_name(std::string_view text) {
    // Works byte by byte: path separators, reserved punctuation, C0 controls, DEL and C1 controls
    // become '_', and other UTF-8 bytes are kept. For example, "a/b?.mp3" becomes "a_b_.mp3".
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The C1 controls are two bytes in UTF-8 (C2 80 .. C2 9F).
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += '_';
            // Skips the second byte, so a two-byte C1 control becomes a single '_'.
            ++i;
            continue;
        }
        switch (c) {
            case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
                out += '_';
                break;
            default: out += (c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
        }
    }
    // No hidden file, no "." or "..".
    const std::size_t first = out.find_first_not_of(". ");
    // Drops leading dots and spaces, so "..x" becomes "x" and a name made only of them becomes
    // empty.
    out.erase(0, first == std::string::npos ? out.size() : first);
    if (out.size() > kMaxBaseNameBytes) {
        // out[cut] is the first byte dropped; while it is a UTF-8 continuation byte (10xxxxxx),
        // the cut moves back, so a multibyte character is dropped whole and never split.
        std::size_t cut = kMaxBaseNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    return out;
}

std::string url_file_extension(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = url.rfind('/');
    const std::size_t dot = url.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return ".mp3";
    const std::string_view ext = url.substr(dot + 1);
    if (ext.empty() || ext.size() > 5) return ".mp3";
    for (char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return ".mp3";
    return "." + std::string(ext);
}

// A purely lexical check that compares path elements and resolves no symlinks. With folder
// "/pods", "/pods/show/a.mp3" is inside, while "/pods" and "/podsx/a" are not.
bool path_inside_folder(const std::string& folder, const std::string& path) {
    if (folder.empty() || path.empty()) return false;
    fs::path base = fs_path(folder).lexically_normal();
    // A trailing separator leaves an empty last element after normalizing; dropping it makes
    // "/a/b/" compare like "/a/b".
    if (base.has_relative_path() && base.filename().empty()) base = base.parent_path();
    const fs::path target = fs_path(path).lexically_normal();
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        if (t == target.end() || *b != *t) return false;
    }
    // Something below the folder, and not the folder itself or an empty last part.
    if (t == target.end()) return false;
    for (; t != target.end(); ++t)
        if (t->empty() || *t == "." || *t == "..") return false;
    return true;
}

// ---- one file ---------------------------------------------------------------------------------

HttpLimits download_limits() {
    // 30 s each for connecting and for silence, and a byte cap of 2^40 (1 TiB).
    HttpLimits l;
    l.connect_timeout_ms = 30000;
    l.idle_timeout_ms = 30000;
    l.total_timeout_ms = 0;
    l.max_bytes = std::size_t(1) << 40;
    return l;
}

namespace {

std::uint64_t file_size_or_zero(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(fs_path(path), ec);
    // A missing file counts as 0, so without a ".part" the download starts at byte 0.
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// What the disk of `folder` has free for this user; UINT64_MAX when it cannot be told.
std::uint64_t free_space(const fs::path& folder) {
    std::error_code ec;
    const fs::space_info info = fs::space(folder, ec);
    return ec ? UINT64_MAX : static_cast<std::uint64_t>(info.available);
}

// The cause of a failed request as the user is told it.
std::string failure_cause(const HttpResult& r) {
    // Timeout and redirect classes come first; next, an answer of 300 or above on a transfer that
    // otherwise succeeded; then the library's message or a generic text.
    switch (classify_failure(r.error_code)) {
        case NetFailure::Timeout: return tr("the server stopped sending data");
        case NetFailure::TooManyRedirects: return tr("too many redirects");
        default: break;
    }
    if (r.status >= 300 && r.ok()) return format(tr("HTTP error %d").c_str(), static_cast<int>(r.status));
    return r.error_message.empty() ? tr("the transfer ended early") : r.error_message;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    // Divides by 1024², so 5,242,880 bytes gives "5.0 MB".
    return format("%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

DownloadResult download_file(const std::string& url, const std::string& path, const std::atomic<bool>* cancel,
                             DownloadProgress* progress, int retries, const HttpLimits& limits) {
    DownloadResult out;
    // Writes only to path + ".part" and renames it at the end, so `path` exists only when
    // complete. There are at most retries + 1 attempts, and a 416 restart uses one of them.
    const std::string part = path + ".part";
    std::error_code ec;
    const fs::path parent = fs_path(path).parent_path();
    // Errors are ignored here; a folder that could not be made shows up when the part file cannot
    // be opened.
    if (!parent.empty()) fs::create_directories(parent, ec);

    std::uint64_t offset = file_size_or_zero(part);
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (cancel && cancel->load()) break;
        std::FILE* file = nullptr;
        bool write_failed = false;
        int write_errno = 0;
        std::uint64_t needed = 0, available = 0;   // set when the file cannot fit
        bool refused = false;       // an answer that is not the file
        std::uint64_t base = 0;     // bytes of the file before this answer's body
        HttpRequest r;
        r.url = url;
        r.limits = limits;
        r.cancel = cancel;
        if (offset > 0) r.headers.push_back("Range: bytes=" + std::to_string(offset) + "-");
        // Opens the part on the first body chunk, chosen by status: a 206 to a ranged request
        // appends, any other 2xx truncates, and anything else, including a 206 with no range
        // asked, is refused. Returning false stops the transfer.
        r.sink = [&](std::uint32_t status, std::string_view bytes) {
            if (!file) {
                if (status == 206 && offset > 0) {
                    file = open_file(part, "ab");
                    base = offset;
                } else if (status >= 200 && status < 300 && status != 206) {
                    file = open_file(part, "wb");   // the whole file: start over
                    base = 0;
                } else {
                    refused = true;
                    return false;
                }
                if (!file) {
                    write_failed = true;
                    return false;
                }
            }
            if (needed > 0) return false;   // it cannot fit: no use filling the disk
            // Cleared so that write_errno holds only what this fwrite set.
            errno = 0;
            if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                write_failed = true;
                write_errno = errno;
                return false;
            }
            return true;
        };
        bool space_checked = false;
        // Sizes are reported relative to this answer, so `base` is added to include bytes already
        // on disk. With base 0, total 100 MB, received 0 and 40 MB free, needed becomes 100 MB and
        // available 40 MB.
        r.progress = [&](std::uint64_t received, std::uint64_t total) {
            // Once the size is announced: what is still to come must fit the free space.
            if (!space_checked && total > 0) {
                space_checked = true;
                const std::uint64_t to_come = total > received ? total - received : 0;
                const std::uint64_t free_bytes = free_space(parent.empty() ? fs::path(".") : parent);
                if (free_bytes != UINT64_MAX && to_come > free_bytes) {
                    needed = base + total;
                    available = free_bytes + base + received;
                }
            }
            if (!progress) return;
            progress->received.store(base + received);
            if (total > 0) progress->total.store(base + total);
        };
        const HttpResult result = http_request(r);
        ++out.requests;
        out.status = result.status;
        bool closed_ok = true;
        if (file) {
            errno = 0;
            // Both sync and fclose must succeed. The fclose runs even when sync fails, so the
            // handle is never leaked.
            closed_ok = sync_file(file);
            closed_ok = std::fclose(file) == 0 && closed_ok;
            if (!closed_ok && write_errno == 0) write_errno = errno;   // buffered bytes meet a full disk here
        }
        // Cancellation wins over every other outcome and keeps the part for a later resume.
        if (cancel && cancel->load()) {
            out.cancelled = true;
            out.error = "Cancelled";
            return out;
        }
        if (needed > 0) {
            fs::remove(fs_path(part), ec);
            out.error = "Not enough space for " + path;
            out.cause = format(tr("not enough space: %s needed, %s free").c_str(), size_text(needed).c_str(),
                               size_text(available).c_str());
            return out;
        }
        if (write_failed || !closed_ok) {
            // A part that could not be written whole is of no use later, and only fills the disk.
            fs::remove(fs_path(part), ec);
            out.error = "Could not write " + part;
            out.cause = write_errno == ENOSPC ? tr("disk full") : tr("the file could not be written");
            return out;
        }
        const bool success_status = result.status >= 200 && result.status < 300;
        // Restarting uses up an attempt, so with retries 0 the loop ends without trying from byte
        // 0.
        if (result.status == 416 && offset > 0) {
            // The saved part does not fit the file any more: start again from nothing.
            fs::remove(fs_path(part), ec);
            offset = 0;
            continue;
        }
        // `refused` covers non-2xx answers the sink rejected; the second test covers non-2xx
        // answers that had no body.
        if (refused || (!success_status && result.ok())) {
            out.error = "HTTP status " + std::to_string(result.status);
            out.cause = format(tr("HTTP error %d").c_str(), static_cast<int>(result.status));
            return out;
        }
        const std::uint64_t have = file_size_or_zero(part);
        // A content_length of 0 skips the size check. Otherwise the part must hold exactly base +
        // length: after resuming at 1000 with 500 announced, 1500 bytes.
        const bool whole = result.content_length == 0 || have == base + result.content_length;
        // `file` is required, so a 2xx answer that sent no body is not renamed and falls through
        // to the failure path.
        if (result.ok() && success_status && whole && file) {
            if (!rename_path(part, path)) {
                out.error = "Could not rename " + part;
                out.cause = tr("the file could not be written");
                return out;
            }
            if (progress) {
                progress->received.store(have);
                progress->total.store(have);
            }
            out.ok = true;
            out.error.clear();
            return out;
        }
        out.error = result.error_message.empty() ? std::string("Transfer ended early") : result.error_message;
        out.cause = failure_cause(result);
        // The next attempt resumes from what the part holds when it was written this time;
        // otherwise it keeps the previous offset.
        offset = file ? have : offset;
        // A server that sent nothing at all in its time is not asked again.
        if (classify_failure(result.error_code) == NetFailure::Timeout && result.bytes_received == 0) break;
    }
    // These fallbacks apply when the loop ends with no error set, such as cancellation before the
    // first attempt or retries below 0.
    if (out.error.empty()) out.error = cancel && cancel->load() ? "Cancelled" : "Transfer failed";
    if (out.cause.empty()) out.cause = tr("the transfer ended early");
    if (cancel && cancel->load()) out.cancelled = true;
    return out;
}

// ---- the manager ------------------------------------------------------------------------------

namespace {

struct Worker {
    int id = 0;
    DownloadItem item;
    // Both are shared so that a worker's thread and the batch list can keep them after the Worker
    // leaves `active`.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<DownloadProgress> progress = std::make_shared<DownloadProgress>();
    std::thread thread;
    // Set by the worker as its last act; guarded by the manager's lock.
    bool done = false;
    std::string cause;   // why it failed, as the user is told
    // Set by the GUI thread when the user cancels this one item (cancel_download), read by the
    // worker as it ends; guarded by the manager's lock. Its files are then the worker's to remove.
    bool dropped = false;
};

// An item waits in `queue`, moves to `active` when its thread starts, and stays there until
// download_finished() or cancel_all_downloads(). The counters describe only the most recent batch.
struct Manager {
    std::mutex lock;
    std::condition_variable ended;   // a worker set its `done`
    // --- protected by lock
    std::deque<std::shared_ptr<Worker>> queue;
    std::map<int, std::shared_ptr<Worker>> active;
    int next_id = 1;
    int total = 0, completed = 0, failed = 0, cancelled = 0;
    std::vector<std::pair<std::string, std::string>> failures;   // title and cause of each failed item
    std::vector<std::shared_ptr<DownloadProgress>> batch;   // every item of the running batch
    // The largest number of items ever active at once.
    int high_water = 0;
    HttpLimits limits = download_limits();
    // --- GUI thread
    int milestone = 0;   // the last share of the batch said (25, 50, 75)
};

Manager& manager() {
    static Manager* m = new Manager;   // lives to the end: workers may still report at exit
    return *m;
}

// Uses 2 retries, so up to three attempts. `done` is set and `dropped` read under the same lock
// that cancel_download() uses, so either the cancel lands first and this worker deletes the files,
// or the cancel sees `done` and returns false.
void run_worker(std::shared_ptr<Worker> w, HttpLimits limits) {
    const DownloadResult r = download_file(w->item.url, w->item.path, w->cancel.get(), w->progress.get(), 2, limits);
    Manager& m = manager();
    bool dropped = false;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        w->done = true;
        w->cause = r.cause;
        dropped = w->dropped;
    }
    if (dropped) {
        // Cancelled by the user: nothing of it stays, not even a file completed in the meantime.
        std::error_code ec;
        fs::remove(fs_path(w->item.path + ".part"), ec);
        if (r.ok) fs::remove(fs_path(w->item.path), ec);
    }
    m.ended.notify_all();
    post_message(kMsgPodcastDownload, w->id, r.ok ? 1 : 0);
}

// Under the lock.
void pump_locked(Manager& m) {
    // The worker enters `active` before its thread starts, so download_finished() can find it.
    // When starting a thread throws, a failure message is posted instead, and that same path
    // removes the item.
    while (static_cast<int>(m.active.size()) < kMaxActiveDownloads && !m.queue.empty()) {
        std::shared_ptr<Worker> w = m.queue.front();
        m.queue.pop_front();
        m.active[w->id] = w;
        try {
            w->thread = std::thread(run_worker, w, m.limits);
        } catch (...) {
            w->done = true;
            post_message(kMsgPodcastDownload, w->id, 0);
        }
        m.high_water = std::max(m.high_water, static_cast<int>(m.active.size()));
    }
}

// An item counts as known when it matches a queued or active item by URL or path, or when its
// final file already exists.
bool known_locked(const Manager& m, const DownloadItem& item) {
    for (const auto& w : m.queue)
        if (w->item.url == item.url || w->item.path == item.path) return true;
    for (const auto& [id, w] : m.active)
        if (w->item.url == item.url || w->item.path == item.path) return true;
    std::error_code ec;
    return fs::exists(fs_path(item.path), ec);
}

// Skips known items and repeats within `items`; the rest are given consecutive ids.
std::vector<int> enqueue(const std::vector<DownloadItem>& items) {
    Manager& m = manager();
    std::vector<int> ids;
    std::lock_guard<std::mutex> hold(m.lock);
    std::vector<std::shared_ptr<Worker>> fresh;
    for (const DownloadItem& item : items) {
        if (known_locked(m, item)) continue;
        bool repeated = false;
        for (const auto& w : fresh) repeated = repeated || w->item.url == item.url || w->item.path == item.path;
        if (repeated) continue;
        auto w = std::make_shared<Worker>();
        w->id = m.next_id++;
        w->item = item;
        fresh.push_back(w);
    }
    // The counters are reset to this call's new items before the empty check, so they reset even
    // when every item was skipped.
    m.total = static_cast<int>(fresh.size());
    m.completed = m.failed = m.cancelled = 0;
    m.failures.clear();
    if (fresh.empty()) return ids;
    m.batch.clear();
    // A batch started while another runs takes over its count; the bytes of both are watched.
    for (const auto& [id, w] : m.active) m.batch.push_back(w->progress);
    for (const auto& w : m.queue) m.batch.push_back(w->progress);
    m.milestone = 0;
    for (auto& w : fresh) {
        ids.push_back(w->id);
        m.batch.push_back(w->progress);
        m.queue.push_back(std::move(w));
    }
    pump_locked(m);
    return ids;
}

// GUI thread, once the batch has no queued or running item left: its summary, then the
// counters start again. `completed` and `failed` leave out the cancelled items.
void end_batch(int completed, int failed, const std::vector<std::pair<std::string, std::string>>& failures) {
    // One ended item gets a single sentence with its cause; several get counts, for example "3
    // complete, 1 failed", plus a box listing each failure. The lock is taken only after speaking
    // and the box.
    const int ended = completed + failed;
    if (ended > 0) {
        std::string text;
        if (ended == 1) {
            const std::string cause = failures.empty() ? tr("the transfer ended early") : failures.front().second;
            text = completed == 1 ? tr("Download complete") : format(tr("Download failed: %s").c_str(), cause.c_str());
        } else if (failed == 0) {
            text = format(tr("%d downloads complete").c_str(), completed);
        } else {
            text = format(tr("%d complete, %d failed").c_str(), completed, failed);
        }
        speak(text, true);
        // Which ones failed and why, to read at leisure.
        if (ended > 1 && !failures.empty()) {
            std::string list = tr("Failed downloads:") + "\n";
            for (const auto& [title, cause] : failures) list += "\n" + title + ": " + cause;
            ui().message_box(list, tr("Downloads"), MessageIcon::Warning);
        }
    }
    Manager& m = manager();
    std::lock_guard<std::mutex> hold(m.lock);
    m.total = 0;
    m.completed = m.failed = m.cancelled = 0;
    m.failures.clear();
    m.batch.clear();
}

// Under the lock: the item's bytes leave the batch's share.
void forget_progress_locked(Manager& m, const std::shared_ptr<DownloadProgress>& progress) {
    // Matches by pointer identity, so only this item's counters are removed.
    m.batch.erase(std::remove(m.batch.begin(), m.batch.end(), progress), m.batch.end());
}

}  // namespace

std::vector<int> enqueue_download(const DownloadItem& item) { return enqueue({item}); }
std::vector<int> enqueue_batch(const std::vector<DownloadItem>& items) { return enqueue(items); }

// Runs on the GUI thread for each posted message; an id no longer active, as after
// cancel_all_downloads(), is ignored.
void download_finished(int id, bool success) {
    Manager& m = manager();
    std::shared_ptr<Worker> w;
    bool over = false, dropped = false;
    int total = 0, completed = 0, failed = 0;
    std::vector<std::pair<std::string, std::string>> failures;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        auto it = m.active.find(id);
        if (it == m.active.end()) return;
        w = it->second;
        m.active.erase(it);
        dropped = w->dropped;   // counted as cancelled when the user cancelled it
        if (!dropped && success) {
            ++m.completed;
        } else if (!dropped) {
            ++m.failed;
            m.failures.emplace_back(w->item.title, w->cause.empty() ? tr("the transfer ended early") : w->cause);
        }
        over = m.active.empty() && m.queue.empty();
        total = m.total;
        completed = m.completed;
        failed = m.failed;
        if (over) failures = m.failures;
    }
    // Joined outside the lock; the worker has already released the lock and posted, so only its
    // return remains.
    if (w->thread.joinable()) w->thread.join();   // it has posted: only its return is left
    if (success && !dropped) record_episode_file(w->item.path, w->item.url, w->item.guid);   // the episode it holds
    // end_batch() takes the lock itself, so it must run with the lock released, because std::mutex
    // is not recursive.
    if (over && total > 0) end_batch(completed, failed, failures);
    std::lock_guard<std::mutex> hold(m.lock);
    // Starts queued items into the freed slot; after end_batch() the queue is empty, so nothing
    // starts.
    pump_locked(m);
}

// A queued item is taken out at once; a running one is only flagged and signalled. It returns
// false for no match, or when the match has already ended.
bool cancel_download(const std::string& url_or_path) {
    if (url_or_path.empty()) return false;
    Manager& m = manager();
    auto matches = [&](const std::shared_ptr<Worker>& w) {
        return w->item.url == url_or_path || w->item.path == url_or_path;
    };
    std::shared_ptr<Worker> queued;
    bool over = false;
    int completed = 0, failed = 0;
    std::vector<std::pair<std::string, std::string>> failures;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        const auto in_queue = std::find_if(m.queue.begin(), m.queue.end(), matches);
        if (in_queue != m.queue.end()) {
            queued = *in_queue;
            m.queue.erase(in_queue);
        } else {
            std::shared_ptr<Worker> running;
            for (const auto& [id, w] : m.active)
                if (matches(w) && !w->done && !w->dropped) running = w;
            // One that has ended already reports as it ended.
            if (!running) return false;
            running->dropped = true;
            running->cancel->store(true);
            // The item leaves the percentage at once and counts as cancelled; download_finished()
            // will not count it again because it is `dropped`.
            forget_progress_locked(m, running->progress);
            ++m.cancelled;
            return true;   // its worker removes its files; download_finished() ends the batch
        }
        forget_progress_locked(m, queued->progress);
        ++m.cancelled;
        // This removal may have emptied the batch, in which case the summary is given here, since
        // no worker will report.
        over = m.total > 0 && m.active.empty() && m.queue.empty();
        completed = m.completed;
        failed = m.failed;
        if (over) failures = m.failures;
    }
    // Never started: what an earlier attempt left goes too.
    std::error_code ec;
    fs::remove(fs_path(queued->item.path + ".part"), ec);
    if (over) end_batch(completed, failed, failures);
    return true;
}

void cancel_all_downloads() {
    Manager& m = manager();
    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        m.queue.clear();
        for (auto& [id, w] : m.active) {
            w->cancel->store(true);
            workers.push_back(w);
        }
    }
    // One shared 3 s deadline covers all the workers together, not 3 s each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    for (auto& w : workers) {
        std::unique_lock<std::mutex> hold(m.lock);
        const bool done = m.ended.wait_until(hold, deadline, [&] { return w->done; });
        hold.unlock();
        if (!w->thread.joinable()) continue;
        if (done) w->thread.join();
        else w->thread.detach();   // it holds its own copies and ends by itself
    }
    std::lock_guard<std::mutex> hold(m.lock);
    // Clearing `active` makes later messages from detached workers miss in download_finished().
    // Their workers are not marked `dropped`, so their part files stay.
    m.active.clear();
    m.total = m.completed = m.failed = m.cancelled = 0;
    m.failures.clear();
    m.batch.clear();
}

// Removes regular ".part" files last written over 24 hours ago, in the folder and its direct
// subfolders (depth 1), without following directory symlinks; it returns the count removed.
int clean_stale_parts(const std::string& folder) {
    if (folder.empty()) return 0;
    const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
    int removed = 0;
    std::error_code ec;
    auto sweep = [&](const fs::path& dir, auto& self, int depth) -> void {
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e2;
            const fs::path p = it->path();
            if (it->is_directory(e2) && !it->is_symlink(e2)) {
                if (depth > 0) self(p, self, depth - 1);
                continue;
            }
            if (p.extension() != ".part" || !it->is_regular_file(e2)) continue;
            if (fs::last_write_time(p, e2) < day_ago && !e2 && fs::remove(p, e2)) ++removed;
        }
        // Clears the error shared by all levels, so a subfolder that failed does not end the
        // parent's loop.
        ec.clear();
    };
    sweep(fs_path(folder), sweep, 1);
    return removed;
}

// Only items with a known total count toward the percentage, and each is capped at its total.
// Totals 100 and 300 with 50 and 300 received give 350 × 100 / 400 = 87. `done` includes cancelled
// items.
BatchProgress batch_progress() {
    Manager& m = manager();
    BatchProgress p;
    std::lock_guard<std::mutex> hold(m.lock);
    if (m.total <= 0) return p;
    p.running = true;
    p.total = m.total;
    p.done = m.completed + m.failed + m.cancelled;
    std::uint64_t received = 0, total = 0;
    for (const auto& item : m.batch) {
        const std::uint64_t t = item->total.load();
        if (t == 0) continue;
        total += t;
        received += std::min(item->received.load(), t);
    }
    if (total > 0) p.percent = static_cast<int>(received * 100 / total);
    return p;
}

std::string batch_progress_text() {
    const BatchProgress p = batch_progress();
    if (!p.running) return {};
    // Names the item under way, capped at the total: 2 done of 5 reads "Downloading 3 of 5".
    return format(tr("Downloading %d of %d, %d %%").c_str(), std::min(p.done + 1, p.total), p.total,
                  std::max(p.percent, 0));
}

// Says each of 25, 50 and 75 at most once per batch, and only the highest reached: a jump from 10
// to 60 says only 50. `milestone` is read without the lock because only the GUI thread uses it.
void poll_download_progress() {
    const BatchProgress p = batch_progress();
    Manager& m = manager();
    if (!p.running || p.percent < 0) return;
    int reached = 0;
    for (int share : {25, 50, 75})
        if (p.percent >= share) reached = share;
    if (reached > m.milestone) {
        m.milestone = reached;
        speak(format(tr("%d %% downloaded").c_str(), reached), false);
    }
}

int download_high_water() {
    std::lock_guard<std::mutex> hold(manager().lock);
    return manager().high_water;
}

void reset_downloads() {
    // All workers are signalled first; then ids, high water and limits start over as at startup.
    cancel_all_downloads();
    Manager& m = manager();
    std::lock_guard<std::mutex> hold(m.lock);
    m.queue.clear();
    m.active.clear();
    m.next_id = 1;
    m.total = m.completed = m.failed = m.cancelled = 0;
    m.batch.clear();
    m.high_water = 0;
    m.milestone = 0;
    m.limits = download_limits();
}

// Applies only to items started afterwards, because pump_locked() hands each worker a copy.
void set_download_limits(const HttpLimits& limits) {
    std::lock_guard<std::mutex> hold(manager().lock);
    manager().limits = limits;
}

}  // namespace tl

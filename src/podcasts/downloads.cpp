#include "podcasts/downloads.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/message_queue.h"
#include "base/text.h"
#include "i18n/strings.h"
#include "platform/files.h"
#include "speech/speech.h"

namespace tl {
namespace fs = std::filesystem;

// ---- names ------------------------------------------------------------------------------------

std::string safe_file_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The C1 controls are two bytes in UTF-8 (C2 80 .. C2 9F).
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += '_';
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
    out.erase(0, first == std::string::npos ? out.size() : first);
    if (out.size() > kMaxBaseNameBytes) {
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

bool path_inside_folder(const std::string& folder, const std::string& path) {
    if (folder.empty() || path.empty()) return false;
    fs::path base = fs_path(folder).lexically_normal();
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
    HttpLimits l;
    l.connect_timeout_ms = 60000;
    l.idle_timeout_ms = 60000;
    l.total_timeout_ms = 0;
    l.max_bytes = std::size_t(1) << 40;
    return l;
}

namespace {

std::uint64_t file_size_or_zero(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(fs_path(path), ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

DownloadResult download_file(const std::string& url, const std::string& path, const std::atomic<bool>* cancel,
                             DownloadProgress* progress, int retries, const HttpLimits& limits) {
    DownloadResult out;
    const std::string part = path + ".part";
    std::error_code ec;
    const fs::path parent = fs_path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);

    std::uint64_t offset = file_size_or_zero(part);
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (cancel && cancel->load()) break;
        std::FILE* file = nullptr;
        bool write_failed = false;
        bool refused = false;       // an answer that is not the file
        std::uint64_t base = 0;     // bytes of the file before this answer's body
        HttpRequest r;
        r.url = url;
        r.limits = limits;
        r.cancel = cancel;
        if (offset > 0) r.headers.push_back("Range: bytes=" + std::to_string(offset) + "-");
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
            if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                write_failed = true;
                return false;
            }
            return true;
        };
        r.progress = [&](std::uint64_t received, std::uint64_t total) {
            if (!progress) return;
            progress->received.store(base + received);
            if (total > 0) progress->total.store(base + total);
        };
        const HttpResult result = http_request(r);
        ++out.requests;
        out.status = result.status;
        bool closed_ok = true;
        if (file) {
            closed_ok = sync_file(file);
            closed_ok = std::fclose(file) == 0 && closed_ok;
        }
        if (cancel && cancel->load()) {
            out.cancelled = true;
            out.error = "Cancelled";
            return out;
        }
        if (write_failed || !closed_ok) {
            out.error = "Could not write " + part;
            return out;
        }
        const bool success_status = result.status >= 200 && result.status < 300;
        if (result.status == 416 && offset > 0) {
            // The saved part does not fit the file any more: start again from nothing.
            fs::remove(fs_path(part), ec);
            offset = 0;
            continue;
        }
        if (refused || (!success_status && result.ok())) {
            out.error = "HTTP status " + std::to_string(result.status);
            return out;
        }
        const std::uint64_t have = file_size_or_zero(part);
        const bool whole = result.content_length == 0 || have == base + result.content_length;
        if (result.ok() && success_status && whole && file) {
            if (!rename_path(part, path)) {
                out.error = "Could not rename " + part;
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
        offset = file ? have : offset;
    }
    if (out.error.empty()) out.error = cancel && cancel->load() ? "Cancelled" : "Transfer failed";
    if (cancel && cancel->load()) out.cancelled = true;
    return out;
}

// ---- the manager ------------------------------------------------------------------------------

namespace {

struct Worker {
    int id = 0;
    DownloadItem item;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<DownloadProgress> progress = std::make_shared<DownloadProgress>();
    std::thread thread;
    // Set by the worker as its last act; guarded by the manager's lock.
    bool done = false;
};

struct Manager {
    std::mutex lock;
    std::condition_variable ended;   // a worker set its `done`
    // --- protected by lock
    std::deque<std::shared_ptr<Worker>> queue;
    std::map<int, std::shared_ptr<Worker>> active;
    int next_id = 1;
    int total = 0, completed = 0, failed = 0;
    std::vector<std::shared_ptr<DownloadProgress>> batch;   // every item of the running batch
    int high_water = 0;
    HttpLimits limits = download_limits();
    // --- GUI thread
    int milestone = 0;   // the last share of the batch said (25, 50, 75)
};

Manager& manager() {
    static Manager* m = new Manager;   // lives to the end: workers may still report at exit
    return *m;
}

void run_worker(std::shared_ptr<Worker> w, HttpLimits limits) {
    const DownloadResult r = download_file(w->item.url, w->item.path, w->cancel.get(), w->progress.get(), 2, limits);
    Manager& m = manager();
    {
        std::lock_guard<std::mutex> hold(m.lock);
        w->done = true;
    }
    m.ended.notify_all();
    post_message(kMsgPodcastDownload, w->id, r.ok ? 1 : 0);
}

// Under the lock.
void pump_locked(Manager& m) {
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

bool known_locked(const Manager& m, const DownloadItem& item) {
    for (const auto& w : m.queue)
        if (w->item.url == item.url || w->item.path == item.path) return true;
    for (const auto& [id, w] : m.active)
        if (w->item.url == item.url || w->item.path == item.path) return true;
    std::error_code ec;
    return fs::exists(fs_path(item.path), ec);
}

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
    m.total = static_cast<int>(fresh.size());
    m.completed = m.failed = 0;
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

}  // namespace

std::vector<int> enqueue_download(const DownloadItem& item) { return enqueue({item}); }
std::vector<int> enqueue_batch(const std::vector<DownloadItem>& items) { return enqueue(items); }

void download_finished(int id, bool success) {
    Manager& m = manager();
    std::shared_ptr<Worker> w;
    bool over = false;
    int total = 0, completed = 0, failed = 0;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        auto it = m.active.find(id);
        if (it == m.active.end()) return;
        w = it->second;
        m.active.erase(it);
        if (success) ++m.completed;
        else ++m.failed;
        over = m.active.empty() && m.queue.empty();
        total = m.total;
        completed = m.completed;
        failed = m.failed;
    }
    if (w->thread.joinable()) w->thread.join();   // it has posted: only its return is left
    if (over && total > 0) {
        std::string text;
        if (total == 1) text = success ? tr("Download complete") : tr("Download failed");
        else if (failed == 0) text = format(tr("%d downloads complete").c_str(), completed);
        else text = format(tr("%d complete, %d failed").c_str(), completed, failed);
        speak(text, true);
        std::lock_guard<std::mutex> hold(m.lock);
        m.total = 0;
        m.batch.clear();
    }
    std::lock_guard<std::mutex> hold(m.lock);
    pump_locked(m);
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
    m.active.clear();
    m.total = m.completed = m.failed = 0;
    m.batch.clear();
}

BatchProgress batch_progress() {
    Manager& m = manager();
    BatchProgress p;
    std::lock_guard<std::mutex> hold(m.lock);
    if (m.total <= 0) return p;
    p.running = true;
    p.total = m.total;
    p.done = m.completed + m.failed;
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
    return format(tr("Downloading %d of %d, %d %%").c_str(), std::min(p.done + 1, p.total), p.total,
                  std::max(p.percent, 0));
}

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
    cancel_all_downloads();
    Manager& m = manager();
    std::lock_guard<std::mutex> hold(m.lock);
    m.queue.clear();
    m.active.clear();
    m.next_id = 1;
    m.total = m.completed = m.failed = 0;
    m.batch.clear();
    m.high_water = 0;
    m.milestone = 0;
    m.limits = download_limits();
}

void set_download_limits(const HttpLimits& limits) {
    std::lock_guard<std::mutex> hold(manager().lock);
    manager().limits = limits;
}

}  // namespace tl

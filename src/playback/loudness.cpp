/*
 * Keeps one process-wide state that turns the opened file's gain tags, or its measured loudness,
 * into a gain in dB and the linear factor the gain stage reads. loudness_file_opened resets the
 * facts and reads the tags and the album context. use_measurement then either loads a stored
 * measurement or starts a worker thread. recompute runs last so the factor always matches the
 * facts. The worker publishes under the lock and posts its number, and loudness_measured accepts
 * the result only while that number is still the latest.
 */
#include "playback/loudness.h"

#include <mutex>
#include <thread>

#include "audio/loudness_meter.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "platform/files.h"
#include "platform/system_info.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "storage/database.h"

namespace tl {
namespace {

// What the worker hands back, under the lock.
struct WorkerResult {
    // Compared in loudness_measured with LoudnessState::number, so a result from a replaced
    // measurement is dropped.
    std::intptr_t number = 0;
    std::optional<LoudnessMeasure> measure;
    // Set only by a worker that finished without being cancelled; start_measuring clears it so an
    // old result never reads as new.
    bool ready = false;
};

struct LoudnessState {
    // GUI thread.
    std::string path;                 // the file loaded, "" when none
    FileStatus status;                // its size and time when opened
    LoudnessFacts facts;
    double db = 0;
    double factor = 1.0;
    std::intptr_t number = 0;         // the latest measurement started
    std::string measuring;            // the path it measures
    // Kept apart from status because another file may be loaded before the result arrives, and the
    // save must use the measured file's keys.
    FileStatus measuring_status;
    LoudnessMeasureFn measure;
    int started = 0;
    std::thread worker;
    // Shared with the worker.
    std::atomic<bool> cancel{false};
    std::mutex lock;
    WorkerResult result;
};

// A function-local static built on first use and shared by the GUI thread and the worker lambda.
LoudnessState& state() {
    static LoudnessState s;
    return s;
}

// Text before the last separator, with backslash also counted on Windows; "a/b/c.mp3" gives "a/b",
// and a bare name gives "".
std::string folder_of(const std::string& path) {
    const size_t cut = path.find_last_of(windows_system() ? "/\\" : "/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

LoudnessMode mode() { return static_cast<LoudnessMode>(settings().listening.loudness); }

void recompute() {
    LoudnessState& s = state();
    // With nothing loaded the gain is 0 dB, so the factor is 1.
    s.db = s.path.empty() ? 0.0 : loudness_gain_db(mode(), s.facts, settings().listening.loudness_target);
    s.factor = db_to_factor(s.db);
}

// Raises cancel so the measuring function can stop early, waits for it, then lowers cancel for the
// next worker; with no joinable worker it does nothing.
void join_worker() {
    LoudnessState& s = state();
    if (!s.worker.joinable()) return;
    s.cancel = true;
    s.worker.join();
    s.cancel = false;
}

void start_measuring(const std::string& path, const FileStatus& status) {
    LoudnessState& s = state();
    // Must come before the new std::thread is assigned, because assigning to a joinable
    // std::thread terminates the program.
    join_worker();
    // Each measurement gets a fresh number, and its result and message carry it.
    const std::intptr_t number = ++s.number;
    s.measuring = path;
    s.measuring_status = status;
    ++s.started;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.result = WorkerResult{};
    }
    // An empty test function falls back to the engine's measuring; fn is captured by value into
    // the thread.
    LoudnessMeasureFn fn = s.measure ? s.measure : LoudnessMeasureFn(measure_file_loudness);
    s.worker = std::thread([fn, path, number] {
        LoudnessState& st = state();
        std::optional<LoudnessMeasure> m = fn(path, &st.cancel);
        // A cancelled worker publishes and posts nothing; cancel is lowered only after the join,
        // so this check still sees it.
        if (st.cancel.load()) return;
        {
            std::lock_guard<std::mutex> guard(st.lock);
            st.result = WorkerResult{number, m, true};
        }
        post_message(kMsgLoudnessMeasured, number, 0);
    });
}

// Without tag gains: the stored measurement, else a measurement started (when the option is on).
void use_measurement() {
    LoudnessState& s = state();
    // Nothing to measure when tags give a gain, a measurement is already known, or the option is
    // off.
    if (s.facts.tags.has_gain() || s.facts.measured || mode() == LoudnessMode::Off) return;
    StoredLoudness stored;
    if (load_loudness(s.path, s.status.size, s.status.modified, stored)) {
        s.facts.measured = LoudnessMeasure{stored.lufs, stored.peak};
        return;
    }
    if (!loudness_meter_available() && !s.measure) return;
    if (s.measuring == s.path && s.worker.joinable()) return;   // already under way
    start_measuring(s.path, s.status);
}

}  // namespace

bool playing_inside_album(const std::vector<std::string>& entries, int index, bool shuffle) {
    if (shuffle || index < 0 || static_cast<size_t>(index) >= entries.size()) return false;
    const std::string folder = folder_of(entries[static_cast<size_t>(index)]);
    if (folder.empty() || entries[static_cast<size_t>(index)].find("://") != std::string::npos) return false;
    auto same = [&](int i) {
        return i >= 0 && static_cast<size_t>(i) < entries.size() && folder_of(entries[static_cast<size_t>(i)]) == folder;
    };
    return same(index - 1) || same(index + 1);
}

void loudness_file_opened(const std::string& path, engine::Handle tags_stream) {
    LoudnessState& s = state();
    s.path = path;
    s.status = file_status(path);
    s.facts = LoudnessFacts{};
    s.facts.tags = read_loudness_tags(tags_stream, path);
    const Playlist& list = playlist();
    s.facts.in_album = playing_inside_album(list.entries, list.current, settings().playback.shuffle);
    use_measurement();
    recompute();
}

void loudness_cleared() {
    LoudnessState& s = state();
    s.path.clear();
    s.facts = LoudnessFacts{};
    join_worker();
    s.measuring.clear();
    recompute();
}

void loudness_settings_changed() {
    LoudnessState& s = state();
    if (!s.path.empty()) {
        const Playlist& list = playlist();
        s.facts.in_album = playing_inside_album(list.entries, list.current, settings().playback.shuffle);
        use_measurement();
    }
    recompute();
    update_gain();
}

void loudness_measured(std::intptr_t number) {
    LoudnessState& s = state();
    WorkerResult r;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        r = s.result;
    }
    // Needs a published result whose number matches both the message and the latest start.
    if (!r.ready || r.number != number || number != s.number) return;
    if (s.worker.joinable()) s.worker.join();
    const std::string path = s.measuring;
    s.measuring.clear();
    // A failed measurement is neither stored nor applied; measuring is already cleared, so a later
    // use_measurement may try again.
    if (!r.measure) return;
    // Stored even when another file now plays, under the measured file's size and time.
    save_loudness(path, s.measuring_status.size, s.measuring_status.modified, StoredLoudness{r.measure->lufs, r.measure->peak});
    if (path != s.path) return;
    s.facts.measured = r.measure;
    recompute();
    update_gain();
}

double loudness_factor() { return state().factor; }

double loudness_gain_db_now() { return state().db; }

void stop_loudness_worker() { join_worker(); }

void set_loudness_measure_function(LoudnessMeasureFn fn) {
    LoudnessState& s = state();
    join_worker();
    s.measure = std::move(fn);
    // Joined first so no worker still runs the old function; the count restarts from here.
    s.started = 0;
}

int loudness_measurements_started() { return state().started; }

}  // namespace tl

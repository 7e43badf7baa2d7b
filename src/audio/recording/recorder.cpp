/*
 * Copies what an output stream plays into a ring shared by two threads and encodes it into files
 * on a writer thread. The tap, on the mixing thread, appends interleaved samples at write_index
 * and drops a whole block when there is no room. Writer::run wakes every period or on stop, takes
 * the ring up to each queued Event, applies format changes and rewinds, and encodes all but a
 * hold-back of the newest frames. recorder_start opens the encoder and starts the writer.
 * recorder_attach then queues the stream's format and puts the tap on, and recorder_stop takes the
 * tap off, sets stop and joins the writer, which flushes and finishes the file.
 */
#include "audio/recording/recorder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/message_queue.h"
#include "platform/files.h"

namespace tl::recording {
namespace {

// Samples (not frames) the ring holds: 4 s of 192 kHz stereo, 8 s of 48 kHz 5.1.
constexpr std::size_t kRingSamples = std::size_t{1} << 21;
constexpr auto kWriterPeriod = std::chrono::milliseconds(20);
// A checkpoint is done at most once per writer pass and only after this much time since the last
// one.
constexpr auto kCheckpointPeriod = std::chrono::milliseconds(250);

// Something the writer must apply at a place in the ring: a new stream's format, or frames of
// the current stream that the engine threw away after the tap had copied them.
struct Event {
    // A Format event uses rate and chans; a Rewind event uses frames.
    enum Kind { Format, Rewind } kind = Format;
    // The write_index when the event was queued: the writer takes every sample before it, then
    // applies the event.
    std::uint64_t at = 0;     // ring sample index
    int rate = 0;
    int chans = 0;
    std::uint64_t frames = 0;
};

// The state of one recording, held by recorder() and shared by the GUI, mixing and writer threads.
struct Recorder {
    // Written by the GUI thread before the writer starts and the tap is attached; read-only after.
    RecorderOptions options;
    std::vector<float> ring;                   // kRingSamples
    // The ring: the tap writes, the writer reads.
    std::atomic<std::uint64_t> write_index{0}; // tap (mixing thread); the GUI thread reads it
    // Both indices count samples from the start and never wrap. The slot is index % kRingSamples,
    // and write_index - read_index is how full the ring is.
    std::atomic<std::uint64_t> read_index{0};  // writer thread
    std::atomic<std::uint64_t> dropped{0};     // tap
    std::atomic<bool> tap_on{false};           // GUI thread

    // Guards events, stop, current_path and frames, and pairs with `wake` for the writer's wait.
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Event> events;                 // --- protected by lock
    bool stop = false;                         // --- protected by lock
    std::string current_path;                  // --- protected by lock
    // Frames handed to the encoder in the file's format, counted across split files.
    std::uint64_t frames = 0;                  // --- protected by lock

    // Set when the writer ends on an error; recorder_stop and recorder_failure return it.
    std::atomic<int> failure{0};               // writer thread
    std::thread writer;

    // GUI thread.
    bool running = false;
    // The stream and DSP handle of the tap, 0 while not attached.
    engine::Handle output = 0;
    engine::Handle dsp = 0;
    int stream_rate = 0;
    int stream_chans = 0;
};

std::unique_ptr<Recorder>& recorder() {
    static std::unique_ptr<Recorder> r;   // GUI thread
    return r;
}

// ---- the tap (mixing thread) -------------------------------------------------------------------

void tap(engine::Handle, engine::Handle, float* samples, int frames, int chans, void* user) {
    auto* r = static_cast<Recorder*>(user);
    // With tap_on false, nothing is copied even while the DSP is still on the stream.
    if (!r->tap_on.load(std::memory_order_acquire) || frames <= 0) return;
    const std::size_t n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(chans);
    // Relaxed is enough here because only this thread stores write_index.
    const std::uint64_t w = r->write_index.load(std::memory_order_relaxed);
    // Acquire pairs with the writer's release, so slots it has freed are done being read before
    // they are filled again.
    const std::uint64_t rd = r->read_index.load(std::memory_order_acquire);
    // A block is copied whole or not at all, so the ring holds whole frames. For example, with
    // 2,096,000 samples filled, 1,152 are free, and a stereo block of 1024 frames (2048 samples)
    // is dropped and counted as 1024 frames.
    if (kRingSamples - (w - rd) < n) {
        r->dropped.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
        return;
    }
    const std::size_t at = static_cast<std::size_t>(w % kRingSamples);
    // A block that reaches the end wraps: at 2,096,640 with n = 2048, 512 samples go to the end
    // and 1536 to the start.
    const std::size_t first = std::min(n, kRingSamples - at);
    std::memcpy(r->ring.data() + at, samples, first * sizeof(float));
    if (first < n) std::memcpy(r->ring.data(), samples + first, (n - first) * sizeof(float));
    // The release store makes the copied samples visible to the writer before the new index is.
    r->write_index.store(w + n, std::memory_order_release);
}

// Runs on the thread that asked for a requeue, under the channel's lock: never beside the tap.
void tap_rewind(engine::Handle, engine::Handle, std::uint64_t frames, void* user) {
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> guard(r->lock);
    // The frames thrown away are the last ones the tap copied, so the event sits at the current
    // write_index and the writer trims them from the end of what it took.
    r->events.push_back(Event{Event::Rewind, r->write_index.load(std::memory_order_acquire), 0, 0, frames});
}

// ---- the writer thread -------------------------------------------------------------------------

void write_journal(const Recorder& r, const std::string& path) {
    if (r.options.journal.empty()) return;
    // The text goes to a ".new" file first, and the journal is replaced only once it was fully
    // written and closed; a failure leaves the old journal as it was. It holds the path on one
    // line and the format on the next, as recover_unfinished reads it.
    std::string tmp = r.options.journal + ".new";
    const std::string text = path + "\n" + std::to_string(r.options.encoder.format) + "\n";
    std::FILE* f = open_file(tmp, "wb");
    if (!f) return;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok) return;
    rename_path(tmp, r.options.journal);
}

// Owns the encoder and the resampler on the writer thread. pending_ gathers the current stream's
// frames in its own format until encode_ready hands them on.
class Writer {
public:
    explicit Writer(Recorder& r, std::unique_ptr<Encoder> enc) : r_(r), enc_(std::move(enc)) {
        out_rate_ = r.options.encoder.rate;
        out_chans_ = r.options.encoder.chans;
    }
    ~Writer() { swr_free(&swr_); }

    void run() {
        auto last_checkpoint = std::chrono::steady_clock::now();
        for (;;) {
            bool stopping;
            std::vector<Event> events;
            {
                std::unique_lock<std::mutex> guard(r_.lock);
                // The predicate returns at once when stop is already set and keeps spurious
                // wake-ups from ending the wait early.
                r_.wake.wait_for(guard, kWriterPeriod, [&] { return r_.stop; });
                stopping = r_.stop;
                // The swap takes every queued event in one go and leaves the list empty for the
                // tap and for attach.
                events.swap(r_.events);
            }
            // Events come in ring order; each applies once the samples before it are taken.
            const std::uint64_t w = r_.write_index.load(std::memory_order_acquire);
            for (const Event& e : events) {
                // Taking the samples before the event first lets a Rewind trim the right frames
                // and lets a Format change encode the old stream with the old converter.
                take(e.at);
                apply(e);
            }
            take(w);
            // On stop, nothing is held back.
            int err = encode_ready(stopping);
            if (!err && std::chrono::steady_clock::now() - last_checkpoint >= kCheckpointPeriod) {
                err = enc_->checkpoint();
                last_checkpoint = std::chrono::steady_clock::now();
            }
            if (err) {
                fail(err);
                return;
            }
            if (stopping) {
                // finish is called even when the drain failed, so the file still gets its headers,
                // and the first error is the one kept.
                int e = flush_converter();
                if (!e) e = enc_->finish();
                else enc_->finish();
                // Destroying the encoder here happens before the thread ends and before
                // recorder_stop's join returns.
                enc_.reset();
                if (e) r_.failure = e;
                return;
            }
        }
    }

private:
    // Moves ring samples up to index `to` into the pending buffer.
    void take(std::uint64_t to) {
        // Relaxed is enough here because only this thread stores read_index.
        std::uint64_t rd = r_.read_index.load(std::memory_order_relaxed);
        // Two events at one index, or an event at the index already taken, take nothing.
        if (to <= rd) return;
        const std::size_t n = static_cast<std::size_t>(to - rd);
        const std::size_t at = static_cast<std::size_t>(rd % kRingSamples);
        const std::size_t first = std::min(n, kRingSamples - at);
        pending_.insert(pending_.end(), r_.ring.data() + at, r_.ring.data() + at + first);
        if (first < n) pending_.insert(pending_.end(), r_.ring.data(), r_.ring.data() + (n - first));
        // The release store hands the slots back to the tap only after they were copied.
        r_.read_index.store(to, std::memory_order_release);
    }

    void apply(const Event& e) {
        if (e.kind == Event::Rewind) {
            // A Rewind before any Format event has no channel count to scale by and is ignored.
            if (in_chans_ <= 0) return;
            // Only frames still pending can be taken back, which is why encode_ready holds some
            // back. For example, in stereo a rewind of 300 frames with 1000 samples pending drops
            // 600 samples and leaves 400.
            const std::size_t drop = std::min<std::size_t>(pending_.size(), static_cast<std::size_t>(e.frames) * static_cast<std::size_t>(in_chans_));
            pending_.resize(pending_.size() - drop);
            return;
        }
        // A new stream: what the old one left is encoded whole, then the converter is made anew.
        int err = encode_ready(true);
        if (!err) err = flush_converter();
        // apply returns nothing, so the error is kept and the next encode_ready returns it, which
        // ends run through fail.
        if (err) deferred_error_ = err;
        in_rate_ = e.rate;
        in_chans_ = e.chans;
        swr_free(&swr_);
        // With equal formats no converter is made, and encode passes the frames straight through.
        if (in_rate_ != out_rate_ || in_chans_ != out_chans_) {
            AVChannelLayout in_layout, out_layout;
            av_channel_layout_default(&in_layout, in_chans_);
            av_channel_layout_default(&out_layout, out_chans_);
            // If allocation or init fails, swr_ ends up null and encode leaves out that stream's
            // frames.
            if (swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_FLT, out_rate_, &in_layout, AV_SAMPLE_FMT_FLT, in_rate_, 0, nullptr) < 0 ||
                swr_init(swr_) < 0)
                swr_free(&swr_);
            av_channel_layout_uninit(&in_layout);
            av_channel_layout_uninit(&out_layout);
        }
    }

    // Encodes the pending frames but for the hold-back (all of them when `all`).
    int encode_ready(bool all) {
        // Once set, the deferred error is returned on every call, and nothing more is encoded.
        if (deferred_error_) return deferred_error_;
        // Samples that come before any known format cannot be split into frames and are discarded.
        if (in_chans_ <= 0) {
            pending_.clear();
            return 0;
        }
        const std::size_t frames = pending_.size() / static_cast<std::size_t>(in_chans_);
        // The 64-bit product keeps ms × rate from overflowing. For example, 100 ms at 48000 Hz
        // holds back 4800 frames, so with 6000 pending only 1200 are encoded.
        const std::size_t hold = all ? 0 : static_cast<std::size_t>(static_cast<std::int64_t>(r_.options.holdback_ms) * in_rate_ / 1000);
        if (frames <= hold) return 0;
        const std::size_t n = frames - hold;
        int err = encode(pending_.data(), n);
        // The frames are removed even when encoding failed, so they are never handed on twice.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n * static_cast<std::size_t>(in_chans_)));
        return err;
    }

    int encode(const float* in, std::size_t frames) {
        if (frames == 0) return 0;
        if (in_rate_ == out_rate_ && in_chans_ == out_chans_) return put(in, frames);
        if (!swr_) return 0;   // no converter for this stream: it is left out
        // This gives an upper bound on output frames for this input plus what the converter
        // buffers; 16 more frames of room are added on top.
        const int max_out = swr_get_out_samples(swr_, static_cast<int>(frames));
        converted_.resize(static_cast<std::size_t>(std::max(max_out, 0) + 16) * static_cast<std::size_t>(out_chans_));
        const auto* src = reinterpret_cast<const std::uint8_t*>(in);
        auto* dst = reinterpret_cast<std::uint8_t*>(converted_.data());
        // The packed float format takes one interleaved buffer through one pointer. A return of
        // zero or less puts nothing.
        int got = swr_convert(swr_, &dst, max_out + 16, &src, static_cast<int>(frames));
        return got > 0 ? put(converted_.data(), static_cast<std::size_t>(got)) : 0;
    }

    int flush_converter() {
        if (!swr_) return 0;
        const int max_out = swr_get_out_samples(swr_, 0);
        if (max_out <= 0) return 0;
        converted_.resize(static_cast<std::size_t>(max_out + 16) * static_cast<std::size_t>(out_chans_));
        auto* dst = reinterpret_cast<std::uint8_t*>(converted_.data());
        // With no input, the converter drains the samples it still buffers, at the end of a stream
        // or of the recording.
        int got = swr_convert(swr_, &dst, max_out + 16, nullptr, 0);
        return got > 0 ? put(converted_.data(), static_cast<std::size_t>(got)) : 0;
    }

    // Hands frames in the file's format to the encoder, in pieces; a full WAV file goes on in a
    // new one.
    int put(const float* frames, std::size_t count) {
        // Pieces of 8192 frames keep the int frame count small and let full() be checked before
        // the file grows further.
        constexpr std::size_t kPiece = 8192;
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min(kPiece, count - done);
            if (int e = enc_->write(frames + done * static_cast<std::size_t>(out_chans_), static_cast<int>(n))) return e;
            done += n;
            {
                std::lock_guard<std::mutex> guard(r_.lock);
                // Counted under the lock because recorder_stats reads it on the GUI thread.
                r_.frames += n;
            }
            if (enc_->full()) {
                // After a split, the rest of this buffer goes into the new file.
                if (int e = split()) return e;
            }
        }
        return 0;
    }

    int split() {
        if (int e = enc_->finish()) return e;
        std::string path;
        {
            std::lock_guard<std::mutex> guard(r_.lock);
            // free_path picks the next free name: "rec.wav" gives "rec (2).wav", and "rec (2).wav"
            // gives "rec (3).wav".
            path = free_path(r_.current_path);
        }
        int err = 0;
        EncoderSettings next = r_.options.encoder;
        // The next part is always a new file, even when the first one was allowed to replace.
        next.replace = false;
        enc_ = open_encoder(next, path, err);
        if (!enc_) return err ? err : EIO;
        // The journal names the part being written, so recovery repairs that one.
        write_journal(r_, path);
        std::lock_guard<std::mutex> guard(r_.lock);
        r_.current_path = path;
        return 0;
    }

    void fail(int err) {
        enc_->finish();   // what was written stays playable
        enc_.reset();
        // failure is set before the message is posted, so the GUI thread reads it when handling
        // the message.
        r_.failure = err;
        post_message(kMsgRecordingFailed, 0, err);
        // Whatever the tap still copies is thrown away until the GUI thread stops the recorder.
        for (;;) {
            std::unique_lock<std::mutex> guard(r_.lock);
            r_.events.clear();
            // Each pass moves read_index up to write_index, so the tap keeps finding room and
            // recorder_wait_for_room is not kept waiting; the loop returns once recorder_stop sets
            // stop.
            r_.read_index.store(r_.write_index.load(std::memory_order_acquire), std::memory_order_release);
            if (r_.stop) return;
            r_.wake.wait_for(guard, kWriterPeriod);
        }
    }

    Recorder& r_;
    std::unique_ptr<Encoder> enc_;
    int out_rate_ = 0, out_chans_ = 0;
    int in_rate_ = 0, in_chans_ = 0;
    SwrContext* swr_ = nullptr;
    std::vector<float> pending_;      // frames of the current stream, in its format
    // Scratch space for the converter's output, in the file's format.
    std::vector<float> converted_;
    // The first error from apply, returned by encode_ready from then on.
    int deferred_error_ = 0;
};

bool path_taken(const std::string& path) {
    // Any entry counts as taken, including a folder.
    return file_status(path, false).kind != FileKind::none;
}

}  // namespace

std::string free_path(const std::string& path) {
    if (!path_taken(path)) return path;
    const std::size_t slash = path.find_last_of("/\\");   // either separator on Windows
    const std::size_t dot = path.find_last_of('.');
    // The dot must come at least two characters after the separator, so ".wav" or "dir/.x" has no
    // extension and is numbered as a whole.
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    std::string stem = has_ext ? path.substr(0, dot) : path;
    const std::string ext = has_ext ? path.substr(dot) : std::string();
    // A name that is itself a continuation ("name (2)") goes on counting from there.
    int n = 2;
    if (stem.size() > 4 && stem.back() == ')') {
        const std::size_t open = stem.rfind(" (");
        // This needs at least one character between " (" and ")".
        if (open != std::string::npos && open + 2 < stem.size() - 1) {
            const std::string digits = stem.substr(open + 2, stem.size() - 1 - (open + 2));
            // Fewer than nine digits keeps stoi within int. For example, "rec (7)" gives the stem
            // "rec" and starts counting at 8.
            if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 9) {
                n = std::stoi(digits) + 1;
                stem.resize(open);
            }
        }
    }
    for (;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (!path_taken(candidate)) return candidate;
    }
}

int recorder_start(const RecorderOptions& options) {
    // Any earlier recording is stopped and freed first.
    reset_recorder();
    int err = 0;
    // The encoder is opened first, so a refused format or a taken path leaves no recorder and no
    // journal.
    std::unique_ptr<Encoder> enc = open_encoder(options.encoder, options.path, err);
    if (!enc) return err ? err : EIO;
    auto r = std::make_unique<Recorder>();
    r->options = options;
    // The ring is allocated here, so the tap never allocates.
    r->ring.assign(kRingSamples, 0.0f);
    r->current_path = options.path;
    write_journal(*r, options.path);
    r->running = true;
    Recorder* raw = r.get();
    // The thread keeps a raw pointer. Recorder outlives it because recorder_stop joins the thread
    // before reset_recorder frees it.
    r->writer = std::thread([raw, e = std::move(enc)]() mutable {
        Writer w(*raw, std::move(e));
        w.run();
    });
    recorder() = std::move(r);
    return 0;
}

bool recorder_attach(engine::Handle output) {
    Recorder* r = recorder().get();
    if (!r || !r->running || !output) return false;
    if (r->output && r->dsp) engine::channel_remove_dsp(r->output, r->dsp);   // fails harmlessly once freed
    r->output = r->dsp = 0;
    engine::ChannelInfo info;
    // By this point the old tap is already off, so a failure here leaves nothing attached.
    if (!engine::channel_get_info(output, info) || info.freq <= 0 || info.chans <= 0) return false;
    {
        std::lock_guard<std::mutex> guard(r->lock);
        // The Format event sits at the current write index before the tap is on, so every sample
        // of the new stream comes after it and is read with its rate and channels.
        r->events.push_back(Event{Event::Format, r->write_index.load(std::memory_order_acquire), info.freq, info.chans, 0});
    }
    r->tap_on.store(true, std::memory_order_release);
    r->dsp = engine::channel_set_dsp(output, tap, r, kTapPriority);
    if (!r->dsp) return false;
    // Rewinds go to tap_rewind, which queues an event.
    engine::channel_set_dsp_rewind(output, r->dsp, tap_rewind);
    r->output = output;
    return true;
}

int recorder_stop() {
    Recorder* r = recorder().get();
    if (!r || !r->running) return 0;
    // The tap is taken off and turned off before stop is set, so the writer's last pass sees every
    // sample there will be.
    if (r->output && r->dsp) engine::channel_remove_dsp(r->output, r->dsp);
    r->tap_on.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> guard(r->lock);
        r->stop = true;
    }
    r->wake.notify_all();
    // The join returns once the writer has encoded, drained and finished the file.
    if (r->writer.joinable()) r->writer.join();
    r->running = false;
    // The journal is removed only after the file is complete; the recorder stays, so stats and
    // failure can still be read.
    if (!r->options.journal.empty()) remove_file(r->options.journal);
    return r->failure.load();
}

bool recorder_running() { return recorder() && recorder()->running; }

int recorder_failure() { return recorder() ? recorder()->failure.load() : 0; }

RecorderStats recorder_stats() {
    RecorderStats s;
    Recorder* r = recorder().get();
    if (!r) return s;
    std::lock_guard<std::mutex> guard(r->lock);
    s.path = r->current_path;
    s.frames = r->frames;
    s.dropped = r->dropped.load();
    s.rate = r->options.encoder.rate;
    s.chans = r->options.encoder.chans;
    return s;
}

bool recorder_wait_for_room(std::size_t samples) {
    Recorder* r = recorder().get();
    if (!r || !r->running) return false;
    // The request is capped at the ring's size, so it can be met once the ring is empty.
    samples = std::min(samples, kRingSamples);
    while (kRingSamples - (r->write_index.load(std::memory_order_acquire) - r->read_index.load(std::memory_order_acquire)) < samples) {
        // A failed writer ends the wait with false instead of looping.
        if (r->failure.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void reset_recorder() {
    recorder_stop();
    recorder().reset();
}

}  // namespace tl::recording

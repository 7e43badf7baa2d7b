// tunelark-cli record: INPUT through the playback path (decoder, tempo processor) and the same
// recorder and encoders as the R key, into OUTPUT (format from its extension).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/recording/recorder.h"
#include "audio/tempo_processor.h"
#include "base/text.h"
#include "engine/engine.h"
#include "i18n/strings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "playback/recording.h"

namespace tl::cli {
namespace {

namespace engine = tl::engine;

// Returns true only if the whole text is a number, so "1.5x" and "" fail. out is written even on
// failure.
bool parse_number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && end != text && *end == '\0';
}

int format_of(const std::string& path) {
    const std::string ext = extension_lower(path);
    if (ext == ".mp3") return recording::kMp3;
    if (ext == ".ogg" || ext == ".oga") return recording::kOgg;
    if (ext == ".flac") return recording::kFlac;
    // Any other extension returns -1, which the caller treats as wrong arguments.
    if (ext == ".wav" || ext.empty()) return recording::kWav;   // a name without extension (a device) takes WAV
    return -1;
}

const char* fallback_text(int format) {
    switch (format) {
        case recording::kMp3: return "MP3 encoding failed.\nFalling back to WAV format.";
        case recording::kOgg: return "OGG encoding failed.\nFalling back to WAV format.";
        // Reached for any format other than MP3 and OGG; the function is called only for non-WAV
        // formats.
        default: return "FLAC encoding failed.\nFalling back to WAV format.";
    }
}

std::string stop_text(int error) {
    return tr(is_disk_full_error(error) ? "Recording stopped: disk full" : "Recording stopped: cannot write the file");
}

}  // namespace

const char* record_usage() {
    return "       tunelark-cli record INPUT OUTPUT.wav|.mp3|.ogg|.flac [--bitrate K] [--tempo PERCENT] [--pitch SEMITONES] "
           "[--realtime]\n";
}

int record(int argc, char** argv) {
    // Fewer than four arguments returns 2 without printing the usage text.
    if (argc < 4) return 2;
    const std::string input = argv[2];
    std::string output = argv[3];
    double bitrate = 192, tempo = 0, pitch = 0;
    bool realtime = false;
    for (int i = 4; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--realtime") {
            realtime = true;
            continue;
        }
        // Each valued option consumes the next argument. An unknown option, a missing value or a
        // non-number returns 2, and a repeated option keeps its last value.
        double* target = opt == "--bitrate" ? &bitrate : opt == "--tempo" ? &tempo : opt == "--pitch" ? &pitch : nullptr;
        if (!target || i + 1 >= argc || !parse_number(argv[i + 1], *target)) return 2;
        ++i;
    }
    const int format = format_of(output);
    if (format < 0) {
        std::fprintf(stderr, "tunelark-cli: OUTPUT must end in .wav, .mp3, .ogg or .flac (none: WAV)\n");
        return 2;
    }
    int silent = 0;
    engine::DeviceInfo info;
    // Device numbers are scanned from 1 until device_info fails. The last device named
    // kNoSoundDevice wins, and if none is found, silent stays 0.
    for (int i = 1; engine::device_info(i, info); ++i)
        if (info.name == engine::kNoSoundDevice) silent = i;
    if (!engine::init(silent, 44100)) {
        std::fprintf(stderr, "tunelark-cli: cannot start the audio engine (error %d)\n", engine::error_code());
        return 1;
    }
    engine::Handle source = engine::stream_create_file(input, engine::kDecode | engine::kSampleFloat);
    if (!source) {
        std::fprintf(stderr, "%s\n", tr("Nothing to record").c_str());
        engine::free();
        return 1;
    }
    engine::ChannelInfo ci;
    engine::channel_get_info(source, ci);
    TempoProcessor* tp = current_tempo_processor();
    tp->setTempo(static_cast<float>(tempo));
    tp->setPitch(static_cast<float>(pitch));
    // The tempo processor wraps the decoded source at the source's own rate; out is the stream
    // that gets recorded.
    engine::Handle out = tp->createStream(source, static_cast<float>(ci.freq));
    engine::ChannelInfo oi;
    if (!out || !engine::channel_get_info(out, oi)) {
        std::fprintf(stderr, "%s\n", tr("Cannot get stream info").c_str());
        destroy_tempo_processor();
        engine::free();
        return 1;
    }
    // Releases the recorder, then the tempo processor, then the engine. It is used on every return
    // after the recorder options are built, while the earlier returns free things by hand.
    auto finish = [&](int rc) {
        recording::reset_recorder();
        destroy_tempo_processor();
        engine::free();
        return rc;
    };

    recording::RecorderOptions o;
    o.encoder.format = format;
    o.encoder.rate = oi.freq;
    // MP3 is capped at two channels; a 6-channel source gives 2 for MP3 but 6 for the other
    // formats.
    o.encoder.chans = format == recording::kMp3 ? std::min(oi.chans, 2) : oi.chans;
    o.encoder.bitrate = static_cast<int>(bitrate);
    o.encoder.replace = true;
    o.path = output;
    // Nothing renders ahead twice here, so nothing is held back.
    o.holdback_ms = 0;
    // A journal path is set only when the state directory can be made.
    if (make_dirs(state_dir())) o.journal = recording_journal_path();
    int err = recording::recorder_start(o);
    if (err && format != recording::kWav) {
        std::fprintf(stderr, "%s\n", tr(fallback_text(format)).c_str());
        const std::size_t dot = output.find_last_of('.');
        // Example: "out/show.mp3" becomes "out/show.wav", and the final message names the new
        // path.
        output = output.substr(0, dot) + ".wav";
        o.path = output;
        o.encoder.format = recording::kWav;
        // The channel count is reset because WAV takes every channel, undoing the MP3 cap.
        o.encoder.chans = oi.chans;
        err = recording::recorder_start(o);
    }
    if (err) {
        if (is_disk_full_error(err)) {
            std::fprintf(stderr, "%s\n", stop_text(err).c_str());
        } else {
            std::string text = tr("Failed to start recording (error %d)");
            // Only the first "%d" is replaced; if the translated text lacks one, it is printed
            // unchanged.
            if (std::size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(err));
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        return finish(1);
    }
    recording::recorder_attach(out);
    const auto started = std::chrono::steady_clock::now();
    if (realtime) {
        // Plays through the chosen device and polls every 20 ms until the stream stops or the
        // recorder reports a failure.
        engine::channel_play(out, false);
        while (engine::channel_is_active(out) != engine::Active::Stopped && !recording::recorder_failure())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
        // The loop ends when rendering returns 0 or less, the recorder fails, or the wait for room
        // returns false.
        std::vector<float> block(4096 * 2);
        // Faster than real time: each block waits for room in the ring, so nothing is dropped.
        while (!recording::recorder_failure() && recording::recorder_wait_for_room(65536) &&
               engine::channel_render(out, block.data(), 4096) > 0) {
        }
    }
    // The recorder is stopped before the stats are read, and elapsed is measured after stopping,
    // so it includes the final write.
    const int stop_error = recording::recorder_stop();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const recording::RecorderStats st = recording::recorder_stats();
    if (stop_error) {
        std::fprintf(stderr, "%s\n", stop_text(stop_error).c_str());
        return finish(1);
    }
    // Example: 441000 frames at 44100 Hz give 10.000 s; over 2.5 s elapsed, that prints 4.0 x real
    // time.
    const double seconds = st.rate > 0 ? static_cast<double>(st.frames) / st.rate : 0.0;
    std::printf("recorded %.3f s into %s in %.3f s (%.1f x real time)\n", seconds, output.c_str(), elapsed,
                elapsed > 0 ? seconds / elapsed : 0.0);
    // Dropped frames are reported, but the exit code stays 0.
    if (st.dropped > 0) std::fprintf(stderr, "dropped %llu frames\n", static_cast<unsigned long long>(st.dropped));
    return finish(0);
}

}  // namespace tl::cli

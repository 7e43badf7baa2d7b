// tunelark-cli: the engine and the playlist reader from the command line, for scripts,
// benchmarks and acceptance checks. Output forms are kept stable.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "announce/info_report.h"
#include "audio/loudness_meter.h"
#include "audio/pcm16.h"
#include "audio/tempo_processor.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "base/text.h"
#include "effects/dsp_switches.h"
#include "effects/effect_cycle.h"
#include "effects/spatial.h"
#include "engine/engine.h"
#include "info/loudness.h"
#include "platform/files.h"
#include "platform/program_start.h"
#include "playback/folder_scan.h"
#include "playback/playlist_file.h"
#include "speech/speech.h"
#include "speech/speech_engines.h"

namespace tl::cli {
// The network command (net_commands.cpp).
int fetch(int argc, char** argv);
const char* net_usage();
// The radio commands (radio_commands.cpp).
int resolve(int argc, char** argv);
int stations(int argc, char** argv);
int favorites(int argc, char** argv);
const char* radio_usage();
// The podcast commands (podcast_commands.cpp).
int feed(int argc, char** argv);
int opml(int argc, char** argv);
int podcasts(int argc, char** argv);
int download(int argc, char** argv);
const char* podcast_usage();
// The recording command (record_commands.cpp).
int record(int argc, char** argv);
const char* record_usage();
// The scheduler commands (schedule_commands.cpp).
int schedule(int argc, char** argv);
const char* schedule_usage();
// The update command (update_commands.cpp).
int update_check(int argc, char** argv);
const char* update_usage();
// The YouTube commands (youtube_commands.cpp).
int youtube(int argc, char** argv);
const char* youtube_usage();
// The HRTF file command (hrtf_commands.cpp).
int hrtf_export(int argc, char** argv);
// Returns an empty string in builds without libmysofa, so the usage text simply omits the line.
const char* hrtf_usage();
// The desktop commands (desktop_commands.cpp).
int hotkey_text_command(int argc, char** argv);
const char* desktop_usage();
}  // namespace tl::cli

namespace {

// Prints the fixed core text, then each command module's usage piece in a fixed order; a module
// may contribute an empty piece.
void print_usage(FILE* out) {
    std::fprintf(out,
                 "usage: tunelark-cli devices\n"
                 "       tunelark-cli playlist FILE\n"
                 "       tunelark-cli render INPUT OUTPUT.wav [--tempo PERCENT] [--pitch SEMITONES] [--rate FACTOR] "
                 "[--algorithm 0|1|2] [--nonlinear 0|1]\n"
                 "              [--skip-silence MS]: silences longer than MS shortened to MS\n"
                 "              --tempo: -75..200, up to 400 with --algorithm 1 or 2\n"
                 "              writes 16-bit WAV at the input's rate and channels (44100 Hz stereo with --rate)\n"
                 "              [--effects LIST] [--param ID=VALUE]... [--ir FILE] [--hrtf FILE]\n"
                 "              LIST: comma-separated reverb1, reverb2, reverb3, echo, eq, compressor, width, center,\n"
                 "              convolution, 3d; ID: an effect parameter id 4..37; --hrtf: the SOFA or .hrtf file of 3d\n"
                 "              [--level track|album|auto] [--target LUFS]: even loudness from the gain tags, else an\n"
                 "              EBU R128 measurement, brought to LUFS (default -18) and never above full scale\n"
                 "       tunelark-cli say TEXT... [--watch FILE]\n"
                 "       tunelark-cli info FILE [--loudness]\n"
                 "              with the replaygain-track and replaygain-album gains when tagged; --loudness adds\n"
                 "              the EBU R128 integrated loudness\n");
    for (const char* more : {tl::cli::net_usage(), tl::cli::radio_usage(), tl::cli::podcast_usage(), tl::cli::record_usage(),
                             tl::cli::schedule_usage(), tl::cli::update_usage(), tl::cli::youtube_usage(), tl::cli::hrtf_usage(),
                             tl::cli::desktop_usage()})
        std::fputs(more, out);
    std::fputs("       tunelark-cli --help | --version\n", out);
}

// Prints the usage on stderr and returns 2, the exit code for bad arguments throughout this
// program.
int usage() {
    print_usage(stderr);
    return 2;
}

// Device numbers start at 1, and the loop stops at the first number device_info rejects; the
// default device is marked with a tab and "*".
int cmd_devices() {
    tl::engine::DeviceInfo info;
    for (int i = 1; tl::engine::device_info(i, info); ++i) {
        std::printf("%d\t%s%s\n", i, info.name.c_str(), info.is_default ? "\t*" : "");
    }
    return 0;
}

// Only a readable regular file is accepted; anything else exits with 1 before the playlist reader
// runs.
int cmd_playlist(const char* path) {
    if (tl::file_status(path).kind != tl::FileKind::file || !tl::can_read_file(path)) {
        std::fprintf(stderr, "tunelark-cli: cannot read the playlist %s\n", path);
        return 1;
    }
    // A folder entry gives at most the scan's bounds; the root of the file system or a system
    // folder gives nothing. Either is told on stderr, as the player would say it.
    tl::FolderScanNote note;
    // Entries go to stdout one per line, and the scan note goes to stderr, so stdout holds nothing
    // but entries.
    for (const std::string& entry : tl::read_playlist_file(path, &note)) std::printf("%s\n", entry.c_str());
    const std::string told = tl::folder_scan_note_text(note);
    if (!told.empty()) std::fprintf(stderr, "tunelark-cli: %s\n", told.c_str());
    return 0;
}

// Little-endian whatever the host order: 0x12345678 is written as the bytes 78 56 34 12.
void put_u32(std::FILE* f, std::uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put_u16(std::FILE* f, std::uint16_t v) {
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

// 16-bit stereo PCM WAV; the sizes are filled in when the data is complete.
void write_wav_header(std::FILE* f, int freq, int channels, std::uint32_t data_bytes) {
    // Two bytes per sample per channel: 4 for stereo.
    const auto frame_bytes = static_cast<std::uint32_t>(2 * channels);
    // Seeks to the start so the same call can rewrite the header once the data is written.
    std::fseek(f, 0, SEEK_SET);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after its own field: the 44-byte header less 8, plus the
    // data.
    put_u32(f, 36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    // The fmt chunk is 16 bytes long, and format 1 means uncompressed PCM.
    put_u32(f, 16);
    put_u16(f, 1);
    put_u16(f, static_cast<std::uint16_t>(channels));
    put_u32(f, static_cast<std::uint32_t>(freq));
    // Bytes per second: 44100 Hz stereo gives 44100 × 4 = 176400.
    put_u32(f, static_cast<std::uint32_t>(freq) * frame_bytes);
    put_u16(f, static_cast<std::uint16_t>(frame_bytes));
    put_u16(f, 16);
    std::fwrite("data", 1, 4, f);
    put_u32(f, data_bytes);
}

// The whole text must be a finite number, so "1.5x", an empty text, "inf" and "nan" are all
// rejected. strtod also accepts hex such as "0x10".
bool parse_double(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && end != text && *end == '\0' && std::isfinite(out);
}

// The names --effects takes: a reverb kind (group 0) or the switch of a group.
struct EffectName {
    const char* name;
    int group;
    int reverb_kind;   // group 0 only
};
// The three reverb names choose a reverb algorithm within group 0; every other name turns on the
// switch of its own group.
constexpr EffectName kEffectNames[] = {
    {"reverb1", tl::kGroupReverb, 1}, {"reverb2", tl::kGroupReverb, 2}, {"reverb3", tl::kGroupReverb, 3},
    {"echo", tl::kGroupEcho, 0}, {"eq", tl::kGroupEq, 0}, {"compressor", tl::kGroupCompressor, 0},
    {"width", tl::kGroupStereoWidth, 0}, {"center", tl::kGroupCenterCancel, 0},
    {"convolution", tl::kGroupConvolution, 0}, {"3d", tl::kGroupSpatial, 0},
};

// The effect options of render, applied to the settings the effect chain reads. Returns 0, or
// the exit code after an error message.
struct EffectOptions {
    std::string list;
    std::vector<std::string> params;
    std::string ir;
    std::string hrtf;   // the HRTF file of 3d, when not the system's default
};

// Writes into the global settings that the effect chain reads; cmd_render calls it after
// engine::init and install_spatial_hooks. Bad names or parameters return 2, and an impulse
// response that cannot be loaded returns 1.
int apply_effect_options(const EffectOptions& o) {
    tl::Settings& s = tl::settings();
    if (!o.list.empty()) {
        std::vector<std::string> names;
        // `at` may equal the size, so a trailing comma yields one last empty name: "echo,,eq,"
        // splits into "echo", "", "eq", "". The empty names are skipped below.
        for (size_t at = 0; at <= o.list.size();) {
            size_t comma = o.list.find(',', at);
            if (comma == std::string::npos) comma = o.list.size();
            names.push_back(o.list.substr(at, comma - at));
            at = comma + 1;
        }
        for (const std::string& raw : names) {
            const std::string name = tl::trim(raw);
            if (name.empty()) continue;
            const EffectName* found = nullptr;
            for (const EffectName& e : kEffectNames)
                if (name == e.name) found = &e;
            if (!found) {
                std::fprintf(stderr, "tunelark-cli: unknown effect %s\n", name.c_str());
                return 2;
            }
            // Reverbs replace one another, so "reverb1,reverb3" leaves algorithm 3. A repeated
            // switch name is harmless.
            if (found->group == tl::kGroupReverb) s.effects.reverb_algorithm = found->reverb_kind;
            else s.dsp.enabled[static_cast<size_t>(found->group)] = true;
            // 3d without its stage only warns; the switch is still turned on.
            if (found->group == tl::kGroupSpatial && !tl::spatial_stage().attach)
                std::fprintf(stderr, "tunelark-cli: 3d is not available; rendering without it\n");
        }
    }
    for (const std::string& p : o.params) {
        const size_t eq = p.find('=');
        double id = 0, value = 0;
        // The id must be a whole number from kDspParamFirstId up to, but not including,
        // kEffectRowCount: "2.5=1" and "x=1" are refused.
        if (eq == std::string::npos || !parse_double(p.substr(0, eq).c_str(), id) || id != std::floor(id) ||
            id < tl::kDspParamFirstId || id >= tl::kEffectRowCount) {
            std::fprintf(stderr, "tunelark-cli: --param takes ID=VALUE with an id from 4 to 37\n");
            return 2;
        }
        if (!parse_double(p.substr(eq + 1).c_str(), value)) {
            std::fprintf(stderr, "tunelark-cli: --param %s: the value \"%s\" is not a number\n", p.c_str(), p.substr(eq + 1).c_str());
            return 2;
        }
        // Parameters are applied in the order given, so a repeated id keeps its last value.
        tl::set_effect_value(static_cast<int>(id), value);
    }
    // The HRTF path is stored even when 3d is not in the list.
    if (!o.hrtf.empty()) tl::spatial_state().sofa_path = o.hrtf;
    if (!o.ir.empty() && !tl::load_impulse_response(o.ir)) {
        std::fprintf(stderr, "tunelark-cli: cannot load the impulse response %s\n", o.ir.c_str());
        return 1;
    }
    return 0;
}

// Parses every option first, then checks the ranges, and only then starts the engine; each early
// error returns before anything is opened.
int cmd_render(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string input = argv[2], output = argv[3];
    double tempo = 0, pitch = 0, rate = 1.0, algorithm = 0, nonlinear = 1, skip_silence = 0;
    double target_lufs = tl::kReplayGainReference;
    std::string level;
    EffectOptions effects;
    for (int i = 4; i < argc; ++i) {
        std::string opt = argv[i];
        // "--level" as the last word falls through to the generic branch below, which finds no
        // target and prints the usage.
        if (opt == "--level" && i + 1 < argc) {
            level = argv[++i];
            if (level != "track" && level != "album" && level != "auto") {
                std::fprintf(stderr, "tunelark-cli: --level takes track, album or auto\n");
                return 2;
            }
            continue;
        }
        if (opt == "--target") {
            if (i + 1 >= argc || !parse_double(argv[i + 1], target_lufs) || target_lufs < -70 || target_lufs > 0) {
                std::fprintf(stderr, "tunelark-cli: --target takes a level in LUFS from -70 to 0\n");
                return 2;
            }
            ++i;
            continue;
        }
        if ((opt == "--effects" || opt == "--param" || opt == "--ir" || opt == "--hrtf") && i + 1 < argc) {
            const std::string v = argv[++i];
            // Repeated --effects lists are joined with a comma: "--effects echo --effects eq"
            // means "echo,eq".
            if (opt == "--effects") effects.list = effects.list.empty() ? v : effects.list + "," + v;
            else if (opt == "--param") effects.params.push_back(v);
            else if (opt == "--hrtf") effects.hrtf = v;
            else effects.ir = v;
            continue;
        }
        // Any other option must be one of these numeric ones followed by a number; anything else,
        // or a missing value, ends in the usage and exit 2.
        double* target = opt == "--tempo" ? &tempo : opt == "--pitch" ? &pitch : opt == "--rate" ? &rate
                        : opt == "--algorithm" ? &algorithm : opt == "--nonlinear" ? &nonlinear
                        : opt == "--skip-silence" ? &skip_silence : nullptr;
        if (!target || i + 1 >= argc || !parse_double(argv[i + 1], *target)) return usage();
        ++i;
    }
    // The rate is checked first, before the algorithm and tempo are validated.
    if (rate < 0.25 || rate > 4.0) {
        std::fprintf(stderr, "tunelark-cli: --rate must be between 0.25 and 4\n");
        return 2;
    }
    // The speech stretchers go up to 400 % (5 times); SoundTouch to 200 %.
    const int kind = algorithm == 1 || algorithm == 2 ? static_cast<int>(algorithm) : 0;
    // 0 means off; any other value must fall within 1..60000 ms.
    if (skip_silence != 0 && (skip_silence < 1 || skip_silence > 60000)) {
        std::fprintf(stderr, "tunelark-cli: --skip-silence must be between 1 and 60000 ms\n");
        return 2;
    }
    // The tempo's upper bound follows the algorithm: "--tempo 300" fails with algorithm 0 and
    // passes with 1 or 2. Any other algorithm value, such as 3 or 1.5, counts as 0.
    const double top = kind == 0 ? 200 : 400;
    if (tempo < -75 || tempo > top) {
        std::fprintf(stderr, "tunelark-cli: --tempo must be between -75 and %.0f with --algorithm %d\n", top, kind);
        return 2;
    }
    namespace engine = tl::engine;
    // Even loudness: one factor on everything rendered, from the tags or a measurement.
    float level_factor = 1.0f;
    // Gain tags are read from a temporary decode stream. The file is measured only when there are
    // no gain tags, and the resulting dB gain becomes one linear factor applied to every sample.
    if (!level.empty()) {
        const tl::LoudnessMode mode = level == "track" ? tl::LoudnessMode::Track
                                      : level == "album" ? tl::LoudnessMode::Album : tl::LoudnessMode::Automatic;
        tl::LoudnessFacts facts;
        if (engine::Handle h = engine::stream_create_file(input, engine::kDecode | engine::kSampleFloat)) {
            facts.tags = tl::read_loudness_tags(h, input);
            engine::stream_free(h);
        }
        if (!facts.tags.has_gain()) facts.measured = tl::measure_file_loudness(input);
        if (!facts.tags.has_gain() && !facts.measured)
            std::fprintf(stderr, "tunelark-cli: %s has no gain tags and cannot be measured; rendering without a level change\n", input.c_str());
        const double db = tl::loudness_gain_db(mode, facts, target_lufs);
        level_factor = static_cast<float>(tl::db_to_factor(db));
        // The gain is reported on stderr even when it is 0 dB, so stdout keeps only the render
        // summary.
        std::fprintf(stderr, "tunelark-cli: level gain %s\n", tl::gain_db_text(db).c_str());
    }
    // Rendering needs no sound card: the silent output gives the engine its rate.
    if (!engine::init(engine::kNoSoundOnly, 44100)) {
        std::fprintf(stderr, "tunelark-cli: cannot start the audio engine (error %d)\n", engine::error_code());
        return 1;
    }
    tl::install_spatial_hooks();   // 3D audio joins the chain as in playback
    // An effect option error still frees the engine before returning its code.
    if (int rc = apply_effect_options(effects)) {
        engine::free();
        return rc;
    }
    const std::string ext = tl::extension_lower(input);
    // MIDI is recognised by its extension alone and opened with the MIDI stream creator.
    const bool midi = ext == ".mid" || ext == ".midi" || ext == ".kar" || ext == ".rmi";
    engine::Handle source = midi ? engine::midi_stream_create_file(input, engine::kDecode | engine::kSampleFloat)
                                 : engine::stream_create_file(input, engine::kDecode | engine::kSampleFloat);
    if (!source) {
        std::fprintf(stderr, "tunelark-cli: cannot open %s (error %d)\n", input.c_str(), engine::error_code());
        engine::free();
        return 1;
    }
    engine::ChannelInfo ci;
    // The source's rate is what the tempo stream is built at and what --rate multiplies.
    engine::channel_get_info(source, ci);
    // Silences are shortened on the source, before any stretcher.
    if (skip_silence > 0) engine::channel_set_attribute(source, engine::Attrib::SkipSilence, static_cast<float>(skip_silence));
    // The stretchers read their options from the settings: the defaults, but for the speech
    // speed-up's nonlinear switch.
    tl::settings().speedy.nonlinear_speedup = nonlinear != 0;
    tl::select_tempo_algorithm(kind);
    tl::TempoProcessor* tp = tl::current_tempo_processor();
    // Tempo and pitch are set before createStream wraps the source.
    tp->setTempo(static_cast<float>(tempo));
    tp->setPitch(static_cast<float>(pitch));
    engine::Handle out = tp->createStream(source, static_cast<float>(ci.freq));
    if (!out) {
        std::fprintf(stderr, "tunelark-cli: cannot create the tempo stream (error %d)\n", engine::error_code());
        engine::free();
        return 1;
    }
    // For example, --rate 2 on a 44100 Hz source sets 88200 Hz, which plays it twice as fast.
    if (rate != 1.0) engine::channel_set_attribute(out, engine::Attrib::Freq, static_cast<float>(rate * ci.freq));
    // The effect chain of playback, on the rendered stream.
    tl::apply_effects_on(out);
    // The input length is taken from the processor before any rendering is done.
    const double input_seconds = tp->lengthSeconds();

    std::FILE* f = tl::open_file(output, "wb");
    if (!f) {
        std::fprintf(stderr, "tunelark-cli: cannot write %s\n", output.c_str());
        // Once the tempo stream exists, every exit also destroys the processor.
        tl::destroy_tempo_processor();
        engine::free();
        return 1;
    }
    // The file keeps the stream's own rate and channels; a --rate other than 1 plays it faster or
    // slower, which the engine's resampling to 44100 Hz stereo does.
    engine::ChannelInfo oi;
    // The native path is used only at rate 1, with a valid rate and 1..64 channels; otherwise the
    // engine renders 44100 Hz stereo.
    const bool native = rate == 1.0 && engine::channel_get_info(out, oi) && oi.freq > 0 && oi.chans >= 1 && oi.chans <= 64;
    const int freq = native ? oi.freq : 44100;
    const int channels = native ? oi.chans : 2;
    // A header with 0 data bytes holds the place; it is rewritten with the real size once all
    // frames are written.
    write_wav_header(f, freq, channels, 0);
    const int piece = 4096;
    // One block holds `piece` frames of every channel, and the PCM buffer matches it sample for
    // sample.
    std::vector<float> block(static_cast<size_t>(piece) * channels);
    std::vector<std::int16_t> pcm(block.size());
    std::uint64_t frames = 0;
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        // Both renderers return frames; 0 or less ends the loop, whether at the end of the stream
        // or on an error.
        const int n = native ? engine::channel_render_native(out, block.data(), piece) : engine::channel_render(out, block.data(), piece);
        if (n <= 0) break;
        const int samples = n * channels;
        // The level factor is applied to the float samples before they are turned into 16-bit PCM.
        if (level_factor != 1.0f)
            for (int k = 0; k < samples; ++k) block[static_cast<size_t>(k)] *= level_factor;
        tl::floats_to_pcm16(block.data(), pcm.data(), static_cast<size_t>(samples));
        std::fwrite(pcm.data(), sizeof(std::int16_t), static_cast<size_t>(samples), f);
        frames += static_cast<std::uint64_t>(n);
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Data bytes are frames × 2 × channels: 441000 stereo frames give 1764000.
    write_wav_header(f, freq, channels, static_cast<std::uint32_t>(frames * 2 * static_cast<std::uint64_t>(channels)));
    std::fclose(f);
    float skipped = 0;
    // The skipped time is read from the source after rendering, while the source still exists.
    if (skip_silence > 0) engine::channel_get_attribute(source, engine::Attrib::SkippedSilence, skipped);
    // Teardown runs in order: effects first, then the tempo processor, then the engine.
    tl::remove_effects(false);
    tl::destroy_tempo_processor();
    engine::free();
    // For example, 441000 frames at 44100 Hz give 10 s.
    const double output_seconds = static_cast<double>(frames) / freq;
    std::printf("rendered %.3f s of input into %.3f s of audio in %.3f s (%.1f x real time)\n", input_seconds, output_seconds,
                elapsed, elapsed > 0 ? input_seconds / elapsed : 0.0);
    if (skip_silence > 0) std::printf("skipped %.3f s of silence\n", skipped);
    return 0;
}

// Returns 0 for a missing file or a failed ftell, so a watch file that does not exist yet is read
// from its start.
long file_size(const std::string& path) {
    std::FILE* f = tl::open_file(path, "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size < 0 ? 0 : size;
}

// True when a whole line equal to `line` was written to the file after byte `from`.
bool line_written(const std::string& path, long from, const std::string& line) {
    std::FILE* f = tl::open_file(path, "rb");
    if (!f) return false;
    std::fseek(f, from, SEEK_SET);
    std::string added;
    char buf[4096];
    // Reads everything appended after `from` into memory in a single pass.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) added.append(buf, n);
    std::fclose(f);
    // Only lines ended by '\n' are compared, so a last line still being written never matches.
    for (size_t start = 0, end; (end = added.find('\n', start)) != std::string::npos; start = end + 1)
        if (added.compare(start, end - start, line) == 0) return true;
    return false;
}

// say TEXT... [--watch FILE]: speaks each text in turn with interrupt, the way the player does,
// and prints the engine that took it. Without --watch it waits up to 2 s for the engine to
// finish each text; with --watch it waits up to 2 s for the text to appear as a line of FILE
// and prints the milliseconds from speak() to its arrival.
int cmd_say(int argc, char** argv) {
    std::vector<std::string> texts;
    std::string watch;
    // --watch may appear anywhere and the last one wins; every other word, even one starting with
    // "--", is a text to speak.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--watch") {
            if (i + 1 >= argc) return usage();
            watch = argv[++i];
        } else {
            texts.push_back(arg);
        }
    }
    if (texts.empty()) return usage();
    using Clock = std::chrono::steady_clock;
    int rc = 0;
    // Speech starts once for all the texts and is shut down only after the last one.
    tl::speech_startup();
    for (const std::string& text : texts) {
        // The size is taken before speaking, so only lines appended for this text can count.
        const long from = watch.empty() ? 0 : file_size(watch);
        const auto started = Clock::now();
        tl::speak(text, true);
        // Pending messages are handled here, and a flush request runs speech_flush.
        tl::drain_messages([](const tl::Message& m) {
            if (m.msg == tl::kMsgSpeechFlush) tl::speech_flush();
        });
        const std::string engine = tl::last_speech_engine();
        std::printf("engine: %s\n", engine.empty() ? "none" : engine.c_str());
        // No engine took the text: the exit code becomes 1 and waiting is skipped, but the
        // remaining texts are still spoken.
        if (engine.empty()) {
            rc = 1;
            continue;
        }
        if (watch.empty()) {
            // A timeout only warns here; the exit code stays as it is.
            if (!tl::wait_speech_done(2000)) std::fprintf(stderr, "tunelark-cli: the engine did not finish within 2 s\n");
            continue;
        }
        const std::string line = tl::speech_log_line(text);
        bool arrived = false;
        // Timing starts before speak(), so the latency includes the call itself; the file is
        // polled every 100 µs for up to 2 s.
        while (Clock::now() - started < std::chrono::seconds(2)) {
            if (line_written(watch, from, line)) {
                arrived = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (arrived) {
            std::printf("latency_ms: %.3f\n", std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        } else {
            std::printf("latency_ms: none\n");
            rc = 1;
        }
        // Each result is flushed at once, so a script reading the pipe sees it without waiting.
        std::fflush(stdout);
    }
    tl::speech_shutdown();
    return rc;
}

// info FILE: the texts keys 1..9 and 0 speak for FILE, then "chapters: N" and N lines
// "START<TAB>TITLE" (see track_info_report).
// Then, when tagged, "replaygain-track: -6.50 dB" and "replaygain-album: -7.10 dB" (R128 tags
// brought to the same -18 LUFS reference); with --loudness "loudness: -23.0 LUFS" as measured.
int cmd_info(const char* path, bool loudness) {
    std::string out, error;
    if (!tl::track_info_report(path, out, error)) {
        std::fprintf(stderr, "tunelark-cli: %s\n", error.c_str());
        return 1;
    }
    std::fputs(out.c_str(), stdout);
    namespace engine = tl::engine;
    // The replaygain lines appear only when the file opens as a stream and carries the tags; their
    // absence is not an error.
    if (engine::Handle h = engine::stream_create_file(path, engine::kDecode | engine::kSampleFloat)) {
        const tl::LoudnessTags tags = tl::read_loudness_tags(h, path);
        engine::stream_free(h);
        if (tags.track_gain) std::printf("replaygain-track: %s\n", tl::gain_db_text(*tags.track_gain).c_str());
        if (tags.album_gain) std::printf("replaygain-album: %s\n", tl::gain_db_text(*tags.album_gain).c_str());
    }
    if (loudness) {
        // --loudness fails with 1 in builds without a meter, after the report has already been
        // printed.
        if (!tl::loudness_meter_available()) {
            std::fprintf(stderr, "tunelark-cli: this build cannot measure loudness\n");
            return 1;
        }
        const std::optional<tl::LoudnessMeasure> m = tl::measure_file_loudness(path);
        if (!m) {
            std::fprintf(stderr, "tunelark-cli: cannot measure the loudness of %s\n", path);
            return 1;
        }
        std::printf("loudness: %.1f LUFS\n", m->lufs);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before anything else, including the argument checks.
    tl::prepare_program(argc, argv);
    if (argc < 2) return usage();
    std::string cmd = argv[1];
    // --help and --version are honoured only as the sole argument; with more words they fall
    // through to the usage and exit 2.
    if ((cmd == "--help" || cmd == "-h") && argc == 2) {
        print_usage(stdout);
        return 0;
    }
    if ((cmd == "--version" || cmd == "-V") && argc == 2) {
        std::printf("tunelark-cli %s\n", TUNELARK_VERSION);
        return 0;
    }
    if (cmd == "hotkey-text") return tl::cli::hotkey_text_command(argc, argv);
    // hrtf-export, schedule and record use 2 to mean bad arguments, which is turned into the full
    // usage; the other commands return their own codes.
    if (cmd == "hrtf-export") {
        const int rc = tl::cli::hrtf_export(argc, argv);
        return rc == 2 ? usage() : rc;
    }
    // Commands with a fixed word count fall to the usage when given more or fewer words: "devices
    // x" exits 2.
    if (cmd == "devices" && argc == 2) return cmd_devices();
    if (cmd == "playlist" && argc == 3) return cmd_playlist(argv[2]);
    if (cmd == "render") return cmd_render(argc, argv);
    if (cmd == "say") return cmd_say(argc, argv);
    if (cmd == "info" && argc == 3) return cmd_info(argv[2], false);
    // --loudness is recognised only as the fourth word.
    if (cmd == "info" && argc == 4 && std::strcmp(argv[3], "--loudness") == 0) return cmd_info(argv[2], true);
    if (cmd == "fetch") return tl::cli::fetch(argc, argv);
    if (cmd == "resolve") return tl::cli::resolve(argc, argv);
    if (cmd == "stations") return tl::cli::stations(argc, argv);
    if (cmd == "favorites") return tl::cli::favorites(argc, argv);
    if (cmd == "feed") return tl::cli::feed(argc, argv);
    if (cmd == "opml") return tl::cli::opml(argc, argv);
    if (cmd == "podcasts") return tl::cli::podcasts(argc, argv);
    if (cmd == "download") return tl::cli::download(argc, argv);
    if (cmd == "schedule") {
        int rc = tl::cli::schedule(argc, argv);
        return rc == 2 ? usage() : rc;
    }
    if (cmd == "record") {
        int rc = tl::cli::record(argc, argv);
        return rc == 2 ? usage() : rc;
    }
    if (cmd == "update-check") return tl::cli::update_check(argc, argv);
    if (cmd == "youtube") return tl::cli::youtube(argc, argv);
    return usage();
}

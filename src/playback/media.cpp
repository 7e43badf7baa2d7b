/*
 * Turns a local path or an http(s) URL into a playing engine stream, and keeps the one
 * PlaybackState that describes what is loaded. Each open first hands video to the video hooks and
 * stops any video. It then frees the previous streams, creates a decoding source, and wraps it in
 * the current tempo processor's output stream. Rate, effects, volume and the end sync are attached
 * before play starts. Once the tempo stream owns the source, p.source becomes 0 and only p.info
 * keeps that handle for tags, chapters and bitrate. Engine callbacks here only post messages to
 * the GUI thread.
 */
#include "playback/recording.h"
#include "playback/media.h"

#include <algorithm>

#include "audio/effect_table.h"
#include "audio/tempo_processor.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "base/view.h"
#include "i18n/strings.h"
#include "info/chapters.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "playback/loudness.h"
#include "playback/playlist.h"
#include "playback/resume.h"
#include "playback/transport.h"

namespace tl {
namespace {

// The single playback state, plus the MIDI font that init_audio loads and free_audio releases.
struct MediaState {
    PlaybackState playback;                  // GUI thread
    engine::FontHandle font = 0;             // GUI thread: the [MIDI] SoundFont in use
};

MediaState& media() {
    static MediaState m;
    return m;
}

// Compared with the result of extension_lower, so entries are lower case and include the dot.
const char* const kMidiExtensions[] = {".mid", ".midi", ".kar", ".rmi"};
const char* const kVideoExtensions[] = {".mkv", ".avi", ".mov", ".webm", ".flv", ".ts", ".m2ts", ".vob",
                                        ".ogv", ".3gp", ".mpg", ".mpeg", ".m4v", ".divx", ".rmvb"};

// Exact comparison against a fixed array; N is deduced, so callers pass no count.
template <size_t N>
bool in_table(const char* const (&table)[N], const std::string& ext) {
    return std::find_if(std::begin(table), std::end(table), [&](const char* e) { return ext == e; }) != std::end(table);
}

// Set as the network agent for every later URL stream in init_audio.
constexpr const char* kUserAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36";
constexpr const char* kVideoLibraryInstall = "sudo apt install libmpv2";
// Where Windows builds of libmpv are offered.
constexpr const char* kVideoLibraryDownloadPage = "https://sourceforge.net/projects/mpv-player-windows/files/libmpv/";

// Audio that opens while a video plays takes its place: the video stops first, so that the two
// are never heard together.
void leave_video() {
    if (video_mode() && video_hooks().stop) video_hooks().stop();
}

// Engine threads: these only post.
void on_stream_end(engine::Handle, engine::Handle, std::uint32_t, void*) { post_message(kMsgStreamEnd, 0, 0); }
// Metadata changes and a finished download are only posted, so the GUI thread does the work.
void on_stream_meta(engine::Handle, engine::Handle, std::uint32_t, void*) { post_message(kMsgStreamTitle, 0, 0); }
void on_download_done(engine::Handle, engine::Handle, std::uint32_t, void*) { post_message(kMsgDownloadDone, 0, 0); }

void refresh_after_open() {
    view_changed(kViewTitle | kViewStatus);
}

// An open that failed after the previous streams were freed leaves nothing loaded: the title,
// the status bar and the chapter keys must stop speaking of the previous item.
bool nothing_loaded_after_failure() {
    // Returns false so the open functions can return its result directly after a failure.
    PlaybackState& p = playback();
    p.source = p.info = 0;
    p.loading = false;
    p.live = false;
    p.media_mode = 0;
    p.bitrate = 0;
    reset_chapters();
    refresh_after_open();
    return false;
}

void error_box(const std::string& text) { ui().message_box(text, "Tunelark", MessageIcon::Error); }

// Local-file wording for engine error codes; any code not listed gives the generic text.
std::string local_error_text(int code) {
    switch (code) {
    case engine::kErrMem: return tr("Out of memory.");
    case engine::kErrFileOpen: return tr("Could not open the file.");
    case engine::kErrFormat: return tr("Unsupported sample format.");
    case engine::kErrNo3d: return tr("3D sound is not available.");
    case engine::kErrFileForm: return tr("Unsupported file format.");
    case engine::kErrCodec: return tr("Required codec is not available.");
    default: return tr("Unknown error.");
    }
}

// The same kErrFileOpen code means a failed connection here, so URLs get their own wording.
std::string url_error_text(int code) {
    switch (code) {
    case engine::kErrFileOpen: return tr("Could not connect to URL.");
    case engine::kErrFormat: return tr("Unsupported sample format.");
    case engine::kErrSsl: return tr("SSL/HTTPS not supported.");
    case engine::kErrNoNet: return tr("No internet connection.");
    case engine::kErrTimeout: return tr("Connection timed out.");
    case engine::kErrFileForm: return tr("Unsupported stream format. Check that FFmpeg can decode it.");
    case engine::kErrCodec: return tr("Required codec is not available.");
    default: return tr("Could not open stream.");
    }
}

void set_source_facts(PlaybackState& p, engine::Handle source) {
    engine::ChannelInfo info;
    // Falls back to 44100 when the engine cannot report the channel.
    p.source_rate = engine::channel_get_info(source, info) ? static_cast<float>(info.freq) : 44100.0f;
    // The source as first created; it stays the tag, chapter and bitrate handle after the tempo
    // stream takes ownership.
    p.info = source;
    float bitrate = 0;
    // 0 when the bitrate attribute cannot be read.
    p.bitrate = engine::channel_get_attribute(source, engine::Attrib::Bitrate, bitrate) ? static_cast<int>(bitrate) : 0;
}

// Rate, effects, volume and the end sync on a new output stream.
void attach_output(PlaybackState& p, bool apply_rate) {
    const Settings& s = settings();
    // The rate multiplies the source rate, so rate 1.5 on a 44100 Hz source sets 66150. This is
    // skipped at rate 1 and when apply_rate is false, as for live URLs.
    if (apply_rate && s.playback.rate != 1.0) engine::channel_set_attribute(p.output, engine::Attrib::Freq, static_cast<float>(s.playback.rate) * p.source_rate);
    if (output_hooks().output_created) output_hooks().output_created(p.output);
    apply_volume_stage(p.output);
    recording_follow_output(p.output);   // a running recording goes on from the new stream
    // The handle is kept so tear_down_streams can remove the sync before freeing the stream.
    p.end_sync = engine::channel_set_sync(p.output, engine::SyncType::End, 0, on_stream_end, nullptr);
}

// The decoding stream that silences are shortened on: the source of the loaded audio (the
// tempo stream passes the setting on to its own).
engine::Handle silence_stream(const PlaybackState& p) {
    // Video and live streams have no stream to shorten, so both give 0.
    if (p.media_mode == 2 || p.live) return 0;
    // After the tempo stream takes the source, p.source is 0 and the output stream gets the
    // setting.
    return p.source ? p.source : p.output;
}

void skip_silence_on(engine::Handle source) {
    const Settings& s = settings();
    // Off is sent as 0 ms; on sends the configured milliseconds.
    engine::channel_set_attribute(source, engine::Attrib::SkipSilence,
                                  s.listening.skip_silence ? static_cast<float>(s.listening.skip_silence_ms) : 0.0f);
}

}  // namespace

PlaybackState& playback() { return media().playback; }

void apply_skip_silence() {
    if (engine::Handle h = silence_stream(playback())) skip_silence_on(h);
}

double skipped_silence_seconds() {
    float seconds = 0;
    const engine::Handle h = silence_stream(playback());
    // 0 when no stream exists or the attribute cannot be read.
    return h && engine::channel_get_attribute(h, engine::Attrib::SkippedSilence, seconds) ? seconds : 0.0;
}

VideoHooks& video_hooks() {
    static VideoHooks h;   // GUI thread
    return h;
}

bool is_youtube_page(const std::string& url) {
    return url.find("youtube.com/watch") != std::string::npos || url.find("youtu.be/") != std::string::npos ||
           url.find("youtube.com/playlist") != std::string::npos;
}

OutputHooks& output_hooks() {
    static OutputHooks h;   // GUI thread
    return h;
}

void reset_playback_state() { media().playback = PlaybackState{}; }

bool is_url(const std::string& location) {
    // A case-insensitive prefix test; ftp counts as a URL here, but open_url then refuses it with
    // a warning.
    return istarts_with(location, "http://") || istarts_with(location, "https://") || istarts_with(location, "ftp://");
}

int find_device(const std::string& name) {
    if (name.empty()) return -1;
    engine::DeviceInfo info;
    // Devices are probed from 1 up until device_info fails; the first enabled device with exactly
    // this name wins.
    for (int i = 1; engine::device_info(i, info); ++i) {
        if (info.enabled && info.name == name) return i;
    }
    return -1;
}

bool init_audio() {
    Settings& s = settings();
    PlaybackState& p = playback();
    engine::set_config(engine::Config::Buffer, s.advanced.buffer_size_ms);
    engine::set_config(engine::Config::UpdatePeriod, s.advanced.update_period_ms);
    engine::set_config(engine::Config::CurveVol, 1);
    p.device_index = find_device(s.playback.device_name);
    // If the saved device fails, the system default is tried and the saved name is cleared. If the
    // default was already the one that failed, the error is shown at once.
    if (!engine::init(p.device_index, 44100)) {
        if (p.device_index == -1) {
            error_box("Failed to initialize audio output.");
            return false;
        }
        if (!engine::init(-1, 44100)) {
            error_box(tr("Failed to initialize audio output."));
            return false;
        }
        p.device_index = -1;
        s.playback.device_name.clear();
    }
    // MIDI: the [MIDI] SoundFont, or the system's General MIDI font when none is set.
    if (media().font) engine::midi_font_free(media().font);
    media().font = 0;
    engine::set_config(engine::Config::MidiVoices, s.midi.max_voices);
    std::string font = s.midi.sound_font.empty() ? engine::system_sound_font() : s.midi.sound_font;
    // With no setting and no system font the name is empty, and MIDI gets no default font.
    if (!font.empty()) {
        media().font = engine::midi_font_init(font);
        if (media().font) engine::midi_set_default_font(media().font);
    }
    // These network settings apply to every later stream_create_url.
    engine::set_net_agent(kUserAgent);
    engine::set_config(engine::Config::NetTimeout, 30000);
    engine::set_config(engine::Config::NetBuffer, 10000);
    engine::set_config(engine::Config::NetPrebuf, 50);
    return true;
}

void tear_down_streams() {
    PlaybackState& p = playback();
    loudness_cleared();   // a file opened next sets its own
    if (p.output) {
        // Effect modules hear of the closing while the output handle is still valid.
        if (output_hooks().output_closing) output_hooks().output_closing();
        // Syncs and DSPs are removed while their streams still exist.
        if (p.end_sync) engine::channel_remove_sync(p.output, p.end_sync);
        engine::channel_remove_all_dsp(p.output);
    }
    if (p.source) {
        if (p.meta_sync) engine::channel_remove_sync(p.source, p.meta_sync);
        if (p.download_sync) engine::channel_remove_sync(p.source, p.download_sync);
    }
    // The processor frees the output stream (and, for kind 0, the source); freeing stops it.
    destroy_tempo_processor();
    if (p.output) engine::stream_free(p.output);   // no-op once the processor freed it
    if (p.source) engine::stream_free(p.source);
    // Zeroed so a second teardown frees nothing twice, and so tag_stream sees nothing loaded.
    p.output = p.source = 0;
    p.end_sync = p.meta_sync = p.download_sync = 0;
}

void free_audio() {
    // Streams go first, then the MIDI font, and the engine itself is freed last.
    tear_down_streams();
    PlaybackState& p = playback();
    p.info = 0;
    p.bitrate = 0;
    p.media_mode = 0;
    if (media().font) engine::midi_font_free(media().font);
    media().font = 0;
    engine::free();
}

namespace {

// A tempo above what the stretcher in use reaches (a speech stretcher's 400 % when the file plays
// with SoundTouch) comes down to its top, so what is told is what plays.
void hold_tempo_in_range(TempoProcessor& tp) {
    const double top = tempo_maximum();
    // A tempo already within reach is left as it is; only an excess is lowered, both in the
    // settings and in the processor.
    if (settings().playback.tempo <= top) return;
    settings().playback.tempo = top;
    tp.setTempo(static_cast<float>(top));
}

}  // namespace

bool open_media(const std::string& location) {
    // URLs go to open_url with error boxes shown.
    if (is_url(location)) return open_url(location, false);
    const std::string ext = extension_lower(location);
    const VideoHooks& video = video_hooks();
    // A file the video player claims goes to it, and its result is returned as the result of the
    // open.
    if (video.is_video_file && video.play_file && video.is_video_file(location)) return video.play_file(location);
    // A known video extension with no player gets an information box instead of an attempt with
    // the audio engine.
    if (in_table(kVideoExtensions, ext)) {
        // No video player: say what is missing and how to get it.
        std::string text = tr("Cannot play video file:") + "\n" + file_name_part(location) + "\n\n" +
                           tr("Tunelark needs libmpv to play video files.") + "\n\n";
        if (windows_system())
            text += tr("Download libmpv (libmpv-2.dll) from:") + "\n" + kVideoLibraryDownloadPage + "\n\n" +
                    tr("Then place libmpv-2.dll (or mpv-2.dll) in the lib folder of Tunelark.");
        else
            text += tr("Install it with:") + "\n" + kVideoLibraryInstall + "\n\n" + tr("Then start Tunelark again.");
        ui().message_box(text, "Tunelark", MessageIcon::Information);
        return false;
    }
    const Settings& s = settings();
    PlaybackState& p = playback();
    // Video stops, loading is flagged and the old streams are freed before the new source exists,
    // so a failure below leaves nothing loaded.
    leave_video();
    p.loading = true;
    p.live = false;
    tear_down_streams();
    p.info = 0;

    engine::Handle source;
    if (in_table(kMidiExtensions, ext)) {
        // MIDI files decode as float, with sinc interpolation when enabled, and take the loaded
        // font when there is one.
        std::uint32_t flags = engine::kDecode | engine::kSampleFloat | (s.midi.sinc_interp ? engine::kMidiSincInterp : 0);
        source = engine::midi_stream_create_file(location, flags);
        if (source && media().font) engine::midi_stream_set_font(source, media().font);
    } else {
        source = engine::stream_create_file(location, engine::kDecode | engine::kSampleFloat);
    }
    if (!source) {
        int code = engine::error_code();
        // The box is shown only for a playlist of at most one entry; in a longer list the failure
        // just returns false.
        if (playlist().entries.size() <= 1) {
            error_box(tr("Cannot play file:") + "\n" + file_name_part(location) + "\n\n" + local_error_text(code));
        }
        return nothing_loaded_after_failure();
    }
    p.source = source;
    set_source_facts(p, source);
    skip_silence_on(source);   // before any stretcher reads it

    int kind = s.advanced.tempo_algorithm;
    // A file (or its folder) with a speed of its own plays at it, on the stretcher it had.
    FileSpeed kept;
    // A stored speed replaces the tempo setting, clamped to -75..400 (a stored 500 becomes 400),
    // and picks its stretcher.
    if (stored_speed(location, kept)) {
        settings().playback.tempo = std::clamp(kept.tempo, -75.0, 400.0);
        kind = kept.kind;
    }
    TempoProcessor* tp = nullptr;
    // At most two tries: the chosen stretcher, then kind 0 if it made no stream. When kind is
    // already 0, the loop ends after one try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        select_tempo_algorithm(kind);
        destroy_tempo_processor();
        tp = current_tempo_processor();
        // s refers to the same settings object, so a stored tempo set above is what the processor
        // gets.
        tp->setTempo(s.playback.tempo);
        tp->setPitch(s.playback.pitch);
        p.output = tp->createStream(source, p.source_rate);
        if (p.output || kind == 0) break;
        kind = 0;
    }
    // Neither try made a stream, so nothing owns the source and it is freed here.
    if (!p.output) {
        destroy_tempo_processor();
        engine::stream_free(source);
        if (playlist().entries.size() <= 1) error_box(tr("Failed to create tempo stream."));
        return nothing_loaded_after_failure();
    }
    hold_tempo_in_range(*tp);
    if (tp->kind() == 0) p.source = 0;   // the tempo stream owns its source
    loudness_file_opened(location, p.info);   // before the gain stage reads its factor
    attach_output(p, true);
    // A stored position above 0 is sought before play starts.
    const double resume = resume_position(location);
    if (resume > 0) tp->seekSeconds(resume);
    engine::channel_play(p.output, false);
    load_chapters(p.info);
    p.media_mode = 1;
    p.loading = false;
    refresh_after_open();
    return true;
}

bool open_url(const std::string& url, bool quiet) {
    // Only http and https reach the engine; anything else gets a warning and no teardown.
    if (!istarts_with(url, "http://") && !istarts_with(url, "https://")) {
        ui().message_box(tr("Only http:// and https:// URLs are supported."), "Tunelark", MessageIcon::Warning);
        return false;
    }
    // YouTube pages go to the video player, which finds their streams itself.
    const VideoHooks& video = video_hooks();
    // Needs both hooks present and the player available at this moment.
    if (video.available && video.play_url && video.available() && is_youtube_page(url)) return video.play_url(url);
    const Settings& s = settings();
    PlaybackState& p = playback();
    leave_video();
    p.loading = true;
    tear_down_streams();
    p.info = 0;
    const std::uint32_t flags = engine::kDecode | engine::kStatus | engine::kSampleFloat;
    engine::Handle source = engine::stream_create_url(url, flags);
    if (!source) {
        // The block-mode retry runs only for these two first errors; the error read below then
        // belongs to the second try.
        int first = engine::error_code();
        // A server that streams without seeking may still play in blocks.
        if (first == engine::kErrFileForm || first == engine::kErrNotFile) source = engine::stream_create_url(url, flags | engine::kBlock);
    }
    if (!source) {
        int code = engine::error_code();
        // URLs over 100 characters are cut to 100 followed by "..." in the box.
        std::string shown = url.size() > 100 ? url.substr(0, 100) + "..." : url;
        std::string text = tr("Cannot play URL:") + "\n" + shown + "\n\n" + tr("Error: ") + url_error_text(code) + " (" +
                           tr("code ") + std::to_string(code) + ")";
        if (!quiet) error_box(text);
        return nothing_loaded_after_failure();
    }
    p.source = source;
    set_source_facts(p, source);
    p.meta_sync = engine::channel_set_sync(source, engine::SyncType::Meta, 0, on_stream_meta, nullptr);
    // URLs always use stretcher kind 0.
    select_tempo_algorithm(0);
    std::uint64_t length = engine::channel_get_length(source);
    // A length of kBadPos or 0 marks the stream as live: it gets no tempo, no rate, no silence
    // skipping, no chapters and no download sync.
    p.live = length == engine::kBadPos || length == 0;
    if (!p.live) skip_silence_on(source);   // a live stream keeps its own time
    destroy_tempo_processor();
    TempoProcessor* tp = current_tempo_processor();
    if (!tp) {
        engine::stream_free(source);
        if (!quiet) error_box(tr("Failed to create tempo processor."));
        return nothing_loaded_after_failure();
    }
    if (!p.live) tp->setTempo(s.playback.tempo);
    hold_tempo_in_range(*tp);
    tp->setPitch(s.playback.pitch);
    p.output = tp->createStream(source, p.source_rate);
    if (!p.output) {
        destroy_tempo_processor();
        engine::stream_free(source);
        if (!quiet) error_box(tr("Failed to create tempo stream for URL."));
        return nothing_loaded_after_failure();
    }
    p.source = 0;   // owned by the tempo stream
    engine::channel_set_attribute(p.output, engine::Attrib::Buffer, 1.0f);
    attach_output(p, !p.live);
    load_chapters(p.live ? 0 : p.info);   // none for live streams; read again when the download ends
    if (!p.live) {
        // A one-time sync on the info stream posts kMsgDownloadDone when the download completes.
        p.download_sync = engine::channel_set_sync(p.info, engine::SyncType::Download, engine::kSyncOnetime, on_download_done, nullptr);
    }
    engine::channel_play(p.output, false);
    p.media_mode = 1;
    p.loading = false;
    refresh_after_open();
    return true;
}

// Components A loaded, B failed and C loaded give "Loaded: A, C\nFailed: B"; an empty side shows
// "(none)".
std::string loaded_plugins_text() {
    std::string loaded, failed;
    for (const engine::Component& c : engine::components()) {
        std::string& list = c.loaded ? loaded : failed;
        if (!list.empty()) list += ", ";
        list += c.name;
    }
    return "Loaded: " + (loaded.empty() ? std::string("(none)") : loaded) + "\nFailed: " +
           (failed.empty() ? std::string("(none)") : failed);
}

engine::Handle tag_stream() {
    const PlaybackState& p = playback();
    // Gives 0 when both handles are 0, whatever p.info still holds.
    if (p.source == 0 && p.output == 0) return 0;
    if (p.info) return p.info;
    return p.source ? p.source : p.output;
}

}  // namespace tl

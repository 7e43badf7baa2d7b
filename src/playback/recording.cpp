/*
 * Starts and stops a recorder on the playing output stream, choosing format, channel count and
 * file name from the settings, and speaks or shows how it went. start_recording checks three
 * things in order: that something is loaded, that the folder can be made and written, and that the
 * stream's rate and channels can be read. It then tries the configured encoder and retries once
 * with WAV when a non-WAV encoder fails for any reason but a full disk. After a successful start
 * the recorder is attached to the output, and recording_follow_output attaches it again to each
 * new output. A failure reported later stops the recorder through on_recording_failed.
 */
#include "playback/recording.h"

#include <cerrno>

#include "audio/recording/names.h"
#include "audio/recording/recorder.h"
#include "base/command_ids.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "base/view.h"
#include "i18n/strings.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "playback/media.h"
#include "speech/speech.h"

namespace tl {
namespace {

// When nonzero, this replaces the current time in file names, so tests get fixed names.
std::time_t g_clock = 0;   // GUI thread; tests only

void say(const std::string& key) { speak(tr(key), true); }

// Replaces only the first "%d"; a pattern without one comes back unchanged. For example, "error
// %d" with 28 gives "error 28".
std::string fill_number(const std::string& pattern, int n) {
    std::string out = pattern;
    if (std::size_t at = out.find("%d"); at != std::string::npos) out.replace(at, 2, std::to_string(n));
    return out;
}

// Any format that is not MP3 or OGG gets the FLAC text, so callers pass only non-WAV formats, as
// start_recording does.
const char* fallback_text(int format) {
    switch (format) {
        case recording::kMp3: return "MP3 encoding failed.\nFalling back to WAV format.";
        case recording::kOgg: return "OGG encoding failed.\nFalling back to WAV format.";
        default: return "FLAC encoding failed.\nFalling back to WAV format.";
    }
}

void start_recording() {
    const PlaybackState& p = playback();
    if (!p.output) {
        say("Nothing to record");
        return;
    }
    const Settings& s = settings();
    const std::string folder = recording::recording_folder(s.recording.path);
    if (!make_dirs(folder) || !can_write_folder(folder)) {
        say("Cannot write to the recording folder");
        return;
    }
    engine::ChannelInfo info;
    if (!engine::channel_get_info(p.output, info) || info.freq <= 0 || info.chans <= 0) {
        say("Cannot get stream info");
        return;
    }
    // The time is read once, so the first file name and the WAV retry's file name share one time
    // stamp.
    const std::time_t now = g_clock ? g_clock : std::time(nullptr);
    // A stored format outside 0..3 is treated as format 0.
    int format = s.recording.format < 0 || s.recording.format > 3 ? 0 : s.recording.format;
    recording::RecorderOptions o;
    o.encoder.format = format;
    o.encoder.rate = info.freq;
    // MP3 gets at most two channels: a 6-channel stream records 2 channels to MP3 and 6 to any
    // other format. The WAV retry below restores the full count.
    o.encoder.chans = format == recording::kMp3 ? std::min(info.chans, 2) : info.chans;
    o.encoder.bitrate = s.recording.bitrate;
    // The hold-back is the engine buffer size plus 100 ms, so a 500 ms buffer gives 600.
    o.holdback_ms = s.advanced.buffer_size_ms + 100;
    o.path = recording::free_path(recording::recording_path(folder, recording::recording_file_name(s.recording.name_template, format, now)));
    // The journal path is set only when the state folder exists or could be made; otherwise the
    // recording starts without one.
    if (make_dirs(state_dir())) o.journal = recording_journal_path();
    int err = recording::recorder_start(o);
    if (is_disk_full_error(err)) {
        // Another format would not fit either: the user hears why, and nothing falls back.
        say("Cannot record: the disk is full");
        ui().message_box(tr("Cannot record: the disk is full"), "Tunelark", MessageIcon::Error);
        return;
    }
    if (err && format != recording::kWav) {
        ui().message_box(tr(fallback_text(format)), "Tunelark", MessageIcon::Warning);
        o.encoder.format = recording::kWav;
        o.encoder.chans = info.chans;
        // The retry gets a new name built for the WAV format, with the same time stamp.
        o.path = recording::free_path(recording::recording_path(folder, recording::recording_file_name(s.recording.name_template, recording::kWav, now)));
        err = recording::recorder_start(o);
    }
    if (err) {
        // A refused start carries no system error number, so it is shown as EINVAL.
        ui().message_box(fill_number(tr("Failed to start recording (error %d)"), err == recording::kRefused ? EINVAL : err), "Tunelark",
                         MessageIcon::Error);
        return;
    }
    // The recorder is attached only after a start succeeded, so a failed attempt never taps the
    // output.
    recording::recorder_attach(p.output);
    say("Recording started");
    status_changed();
}

}  // namespace

void toggle_recording() {
    if (is_recording())
        stop_recording();
    else
        start_recording();
}

void stop_recording() {
    if (!is_recording()) return;
    recording::recorder_stop();
    say("Recording stopped");
    status_changed();
}

bool is_recording() { return recording::recorder_running(); }

std::string recording_file() { return is_recording() ? recording::recorder_stats().path : std::string(); }

void recording_follow_output(engine::Handle output) {
    if (is_recording()) recording::recorder_attach(output);
}

// The is_recording check makes a late or repeated failure message do nothing. The error returned
// by stopping, when nonzero, takes precedence over the reported one in choosing the spoken text.
void on_recording_failed(int error) {
    if (!is_recording()) return;
    const int e = recording::recorder_stop();
    const int why = e ? e : error;
    say(is_disk_full_error(why) ? "Recording stopped: disk full" : "Recording stopped: cannot write the file");
    status_changed();
}

std::string recording_journal_path() { return path_join(state_dir(), "recording.journal"); }

void recover_recording() { recording::recover_unfinished(recording_journal_path()); }

bool recording_command(int id) {
    if (id != kCmdRecord) return false;
    toggle_recording();
    return true;
}

void set_recording_clock_for_tests(std::time_t now) { g_clock = now; }

}  // namespace tl

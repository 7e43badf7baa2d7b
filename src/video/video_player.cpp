#include "video/video_player.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/command_ids.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "base/view.h"
#include "i18n/strings.h"
#include "info/chapters.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "playback/media.h"
#include "playback/transport.h"
#include "speech/speech.h"
#include "video/mpv_library.h"

namespace tl {
namespace {

// The one timer of the main window this module starts: the pointer is hidden when it fires.
constexpr int kPointerTimer = 410;
constexpr int kShutdownWaitMs = 3000;

struct AspectRow {
    const char* value;
    const char* label;
};
constexpr AspectRow kAspects[] = {{"-1", "Auto"}, {"4:3", "4:3"}, {"16:9", "16:9"}, {"16:10", "16:10"}, {"2.35:1", "2.35:1"}};
constexpr int kAspectCount = 5;

struct VideoState {
    const MpvApi* api = nullptr;   // GUI thread; set with the player
    mpv_handle* mpv = nullptr;     // GUI thread creates and destroys it; the event thread waits on it
    std::thread events;            // GUI thread

    // Written by the event thread (and reset by the GUI thread at a load or stop), read by the
    // GUI thread.
    std::atomic<bool> run{false};
    std::atomic<double> position{0};
    std::atomic<double> duration{0};
    std::atomic<bool> paused{true};
    std::atomic<bool> idle{true};
    std::atomic<bool> eof{false};
    std::atomic<bool> failed{false};       // the file could not be played
    std::atomic<bool> end_posted{false};   // kMsgVideoEnded went out for the loaded video

    // The event thread's end, for the bounded wait at shutdown --- protected by done_mutex
    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = true;

    // GUI thread.
    bool end_taken = false;   // the end of the loaded video was turned into Next
    bool loaded = false;      // libmpv has opened the video that was loaded last
    double pending_seek = -1; // a position asked for before the video was open (-1: none)
    int aspect = 0;
    bool fullscreen = false;
    bool shown = false;
    VideoWindowHooks window;
    std::function<std::string()> ytdlp;
};

VideoState& state() {
    static VideoState s;
    return s;
}

void signal_end(bool failed) {
    VideoState& s = state();
    if (failed) s.failed = true;
    if (!s.end_posted.exchange(true)) post_message(kMsgVideoEnded, 0, 0);
}

void on_property(const mpv_event_property& p) {
    VideoState& s = state();
    if (!p.name || !p.data) return;
    if (p.format == MPV_FORMAT_DOUBLE) {
        const double v = *static_cast<const double*>(p.data);
        if (std::strcmp(p.name, "time-pos") == 0) s.position = v;
        else if (std::strcmp(p.name, "duration") == 0) s.duration = v;
    } else if (p.format == MPV_FORMAT_FLAG) {
        const bool v = *static_cast<const int*>(p.data) != 0;
        if (std::strcmp(p.name, "pause") == 0) s.paused = v;
        else if (std::strcmp(p.name, "idle-active") == 0) s.idle = v;
        else if (std::strcmp(p.name, "eof-reached") == 0) {
            s.eof = v;
            if (v) signal_end(false);
        }
    }
}

// The event thread: stores what libmpv reports and posts the end of a video, nothing else.
void event_loop(const MpvApi* api, mpv_handle* mpv) {
    VideoState& s = state();
    while (s.run.load()) {
        mpv_event* e = api->wait_event(mpv, 0.1);
        if (!e) continue;
        switch (e->event_id) {
            case MPV_EVENT_SHUTDOWN: s.run = false; break;
            case MPV_EVENT_END_FILE: {
                const auto* end = static_cast<const mpv_event_end_file*>(e->data);
                if (!end) break;
                if (end->reason == MPV_END_FILE_REASON_EOF) {
                    s.eof = true;
                    signal_end(false);
                } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
                    signal_end(true);
                }
                break;
            }
            case MPV_EVENT_FILE_LOADED: post_message(kMsgVideoLoaded, 0, 0); break;
            case MPV_EVENT_PROPERTY_CHANGE:
                if (e->data) on_property(*static_cast<const mpv_event_property*>(e->data));
                break;
            default: break;
        }
    }
    std::lock_guard<std::mutex> lock(s.done_mutex);
    s.done = true;
    s.done_cv.notify_all();
}

int run_command(std::initializer_list<const char*> words) {
    VideoState& s = state();
    if (!s.mpv) return MPV_ERROR_UNINITIALIZED;
    std::vector<const char*> args(words);
    args.push_back(nullptr);
    return s.api->command(s.mpv, args.data());
}

// A string property, or "" when libmpv has none.
std::string property_text(const char* name) {
    VideoState& s = state();
    if (!s.mpv) return {};
    char* v = s.api->get_property_string(s.mpv, name);
    if (!v) return {};
    std::string text(v);   // libmpv answers in UTF-8
    s.api->free(v);
    return text;
}

// What names the selected track of a kind ("sub", "audio"): its title, else its language, else
// its number; "" when no track of that kind is selected.
std::string selected_track_text(const std::string& kind) {
    const std::string base = "current-tracks/" + kind + "/";
    for (const char* field : {"title", "lang", "id"}) {
        std::string v = property_text((base + field).c_str());
        if (!v.empty()) return v;
    }
    return {};
}

void set_option(const char* name, const std::string& value) {
    VideoState& s = state();
    s.api->set_option_string(s.mpv, name, value.c_str());
}

void say(const std::string& key) { speak(tr(key), true); }

bool play_video(const std::string& location, bool url) {
    PlaybackState& p = playback();
    VideoState& s = state();
    p.loading = true;
    // What plays as audio goes first.
    tear_down_streams();
    p.info = 0;
    p.bitrate = 0;
    reset_chapters();
    if (!video_init(s.window.surface ? s.window.surface() : 0)) {
        say("Failed to initialize video engine");
        p.loading = false;
        p.media_mode = 0;
        view_changed(kViewTitle | kViewStatus);
        return false;
    }
    if (s.window.show_host) s.window.show_host(true);
    if (video_load(location)) {
        video_set_volume(settings().playback.volume);
        video_set_mute(transport().muted);
        p.media_mode = 2;
        s.shown = true;
        if (!url) p.live = false;
        p.loading = false;
        view_changed(kViewTitle | kViewStatus);
        return true;
    }
    say(url ? "Failed to load video URL" : "Failed to load video");
    // Nothing plays: the empty host goes away again.
    leave_video_mode();
    p.loading = false;
    return false;
}

}  // namespace

VideoWindowHooks& video_window_hooks() { return state().window; }
std::function<std::string()>& video_ytdlp_path() { return state().ytdlp; }

bool video_player_exists() { return state().mpv != nullptr; }

bool video_init(std::uint64_t surface) {
    VideoState& s = state();
    if (s.mpv) return true;
    const MpvApi* api = mpv_api();
    if (!api) return false;
    // libmpv reads numbers in options with the C locale's decimal point.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* mpv = api->create();
    if (!mpv) return false;
    s.api = api;
    s.mpv = mpv;
    if (surface) {
        auto wid = static_cast<std::int64_t>(surface);
        api->set_option(mpv, "wid", MPV_FORMAT_INT64, &wid);
    }
    const Settings& st = settings();
    set_option("vo", st.video.video_output.empty() ? "gpu" : st.video.video_output);
    set_option("hwdec", st.video.hardware_decoding ? "auto" : "no");
    // The end of the file ends the video, also when a seek goes past it (a video kept open at
    // its last frame after such a seek never reports its end, and the list would stop there).
    set_option("keep-open", "no");
    // Every key and mouse action is the program's: libmpv's own bindings are off, and its window
    // lets key and mouse events through to ours.
    set_option("input-default-bindings", "no");
    set_option("input-vo-keyboard", "no");
    set_option("input-cursor", "no");
    set_option("cursor-autohide", "no");
    set_option("osd-level", "1");
    set_option("ytdl", "yes");
    const std::string ytdlp = s.ytdlp ? s.ytdlp() : std::string();
    if (!ytdlp.empty()) set_option("script-opts", "ytdl_hook-ytdl_path=" + ytdlp);
    set_option("cache", "yes");
    set_option("demuxer-max-bytes", "150MiB");
    set_option("sub-auto", "fuzzy");
    set_option("volume-max", "400");
    set_option("audio-client-name", "Tunelark");
    set_option("screenshot-directory", screenshot_folder());
    // A machine set up without sound plays the picture alone.
    if (st.playback.device_name == "No sound") set_option("ao", "null");
    if (api->initialize(mpv) < 0) {
        api->destroy(mpv);
        s.mpv = nullptr;
        s.api = nullptr;
        return false;
    }
    api->observe_property(mpv, 0, "time-pos", MPV_FORMAT_DOUBLE);
    api->observe_property(mpv, 0, "duration", MPV_FORMAT_DOUBLE);
    api->observe_property(mpv, 0, "pause", MPV_FORMAT_FLAG);
    api->observe_property(mpv, 0, "idle-active", MPV_FORMAT_FLAG);
    api->observe_property(mpv, 0, "eof-reached", MPV_FORMAT_FLAG);
    {
        std::lock_guard<std::mutex> lock(s.done_mutex);
        s.done = false;
    }
    s.run = true;
    s.events = std::thread(event_loop, api, mpv);
    return true;
}

void video_shutdown() {
    VideoState& s = state();
    if (!s.mpv) return;
    s.run = false;
    {
        std::unique_lock<std::mutex> lock(s.done_mutex);
        s.done_cv.wait_for(lock, std::chrono::milliseconds(kShutdownWaitMs), [&] { return s.done; });
    }
    if (s.events.joinable()) {
        bool ended;
        {
            std::lock_guard<std::mutex> lock(s.done_mutex);
            ended = s.done;
        }
        if (ended) s.events.join();
        else s.events.detach();   // the player goes anyway
    }
    s.api->terminate_destroy(s.mpv);
    s.mpv = nullptr;
    s.position = 0;
    s.duration = 0;
    s.paused = true;
    s.idle = true;
    s.eof = false;
    s.failed = false;
}

bool video_load(const std::string& location) {
    VideoState& s = state();
    if (!s.mpv) return false;
    s.eof = false;
    s.idle = false;
    s.failed = false;
    s.position = 0;
    s.duration = 0;
    s.end_taken = false;
    s.end_posted = false;
    s.loaded = false;
    s.pending_seek = -1;
    // libmpv keeps a pause across files: a new video plays (play_item pauses it when asked to).
    video_resume();
    return run_command({"loadfile", location.c_str()}) == 0;
}

bool play_video_file(const std::string& path) { return play_video(path, false); }
bool play_video_url(const std::string& url) { return play_video(url, true); }

void video_stop() {
    VideoState& s = state();
    if (!s.mpv) return;
    run_command({"stop"});
    s.position = 0;
    s.duration = 0;
    s.idle = true;
}

void video_pause() {
    VideoState& s = state();
    if (!s.mpv) return;
    int on = 1;
    s.api->set_property(s.mpv, "pause", MPV_FORMAT_FLAG, &on);
    s.paused = true;   // the status bar says it at once, before libmpv reports it
}

void video_resume() {
    VideoState& s = state();
    if (!s.mpv) return;
    int off = 0;
    s.api->set_property(s.mpv, "pause", MPV_FORMAT_FLAG, &off);
    s.paused = false;
}

void video_toggle_pause() {
    if (state().paused.load()) video_resume();
    else video_pause();
}

void video_seek_relative(double seconds) {
    const std::string text = format("%.1f", seconds);
    run_command({"seek", text.c_str(), "relative"});
}

void video_seek_absolute(double seconds) {
    VideoState& s = state();
    if (s.mpv && !s.loaded) {
        // libmpv moves only in an open file: a saved or resumed position waits for the opening.
        s.pending_seek = seconds;
        return;
    }
    const std::string text = format("%.1f", seconds);
    run_command({"seek", text.c_str(), "absolute"});
}

void video_set_volume(double volume) {
    VideoState& s = state();
    if (!s.mpv) return;
    double percent = volume * 100.0;
    s.api->set_property(s.mpv, "volume", MPV_FORMAT_DOUBLE, &percent);
}

void video_set_mute(bool muted) {
    VideoState& s = state();
    if (!s.mpv) return;
    int flag = muted ? 1 : 0;
    s.api->set_property(s.mpv, "mute", MPV_FORMAT_FLAG, &flag);
}

void video_set_audio_only(bool audio_only) {
    VideoState& s = state();
    if (!s.mpv) return;
    s.api->set_property_string(s.mpv, "vid", audio_only ? "no" : "auto");
}

double video_position() { return state().mpv ? state().position.load() : 0.0; }
double video_duration() { return state().mpv ? state().duration.load() : 0.0; }
bool video_is_paused() { return state().mpv && state().paused.load() && !state().idle.load(); }
bool video_is_playing() { return state().mpv && !state().paused.load() && !state().idle.load(); }
bool video_eof_reached() { return state().mpv && state().eof.load(); }
std::string video_media_title() { return property_text("media-title"); }

bool video_shown() { return state().shown; }
bool video_fullscreen() { return state().fullscreen; }

void leave_video_mode() {
    VideoState& s = state();
    if (s.fullscreen) {
        s.fullscreen = false;
        if (s.window.set_fullscreen) s.window.set_fullscreen(false);
    }
    video_stop();
    s.shown = false;
    if (s.window.show_host) s.window.show_host(false);
    playback().media_mode = 0;
    view_changed(kViewTitle | kViewStatus);
}

void on_video_loaded() {
    VideoState& s = state();
    if (!s.mpv || !video_mode()) return;
    s.loaded = true;
    if (s.pending_seek >= 0) {
        const double to = s.pending_seek;
        s.pending_seek = -1;
        video_seek_absolute(to);
    }
    view_changed(kViewTitle | kViewStatus);   // the video's own title is known now
}

bool take_video_end() {
    VideoState& s = state();
    if (!s.mpv || !video_mode() || s.end_taken) return false;
    if (s.failed.load()) {
        s.end_taken = true;
        say("Failed to load video");
        leave_video_mode();
        return false;
    }
    if (!s.eof.load()) return false;   // a late report of a video that is no longer loaded
    s.end_taken = true;
    return true;
}

const char* aspect_value(int index) { return index >= 0 && index < kAspectCount ? kAspects[index].value : ""; }
const char* aspect_label(int index) { return index >= 0 && index < kAspectCount ? kAspects[index].label : ""; }

std::string screenshot_folder() {
    std::string folder = xdg_user_dir("PICTURES");
    if (folder.empty()) {
        const std::string home = home_folder_from_environment();
        if (!home.empty()) folder = home + "/Pictures";
    }
    return folder;
}

namespace {

void toggle_fullscreen() {
    VideoState& s = state();
    if (!s.shown) {
        say("No video playing");
        return;
    }
    s.fullscreen = !s.fullscreen;
    if (s.window.set_fullscreen) s.window.set_fullscreen(s.fullscreen);
    if (!s.fullscreen) ui().kill_timer(kPointerTimer);
    say(s.fullscreen ? "Fullscreen" : "Windowed");
}

void cycle_subtitles() {
    run_command({"cycle", "sub"});
    const std::string track = selected_track_text("sub");
    if (track.empty()) say("Subtitles off");
    else speak(tr("Subtitle: ") + track, true);
}

void load_subtitle_file() {
    VideoState& s = state();
    const std::string path = s.window.choose_subtitle_file ? s.window.choose_subtitle_file() : std::string();
    if (path.empty()) return;
    say(run_command({"sub-add", path.c_str()}) == 0 ? "Subtitle loaded" : "Failed to load subtitle");
}

void subtitles_off() {
    VideoState& s = state();
    s.api->set_property_string(s.mpv, "sid", "no");
    say("Subtitles off");
}

void cycle_audio_track() {
    run_command({"cycle", "audio"});
    const std::string track = selected_track_text("audio");
    if (track.empty()) say("No audio track");
    else speak(tr("Audio: ") + track, true);
}

void cycle_aspect() {
    VideoState& s = state();
    s.aspect = (s.aspect + 1) % kAspectCount;
    s.api->set_property_string(s.mpv, "video-aspect-override", aspect_value(s.aspect));
    speak(tr("Aspect: ") + aspect_label(s.aspect), true);
}

void screenshot() {
    const std::string folder = screenshot_folder();
    if (!folder.empty()) {
        make_dirs(folder);
        state().api->set_property_string(state().mpv, "screenshot-directory", folder.c_str());
    }
    say(run_command({"screenshot"}) == 0 ? "Screenshot saved" : "Screenshot failed");
}

}  // namespace

bool video_command(int id) {
    switch (id) {
        case kCmdFullscreen: toggle_fullscreen(); return true;
        case kCmdCycleSubtitles: case kCmdLoadSubtitles: case kCmdSubtitlesOff:
        case kCmdCycleAudioTrack: case kCmdCycleAspect: case kCmdScreenshot: break;
        default: return false;
    }
    if (!video_mode() || !state().mpv) {
        say("No video playing");
        return true;
    }
    switch (id) {
        case kCmdCycleSubtitles: cycle_subtitles(); break;
        case kCmdLoadSubtitles: load_subtitle_file(); break;
        case kCmdSubtitlesOff: subtitles_off(); break;
        case kCmdCycleAudioTrack: cycle_audio_track(); break;
        case kCmdCycleAspect: cycle_aspect(); break;
        case kCmdScreenshot: screenshot(); break;
        default: break;
    }
    return true;
}

void video_pointer_moved() {
    if (state().fullscreen) ui().start_timer(kPointerTimer, kPointerHideMs);
}

void video_pointer_idle() {
    ui().kill_timer(kPointerTimer);
    VideoState& s = state();
    if (s.fullscreen && s.window.hide_pointer) s.window.hide_pointer();
}

void install_video_playback_hooks() {
    VideoHooks& h = video_hooks();
    h.is_video_file = [](const std::string& path) { return is_video_file(path); };
    h.play_file = play_video_file;
    h.play_url = play_video_url;
    h.available = [] { return video_available(); };
    h.resume = video_resume;
    h.pause = video_pause;
    h.toggle_pause = video_toggle_pause;
    h.stop = leave_video_mode;
    h.seek_relative = video_seek_relative;
    h.seek_absolute = video_seek_absolute;
    h.position = video_position;
    h.duration = video_duration;
    h.set_volume = [](double volume, bool muted) {
        video_set_volume(volume);
        video_set_mute(muted);
    };
}

void reset_video_state() {
    video_shutdown();
    VideoState& s = state();
    s.api = nullptr;
    s.end_posted = false;
    s.end_taken = false;
    s.loaded = false;
    s.pending_seek = -1;
    s.aspect = 0;
    s.fullscreen = false;
    s.shown = false;
    s.window = VideoWindowHooks{};
    s.ytdlp = nullptr;
    video_hooks() = VideoHooks{};
}

}  // namespace tl

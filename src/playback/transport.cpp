/*
 * Runs playback commands on the GUI thread, including playlist entries, play, pause and stop,
 * volume, mute, repeat and output-device switching, and carries the volume to the mixing thread.
 * update_gain multiplies volume squared, mute, the sleep fade and the loudness factor. It then
 * writes either the atomics read by gain_stage, a DSP attached by apply_volume_stage, or, with
 * legacy volume, the stream's Vol attribute. TransportState and TransportHooks are function-local
 * statics that reset_transport replaces. transport_command maps menu ids onto these functions, and
 * ids from 5000 onward map to device switches.
 */
#include "playback/transport.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio/tempo_processor.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/view.h"
#include "i18n/strings.h"
#include "playback/loudness.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/resume.h"
#include "speech/speech.h"

namespace tl {
namespace {

// Built on first use. reset_transport overwrites it with a default-constructed state.
TransportState& state() {
    static TransportState s;
    return s;
}

TransportHooks& hooks() {
    static TransportHooks h;   // GUI thread
    return h;
}

// The gain the mixing thread applies: volume squared times the loudness factor, 0 while muted. Written by the GUI
// thread, read by the gain stage on the mixing thread.
std::atomic<float> g_gain{1.0f};
// This starts true, so gain_stage leaves blocks unchanged until update_gain has computed a gain.
std::atomic<bool> g_gain_bypass{true};   // unmuted at exactly 1.0: leave the block alone

// The header calls the gain stage a DSP after every other effect; this is the priority handed to
// the engine for it.
constexpr int kGainPriority = -2000000000;
constexpr int kFirstDeviceCommand = 5000;   // device items: 5000 + device index
constexpr int kDeviceCommandCount = 100;

// Samples are interleaved, so 512 frames of stereo mean 1024 multiplications.
void gain_stage(engine::Handle, engine::Handle, float* samples, int frames, int chans, void*) {
    if (g_gain_bypass.load(std::memory_order_relaxed)) return;
    const float g = g_gain.load(std::memory_order_relaxed);
    const int n = frames * chans;
    for (int i = 0; i < n; ++i) samples[i] *= g;
}

// Says a fixed text in the current language.
void say(const std::string& key) { speak(tr(key), true); }

// A translated pattern with one "%d" and any number of "%%", filled without handing a
// translated text to printf.
std::string fill_number(const std::string& pattern, int n) {
    // The first "%d" takes the number and "%%" becomes "%". "Volume %d%%" with 80 gives "Volume
    // 80%". A second "%d" or a lone trailing "%" is copied as written.
    std::string out;
    bool used = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (pattern[i + 1] == 'd' && !used) {
                out += std::to_string(n);
                used = true;
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

// This is null when no processor exists or it is not ready, and callers then skip seeking.
TempoProcessor* ready_processor() {
    TempoProcessor* tp = existing_tempo_processor();
    return tp && tp->isReady() ? tp : nullptr;
}

// Playing, or waiting for network data while playing.
bool output_playing() {
    if (!playback().output) return false;
    const engine::Active a = engine::channel_is_active(playback().output);
    // Stalled counts as playing, so a stream waiting for network data is paused rather than
    // restarted.
    return a == engine::Active::Playing || a == engine::Active::Stalled;
}

// Play step 3: nothing is loaded, so the current entry is opened again.
void reopen_current() {
    Playlist& list = playlist();
    // With no valid current entry, entry 0 is started through play_item; an empty list does
    // nothing.
    if (!playlist_index_valid(list.current)) {
        if (!list.entries.empty()) play_item(0, true);
        return;
    }
    const std::string location = list.entries[static_cast<size_t>(list.current)];
    if (is_url(location)) open_url(location, false);
    else open_media(location);
    if (!playback().output) return;
    engine::channel_play(playback().output, false);
    title_changed();
}

}  // namespace

TransportState& transport() { return state(); }

TransportHooks& transport_hooks() { return hooks(); }

void reset_transport() {
    state() = TransportState{};
    hooks() = TransportHooks{};
    g_gain = 1.0f;
    g_gain_bypass = true;
}

// While bypassed, blocks pass unchanged, so the effective gain is 1 whatever g_gain holds.
float current_gain() { return g_gain_bypass.load() ? 1.0f : g_gain.load(); }

void update_gain() {
    const Settings& s = settings();
    const float v = static_cast<float>(s.playback.volume);
    const bool muted = state().muted;
    const float fade = static_cast<float>(state().fade);
    const float loud = static_cast<float>(loudness_factor());   // even loudness, beside the volume
    // The volume is squared: volume 0.5 with fade and loudness at 1 gives 0.25. A video instead
    // gets volume times fade plus the mute flag.
    const float g = muted ? 0.0f : v * v * fade * loud;
    if (video_mode() && video_hooks().set_volume) video_hooks().set_volume(s.playback.volume * state().fade, muted);
    // With legacy volume, the gain stage is bypassed and the whole product, loudness included,
    // goes into the stream's Vol attribute.
    if (s.advanced.legacy_volume) {
        g_gain = 1.0f;
        g_gain_bypass = true;
        if (playback().output) engine::channel_set_attribute(playback().output, engine::Attrib::Vol, g);
    } else {
        g_gain = g;
        // Bypass needs every factor exactly 1 and no mute. Volume 1 with fade 0.5 gives g = 0.5,
        // with no bypass.
        g_gain_bypass = !muted && v == 1.0f && fade == 1.0f && loud == 1.0f;
        // The attribute stays neutral so that only the gain stage carries the volume.
        if (playback().output) engine::channel_set_attribute(playback().output, engine::Attrib::Vol, 1.0f);
        // The new gain is heard at once, not after what is already rendered ahead.
        if (playback().output) engine::channel_requeue(playback().output);
    }
}

void set_fade_factor(double factor) {
    factor = std::isfinite(factor) ? std::clamp(factor, 0.0, 1.0) : 1.0;
    // An unchanged factor returns here, so repeated calls with the same fade do not requeue the
    // stream. Non-finite factors become 1 and others are clamped to 0..1.
    if (factor == state().fade) return;
    state().fade = factor;
    update_gain();
}

void apply_volume_stage(engine::Handle output) {
    engine::channel_set_dsp(output, gain_stage, nullptr, kGainPriority);
    // The gain is applied at once, so the first blocks of the new stream already carry the current
    // volume.
    update_gain();
}

void add_recent_file(const std::string& location) {
    // Locations containing "://" are treated as URLs and skipped. An existing entry equal without
    // regard to case is moved to the front instead of duplicated.
    if (location.find("://") != std::string::npos) return;
    auto& list = settings().recent_files;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string& e) { return iequals(e, location); }), list.end());
    list.insert(list.begin(), location);
    if (list.size() > 10) list.resize(10);
}

void play_item(int index, bool start) {
    TransportState& t = state();
    Playlist& list = playlist();
    // busy blocks a nested play_item while one is opening. The previous entry's position and speed
    // are remembered before anything new opens.
    if (t.busy || !playlist_index_valid(index)) return;
    t.busy = true;
    if (playback().output && playlist_index_valid(list.current)) {
        remember_position(list.entries[static_cast<size_t>(list.current)]);
        remember_speed(list.entries[static_cast<size_t>(list.current)]);
    }
    bool opened = false;
    // On failure the index moves to the next entry while one exists. With entries 0..4 and index 3
    // failing, 4 is tried; if that fails too, the loop stops. current is left at the last index
    // tried.
    for (int attempt = 0; attempt < 10; ++attempt) {
        list.current = index;
        if (open_media(list.entries[static_cast<size_t>(index)])) {
            opened = true;
            break;
        }
        if (list.entries.size() >= 2 && index + 1 < static_cast<int>(list.entries.size())) {
            ++index;
            continue;
        }
        break;
    }
    if (!opened) {
        t.busy = false;
        status_changed();   // skipped while busy; the failed open left nothing loaded
        return;
    }
    add_recent_file(list.entries[static_cast<size_t>(index)]);
    // When start is false, the opened stream and any video are paused before the hooks run.
    if (!start && playback().output) engine::channel_pause(playback().output);
    if (!start && video_mode() && video_hooks().pause) video_hooks().pause();
    if (hooks().follow_current) hooks().follow_current();
    if (hooks().entry_started) hooks().entry_started();
    t.busy = false;
}

// ---- play, pause, stop --------------------------------------------------------------------
// While a video plays, the video player carries these out.

void transport_play() {
    PlaybackState& p = playback();
    if (video_mode()) {
        if (video_hooks().resume) video_hooks().resume();
        status_changed();
        return;
    }
    if (p.output) {
        TempoProcessor* tp = ready_processor();
        // The seek to 0 happens only when both the stream is playing and the processor is ready;
        // otherwise play just continues.
        if (output_playing() && tp) tp->seekSeconds(0);   // play while playing restarts
        engine::channel_play(p.output, false);
        title_changed();
    } else {
        reopen_current();
    }
    status_changed();
}

void transport_pause() {
    PlaybackState& p = playback();
    if (video_mode()) {
        if (video_hooks().pause) video_hooks().pause();
        view_changed(kViewTitle | kViewStatus);
        return;
    }
    if (!p.output) return;
    if (p.live) {
        say("Cannot pause live stream");
        return;
    }
    engine::channel_pause(p.output);
    const int rewind_ms = settings().playback.rewind_on_pause_ms;
    // Rewinding is skipped while play_item runs or media is loading. With 2000 ms at 65.3 s it
    // seeks to 63.3 s; at 1.2 s it stops at 0.
    if (rewind_ms > 0 && !state().busy && !p.loading) {
        // A stopped channel with a handle error means the engine no longer knows the stream, so
        // both handles are cleared instead of seeking.
        if (engine::channel_is_active(p.output) == engine::Active::Stopped && engine::error_code() == engine::kErrHandle) {
            // The engine has dropped the stream: forget it.
            p.output = 0;
            p.source = 0;
        } else if (TempoProcessor* tp = ready_processor()) {
            const double length = tp->lengthSeconds();
            if (length > 0) {
                double to = std::max(0.0, tp->positionSeconds() - rewind_ms / 1000.0);
                tp->seekSeconds(std::min(to, length));
                status_changed();
            }
        }
    }
    view_changed(kViewTitle | kViewStatus);
}

void transport_stop() {
    PlaybackState& p = playback();
    if (video_mode()) {
        if (video_hooks().stop) video_hooks().stop();
        p.media_mode = 0;
        view_changed(kViewTitle | kViewStatus);
        return;
    }
    // A live stream is unloaded, and the next play reopens it through reopen_current. Other
    // streams stay loaded and move back to 0.
    if (p.output && p.live) {
        // Unloaded as before an open; play opens it again.
        tear_down_streams();
        p.info = 0;
        p.live = false;
        p.bitrate = 0;
        destroy_tempo_processor();
    } else if (p.output) {
        engine::channel_stop(p.output);
        if (TempoProcessor* tp = ready_processor()) tp->seekSeconds(0);
    }
    view_changed(kViewTitle | kViewStatus);
}

void transport_play_pause() {
    PlaybackState& p = playback();
    if (video_mode()) {
        if (video_hooks().toggle_pause) video_hooks().toggle_pause();
        status_changed();
        return;
    }
    if (p.output) {
        if (output_playing()) {
            // A live stream cannot pause, so play/pause stops it instead.
            if (p.live) transport_stop();
            else transport_pause();
        } else {
            engine::channel_play(p.output, false);
            title_changed();
        }
    } else {
        reopen_current();
    }
    status_changed();
}

// ---- volume, mute, repeat -------------------------------------------------------------------

void set_volume(double v) {
    Settings& s = settings();
    // Without AllowAmplify, 1.2 is clamped to 1.0 and spoken as "Volume 100%". With it, volume may
    // reach 4.0.
    const double top = s.playback.allow_amplify ? 4.0 : 1.0;
    s.playback.volume = std::clamp(v, 0.0, top);
    update_gain();   // the video's volume too while a video plays
    if (s.speech.volume) {
        speak(fill_number(tr("Volume %d%%"), static_cast<int>(std::lround(s.playback.volume * 100.0))), true);
    }
    status_changed();
}

void volume_up() { set_volume(settings().playback.volume + settings().playback.volume_step); }
void volume_down() { set_volume(settings().playback.volume - settings().playback.volume_step); }

void toggle_mute() {
    TransportState& t = state();
    t.muted = !t.muted;
    update_gain();
    say(t.muted ? "Muted" : "Unmuted");
    status_changed();
}

void cycle_repeat() {
    int& mode = settings().playback.repeat_mode;
    mode = (mode + 1) % 3;
    // A negative stored mode can survive the modulo: -2 gives -1, which is set to 0 before
    // indexing kTexts.
    if (mode < 0) mode = 0;
    static const char* const kTexts[] = {"Repeat off", "Repeat track", "Repeat all"};
    say(kTexts[mode]);
    save_settings();
}

// ---- output devices ---------------------------------------------------------------------------

std::vector<DeviceMenuItem> output_device_items() {
    std::vector<DeviceMenuItem> items;
    const int in_use = playback().device_index;
    engine::DeviceInfo info;
    // Engine devices are probed from index 1 up to 99, stopping at the first index device_info
    // rejects. In use -1 means the system default, so the default device is checked.
    for (int i = 1; i < kDeviceCommandCount && engine::device_info(i, info); ++i) {
        if (!info.enabled) continue;
        DeviceMenuItem item;
        item.id = kFirstDeviceCommand + i;
        item.name = info.name;
        item.checked = i == in_use || (in_use == -1 && info.is_default);
        items.push_back(item);
    }
    if (items.empty()) say("No audio devices found");
    return items;
}

bool reinitialize_output(int device) {
    PlaybackState& p = playback();
    Settings& s = settings();
    // Play state, position and location are taken before the streams are torn down, because
    // teardown loses them.
    const bool was_playing = output_playing();
    // A video keeps playing through its own output; only the engine moves to the new device.
    const bool keep_video = video_mode();
    double position = 0;
    if (p.output) {
        if (TempoProcessor* tp = ready_processor()) position = tp->positionSeconds();
    }
    const Playlist& list = playlist();
    const std::string location = playlist_index_valid(list.current) ? list.entries[static_cast<size_t>(list.current)] : std::string();

    if (p.output) {
        tear_down_streams();
        p.info = 0;
        p.live = false;
        p.bitrate = 0;
    }
    engine::free();
    // On success the device name is stored, or cleared for -1. The entry is reopened at its old
    // position and paused if it was not playing, except when a video keeps its own output.
    if (engine::init(device, 44100)) {
        p.device_index = device;
        engine::DeviceInfo info;
        if (device != -1 && engine::device_info(device, info)) s.playback.device_name = info.name;
        else s.playback.device_name.clear();
        if (!keep_video && !location.empty() && open_media(location) && p.output) {
            if (TempoProcessor* tp = ready_processor()) tp->seekSeconds(position);
            if (!was_playing) engine::channel_pause(p.output);
            view_changed(kViewTitle | kViewStatus);
        }
        return true;
    }
    // After a failed init on a specific device, the system default is tried. The function returns
    // false even when that fallback succeeds.
    if (device != -1 && engine::init(-1, 44100)) {
        p.device_index = -1;
        s.playback.device_name.clear();
    }
    return false;
}

void switch_device(int index) {
    if (index < 1) return;
    engine::DeviceInfo info;
    std::string name = engine::device_info(index, info) ? info.name : std::string();
    if (reinitialize_output(index)) {
        playback().device_index = index;
        settings().playback.device_name = name;
        save_settings();
        speak(tr("Switched to ") + name, true);
    } else {
        say("Failed to switch audio device");
    }
}

// ---- end of stream and Next -------------------------------------------------------------------

std::intptr_t end_of_stream_lparam() {
    const Settings::Playback& p = settings().playback;
    // 1 asks next_entry to load the next entry paused; that happens only when neither auto-advance
    // nor repeat is on.
    return (!p.auto_advance && p.repeat_mode == 0) ? 1 : 0;
}

bool transport_command(int id, std::intptr_t lparam) {
    switch (id) {
        case 201: transport_play_pause(); return true;
        case 202: transport_stop(); return true;
        // lparam 0 means start, so end_of_stream_lparam's 1 loads the next entry paused.
        case 204: next_entry(lparam == 0); return true;
        case 207: volume_up(); return true;
        case 208: volume_down(); return true;
        case 212: transport_play(); return true;
        case 213: transport_pause(); return true;
        case 218: toggle_mute(); return true;
        case 219: cycle_repeat(); return true;
        default: break;
    }
    // Ids 5000..5099 give device indexes 0..99; switch_device ignores 0.
    if (id >= kFirstDeviceCommand && id < kFirstDeviceCommand + kDeviceCommandCount) {
        switch_device(id - kFirstDeviceCommand);
        return true;
    }
    return false;
}

}  // namespace tl

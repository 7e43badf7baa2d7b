#include "playback/transport.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/settings.h"
#include "app/text.h"
#include "audio/tempo_processor.h"
#include "playback/media.h"
#include "playback/playlist.h"

namespace tl {
namespace {

TransportState& state() {
    static TransportState s;
    return s;
}

// The gain the mixing thread applies: volume squared, 0 while muted. Written by the GUI
// thread, read by the gain stage on the mixing thread.
std::atomic<float> g_gain{1.0f};
std::atomic<bool> g_gain_bypass{true};   // unmuted at exactly 1.0: leave the block alone

constexpr int kGainPriority = -2000000000;

void gain_stage(engine::Handle, engine::Handle, float* samples, int frames, int chans, void*) {
    if (g_gain_bypass.load(std::memory_order_relaxed)) return;
    const float g = g_gain.load(std::memory_order_relaxed);
    const int n = frames * chans;
    for (int i = 0; i < n; ++i) samples[i] *= g;
}

}  // namespace

TransportState& transport() { return state(); }
void reset_transport() { state() = TransportState{}; }

void update_gain() {
    const Settings& s = settings();
    const float v = s.playback.volume;
    const bool muted = state().muted;
    const float g = muted ? 0.0f : v * v;
    if (s.advanced.legacy_volume) {
        g_gain_bypass = true;
        if (playback().output) engine::channel_set_attribute(playback().output, engine::Attrib::Vol, g);
    } else {
        g_gain = g;
        g_gain_bypass = !muted && v == 1.0f;
    }
}

void apply_volume_stage(engine::Handle output) {
    engine::channel_set_dsp(output, gain_stage, nullptr, kGainPriority);
    update_gain();
}

void add_recent_file(const std::string& location) {
    if (location.find("://") != std::string::npos) return;
    auto& list = settings().recent_files;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string& e) { return iequals(e, location); }), list.end());
    list.insert(list.begin(), location);
    if (list.size() > 10) list.resize(10);
}

void play_item(int index, bool start) {
    TransportState& t = state();
    Playlist& list = playlist();
    if (t.busy || !playlist_index_valid(index)) return;
    t.busy = true;
    // Resume positions of the entry left behind are stored here once the library exists.
    bool opened = false;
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
        return;
    }
    add_recent_file(list.entries[static_cast<size_t>(index)]);
    if (!start && playback().output) engine::channel_pause(playback().output);
    // The playlist dialog follows and the new track is announced here once they exist.
    t.busy = false;
}

double current_position() {
    TempoProcessor* tp = existing_tempo_processor();
    if (!playback().output || !tp || !tp->isReady()) return 0;
    return tp->positionSeconds();
}

void seek_to(double seconds) {
    TempoProcessor* tp = existing_tempo_processor();
    if (!playback().output || !tp || !tp->isReady() || playback().live) return;
    double length = tp->lengthSeconds();
    if (seconds < 0) seconds = 0;
    if (length > 0 && seconds > length) seconds = length;
    tp->seekSeconds(seconds);
}

}  // namespace tl

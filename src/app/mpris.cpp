/*
 * Exposes the player to an MPRIS service: the handlers installed by mpris_start turn bus calls
 * into the player's own commands, seeks, opens and volume, rate and shuffle changes, and most of
 * them end with mpris_refresh. mpris_refresh builds an MprisState from playback, the playlist, the
 * settings and the effect table, pushes it to the service, and sends Seeked when the position
 * moved away from where playing would have taken it. All shared state sits in one static Bridge: a
 * metadata cache keyed by output handle and playlist index, and the last position with its time.
 * Until mpris_start succeeds, mpris_refresh and mpris_stop do nothing.
 */
#include "app/mpris.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/main_window.h"
#include "app/startup.h"
#include "audio/effect_table.h"
#include "base/command_ids.h"
#include "base/settings.h"
#include "base/text.h"
#include "effects/effect_cycle.h"
#include "info/tags.h"
#include "platform/file_types.h"
#include "platform/mpris.h"
#include "playback/folder_scan.h"
#include "playback/media.h"
#include "playback/navigation.h"
#include "playback/playlist.h"
#include "playback/time_words.h"
#include "playback/transport.h"

namespace tl {
namespace {

constexpr const char* kBusName = "org.mpris.MediaPlayer2.tunelark";

// GUI thread.
struct Bridge {
    bool running = false;
    // What the metadata was read from: it is read again only when these change.
    engine::Handle meta_stream = 0;
    // -2 matches neither a playlist index nor the -1 used for none, so the first refresh reads the
    // metadata even with no stream and no entry.
    int meta_index = -2;
    MprisState meta;
    // The last position seen, to tell a seek from playing on.
    double last_position = -1;
    std::chrono::steady_clock::time_point last_time;
};

Bridge& bridge() {
    static Bridge b;
    return b;
}

std::int64_t to_us(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e6)); }

// Text after the last '/', or the whole location when it has none: "/music/a.mp3" gives "a.mp3".
std::string file_name_of(const std::string& location) {
    const size_t slash = location.find_last_of('/');
    return slash == std::string::npos ? location : location.substr(slash + 1);
}

std::string url_of(const std::string& location) {
    if (is_url(location)) return location;
    return path_to_file_uri(location);
}

// Title, artist, album, URL and length of the current entry (read again only when it changed).
void refresh_metadata(MprisState& st) {
    Bridge& b = bridge();
    const PlaybackState& pb = playback();
    const Playlist& list = playlist();
    const int index = playlist_index_valid(list.current) ? list.current : -1;
    // On a hit only the six metadata fields are copied, and st's other fields are left alone. On a
    // miss the cache is rebuilt and the function calls itself once, which then hits because
    // meta_stream and meta_index were just set to the compared values.
    if (pb.output == b.meta_stream && index == b.meta_index) {
        st.track_id = b.meta.track_id;
        st.title = b.meta.title;
        st.artist = b.meta.artist;
        st.album = b.meta.album;
        st.url = b.meta.url;
        st.length_us = b.meta.length_us;
        return;
    }
    MprisState m;
    // With no output or no entry, m stays empty and is cached as such, so nothing is read again
    // until the stream or index changes.
    if (pb.output && index >= 0) {
        const std::string& location = list.entries[static_cast<size_t>(index)];
        // The id is the playlist position, and set_position only accepts a position for the id
        // stored here.
        m.track_id = "/org/tunelark/Track/" + std::to_string(index);
        const engine::Handle tags = tag_stream();
        m.title = read_tag(tags, "TITLE");
        if (m.title.empty()) m.title = file_name_of(location);
        m.artist = read_tag(tags, "ARTIST");
        m.album = read_tag(tags, "ALBUM");
        m.url = url_of(location);
        const engine::Handle stream = pb.info ? pb.info : pb.output;
        const std::uint64_t bytes = engine::channel_get_length(stream);
        // Live streams and an unknown or zero length leave length_us unset, and set_position then
        // applies no end limit.
        if (!pb.live && bytes != engine::kBadPos && bytes > 0)
            m.length_us = to_us(engine::channel_bytes2seconds(stream, bytes));
    }
    b.meta_stream = pb.output;
    b.meta_index = index;
    b.meta = m;
    refresh_metadata(st);
}

MprisState current_state() {
    MprisState st;
    const PlaybackState& pb = playback();
    if (pb.output) {
        switch (engine::channel_is_active(pb.output)) {
            case engine::Active::Playing: st.playback_status = "Playing"; break;
            case engine::Active::Paused: st.playback_status = "Paused"; break;
            default: st.playback_status = "Stopped"; break;
        }
    }
    refresh_metadata(st);
    st.volume = settings().playback.volume;
    // Rate is the playing speed (tempo x rate), as the time left is told; setting it moves the
    // tempo, so its range is the tempo's at the rate in force.
    st.rate = current_speed();
    if (const EffectRow* tempo = effect_row(kEffectTempo)) {
        const double rate = effect_value(kEffectRate) > 0 ? effect_value(kEffectRate) : 1.0;
        // Tempo limits are percent offsets: a min of -50 at rate 1.0 gives 0.5. Each bound is
        // widened to take in the current speed, so the reported rate lies inside the reported
        // range.
        st.minimum_rate = std::min(st.rate, (tempo->min + 100.0) / 100.0 * rate);
        st.maximum_rate = std::max(st.rate, (effect_maximum(*tempo) + 100.0) / 100.0 * rate);
    }
    st.shuffle = settings().playback.shuffle;
    st.can_seek = pb.output != 0 && !pb.live;
    return st;
}

void run_command(const std::string& method) {
    int id = 0;
    if (method == "Raise") id = kCmdTrayRestore;
    else if (method == "Quit") id = kCmdExit;
    else if (method == "Play") id = kCmdPlay;
    else if (method == "Pause") id = kCmdPause;
    else if (method == "PlayPause") id = kCmdPlayPause;
    else if (method == "Stop") id = kCmdStop;
    else if (method == "Next") id = kCmdNext;
    else if (method == "Previous") id = kCmdPrevious;
    // Unknown method names are ignored; known ones run through on_key_command, the same path a key
    // takes, and Quit is not followed by a refresh.
    if (id == 0) return;
    on_key_command(id);
    if (id != kCmdExit) mpris_refresh();
}

void seek_and_tell(double seconds, bool relative) {
    if (relative) seek_by(seconds);
    else seek_to(seconds);
    // Recording the position right after the seek keeps the next mpris_refresh from seeing this
    // jump and sending a second Seeked.
    bridge().last_position = current_position();
    bridge().last_time = std::chrono::steady_clock::now();
    mpris_service_seeked(to_us(current_position()));
}

void open_uri(const std::string& uri) {
    std::string location = uri;
    if (uri.rfind("file://", 0) == 0) {
        if (!file_uri_to_path(uri, location)) return;
    } else if (uri.rfind("http://", 0) != 0 && uri.rfind("https://", 0) != 0) {
        return;
    }
    Playlist& list = playlist();
    // The playlist is replaced, not extended, by whatever the location expands to.
    list.entries.clear();
    FolderScanNote note;
    append_location(list.entries, location, &note);
    speak_folder_scan_note(note);
    // The old index would point into the replaced list, so it is cleared before the first entry
    // plays.
    list.current = -1;
    if (!list.entries.empty()) play_item(0, true);
    mpris_refresh();
}

}  // namespace

void mpris_start() {
    Bridge& b = bridge();
    // A second start while running does nothing.
    if (b.running) return;
    MprisHandlers h;
    h.command = run_command;
    h.seek = [](std::int64_t offset_us) { seek_and_tell(static_cast<double>(offset_us) / 1e6, true); };
    h.set_position = [](const std::string& track_id, std::int64_t pos_us) {
        // A position for another track than the current one is ignored.
        if (track_id != bridge().meta.track_id || pos_us < 0) return;
        // Beyond the track's end: ignored, as MPRIS asks (seeking there would end the track and
        // feed silence to a running recording).
        const std::int64_t length = bridge().meta.length_us;
        // A length of 0 or less sets no upper bound.
        if (length > 0 && pos_us > length) return;
        seek_and_tell(static_cast<double>(pos_us) / 1e6, false);
    };
    h.open_uri = open_uri;
    h.position_us = [] { return to_us(current_position()); };
    h.set_volume = [](double v) {
        // 1.0 is 100 %; above it only with amplification allowed, and never above 4.0.
        if (!std::isfinite(v)) return;
        // Example: 1.8 with amplification off is set as 1.0; -0.2 becomes 0.
        const double top = settings().playback.allow_amplify ? 4.0 : 1.0;
        set_volume(std::clamp(v, 0.0, top));
        mpris_refresh();
    };
    h.set_rate = [](double speed) {
        // 0 would mean paused: a speed must be above it.
        const EffectRow* tempo = effect_row(kEffectTempo);
        if (!tempo || !std::isfinite(speed) || speed <= 0) return;
        const double rate = effect_value(kEffectRate) > 0 ? effect_value(kEffectRate) : 1.0;
        set_effect_value(kEffectTempo, tempo_for_speed(speed, rate, tempo->min, effect_maximum(*tempo)));
        mpris_refresh();
    };
    h.set_shuffle = [](bool on) {
        // Only a real change toggles, so repeating the current value leaves shuffle as it is.
        if (on != settings().playback.shuffle) toggle_shuffle();
        mpris_refresh();
    };
    b.running = mpris_service_start(std::move(h), kBusName, supported_mime_types());
    if (b.running) mpris_refresh();
}

void mpris_stop() {
    if (!bridge().running) return;
    mpris_service_stop();
    // Resetting clears running, the cache and the position baseline, so a later start begins
    // afresh.
    bridge() = Bridge{};
}

void mpris_refresh() {
    Bridge& b = bridge();
    if (!b.running) return;
    const MprisState st = current_state();
    mpris_service_update(st);
    // A position that jumped (a key seek, a chapter move) is told as Seeked.
    const auto now = std::chrono::steady_clock::now();
    const double pos = current_position();
    // Example: last 10.0 s, 2 s elapsed playing at rate 1.5 gives 13.0 expected; 13.4 stays quiet,
    // 20.0 sends Seeked. Paused, the expected position is the last one; on the first call or while
    // stopped nothing is compared.
    if (b.last_position >= 0 && st.playback_status != "Stopped") {
        const double elapsed = std::chrono::duration<double>(now - b.last_time).count();
        const double expected = b.last_position + (st.playback_status == "Playing" ? elapsed * st.rate : 0.0);
        if (std::fabs(pos - expected) > 1.5) mpris_service_seeked(to_us(pos));
    }
    b.last_position = pos;
    b.last_time = now;
}

}  // namespace tl

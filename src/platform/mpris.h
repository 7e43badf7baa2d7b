// An MPRIS2 service on the session bus over GDBus: the object /org/mpris/MediaPlayer2 with the
// root and player interfaces. It knows nothing of the player: calls go to handlers, and the
// player's state comes in through mpris_service_update(), which sends PropertiesChanged for
// what changed.
//
// On Windows there is no session bus: mpris_service_start() returns false and the rest does
// nothing.
//
// Method calls and property reads are served by the default GLib main context (the toolkit's
// main loop, on the GUI thread); tests iterate it themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tl {

struct MprisState {
    std::string playback_status = "Stopped";   // "Playing", "Paused" or "Stopped"
    std::string track_id;                      // an object path; empty when nothing is loaded
    std::int64_t length_us = 0;                // 0 when unknown
    std::string title, artist, album, url;
    double volume = 1.0;                       // 1.0 = 100 %
    double rate = 1.0, minimum_rate = 1.0, maximum_rate = 1.0;   // the playing speed and its range
    bool shuffle = false;
    bool can_go_next = true, can_go_previous = true, can_play = true, can_pause = true, can_seek = true;
    bool operator==(const MprisState&) const = default;
};

struct MprisHandlers {
    // The command-like calls (Raise, Quit, Play, Pause, PlayPause, Stop, Next, Previous) by name.
    std::function<void(const std::string& method)> command;
    std::function<void(std::int64_t offset_us)> seek;
    std::function<void(const std::string& track_id, std::int64_t position_us)> set_position;
    std::function<void(const std::string& uri)> open_uri;
    std::function<std::int64_t()> position_us;
    std::function<void(double volume)> set_volume;
    std::function<void(double rate)> set_rate;
    std::function<void(bool on)> set_shuffle;
};

// Registers the object and asks for the name `bus_name`, else `bus_name`.instance<pid> when
// another process has it. False without a session bus. `mime_types` become SupportedMimeTypes.
bool mpris_service_start(MprisHandlers handlers, const std::string& bus_name,
                         std::vector<std::string> mime_types);
void mpris_service_stop();
// The well-known name owned (empty when not running).
std::string mpris_service_name();
// New state: PropertiesChanged for the properties that differ from the last state.
void mpris_service_update(const MprisState& state);
// Sends Player.Seeked with the new position.
void mpris_service_seeked(std::int64_t position_us);

}  // namespace tl

// Transport: starting playlist entries, play, pause, stop, volume and mute, repeat, the output
// device, the end of a stream, the playing position, and the volume (gain) stage.
//
// Everything here runs on the GUI thread, except the gain stage, which runs on the engine's
// mixing thread and reads the gain through atomics. Every spoken text goes through tr() and is
// spoken with interrupt set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "playback/navigation.h"   // next_entry, previous_entry
#include "playback/seek.h"         // current_position, seek_to, seek_by

namespace tl {

struct TransportState {
    bool busy = false;        // set while play_item runs (GUI thread)
    bool muted = false;       // GUI thread; not saved
    double fade = 1.0;        // GUI thread: the sleep timer's fade on the gain (1 = none); not saved
};
TransportState& transport();
// What play_item tells the modules above playback: an entry has started (opened, paused when
// asked to, added to the recent files). Installed at start-up; empty means nothing to tell.
struct TransportHooks {
    std::function<void()> entry_started;
    // The open playlist manager moves its selection to the current entry (empty when closed).
    std::function<void()> follow_current;
};
TransportHooks& transport_hooks();

// Tests: back to not busy, not muted, full gain, no hooks.
void reset_transport();

// Opens and plays the Playlist entry at index; start false loads it paused. Unplayable entries
// are skipped while the list has more than one, at most 10 attempts.
void play_item(int index, bool start);

// Play (212): a playing stream restarts at 0, a paused or stopped one continues; with nothing
// loaded the current entry is opened again (or entry 0 when there is no current one).
void transport_play();
// Pause (213): live streams cannot pause ("Cannot pause live stream"); RewindOnPauseMs moves
// the position back after pausing.
void transport_pause();
// Play/Pause (201): pauses a playing stream (a live one is stopped, i.e. unloaded), continues a
// paused or stopped one, and opens the current entry when nothing is loaded.
void transport_play_pause();
// Stop (202): a live stream is unloaded; any other stays loaded, stopped at position 0.
void transport_stop();

// Sets the volume: clamped to 0..1 (0..4 with AllowAmplify), applied to the playing stream,
// spoken as "Volume N%" when [Speech] Volume is on, and shown in the status bar.
void set_volume(double v);
void volume_up();     // 207: volume + VolumeStep
void volume_down();   // 208: volume - VolumeStep
// Mute (218): inverts muted and says "Muted" or "Unmuted".
void toggle_mute();
// Repeat (219): off -> track -> all -> off, spoken, and the settings are saved.
void cycle_repeat();

// The output-device menu (237): one item per enabled engine device, id 5000 + device index,
// checked when it is the device in use (or, with the system default in use, the device the
// engine marks as default). Empty (after saying "No audio devices found") when there is none.
struct DeviceMenuItem {
    int id = 0;
    std::string name;
    bool checked = false;
};
std::vector<DeviceMenuItem> output_device_items();
// Switches the output to device `index` (1-based engine index; below 1 is ignored): says
// "Switched to <name>", keeps the name in [Playback] DeviceName and saves the settings; or says
// "Failed to switch audio device".
void switch_device(int index);
// Reopens the engine on `device` (-1 = system default) and reloads what was loaded at its
// position, paused unless it was playing. On failure falls back to the system default (the
// media is then not reloaded) and returns false. Also used by the options dialog.
bool reinitialize_output(int device);

// The lParam of the Next command posted at the end of a stream: 1 (load the next entry
// paused) when auto-advance is off and repeat is off, else 0.
std::intptr_t end_of_stream_lparam();

// Runs a transport command by its menu id: 201 play/pause, 202 stop, 204 next (lparam 0 =
// start), 207 volume up, 208 volume down, 212 play, 213 pause, 218 mute, 219 repeat,
// 5000..5099 switch to device id - 5000. The device menu (237) needs the front end's pop-up
// (output_device_items). False when the id is none of these.
bool transport_command(int id, std::intptr_t lparam = 0);

// Attaches the volume to a new output stream: the gain stage (a DSP after every other effect)
// or, with legacy volume, the stream's VOL attribute.
void apply_volume_stage(engine::Handle output);
// Makes the gain follow the volume and mute now (also for the playing stream).
void update_gain();
// The sleep timer's fade-out: a factor (0..1) on the gain that leaves the volume setting alone;
// 1 takes it away. Applied at once.
void set_fade_factor(double factor);
// The gain the gain stage multiplies by now (1 when it leaves blocks alone).
float current_gain();
// Recent files: adds a location at the front (URLs are not added), at most 10.
void add_recent_file(const std::string& location);

}  // namespace tl

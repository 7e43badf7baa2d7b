// Turning locations into playing streams, and what is loaded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "playback/engine/engine.h"

namespace tl {

// What is loaded. Owned by the GUI thread.
struct PlaybackState {
    int media_mode = 0;                 // 0 none, 1 audio, 2 video
    engine::Handle output = 0;          // the stream that is played (the tempo processor's output)
    engine::Handle source = 0;          // the decoding stream; 0 once the output stream owns it
    engine::Handle info = 0;            // the decoding stream as first created: tags, chapters, bitrate
    engine::Handle end_sync = 0;
    engine::Handle meta_sync = 0;
    engine::Handle download_sync = 0;
    bool loading = false;
    bool live = false;
    float source_rate = 0;
    int bitrate = 0;                    // kbps, read once at open
    int device_index = -1;              // -1 = system default
};

PlaybackState& playback();

bool init_audio();
void free_audio();
int find_device(const std::string& name);
bool open_media(const std::string& location);
bool open_url(const std::string& url, bool quiet);
bool is_url(const std::string& location);
std::string loaded_plugins_text();

// The stream tags are read from: the decoding stream as first opened (it stays valid for tags
// while the output stream plays), else the source, else the output stream; 0 when none.
engine::Handle tag_stream();

// What media loading tells the effect modules above playback: a new output stream exists (its
// effects are attached before the gain stage), or the output stream is about to be freed.
// Installed at start-up; empty members mean nothing to tell.
struct OutputHooks {
    std::function<void(engine::Handle output)> output_created;
    std::function<void()> output_closing;
};
OutputHooks& output_hooks();

// Frees the output and source streams and the tempo processor (before an open, on a live stop).
void tear_down_streams();

// Tests: forget everything loaded (the engine must be freed separately).
void reset_playback_state();

}  // namespace tl

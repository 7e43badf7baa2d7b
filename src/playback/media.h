// Turning locations into playing streams, and what is loaded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"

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

// The video player above playback (media mode 2), installed at start-up. While a video plays,
// transport, volume and seeking go to it instead of the audio engine. Empty members: no video
// player (video files then get the missing-library box).
struct VideoHooks {
    std::function<bool(const std::string& path)> is_video_file;   // the player is there and the name says video
    std::function<bool(const std::string& path)> play_file;
    std::function<bool(const std::string& url)> play_url;
    std::function<bool()> available;
    std::function<void()> resume;
    std::function<void()> pause;
    std::function<void()> toggle_pause;
    // Stops the video, hides its window, media mode 0 and the main window back to its normal size.
    std::function<void()> stop;
    std::function<void(double seconds)> seek_relative;
    std::function<void(double seconds)> seek_absolute;
    std::function<double()> position;
    std::function<double()> duration;
    std::function<void(double volume, bool muted)> set_volume;
};
VideoHooks& video_hooks();
// True while the video player owns playback.
inline bool video_mode() { return playback().media_mode == 2; }
// A YouTube page the video player opens itself: the site's "/watch" and "/playlist" pages and
// short links (the texts are compared as they stand).
bool is_youtube_page(const std::string& url);

// Frees the output and source streams and the tempo processor (before an open, on a live stop).
void tear_down_streams();

// Skip silence ([Listening] SkipSilence, SkipSilenceMs): applies the setting to the loaded
// stream (never to a live one), and the seconds of silence it has taken out since the stream
// was opened (0 when nothing is loaded).
void apply_skip_silence();
double skipped_silence_seconds();

// Tests: forget everything loaded (the engine must be freed separately).
void reset_playback_state();

}  // namespace tl

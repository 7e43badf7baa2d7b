// The video player: libmpv drawing into a window of the front end, driven only by the program's
// own commands (libmpv's keys and mouse are off), and the Video menu.
//
// Threads: everything here runs on the GUI thread, except the event thread of the player, which
// only writes the observed values (atomics) and posts kMsgVideoEnded when a video reaches its
// end. libmpv's client API is thread-safe for this split.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tl {

// What the player asks of the window it draws into, installed by video/ui. GUI thread.
struct VideoWindowHooks {
    // The native window the video is drawn into (an X11 window id); 0 when there is none, and
    // the player then opens a window of its own (tests use the null video output).
    std::function<std::uint64_t()> surface;
    // true: the video host is shown and the main window grown to 854 x 530 when it is narrower
    // than 640 or lower than 400; false: the host is hidden, the main window back to 500 x 150.
    std::function<void(bool shown)> show_host;
    // Enters or leaves fullscreen (menu and status bar hidden while in it).
    std::function<void(bool on)> set_fullscreen;
    // The subtitle file the user picks; empty when cancelled.
    std::function<std::string()> choose_subtitle_file;
    // Hides the mouse pointer over the video (the pointer has not moved for a while).
    std::function<void()> hide_pointer;
};
VideoWindowHooks& video_window_hooks();

// Where libmpv finds yt-dlp for the pages it opens: the path in use, or empty when yt-dlp is
// not found. Installed at start-up (the YouTube module knows it).
std::function<std::string()>& video_ytdlp_path();

// Creates the player on `surface` (0: no window of ours) with the options the program needs;
// true when one exists afterwards.
bool video_init(std::uint64_t surface);
// Ends the event thread (waiting at most 3000 ms) and destroys the player.
void video_shutdown();
bool video_player_exists();

// Loads a path or URL into the existing player; true when libmpv took the command.
bool video_load(const std::string& location);
// Stops what plays as audio, creates the player when needed, shows the video host and loads
// the file or URL; speaks the failure. True when the video is loading.
bool play_video_file(const std::string& path);
bool play_video_url(const std::string& url);

void video_stop();
void video_pause();
void video_resume();
void video_toggle_pause();
void video_seek_relative(double seconds);
void video_seek_absolute(double seconds);
void video_set_volume(double volume);   // linear, 1.0 = 100 %
void video_set_mute(bool muted);
void video_set_audio_only(bool audio_only);

// The observed values.
double video_position();
double video_duration();
bool video_is_paused();    // a player exists, paused and not idle
bool video_is_playing();   // a player exists, not paused and not idle
bool video_eof_reached();
std::string video_media_title();

// The Stop command in video mode: the video stops, fullscreen ends, the host is hidden, media
// mode 0 and the main window back to 500 x 150.
void leave_video_mode();
// True while the video host shows a loaded video, and while in fullscreen.
bool video_shown();
bool video_fullscreen();

// kMsgVideoEnded on the GUI thread: true (once per loaded video) when the video that plays
// now has reached its end, so that the caller moves on to the next entry.
bool take_video_end();
// kMsgVideoLoaded on the GUI thread: a position asked for while the video was opening is
// taken now, and the title shows the video's own.
void on_video_loaded();

// The Video menu: 1200 fullscreen, 1201 cycle subtitles, 1202 load subtitle file, 1203
// subtitles off, 1240 cycle audio track, 1270 cycle aspect ratio, 1280 screenshot. False for
// other ids.
bool video_command(int id);
// The mouse moved over the video (fullscreen: the pointer shows again, hidden after 3 s still);
// the pointer timer fired.
void video_pointer_moved();
void video_pointer_idle();
inline constexpr int kPointerHideMs = 3000;

// The aspect-ratio table: index 0..4, libmpv's "video-aspect-override" value and the label.
const char* aspect_value(int index);
const char* aspect_label(int index);

// Where screenshots go: the desktop's pictures folder (XDG_PICTURES_DIR, else ~/Pictures).
std::string screenshot_folder();

// Joins the player to playback (media loading, transport, seeking and volume in video mode).
void install_video_playback_hooks();

// Tests: destroys any player and forgets everything (hooks included).
void reset_video_state();

}  // namespace tl

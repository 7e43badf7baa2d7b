/*
 * Turns playback, video and settings state into the three status bar parts, the window title and a
 * short focus name, and dispatches the main window's timers, commands and queued messages.
 * on_message sends kMsgCommand to on_command, and sends hotkey ids through hotkey_command to
 * on_key_command, which checks command_available first. on_command handles window-level commands
 * itself and offers the rest to each module's handler in turn until one claims the id, with the
 * recent-file ids as the last resort. The status timer drives refresh_status_bar, after ticking
 * the sleep timer and download progress.
 */
#include "app/main_window.h"

#include <cmath>
#include <ctime>

#include "announce/track_info.h"
#include "app/options.h"
#include "app/hotkeys.h"
#include "app/keyboard_help.h"
#include "app/mpris.h"
#include "app/startup.h"
#include "audio/tempo_processor.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "effects/effect_cycle.h"
#include "effects/presets.h"
#include "i18n/strings.h"
#include "info/chapters.h"
#include "info/tags.h"
#include "library/bookmarks.h"
#include "library/song_history.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "engine/engine.h"
#include "playback/loudness.h"
#include "playback/media.h"
#include "playback/navigation.h"
#include "playback/playlist.h"
#include "playback/recording.h"
#include "playback/seek.h"
#include "playback/sleep_timer.h"
#include "playback/time_words.h"
#include "playback/transport.h"
#include "radio/directories.h"
#include "podcasts/downloads.h"
#include "podcasts/podcasts.h"
#include "radio/favorites.h"
#include "scheduler/scheduler.h"
#include "speech/speech.h"
#include "update/updater.h"
#include "youtube/youtube.h"
#include "video/video_player.h"

namespace tl {
std::string status_time_text() {
    const PlaybackState& pb = playback();
    // Video mode reads the player's own clock. Audio needs an output channel and a ready tempo
    // processor with a positive length, and every other case shows the placeholder.
    if (video_mode()) {
        const double length = video_duration();
        if (length > 0) return short_time(video_position()) + " / " + short_time(length);
        return "--:-- / --:--";
    }
    if (pb.output != 0) {
        TempoProcessor* proc = existing_tempo_processor();
        if (proc && proc->isReady()) {
            double length = proc->lengthSeconds();
            if (length > 0) {
                std::string text = short_time(proc->positionSeconds()) + " / " + short_time(length);
                // Away from normal speed: the clock's time left, with the speed.
                const double speed = current_speed();
                if (settings().listening.speed_time && !speed_is_normal(speed))
                    text += " | " + short_left_at_speed(time_left_at_speed(length, proc->positionSeconds(), speed), speed);
                return text;
            }
        }
    }
    return "--:-- / --:--";
}

std::string status_volume_text() {
    // The volume is scaled by 100 and rounded, so 0.5 shows as "Vol: 50%".
    return format("%s: %d%%", tr("Vol").c_str(), static_cast<int>(std::lround(settings().playback.volume * 100.0)));
}

// Takes the first positive source: the live bitrate attribute of the info channel, truncated to
// whole kbps, then the stored pb.bitrate, then the station bitrate of the tag stream.
int current_bitrate() {
    const PlaybackState& pb = playback();
    if (pb.info != 0) {
        float value = 0;
        if (engine::channel_get_attribute(pb.info, engine::Attrib::Bitrate, value)) {
            int kbps = static_cast<int>(value);
            if (kbps > 0) return kbps;
        }
    }
    if (pb.bitrate > 0) return pb.bitrate;
    return station_bitrate(tag_stream());
}

std::string status_state_text() {
    const PlaybackState& pb = playback();
    if (video_mode()) {
        std::string text = tr(video_is_playing() ? "Playing" : video_is_paused() ? "Paused" : "Stopped");
        if (video_shown()) text += " | " + tr("Video");
        if (const std::string sleep = sleep_status_text(); !sleep.empty()) text += " | " + sleep;
        return text;
    }
    // Without an output channel the state is "", so the third status part is blank and
    // focus_name_text falls back to the name or "Tunelark".
    if (pb.output == 0) return {};
    std::string text;
    switch (engine::channel_is_active(pb.output)) {
        case engine::Active::Stopped: text = tr("Stopped"); break;
        case engine::Active::Playing: text = tr("Playing"); break;
        case engine::Active::Paused: text = tr("Paused"); break;
        default: break;
    }
    int kbps = current_bitrate();
    if (kbps > 0) {
        float vbr = 0;
        // VBR is shown only when the info channel has a positive Vbr attribute: 128 kbps gives " |
        // ~128 kbps VBR", and " | 128 kbps" otherwise.
        bool is_vbr = pb.info != 0 && engine::channel_get_attribute(pb.info, engine::Attrib::Vbr, vbr) && vbr > 0;
        text += is_vbr ? format(" | ~%d kbps VBR", kbps) : format(" | %d kbps", kbps);
    }
    // Parts are joined with " | ". focus_name_text cuts at the first separator, so the state word
    // must stay first.
    if (is_recording()) text += " | " + tr("REC");
    if (const std::string sleep = sleep_status_text(); !sleep.empty()) text += " | " + sleep;
    return text;
}

void refresh_status_bar() {
    // While a load or a transport operation is running nothing is written, so all three parts keep
    // their previous text.
    if (playback().loading || transport().busy) return;
    ui().set_status_text(0, status_time_text());
    ui().set_status_text(1, status_volume_text());
    // While episodes download, the third part tells how far the batch has got.
    const std::string downloads = batch_progress_text();
    ui().set_status_text(2, downloads.empty() ? status_state_text() : downloads);
}

std::string window_title_text() {
    std::string title = "Tunelark";
    // With the setting off, the title is the program name alone.
    if (!settings().playback.show_title_in_window) return title;
    const Playlist& list = playlist();
    std::string name;
    // Video mode prefers the media title and falls back to the file name of the current entry.
    // Audio gets a name only when media_mode is 1 and the current index is valid. A name gives
    // "Tunelark - name".
    if (video_mode()) {
        name = video_media_title();
        if (name.empty() && playlist_index_valid(list.current)) name = file_name_part(list.entries[static_cast<size_t>(list.current)]);
    } else if (playback().media_mode == 1 && playlist_index_valid(list.current)) {
        name = window_title_field();
    }
    if (!name.empty()) title += " - " + name;
    return title;
}

std::string focus_name_text() {
    std::string state = status_state_text();
    // Only the state word is kept: "Playing | 128 kbps | REC" becomes "Playing".
    if (size_t bar = state.find(" |"); bar != std::string::npos) state.resize(bar);
    std::string name;
    if (playback().media_mode == 1 && playlist_index_valid(playlist().current)) name = window_title_field();
    // In video mode the file name replaces any name found above.
    if (video_mode() && playlist_index_valid(playlist().current)) name = file_name_part(playlist().entries[static_cast<size_t>(playlist().current)]);
    // With both a name and a state the result is "name, Playing". With neither it is "Tunelark".
    if (name.empty()) return state.empty() ? std::string("Tunelark") : state;
    return state.empty() ? name : name + ", " + state;
}

void refresh_window_title() { ui().set_window_title(window_title_text()); }

void on_timer(int id) {
    switch (id) {
        // The sleep timer and download progress are updated before refresh_status_bar, so the
        // status text of this tick already reflects them.
        case kTimerStatus:
            sleep_timer_tick();
            poll_download_progress();
            refresh_status_bar();
            mpris_refresh();
            break;
        case kTimerBatchOpen: batch_open(); break;
        // Both scheduler calls get the current wall-clock time in whole seconds.
        case kTimerSchedule: scheduler::check_schedule(static_cast<std::int64_t>(std::time(nullptr))); break;
        case kTimerScheduledEnd: scheduler::end_scheduled_event(static_cast<std::int64_t>(std::time(nullptr))); break;
        case kTimerHidePointer: video_pointer_idle(); break;
        default: break;
    }
}

void hide_main_window_to_tray() {
    if (!ui().hide_to_tray()) speak(tr("No notification area"));
}

void on_command(int id, std::intptr_t lparam) {
    switch (id) {
        case kCmdExit:
        case kCmdTrayExit:
            ui().close_main_window();
            break;
        case kCmdLoadedPlugins:
            ui().message_box(loaded_plugins_text(), tr("Loaded Plugins"), MessageIcon::Information);
            break;
        case kCmdCheckUpdates:
            start_update_check(false);
            break;
        case kCmdOptions:
            if (options_hooks().show_dialog) options_hooks().show_dialog();
            break;
        case kCmdHideToTray:
            hide_main_window_to_tray();
            break;
        case kCmdTrayRestore:
            ui().bring_to_front();
            break;
        case kCmdToggleWindow:
            // Chooses by whether the main window is shown now: a shown window goes to the tray,
            // and a hidden one is brought to the front.
            if (ui().main_window_shown()) hide_main_window_to_tray();
            else ui().bring_to_front();
            break;
        case kCmdReadme:
            if (!ui().open_document(readme_path())) {
                ui().message_box(tr("Could not open readme.txt. Make sure the docs folder is present alongside the tunelark program."),
                                 tr("Readme"), MessageIcon::Warning);
            }
            break;
        case kCmdNext:
            // An lparam of 0 passes true to next_entry. The stream-end and video-end messages send
            // 1 or end_of_stream_lparam() through this case.
            next_entry(lparam == 0);
            break;
        case kCmdSleepTimer:
            sleep_timer_command();
            break;
        case kCmdKeyboardHelp:
            show_keyboard_help();
            break;
        case kCmdDeviceMenu: {
            std::vector<PopupItem> items;
            for (const DeviceMenuItem& d : output_device_items()) items.push_back(PopupItem{d.id, d.name, d.checked});
            if (items.empty()) break;   // "No audio devices found" was said
            int chosen = ui().popup_menu(tr("Audio devices"), items);
            // Any id outside the device range is ignored. The rest become device indexes counted
            // from kCmdDeviceFirst.
            if (chosen >= kCmdDeviceFirst && chosen <= kCmdDeviceLast) switch_device(chosen - kCmdDeviceFirst);
            break;
        }
        default:
            // The handlers are asked in this order, and the first one to return true claims the
            // id. A command that two modules accept therefore goes to the earlier one.
            if (transport_command(id, lparam) || effect_command(id) || preset_command(id) || playlist_command(id, lparam) ||
                seek_command(id) || info_command(id, lparam) || library_command(id) || radio_command(id) ||
                podcasts_command(id) || recording_command(id) || scheduler::scheduler_command(id) || youtube_command(id) ||
                video_command(id))
                break;
            // Recent-file ids map to indexes into settings().recent_files, and an index past its
            // end does nothing. The chosen file replaces the whole playlist and plays as entry 0.
            if (id >= kCmdRecentFirst && id <= kCmdRecentLast) {
                const size_t i = static_cast<size_t>(id - kCmdRecentFirst);
                const std::vector<std::string>& recent = settings().recent_files;
                if (i < recent.size()) {
                    std::string location = recent[i];
                    playlist().entries = {location};
                    playlist().current = -1;
                    play_item(0, true);
                }
            }
            break;   // other commands are ignored
    }
}

void on_key_command(int id) {
    // Used for keys, hotkeys and the keyboard help. A command that command_available rejects is
    // only spoken about, and the rest run with lparam 0.
    if (command_available(id))
        on_command(id, 0);
    else
        speak(tr("Not available yet"), true);
}

void on_message(const Message& m) {
    switch (m.msg) {
        case kMsgCommand:
            // wparam carries the command id, and lparam is passed on unchanged.
            on_command(static_cast<int>(m.wparam), m.lparam);
            break;
        case kMsgHotkey:
            // A global hotkey or media key: its command runs like a key of the main window.
            if (int command = hotkey_command(static_cast<int>(m.wparam))) on_key_command(command);
            break;
        case kMsgHandOver:
            handover_dispatch(m.lparam, receive_hand_over);
            break;
        case kMsgStreamEnd:
            // Next, which loads the following entry paused when neither auto-advance nor repeat is
            // on, or when a sleep timer waited for this end.
            on_command(kCmdNext, sleep_timer_take_stream_end() ? 1 : end_of_stream_lparam());
            break;
        case kMsgVideoEnded:
            // The end of a video moves on as the end of a stream does (once per video).
            if (take_video_end()) on_command(kCmdNext, end_of_stream_lparam());
            break;
        case kMsgVideoLoaded:
            on_video_loaded();
            break;
        case kMsgUpdateInfo:
            show_update_result();
            break;
        case kMsgSpeechFlush:
            speech_flush();
            break;
        case kMsgDownloadDone:
            on_chapter_download_done(playback().info);
            break;
        case kMsgStreamTitle:
            on_stream_title_changed();   // song history, speech, window title
            break;
        case kMsgRecordingFailed:
            on_recording_failed(static_cast<int>(m.lparam));
            break;
        case kMsgYoutubeCached:
        case kMsgYoutubeResults:
            on_youtube_message();   // searches, cache fills and downloads that finished
            break;
        case kMsgRadioCountries:
            on_radio_countries_loaded();   // the open radio dialog refills its country box
            break;
        case kMsgPodcastDownload:
            // wparam is passed as the download's number, and a non-zero lparam as true.
            download_finished(static_cast<int>(m.wparam), m.lparam != 0);
            break;
        case kMsgLoudnessMeasured:
            loudness_measured(m.wparam);   // a file's loudness measured: kept, and applied if it plays
            break;
        case kMsgPodcastFeed:
            on_podcast_feed_message();   // a feed the Podcasts dialog asked for arrived
            break;
        // Messages with no case here are dropped.
        default:
            break;
    }
}

}  // namespace tl

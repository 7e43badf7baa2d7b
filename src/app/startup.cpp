#include "app/startup.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "announce/track_info.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/file_types.h"
#include "app/options.h"
#include "app/hotkeys.h"
#include "app/mpris.h"
#include "app/main_window.h"
#include "base/log.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "base/view.h"
#include "effects/dsp_switches.h"
#include "effects/effect_cycle.h"
#include "effects/spatial.h"
#include "i18n/strings.h"
#include "info/chapters.h"
#include "playback/recording.h"
#include "podcasts/downloads.h"
#include "scheduler/scheduler.h"
#include "platform/files.h"
#include "platform/global_keys.h"
#include "platform/session_end.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/system_info.h"
#include "platform/stop_signals.h"
#include "playback/chapter_moves.h"
#include "playback/folder_scan.h"
#include "playback/loudness.h"
#include "playback/media.h"
#include "playback/navigation.h"
#include "playback/playlist.h"
#include "playback/playlist_file.h"
#include "playback/resume.h"
#include "playback/transport.h"
#include "podcasts/downloads.h"
#include "radio/directories.h"
#include "youtube/youtube.h"
#include "youtube/ytdlp.h"
#include "video/video_player.h"
#include "speech/speech.h"
#include "speech/speech_engines.h"
#include "update/install.h"
#include "update/updater.h"
#include "storage/database.h"

namespace tl {
namespace {

std::uint32_t monotonic_ms() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

StartupState& startup_state() {
    static StartupState s;
    return s;
}

void reset_startup_state() { startup_state() = StartupState{}; }

std::uint32_t startup_tick() {
    StartupState& s = startup_state();
    return s.tick ? s.tick() : monotonic_ms();
}

bool path_exists(const std::string& path) {
    return path_present(path);
}

std::vector<std::string> existing_arguments(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const std::string& arg : args)
        if (path_exists(arg)) out.push_back(arg);
    return out;
}

void append_location(std::vector<std::string>& list, const std::string& location, FolderScanNote* note) {
    if (is_playlist_file(location)) {
        std::vector<std::string> entries = read_playlist_file(location, note);
        list.insert(list.end(), entries.begin(), entries.end());
    } else {
        list.push_back(location);
    }
}

std::vector<std::string> collect_command_line_files(const std::vector<std::string>& args, FolderScanNote* note) {
    std::vector<std::string> out;
    for (const std::string& arg : existing_arguments(args)) append_location(out, arg, note);
    return out;
}

bool wants_hand_over(bool allow_multiple_instances, const std::vector<std::string>& args) {
    if (!allow_multiple_instances) return true;
    for (const std::string& arg : args)
        if (path_exists(arg)) return true;
    return false;
}

StartupResult claim_instance(const std::vector<std::string>& args, bool allow_multiple_instances,
                             const std::string& instance_dir) {
    if (instance_lock_acquire(instance_dir)) return StartupResult::BecomePlayer;
    if (!wants_hand_over(allow_multiple_instances, args)) return StartupResult::BecomePlayer;
    // A player runs. Arguments that do not exist are skipped and do not take the first marking.
    if (handover_send(instance_dir, existing_arguments(args))) return StartupResult::HandedOver;
    return StartupResult::BecomePlayer;   // nobody listens (yet): a player of our own
}

StartupResult startup_prepare(const std::vector<std::string>& typed_args) {
    log_start();
    // The decoders are built into the program: there is no library folder to add.
    bool allow_multiple = read_allow_multiple_instances();
    // Paths as typed are relative to this process's folder; from here on every one is absolute,
    // for the running player as for the playlist, the recent files and the saved state.
    const std::vector<std::string> args = absolute_arguments(typed_args);
    if (claim_instance(args, allow_multiple, instance_folder()) == StartupResult::HandedOver)
        return StartupResult::HandedOver;
    // Language tables: built in, nothing to prepare.
    load_settings();
    set_language(settings().general.language);
    if (settings().playback.register_file_types) register_all_file_types();   // on a worker
    load_hotkeys();
    reset_youtube_state();   // the dialog's state, leftovers of killed downloads
    clean_stale_parts(settings().downloads.path);   // episode downloads that can no longer resume
    // What an update left beside this copy on Windows (the old program it set aside while that
    // still ran), unless another player of several may be in the middle of its own update. (On
    // Linux the swap itself removes everything.)
    if (windows_system() && instance_lock_held()) remove_update_leftovers(exe_folder());
    Playlist& list = playlist();
    list.entries = collect_command_line_files(args, &startup_state().folder_note);
    list.current = -1;
    return StartupResult::BecomePlayer;
}

void connect_modules() {
    set_view_listener([](unsigned parts) {
        if (parts & kViewTitle) refresh_window_title();
        if (parts & kViewStatus) refresh_status_bar();
    });
    install_chapter_seek_hooks();
    install_spatial_hooks();
    install_track_change_announcement();
    install_effect_hooks();
    install_video_playback_hooks();
    // libmpv opens YouTube pages through the yt-dlp in use, when there is one.
    video_ytdlp_path() = [] { return yt_dlp_available() ? ytdlp_path() : std::string(); };
    // The Options dialog's OK switches the file types through the module that owns them.
    options_hooks().register_file_types = [](bool on) {
        if (on) register_all_file_types();
        else unregister_all_file_types();
    };
}

int schedule_period_ms() {
    // Tests shorten the check period; anything unreadable keeps the minute.
    if (const char* v = std::getenv("TUNELARK_SCHEDULE_CHECK_MS")) {
        char* end = nullptr;
        long ms = std::strtol(v, &end, 10);
        if (end && *end == '\0' && ms >= 100 && ms <= kSchedulePeriodMs) return static_cast<int>(ms);
    }
    return kSchedulePeriodMs;
}

void report_database_damage() {
    const std::string kept = database_set_aside();
    if (kept.empty()) return;
    const size_t slash = kept.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? kept : kept.substr(slash + 1);
    log_write("database", "damaged file set aside as " + kept + "; a new database was started");
    speak(format(tr("The library database was damaged. It was kept as %s and a new one was started.").c_str(), name.c_str()));
}

bool main_window_create() {
    if (!init_audio()) return false;
    open_database();   // without it nothing is remembered, and the player still runs
    recover_recording();   // a recording a crash cut off is completed
    load_effect_settings();
    effects_startup();
    connect_modules();
    set_system_voice_enabled(settings().speech.system_voice);
    speech_startup();
    report_database_damage();
    // A folder of the command line's playlists that was cut or refused, told now that speech runs.
    speak_folder_scan_note(startup_state().folder_note, false);
    startup_state().folder_note = {};
    // The key thread only posts; the GUI thread runs the command (app/hotkeys.h).
    global_keys_start([](int id) { post_message(kMsgHotkey, id, 0); });
    register_hotkeys_at_startup();
    mpris_start();
    ui().set_menu_check(kCmdShuffle, settings().playback.shuffle);
    ui().start_timer(kTimerStatus, kStatusPeriodMs);
    ui().start_timer(kTimerSchedule, schedule_period_ms());
    startup_state().start_tick = startup_tick();
    if (!playlist().entries.empty()) {
        int start = 0;
        Playlist& list = playlist();
        if (settings().playback.load_folder && list.entries.size() == 1) {
            const std::string only = list.entries[0];
            start = load_folder(only, list.entries);
            list.current = -1;
        }
        play_item(start, true);
    }
    // Events missed while the player was not running fire now, once.
    scheduler::check_schedule(static_cast<std::int64_t>(std::time(nullptr)));
    refresh_status_bar();
    refresh_window_title();
    if (settings().playback.check_for_updates) start_update_check(true);
    start_ytdlp_update();
    return true;
}

void restore_state_if_no_files() {
    if (playlist().entries.empty()) restore_saved_state();
}

void restore_saved_state() {
    SavedState saved;
    if (!read_saved_state(saved)) return;   // RememberState off, or nothing saved
    Playlist& list = playlist();
    list.entries = saved.entries;
    list.current = saved.current;
    // Opened without announcement and without joining the recent files.
    if (!open_media(saved.last_file)) return;
    if (playback().live) return;
    if (saved.last_position > 0) seek_to(saved.last_position);
}

void notify_hand_over(std::intptr_t id) { post_message(kMsgHandOver, 0, id); }

void start_hand_over_listener() {
    if (instance_lock_held())
        handover_listen(instance_folder(), notify_hand_over);
}

void watch_stop_requests() {
    // The watcher threads only post; the GUI thread closes the main window as Alt+F4 does.
    stop_signals_watch([](int) { post_command(kCmdExit); });
    session_end_watch([] { post_command(kCmdExit); });   // nothing to do outside a desktop session
}

void run_shutdown() {
    StartupState& s = startup_state();
    if (s.shut_down) return;
    s.shut_down = true;
    stop_signals_unwatch();   // from here on a signal ends the process at once
    session_end_unwatch();
    handover_stop();
    ui().kill_timer(kTimerStatus);
    ui().kill_timer(kTimerSchedule);
    ui().kill_timer(kTimerScheduledEnd);
    ui().kill_timer(kTimerBatchOpen);
    // The tray icon goes with the main window.
    mpris_stop();
    unregister_hotkeys();
    global_keys_stop();
    wait_file_types_worker();
    stop_recording();
    stop_country_download();   // a worker still asking for the radio's countries lets go
    cancel_all_downloads();    // episode downloads stop; their ".part" files stay for next time
    stop_update_check();
    stop_loudness_worker();
    if (playback().output && playlist_index_valid(playlist().current)) {
        remember_position(playlist().entries[static_cast<size_t>(playlist().current)]);
        remember_speed(playlist().entries[static_cast<size_t>(playlist().current)]);
    }
    save_state(playlist().entries, playlist().current, current_position());
    save_settings();
    shutdown_youtube();   // every yt-dlp run ends; the workers are waited for
    close_database();
    video_shutdown();
    finish_update_install();   // a staged update replaces this copy now that all is saved
    log_stop();
    free_audio();
    speech_shutdown();
}

void receive_hand_over(int marking, const std::string& path) {
    if (marking != 1 && marking != 2) return;
    if (!path_exists(path)) return;
    StartupState& s = startup_state();
    const bool no_delay = settings().advanced.disable_batch_delay;
    std::uint32_t elapsed = startup_tick() - s.start_tick;
    Playlist& list = playlist();
    FolderScanNote note;   // a playlist's folder that was cut or refused
    if (!no_delay && elapsed < static_cast<std::uint32_t>(kBatchDelayMs) && !list.entries.empty()) {
        // Part of the start-up batch: the player was itself started with files moments ago.
        append_location(list.entries, path, &note);
        speak_folder_scan_note(note);
        return;
    }
    append_location(s.pending_opens, path, &note);
    speak_folder_scan_note(note);
    ui().start_timer(kTimerBatchOpen, no_delay ? 0 : kBatchDelayMs);
}

void batch_open() {
    ui().kill_timer(kTimerBatchOpen);
    StartupState& s = startup_state();
    if (s.pending_opens.empty()) return;
    Playlist& list = playlist();
    int index = 0;
    if (settings().playback.load_folder && s.pending_opens.size() == 1) index = load_folder(s.pending_opens[0], list.entries);
    else list.entries = std::move(s.pending_opens);
    list.current = -1;
    s.pending_opens.clear();
    play_item(index, true);
    if (settings().playback.bring_to_front) ui().bring_to_front();
}

}  // namespace tl

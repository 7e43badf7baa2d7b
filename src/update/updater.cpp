/*
 * Runs the update check on one worker thread and brings its outcome back to the GUI thread.
 * run_check optionally waits, calls check_for_update, stores the result under the mutex and posts
 * kMsgUpdateInfo. show_update_result then copies that result, joins the worker, asks the user and
 * downloads through the front end's callback. It then either stages an in-place replacement or
 * moves the file to the download folder. At shutdown finish_update_install must run before
 * start_updated_copy: the first swaps the staged copy in and records what to start, and the second
 * starts it.
 */
#include "update/updater.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/command_ids.h"
#include "base/message_queue.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/system_info.h"
#include "speech/speech.h"
#include "update/install.h"

namespace tl {
namespace {

struct UpdaterState {
    std::thread worker;                 // GUI thread starts and joins it
    std::mutex mutex;                   // guards the fields below, shared with the worker
    std::condition_variable wake;
    // Together with have_result this tells whether the worker has finished: start_update_check
    // joins it only once one of the two is set.
    bool cancel = false;
    bool have_result = false;
    CheckResult result;
    bool automatic = false;
    // Kept apart from `cancel` because the request reads it without taking the mutex.
    std::atomic<bool> cancel_flag{false};   // the request's own cancel (read by libcurl's thread)
    UpdateUi ui;                         // GUI thread
    StagedUpdate staged;                 // GUI thread: the new copy waiting for the shutdown
    std::string restart;                 // GUI thread: what to start once the loop has ended
    std::vector<std::string> restart_args;   // GUI thread: and its arguments
    std::string exe_for_tests;           // GUI thread
};

UpdaterState& state() {
    static UpdaterState s;
    return s;
}

// An automatic check waits 3 s on `wake`, so stop_update_check ends the wait at once instead of
// after the full delay.
void run_check(bool automatic) {
    UpdaterState& s = state();
    if (automatic) {
        std::unique_lock lock(s.mutex);
        if (s.wake.wait_for(lock, std::chrono::seconds(3), [&] { return s.cancel; })) return;
    }
    CheckResult r = check_for_update(update_base_url(), &s.cancel_flag);
    {
        std::lock_guard lock(s.mutex);
        // Checked again after the request, so a check stopped while it ran never stores or posts a
        // result.
        if (s.cancel) return;
        s.result = std::move(r);
        s.automatic = automatic;
        s.have_result = true;
    }
    post_message(kMsgUpdateInfo, 0, 0);
}

std::string exe_path() {
    if (!state().exe_for_tests.empty()) return state().exe_for_tests;
    return executable_path();
}

}  // namespace

UpdateUi& update_ui() { return state().ui; }

void start_update_check(bool automatic) {
    UpdaterState& s = state();
    if (s.worker.joinable()) {
        std::unique_lock lock(s.mutex);
        // A worker with no result that was not cancelled is still running, so a second request is
        // dropped rather than queued.
        if (!s.have_result && !s.cancel) return;   // one check at a time
        lock.unlock();
        s.worker.join();
    }
    {
        std::lock_guard lock(s.mutex);
        s.cancel = false;
        s.have_result = false;
    }
    // Cleared before the new thread starts, so a cancel left from an earlier stop does not end the
    // new request.
    s.cancel_flag = false;
    s.worker = std::thread(run_check, automatic);
}

void stop_update_check() {
    UpdaterState& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.cancel = true;
    }
    s.cancel_flag = true;
    s.wake.notify_all();
    // The join returns once the request notices cancel_flag, which was set before the notify.
    if (s.worker.joinable()) s.worker.join();
}

std::string hand_over_download(const UpdateDownloadResult& d, const std::string& download_folder) {
    const std::string name = file_name_part(d.path);
    // An empty download folder means the current directory.
    std::string target = path_join(download_folder.empty() ? std::string(".") : download_folder, name);
    if (!rename_path(d.path, target)) {
        // Another file system: the file stays where it was downloaded, which the user is told.
        target = d.path;
    } else {
        // Cutting the name off the path leaves its folder with the separator: "/tmp/abc/x.deb"
        // gives "/tmp/abc/".
        remove_empty_folder(d.path.substr(0, d.path.size() - name.size()));
    }
    return "Downloaded " + name + ". Install it with your package manager.";
}

void show_update_result() {
    UpdaterState& s = state();
    CheckResult r;
    bool automatic;
    {
        std::lock_guard lock(s.mutex);
        // The result is copied under the lock, so the dialogs below run without holding the mutex
        // that the worker shares.
        if (!s.have_result) return;
        r = s.result;
        automatic = s.automatic;
    }
    if (s.worker.joinable()) s.worker.join();
    const char* caption = "Check for Updates";
    if (!r.ok) {
        // An automatic check stays silent on failure and when there is nothing new; only an
        // available update is shown.
        if (!automatic) {
            speak(r.error, true);
            ui().message_box(r.error, caption, MessageIcon::Error);
        }
        return;
    }
    if (!r.available) {
        if (!automatic) {
            const std::string text = "No updates available. You are running the latest version.";
            speak(text, true);
            ui().message_box(text, caption, MessageIcon::Information);
        }
        return;
    }
    const Release& latest = r.latest;
    std::string latest_text = latest.version;
    // Shortened to 7 characters to match the form of build_commit().
    if (!latest.commit.empty()) latest_text += " (" + latest.commit.substr(0, 7) + ")";
    const std::string text =
        format(tr("A new version of Tunelark is available!\n\nCurrent version: %s\nLatest version: %s\n\nDo you want to download and install the update?").c_str(),
               (build_version() + " (" + build_commit() + ")").c_str(), latest_text.c_str());
    speak(format(tr("Update available. %s").c_str(), latest.version.c_str()), true);
    if (!ui().ask_yes_no(text, tr("Update Available"))) return;

    const InstallKind kind = detect_install_kind(exe_path());
    const ReleaseAsset* asset = pick_asset(latest, kind, machine_arch());
    if (!asset) {
        const std::string none = windows_system() ? "No Windows download available for this release."
                                                  : "No Linux download available for this release.";
        speak(none, true);
        ui().message_box(none, caption, MessageIcon::Error);
        return;
    }
    // Without a download callback from the front end, a yes leads nowhere.
    if (!s.ui.download) return;
    UpdateDownloadResult d = s.ui.download(latest, *asset);
    if (d.cancelled) return;
    if (!d.ok) {
        speak(d.error, true);
        ui().message_box(d.error, "Error", MessageIcon::Error);
        return;
    }
    // An AppImage or a tarball copy in a folder we may write is replaced where it lies; a
    // package manager's copy is never touched, and neither is one we may not write.
    const std::string exe = exe_path();
    const char* appimage = std::getenv("APPIMAGE");
    const InPlaceTarget target = in_place_target(kind, exe, appimage ? appimage : "");
    // A .deb is never replaced in place, even in a writable folder.
    if (kind != InstallKind::deb && in_place_writable(target)) {
        StagedUpdate staged = stage_update(d.path, target);
        // The download and its private folder are removed whether staging worked or not.
        remove_file(d.path);
        remove_empty_folder(d.path.substr(0, d.path.size() - file_name_part(d.path).size()));
        if (!staged.ok) {
            speak(staged.error, true);
            ui().message_box(staged.error, "Update Error", MessageIcon::Error);
            return;
        }
        // Any earlier staged copy is discarded, so only one waits for the shutdown.
        discard_staged_update(s.staged);
        s.staged = std::move(staged);
        speak(tr("Installing the update. Tunelark restarts."), true);
        // Exit starts the shutdown, where finish_update_install performs the swap.
        post_command(kCmdExit);
        return;
    }
    const std::string folder = s.ui.download_folder ? s.ui.download_folder() : std::string();
    const std::string said = hand_over_download(d, folder);
    speak(said, true);
    if (s.ui.open_folder) s.ui.open_folder(folder);
    ui().message_box(said, "Update", MessageIcon::Information);
}

void finish_update_install() {
    UpdaterState& s = state();
    // Runs only when a copy was staged successfully. Clearing `staged` at the end makes a second
    // call do nothing.
    if (!s.staged.ok) return;
    std::string error;
    // Swapped: the new copy starts; not swapped: the old one, still whole, comes back.
    if (swap_in_update(s.staged, error)) {
        s.restart = s.staged.start;
        s.restart_args = s.staged.start_args;
    } else {
        s.restart = exe_path();
        s.restart_args.clear();
    }
    s.staged = {};
}

void start_updated_copy() {
    UpdaterState& s = state();
    if (s.restart.empty()) return;
    // The lock is released first so the started copy can take it.
    instance_lock_release();
    std::vector<std::string> argv = {s.restart};
    argv.insert(argv.end(), s.restart_args.begin(), s.restart_args.end());
    start_detached(argv);
    s.restart.clear();
    s.restart_args.clear();
}

std::string pending_restart() { return state().restart; }

void set_update_exe_for_tests(const std::string& exe) { state().exe_for_tests = exe; }

void reset_updater() {
    // The worker is stopped first, so no thread touches the shared fields while they are cleared.
    stop_update_check();
    UpdaterState& s = state();
    discard_staged_update(s.staged);
    s.staged = {};
    s.restart.clear();
    s.restart_args.clear();
    s.exe_for_tests.clear();
    std::lock_guard lock(s.mutex);
    s.cancel = false;
    s.have_result = false;
    s.result = {};
    s.ui = {};
}

}  // namespace tl

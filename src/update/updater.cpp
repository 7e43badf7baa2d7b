#include "update/updater.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/message_queue.h"
#include "base/ui_services.h"
#include "platform/paths.h"
#include "speech/speech.h"

namespace tl {
namespace {

struct UpdaterState {
    std::thread worker;                 // GUI thread starts and joins it
    std::mutex mutex;                   // guards the fields below, shared with the worker
    std::condition_variable wake;
    bool cancel = false;
    bool have_result = false;
    CheckResult result;
    bool automatic = false;
    std::atomic<bool> cancel_flag{false};   // the request's own cancel (read by libcurl's thread)
    UpdateUi ui;                         // GUI thread
};

UpdaterState& state() {
    static UpdaterState s;
    return s;
}

void run_check(bool automatic) {
    UpdaterState& s = state();
    if (automatic) {
        std::unique_lock lock(s.mutex);
        if (s.wake.wait_for(lock, std::chrono::seconds(3), [&] { return s.cancel; })) return;
    }
    CheckResult r = check_for_update(update_base_url(), &s.cancel_flag);
    {
        std::lock_guard lock(s.mutex);
        if (s.cancel) return;
        s.result = std::move(r);
        s.automatic = automatic;
        s.have_result = true;
    }
    post_message(kMsgUpdateInfo, 0, 0);
}

std::string exe_path() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

UpdateUi& update_ui() { return state().ui; }

void start_update_check(bool automatic) {
    UpdaterState& s = state();
    if (s.worker.joinable()) {
        std::unique_lock lock(s.mutex);
        if (!s.have_result && !s.cancel) return;   // one check at a time
        lock.unlock();
        s.worker.join();
    }
    {
        std::lock_guard lock(s.mutex);
        s.cancel = false;
        s.have_result = false;
    }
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
    if (s.worker.joinable()) s.worker.join();
}

std::string hand_over_download(const UpdateDownloadResult& d, const std::string& download_folder) {
    const std::string name = d.path.substr(d.path.find_last_of('/') + 1);
    std::string target = path_join(download_folder.empty() ? std::string(".") : download_folder, name);
    if (std::rename(d.path.c_str(), target.c_str()) != 0) {
        // Another file system: the file stays where it was downloaded, which the user is told.
        target = d.path;
    } else {
        ::rmdir(d.path.substr(0, d.path.find_last_of('/')).c_str());
    }
    return "Downloaded " + name + ". Install it with your package manager.";
}

void show_update_result() {
    UpdaterState& s = state();
    CheckResult r;
    bool automatic;
    {
        std::lock_guard lock(s.mutex);
        if (!s.have_result) return;
        r = s.result;
        automatic = s.automatic;
    }
    if (s.worker.joinable()) s.worker.join();
    const char* caption = "Check for Updates";
    if (!r.ok) {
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
    std::string text = "A new version of Tunelark is available!\n\nCurrent version: " + build_version() + " (" +
                       build_commit() + ")\nLatest version: " + latest.version;
    if (!latest.commit.empty()) text += " (" + latest.commit.substr(0, 7) + ")";
    text += "\n\nDo you want to download and install the update?";
    speak("Update available. " + latest.version, true);
    if (!ui().ask_yes_no(text, "Update Available")) return;

    const InstallKind kind = detect_install_kind(exe_path());
    const ReleaseAsset* asset = pick_asset(latest, kind, machine_arch());
    if (!asset) {
        const std::string none = "No Linux download available for this release.";
        speak(none, true);
        ui().message_box(none, caption, MessageIcon::Error);
        return;
    }
    if (!s.ui.download) return;
    UpdateDownloadResult d = s.ui.download(latest, *asset);
    if (d.cancelled) return;
    if (!d.ok) {
        speak(d.error, true);
        ui().message_box(d.error, "Error", MessageIcon::Error);
        return;
    }
    // Every kind goes to the user for now: a package manager's copy must never be replaced,
    // and the portable kinds are handed over the same way.
    const std::string folder = s.ui.download_folder ? s.ui.download_folder() : std::string();
    const std::string said = hand_over_download(d, folder);
    speak(said, true);
    if (s.ui.open_folder) s.ui.open_folder(folder);
    ui().message_box(said, "Update", MessageIcon::Information);
}

void reset_updater() {
    stop_update_check();
    UpdaterState& s = state();
    std::lock_guard lock(s.mutex);
    s.cancel = false;
    s.have_result = false;
    s.result = {};
    s.ui = {};
}

}  // namespace tl

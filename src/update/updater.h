// The update check as the player runs it: a worker asks for the release list (at start-up 3 s
// after the window appears, when CheckForUpdates is on, or on Help > Check for Updates) and
// posts the outcome; the GUI thread then speaks and shows it, asks before downloading and hands
// the download to the front end's progress dialog.
//
// The worker and its cancel flag belong to this module; start, show and stop run on the GUI
// thread. Shutdown cancels the worker and waits for it.
#pragma once

#include <functional>
#include <string>

#include "update/update.h"

namespace tl {

// Starts the check on a worker (a check already running is left alone). `automatic`: wait 3 s
// first and report only an available update.
void start_update_check(bool automatic);
// The outcome posted by the worker (kMsgUpdateInfo): the texts, the question, then the download.
void show_update_result();
// Cancels a running check and waits for it.
void stop_update_check();

// The front end's part: the download with its progress dialog (Cancel deletes the partial
// file), returning the result; and opening a folder in the file manager.
struct UpdateUi {
    std::function<UpdateDownloadResult(const Release&, const ReleaseAsset&)> download;
    std::function<void(const std::string& folder)> open_folder;
    std::function<std::string()> download_folder;   // the user's download folder
};
UpdateUi& update_ui();

// After a download, an AppImage or a tarball copy in a folder this process may write is staged
// beside itself (update/install.h); the user hears that the player restarts, and the Exit
// command closes it. The shutdown then swaps the new copy in, and once the event loop has
// ended the copy in place is started again. Anything else goes the way of a .deb below.
//
// Shutdown, after everything is saved and the database is closed: swaps the staged copy in.
// When the swap cannot be made the old copy stays, whole, and it is the one started again.
void finish_update_install();
// After the event loop has ended: lets go of the instance lock and starts the copy now in
// place, when an update was installed. Nothing otherwise.
void start_updated_copy();
// The program start_updated_copy() would start ("" when none).
std::string pending_restart();

// Tests: the running executable as the updater sees it ("" goes back to /proc/self/exe).
void set_update_exe_for_tests(const std::string& exe);

// After a download: a .deb (or a copy owned by the package manager, or one whose folder cannot
// be written) is moved into the user's download folder and the user is told to install it.
// Returns the spoken text.
std::string hand_over_download(const UpdateDownloadResult& d, const std::string& download_folder);

// Tests: no worker, no pending result, no front end.
void reset_updater();

}  // namespace tl

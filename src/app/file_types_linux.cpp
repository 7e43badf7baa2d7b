/*
 * Makes the player the user's default for its MIME types through xdg-mime, and puts the earlier
 * defaults back on request. A single worker thread, kept in a shared static, runs xdg-mime. Both
 * public calls first join any worker still running, so at most one exists and unregister never
 * overlaps a registration. The earlier defaults are written to the settings file before the worker
 * starts.
 */
#include "app/file_types.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/ini_file.h"
#include "base/log.h"
#include "base/settings.h"
#include "i18n/strings.h"
#include "platform/file_types.h"
#include "platform/paths.h"
#include "speech/speech.h"

namespace tl {
namespace {

constexpr const char* kSection = "FileTypes";

struct FileTypesState {
    std::thread worker;   // GUI thread starts and joins it
};

FileTypesState& state() {
    static FileTypesState s;
    return s;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A copy that is not installed has no desktop entry in the system folders: it writes one naming
// its own path (only when it differs from what is there).
void write_portable_desktop_entry() {
    if (is_installed_copy()) return;
    const std::string path = user_desktop_entry_path();
    if (path.empty()) return;
    const std::string text = desktop_entry_text(path_join(exe_folder(), "tunelark"));
    if (file_exists(path) && read_text(path) == text) return;
    make_dirs(path.substr(0, path.rfind('/')));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

void wait_file_types_worker() {
    FileTypesState& s = state();
    if (s.worker.joinable()) s.worker.join();
}

int register_all_file_types() {
    // Joined first, because assigning a new thread to a std::thread that is still joinable ends
    // the program.
    wait_file_types_worker();
    std::vector<std::string> missing;
    IniEntries previous;
    for (const std::string& type : supported_mime_types()) {
        if (is_registered(type)) continue;
        missing.push_back(type);
        const std::string before = user_default_entry(type);
        // A type with no earlier default is handed to xdg-mime but not recorded, so unregister
        // later removes our entry for it.
        if (!before.empty()) previous.emplace_back(type, before);
    }
    if (missing.empty()) return 0;
    write_portable_desktop_entry();
    if (!previous.empty()) {
        const std::string path = settings_path();
        IniDocument doc;
        ini_load(path, doc);
        for (const auto& [type, before] : previous) ini_set_string(doc, kSection, type, before);
        ini_save(path, doc);
    }
    // The lambda holds its own copy of the type list, since this function returns before the
    // worker ends.
    state().worker = std::thread([missing] {
        if (!run_xdg_mime_default(kDesktopEntryId, missing)) {
            log_write("FileTypes", "xdg-mime default failed for " + std::to_string(missing.size()) + " types");
            speak(tr("Could not register file types"));
        }
    });
    return static_cast<int>(missing.size());
}

void unregister_all_file_types() {
    wait_file_types_worker();
    const std::string path = settings_path();
    IniDocument doc;
    ini_load(path, doc);
    std::map<std::string, std::string> recorded;
    for (const auto& [type, before] : ini_get_section(doc, kSection)) recorded[type] = before;
    std::map<std::string, std::string> changes;
    for (const std::string& type : supported_mime_types()) {
        if (!is_registered(type)) continue;   // not ours, or another program's since
        auto it = recorded.find(type);
        // An empty string asks for our entry to be removed where no earlier default was recorded.
        changes[type] = it == recorded.end() ? std::string() : it->second;
    }
    if (!changes.empty() && !set_user_default_entries(changes))
        log_write("FileTypes", "the user's mimeapps.list could not be written");
    // The recorded section is removed even when the user's defaults could not be written.
    if (ini_has_section(doc, kSection)) {
        ini_remove_section(doc, kSection);
        ini_save(path, doc);
    }
}

}  // namespace tl

/*
 * Collects the playable files under a folder with bounded effort. scan_folder builds one Scan from
 * the shared limits. run refuses folders that are not ordinary, records the starting file system's
 * id, then enter recurses through list_folder callbacks, appending playable files and descending
 * into folders on the same file system until a depth, folder-count, file-count or time bound stops
 * it. FolderScanNote merges the results of several scans into one message for the user.
 */
#include "playback/folder_scan.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"
#include "i18n/strings.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "speech/speech.h"

namespace tl {
namespace {

// Folders deeper than this are skipped silently, without marking the scan as cut.
constexpr int kMaxDepth = 32;

// One scan under way: its bounds, what it has counted, and the file system it stays on.
class Scan {
public:
    // The deadline is fixed here, so the time bound covers the whole recursive scan.
    Scan(std::vector<std::string>& list, const FolderScanLimits& limits)
        : list_(list), limits_(limits), deadline_(std::chrono::steady_clock::now() + limits.max_time) {}

    FolderScanResult run(const std::string& folder, int depth) {
        if (folder_place(folder) != FolderPlace::ordinary) {
            result_.refused = true;
            return result_;
        }
        // If the id cannot be read, same_device_ stays false and sub-folders are entered without a
        // device check.
        same_device_ = file_system_id(folder, device_);
        enter(folder, depth);
        return result_;
    }

private:
    bool out_of_time() {
        // Once cut is set it stays set, so every later check also reports the scan as stopped.
        if (std::chrono::steady_clock::now() >= deadline_) result_.cut = true;
        return result_.cut;
    }

    void enter(const std::string& folder, int depth) {
        if (depth > kMaxDepth || result_.cut) return;
        if (folders_ >= limits_.max_folders || out_of_time()) {
            result_.cut = true;
            return;
        }
        ++folders_;
        list_folder(folder, [&](const std::string& name, FileKind kind) {
            if (result_.cut) return;   // the listing runs to its end; nothing more is taken
            std::string full = path_join(folder, name);
            // When the listing gives no kind, the entry's status is read; an entry that still has
            // no kind is skipped.
            if (kind == FileKind::none) {
                kind = file_status(full, false).kind;
                if (kind == FileKind::none) return;
            }
            if (kind == FileKind::folder) {
                // Another file system mounted here (a disk, a share, a pseudo-file system) is
                // not entered.
                std::uint64_t id = 0;
                // A sub-folder whose id cannot be read is skipped, just like one on another file
                // system.
                if (same_device_ && (!file_system_id(full, id) || id != device_)) return;
                enter(full, depth + 1);
            } else if (kind == FileKind::file && is_playable_extension(name)) {
                // With max_files at 10000, the 10001st playable file sets cut and is not added.
                if (result_.files >= limits_.max_files || out_of_time()) {
                    result_.cut = true;
                    return;
                }
                list_.push_back(std::move(full));
                ++result_.files;
            }
        });
    }

    std::vector<std::string>& list_;
    const FolderScanLimits limits_;
    const std::chrono::steady_clock::time_point deadline_;
    bool same_device_ = false;   // the first folder's file system is known: stay on it
    std::uint64_t device_ = 0;
    std::size_t folders_ = 0;
    FolderScanResult result_;
};

}  // namespace

FolderScanLimits& folder_scan_limits() {
    static FolderScanLimits limits;
    return limits;
}

const std::vector<std::string_view>& playable_extensions() {
    static const std::vector<std::string_view> table = {
        ".mp3", ".mp2", ".mp1", ".wav", ".ogg", ".oga", ".flac", ".m4a", ".m4b", ".m4r", ".mp4",
        ".wma", ".wmv", ".aac", ".opus", ".aiff", ".aif", ".ape", ".wv", ".alac", ".mid", ".midi",
        ".rmi", ".kar", ".dff", ".dsf", ".cda", ".mod", ".s3m", ".xm", ".it", ".mtm", ".umx"};
    return table;
}

bool is_playable_extension(std::string_view path) {
    std::string ext = extension_lower(path);
    if (ext.empty()) return false;
    const auto& table = playable_extensions();
    return std::find(table.begin(), table.end(), ext) != table.end();
}

FolderScanResult scan_folder(const std::string& folder, std::vector<std::string>& list, int depth) {
    return Scan(list, folder_scan_limits()).run(folder, depth);
}

void FolderScanNote::add(const FolderScanResult& result) {
    refused = refused || result.refused;
    // Later cut scans leave cut_files unchanged.
    if (result.cut && !cut) {
        cut = true;
        cut_files = result.files;
    }
}

std::string folder_scan_note_text(const FolderScanNote& note) {
    std::string text;
    if (note.cut)
        text = format(tr("Folder too large: only the first %d files were added").c_str(), static_cast<int>(note.cut_files));
    if (note.refused) {
        // When both notes apply, they are joined with ". " into one text.
        if (!text.empty()) text += ". ";
        text += tr("Folder skipped: a whole disk or a system folder");
    }
    return text;
}

void speak_folder_scan_note(const FolderScanNote& note, bool interrupt) {
    const std::string text = folder_scan_note_text(note);
    if (!text.empty()) speak(text, interrupt);
}

}  // namespace tl

#include "playback/folder_scan.h"

#include <algorithm>

#include "base/text.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace tl {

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

void scan_folder(const std::string& folder, std::vector<std::string>& list, int depth) {
    if (depth > 32) return;
    list_folder(folder, [&](const std::string& name, FileKind kind) {
        std::string full = path_join(folder, name);
        if (kind == FileKind::none) {
            kind = file_status(full, false).kind;
            if (kind == FileKind::none) return;
        }
        if (kind == FileKind::folder)
            scan_folder(full, list, depth + 1);
        else if (kind == FileKind::file && is_playable_extension(name))
            list.push_back(std::move(full));
    });
}

}  // namespace tl

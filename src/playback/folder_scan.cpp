#include "playback/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/text.h"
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
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string full = path_join(folder, name);
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat(full.c_str(), &st) != 0) continue;
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            scan_folder(full, list, depth + 1);
        else if (type == DT_REG && is_playable_extension(name))
            list.push_back(std::move(full));
    }
    ::closedir(dir);
}

}  // namespace tl

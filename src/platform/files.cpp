// The UTF-8 path helpers, the same on every system: std::filesystem reads a char8_t text as UTF-8.
#include "platform/files.h"

namespace tl {

std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_string(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace tl

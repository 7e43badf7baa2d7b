#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tl {

bool list_folder(const std::string& folder, const std::function<void(const std::string& name, FileKind kind)>& each) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (struct dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        FileKind kind = FileKind::none;
        switch (e->d_type) {
            case DT_UNKNOWN: break;
            case DT_REG: kind = FileKind::file; break;
            case DT_DIR: kind = FileKind::folder; break;
            case DT_LNK: kind = FileKind::link; break;
            default: kind = FileKind::other; break;
        }
        each(name, kind);
    }
    ::closedir(dir);
    return true;
}

std::string temp_folder() { return "/tmp"; }

bool make_folder(const std::string& path, unsigned mode) {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

std::string make_temp_folder(const std::string& prefix) {
    std::string tmpl = prefix + "XXXXXX";
    return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

std::string make_temp_file(const std::string& prefix) {
    std::string tmpl = prefix + "XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return {};
    ::close(fd);
    return tmpl;
}

std::string real_path(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out = real;
    std::free(real);
    return out;
}

bool hard_link(const std::string& from, const std::string& to) { return ::link(from.c_str(), to.c_str()) == 0; }

bool copy_link(const std::string& from, const std::string& to) {
    std::vector<char> target(4096);
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
    return n >= 0 && ::symlink(std::string(target.data(), static_cast<size_t>(n)).c_str(), to.c_str()) == 0;
}

bool exchange_paths(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace tl

#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace tl {
namespace {

// The f_type values (linux/magic.h) of the file systems the kernel makes up from its own state:
// nothing in them is music, and some (proc, sysfs) hold tens of thousands of folders.
constexpr unsigned long kPseudoFileSystems[] = {
    0x9fa0,        // proc
    0x62656572,    // sysfs
    0x1cd1,        // devpts
    0x64626720,    // debugfs
    0x74726163,    // tracefs
    0x73636673,    // securityfs
    0x27e0eb,      // cgroup
    0x63677270,    // cgroup2
    0xcafe4a11,    // bpf
    0x62656570,    // configfs
    0x6165676c,    // pstore
    0xde5e81e4,    // efivarfs
    0x42494e4d,    // binfmt_misc
    0x65735543,    // fusectl
    0x19800202,    // mqueue
    0x958458f6,    // hugetlbfs
    0x0187,        // autofs
};

bool is_pseudo_file_system(unsigned long type) {
    for (unsigned long t : kPseudoFileSystems)
        if (t == type) return true;
    return false;
}

// `path` is `top` or lies below it.
bool is_at_or_below(const std::string& path, std::string_view top) {
    return path.compare(0, top.size(), top) == 0 && (path.size() == top.size() || path[top.size()] == '/');
}

bool device_of(const std::string& path, dev_t& dev) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    dev = st.st_dev;
    return true;
}

}  // namespace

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

FolderPlace folder_place(const std::string& path) {
    const std::string real = real_path(path);
    if (real.empty()) return FolderPlace::ordinary;   // nothing there to scan
    if (real == "/") return FolderPlace::root;
    for (std::string_view top : {"/proc", "/sys", "/dev"})
        if (is_at_or_below(real, top)) return FolderPlace::system;
    // /run is the system's own tmpfs; a removable disk mounted below it (/run/media/NAME/DISK)
    // has a file system of its own and is an ordinary folder.
    dev_t run = 0, here = 0;
    if (is_at_or_below(real, "/run") && device_of("/run", run) && device_of(real, here) && run == here)
        return FolderPlace::system;
    struct statfs fs {};
    if (::statfs(real.c_str(), &fs) == 0 && is_pseudo_file_system(static_cast<unsigned long>(fs.f_type)))
        return FolderPlace::system;
    return FolderPlace::ordinary;
}

bool file_system_id(const std::string& path, std::uint64_t& id) {
    dev_t dev = 0;
    if (!device_of(path, dev)) return false;
    id = static_cast<std::uint64_t>(dev);
    return true;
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

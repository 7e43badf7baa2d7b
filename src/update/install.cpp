#include "update/install.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#ifdef TL_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstallFailed = "Failed to install update.";

size_t last_separator(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i)
        if (is_path_separator(path[i - 1])) return i - 1;
    return std::string::npos;
}

std::string parent_of(const std::string& path) {
    const size_t slash = last_separator(path);
    if (slash == std::string::npos) return ".";
    const size_t root = path_root_size(path);
    return slash < root ? path.substr(0, root) : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const size_t slash = last_separator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_root(const std::string& path) { return !path.empty() && path_root_size(path) == path.size(); }

bool writable_folder(const std::string& folder) { return can_write_folder(folder); }

// A root folder the swap may replace as a whole: one that is plainly this program's own
// ("Tunelark", "tunelark-1.2.0-x86_64"), never a shared prefix such as /usr/local or ~/bin.
bool own_folder_name(const std::string& root) {
    std::string name = name_of(root);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find("tunelark") != std::string::npos;
}

// A member name that stays inside the folder it is unpacked into.
bool safe_member(std::string name) {
    while (name.rfind("./", 0) == 0) name.erase(0, 2);
    if (name.empty() || name == "." || name[0] == '/') return false;
    // Nor a Windows path in disguise: a drive ("C:x") or a backslash ("..\\x").
    if (name.find_first_of("\\:") != std::string::npos) return false;
    size_t from = 0;
    while (from <= name.size()) {
        size_t slash = name.find('/', from);
        if (slash == std::string::npos) slash = name.size();
        if (name.compare(from, slash - from, "..") == 0 && slash - from == 2) return false;
        from = slash + 1;
    }
    return true;
}

// Every entry of `old_root` that `new_root` lacks is brought over: files as hard links (a copy
// where the file system has none), links as links, folders made and filled the same way. What
// the new copy has wins. The old copy is not changed.
bool carry_over(const std::string& old_root, const std::string& new_root) {
    std::error_code ec;
    fs::directory_iterator it(fs_path(old_root), ec);
    if (ec) return false;
    for (const fs::directory_entry& entry : it) {
        const std::string name = path_string(entry.path().filename());
        const std::string from = path_join(old_root, name);
        const std::string to = path_join(new_root, name);
        const FileStatus src = file_status(from, false);
        if (src.kind == FileKind::none) return false;
        const FileStatus dst = file_status(to, false);
        const bool exists = dst.kind != FileKind::none;
        if (src.kind == FileKind::folder) {
            if (!exists) {
                if (!make_folder(to, src.mode)) return false;
            } else if (dst.kind != FileKind::folder) {
                continue;
            }
            if (!carry_over(from, to)) return false;
        } else if (exists) {
            continue;
        } else if (src.kind == FileKind::link) {
            if (!copy_link(from, to)) return false;
        } else if (src.kind == FileKind::file) {
            if (!hard_link(from, to) && !copy_file_synced(from, to, src.mode)) return false;
        }
        // Sockets, pipes and devices are not the user's files; they stay behind.
    }
    return true;
}

void remove_tree(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(fs_path(path), ec);
}

bool make_private_folder(const std::string& parent, std::string& out) {
    out = make_temp_folder(path_join(parent, ".tunelark-update-"));
    if (out.empty()) return false;
    // The unpacker refuses to write through links: give it the path without any.
    if (std::string real = real_path(out); !real.empty()) out = real;
    return true;
}

#ifdef TL_HAVE_LIBARCHIVE
bool extract_with_libarchive(const std::string& archive_path, const std::string& folder, std::string& error) {
    archive* in = archive_read_new();
    archive_read_support_filter_all(in);
    archive_read_support_format_tar(in);
    archive_read_support_format_zip(in);
    archive* out = archive_write_disk_new();
    // No owners and no set-id bits from the archive: the files belong to the user, their modes
    // masked by the umask; nothing is written through a link or outside the folder.
    archive_write_disk_set_options(out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    std::FILE* file = open_file(archive_path, "rb");
    bool ok = file && archive_read_open_FILE(in, file) == ARCHIVE_OK;
    int members = 0;
    while (ok) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            ok = false;
            break;
        }
        const char* name = archive_entry_pathname_utf8(entry);
        const char* hardlink = archive_entry_hardlink_utf8(entry);
        const auto type = archive_entry_filetype(entry);
        if (!name || !safe_member(name) || (hardlink && !safe_member(hardlink)) ||
            (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
            ok = false;
            break;
        }
        // UTF-8 in and out, so that names and folders beyond ASCII reach the system unchanged.
        const std::string member = path_join(folder, name);
        const std::string link_target = hardlink ? path_join(folder, hardlink) : std::string();
        archive_entry_update_pathname_utf8(entry, member.c_str());
        if (hardlink) archive_entry_update_hardlink_utf8(entry, link_target.c_str());
        if (archive_write_header(out, entry) < ARCHIVE_WARN) {
            ok = false;
            break;
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int d;
        while ((d = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) {
                d = ARCHIVE_FATAL;
                break;
            }
        }
        if (d != ARCHIVE_EOF || archive_write_finish_entry(out) < ARCHIVE_WARN) {
            ok = false;
            break;
        }
        ++members;
    }
    if (archive_write_close(out) < ARCHIVE_WARN) ok = false;
    archive_write_free(out);
    archive_read_free(in);
    if (file) std::fclose(file);
    if (ok && members == 0) ok = false;
    if (!ok) error = kInstallFailed;
    return ok;
}
#endif

std::string tar_program() {
    for (const char* p : {"/usr/bin/tar", "/bin/tar"})
        if (is_executable_file(p)) return p;
    return {};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from < text.size()) {
        size_t nl = text.find('\n', from);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return out;
}

// The user's settings and library in a portable copy: copies of them in the archive never take
// their place.
void drop_users_files(const StagedUpdate& s) {
    for (const char* name : {"Tunelark.ini", "Tunelark.db", "Tunelark.db-journal", "Tunelark.db-wal", "Tunelark.db-shm"})
        if (file_status(path_join(s.target, name), false).kind != FileKind::none) remove_tree(path_join(s.staged, name));
}

// The renames of a file-by-file swap, undone in reverse order when one fails.
struct FileMoves {
    std::vector<std::pair<std::string, std::string>> done;   // from, to
    bool move(const std::string& from, const std::string& to) {
        if (!rename_path(from, to)) return false;
        done.emplace_back(from, to);
        return true;
    }
    void undo() {
        for (auto it = done.rbegin(); it != done.rend(); ++it) rename_path(it->second, it->first);
        done.clear();
    }
};

// Windows cannot rename the folder of a running program, but it can rename the program itself:
// every file of the new copy takes its place in `target`, the old file it replaces stepping
// aside into `aside` first; folders only the new copy has move in whole. Files only the old
// copy has (the user's, yt-dlp) stay where they are.
bool move_in_files(const std::string& from_root, const std::string& target, const std::string& aside,
                   FileMoves& moves) {
    std::vector<std::pair<std::string, FileKind>> entries;
    if (!list_folder(from_root, [&](const std::string& name, FileKind kind) { entries.emplace_back(name, kind); }))
        return false;
    if (!folder_exists(aside) && !make_folder(aside, 0700)) return false;
    for (auto [name, kind] : entries) {
        const std::string from = path_join(from_root, name);
        if (kind == FileKind::none) kind = file_status(from, false).kind;
        const std::string to = path_join(target, name);
        const FileKind there = file_status(to, false).kind;
        if (kind == FileKind::folder && there == FileKind::folder) {
            if (!move_in_files(from, to, path_join(aside, name), moves)) return false;
            continue;
        }
        if (there != FileKind::none && !moves.move(to, path_join(aside, name))) return false;
        if (!moves.move(from, to)) return false;
    }
    return true;
}

}  // namespace

InPlaceTarget in_place_target(InstallKind kind, const std::string& exe, const std::string& appimage) {
    InPlaceTarget t;
    t.kind = kind;
    if (kind == InstallKind::appimage) {
        if (is_absolute_path(appimage)) t.target = appimage;
    } else if (kind == InstallKind::tarball && is_absolute_path(exe)) {
        const std::string folder = parent_of(exe);
        if (name_of(folder) == "bin" && folder != "/bin") {
            t.target = parent_of(folder);
            t.exe_in_root = "bin/" + name_of(exe);
        } else {
            t.target = folder;
            t.exe_in_root = name_of(exe);
        }
        if (is_root(t.target)) t = InPlaceTarget{kind, {}, {}};
    } else if ((kind == InstallKind::zip || kind == InstallKind::setup) && is_absolute_path(exe)) {
        t.target = parent_of(exe);
        t.exe_in_root = name_of(exe);
        if (is_root(t.target)) t = InPlaceTarget{kind, {}, {}};
    }
    return t;
}

bool in_place_writable(const InPlaceTarget& t) {
    if (t.target.empty()) return false;
    switch (t.kind) {
        case InstallKind::appimage: return file_exists(t.target) && writable_folder(parent_of(t.target));
        case InstallKind::tarball:
            return own_folder_name(t.target) && writable_folder(t.target) && writable_folder(parent_of(t.target));
        // Files are replaced one by one inside the folder (the installer works the same way).
        case InstallKind::zip:
        case InstallKind::setup: return writable_folder(t.target);
        default: return false;
    }
}

void remove_update_leftovers(const std::string& folder) {
    std::vector<std::string> leftovers;
    list_folder(folder, [&](const std::string& name, FileKind kind) {
        if (name.rfind(".tunelark-update-", 0) != 0) return;
        if (kind == FileKind::none) kind = file_status(path_join(folder, name), false).kind;
        if (kind == FileKind::folder) leftovers.push_back(name);
    });
    for (const std::string& name : leftovers) remove_tree(path_join(folder, name));
}

bool looks_like_windows_program(const std::string& path) {
    std::FILE* f = open_file(path, "rb");
    if (!f) return false;
    char head[2] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == sizeof head && head[0] == 'M' && head[1] == 'Z';
}

bool looks_like_appimage(const std::string& path) {
    std::FILE* f = open_file(path, "rb");
    if (!f) return false;
    unsigned char head[11] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == sizeof head && std::memcmp(head, "\x7f" "ELF", 4) == 0 && head[8] == 'A' &&
           head[9] == 'I' && (head[10] == 1 || head[10] == 2);
}

bool extract_tarball_with_tar(const std::string& archive, const std::string& folder, std::string& error) {
    error = kInstallFailed;
    const std::string tar = tar_program();
    if (tar.empty()) return false;
    // Names (as stored: -P keeps a leading "/" or "../" in the listing) and kinds first: every
    // member must stay inside the folder and be a file, a folder or a link.
    ChildRun list;
    list.argv = {tar, "-t", "-P", "-f", archive};
    list.deadline_ms = 120000;
    ChildRun detail = list;
    detail.argv = {tar, "-t", "-v", "-P", "-f", archive};
    const ChildResult names = run_child(list);
    const ChildResult kinds = run_child(detail);
    if (!names.ok() || !kinds.ok()) return false;
    const std::vector<std::string> name_lines = lines_of(names.out), kind_lines = lines_of(kinds.out);
    if (name_lines.empty() || name_lines.size() != kind_lines.size()) return false;
    for (size_t i = 0; i < name_lines.size(); ++i) {
        const char kind = kind_lines[i].empty() ? '?' : kind_lines[i][0];
        if (!safe_member(name_lines[i]) || (kind != '-' && kind != 'd' && kind != 'l' && kind != 'h')) return false;
    }
    ChildRun unpack;
    unpack.argv = {tar, "-x", "-f", archive, "-C", folder, "--no-same-owner", "--no-same-permissions"};
    unpack.deadline_ms = 600000;
    if (!run_child(unpack).ok()) return false;
    error.clear();
    return true;
}

bool extract_tarball(const std::string& archive, const std::string& folder, std::string& error) {
#ifdef TL_HAVE_LIBARCHIVE
    return extract_with_libarchive(archive, folder, error);
#else
    return extract_tarball_with_tar(archive, folder, error);
#endif
}

StagedUpdate stage_update(const std::string& downloaded, const InPlaceTarget& t) {
    StagedUpdate s;
    s.kind = t.kind;
    s.target = t.target;
    s.error = kInstallFailed;
    if (t.target.empty()) return s;
    if (t.kind == InstallKind::appimage) {
        // The new image beside the old one, under a name of its own, ready to be renamed over it.
        s.staged = make_temp_file(path_join(parent_of(t.target), "." + name_of(t.target) + ".update-"));
        if (s.staged.empty()) return s;
        remove_file(s.staged);
        if (!copy_file_synced(downloaded, s.staged, 0755) || !looks_like_appimage(s.staged)) {
            remove_file(s.staged);
            s.staged.clear();
            return s;
        }
        s.start = t.target;
        s.ok = true;
        s.error.clear();
        return s;
    }
    if (t.kind == InstallKind::setup) {
        // The installer waits in a private folder of the copy it updates; it runs once the
        // player has ended, and the next start removes the folder.
        if (!make_private_folder(t.target, s.work_folder)) return s;
        s.staged = path_join(s.work_folder, "tunelark-setup.exe");
        if (!copy_file_synced(downloaded, s.staged, 0755) || !looks_like_windows_program(s.staged)) {
            discard_staged_update(s);
            s.work_folder.clear();
            s.staged.clear();
            return s;
        }
        s.start = s.staged;
        s.start_args = {"/S", "/START"};
        s.ok = true;
        s.error.clear();
        return s;
    }
    if (t.kind != InstallKind::tarball && t.kind != InstallKind::zip) return s;
    // A zip's copy is swapped file by file inside its folder, so it is unpacked there.
    if (!make_private_folder(t.kind == InstallKind::zip ? t.target : parent_of(t.target), s.work_folder)) return s;
    const std::string unpacked = path_join(s.work_folder, "new");
    std::string error;
    if (!make_folder(unpacked, 0755) || !extract_tarball(downloaded, unpacked, error)) {
        discard_staged_update(s);
        s.work_folder.clear();
        return s;
    }
    // An archive with one top folder holds the copy in it; otherwise the copy is the archive.
    std::vector<std::string> top;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(fs_path(unpacked), ec))
        top.push_back(path_string(e.path().filename()));
    std::string root = unpacked;
    if (top.size() == 1 && file_status(path_join(unpacked, top[0]), false).kind == FileKind::folder)
        root = path_join(unpacked, top[0]);
    const std::string program = path_join(root, t.exe_in_root);
    const FileStatus program_status = file_status(program, false);
    const bool runnable = t.kind == InstallKind::zip ? looks_like_windows_program(program) : (program_status.mode & 0111) != 0;
    if (program_status.kind != FileKind::file || !runnable) {
        discard_staged_update(s);
        s.work_folder.clear();
        return s;
    }
    s.staged = root;
    s.start = path_join(t.target, t.exe_in_root);
    s.ok = true;
    s.error.clear();
    return s;
}

void discard_staged_update(const StagedUpdate& s) {
    if (s.kind == InstallKind::appimage) {
        if (!s.staged.empty()) remove_file(s.staged);
    } else {
        remove_tree(s.work_folder);
    }
}

bool swap_in_update(const StagedUpdate& s, std::string& error) {
    error = kInstallFailed;
    if (!s.ok || s.staged.empty() || s.target.empty()) return false;
    if (s.kind == InstallKind::setup) {
        // The installer does the replacing once it runs.
        error.clear();
        return true;
    }
    if (s.kind == InstallKind::zip) {
        drop_users_files(s);
        FileMoves moves;
        if (!move_in_files(s.staged, s.target, path_join(s.work_folder, "old"), moves)) {
            moves.undo();
            discard_staged_update(s);
            return false;
        }
        // The old files go with the private folder; a running program among them stays until
        // it has ended, and the next start removes what is left.
        discard_staged_update(s);
        error.clear();
        return true;
    }
    if (s.kind == InstallKind::appimage) {
        const FileStatus old_image = file_status(s.target);
        if (old_image.kind != FileKind::none) set_file_mode(s.staged, (old_image.mode & 0777) | 0100);
        if (!rename_path(s.staged, s.target)) {
            remove_file(s.staged);
            return false;
        }
        error.clear();
        return true;
    }
    const FileStatus old_root = file_status(s.target);
    drop_users_files(s);
    if (old_root.kind == FileKind::none || !carry_over(s.target, s.staged)) {
        discard_staged_update(s);
        return false;
    }
    set_file_mode(s.staged, old_root.mode);
    if (!exchange_paths(s.staged, s.target)) {
        // A file system without the exchange: the old copy steps aside, the new one takes its
        // name, and the old one comes back when that fails.
        const std::string aside = path_join(s.work_folder, "old");
        if (!rename_path(s.target, aside)) {
            discard_staged_update(s);
            return false;
        }
        if (!rename_path(s.staged, s.target)) {
            // The old copy goes back; should even that fail, it stays whole where it was set
            // aside, and nothing of the private folder is removed.
            if (rename_path(aside, s.target)) discard_staged_update(s);
            return false;
        }
    }
    // The old copy now lies in the private folder, which goes with it.
    discard_staged_update(s);
    error.clear();
    return true;
}

}  // namespace tl

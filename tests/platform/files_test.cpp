/*
 * Exercises the platform file services against real files in a fresh temporary folder per test,
 * which SetUp makes with make_temp_folder and TearDown removes whole. Small stream helpers write
 * and read raw bytes and list names, so each check stands apart from the code under test. The
 * tests under !_WIN32 cover modes, size limits, symbolic links and errno values; the last test
 * holds what every system must keep. Several checks compare the folder's names to prove that no
 * temporary file is left behind.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/folders.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps bytes as they are on every system; a file that cannot be opened reads as an
// empty string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates any old contents first, so the file holds exactly text.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

#ifndef _WIN32
// Keeps the permission bits together with setuid, setgid and sticky (07777); a failed stat gives
// 0.
unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}
#endif

// Names only, so a set comparison shows every entry, a leftover temporary file included.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_folder((fs::temp_directory_path() / "tl-files-").string());
        // A failed folder stops the test before any path is built on an empty name.
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

#ifndef _WIN32
// File modes, size limits and symbolic links are the Linux side of these services.
TEST_F(FilesTest, ReplaceFileWritesWholeAndKeepsPermissions) {
    struct Case {
        const char* what;
        bool exists;
        unsigned old_mode;
        std::string bytes;
        unsigned want_mode;
    };
    // A new file gets 0644 and an existing file keeps its own mode, so 0600 stays 0600; the
    // 200000-byte body must arrive whole, and empty contents leave an empty file.
    const std::vector<Case> cases = {
        {"new file", false, 0, "fresh\n", 0644},
        {"over a private file", true, 0600, "second\n", 0600},
        {"over an open file", true, 0664, std::string(200000, 'x'), 0664},
        {"empty contents", true, 0644, "", 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = at("settings.ini");
        std::error_code ec;
        // Each case reuses the one path, so it is removed first; the error code keeps a missing
        // file from throwing.
        fs::remove(path, ec);
        if (c.exists) {
            write_text(path, "old contents\n");
            ASSERT_EQ(::chmod(path.c_str(), c.old_mode), 0);
        }
        ASSERT_TRUE(replace_file(path, c.bytes));
        EXPECT_EQ(read_text(path), c.bytes);
        EXPECT_EQ(mode_of(path), c.want_mode);
        EXPECT_EQ(names_in(dir_), std::set<std::string>{"settings.ini"});   // no temporary file left
    }
}

TEST_F(FilesTest, ReplaceFileKeepsTheOldFileWhenItFails) {
    const std::string path = at("keep.ini");
    write_text(path, "old contents\n");
    // A write cut short by a file size limit, as a full disk would cut it.
    struct sigaction ignore {}, old_action {};
    // SIGXFSZ is ignored so that a write past RLIMIT_FSIZE fails with an error instead of ending
    // the test process.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    // Only the soft limit drops, to 1000 bytes, so the 5000-byte write below must fail partway,
    // and the old limit can still be restored.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Limit and handler are restored right after the call, before the checks and any later writes.
    const bool written = replace_file(path, std::string(5000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(read_text(path), "old contents\n");
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"keep.ini"});

    // A name held by a folder cannot be replaced: the folder stays, the temporary file goes.
    const std::string folder = at("folder.ini");
    fs::create_directory(folder);
    // A file inside keeps the folder non-empty, and the check below shows its contents survive.
    write_text(folder + "/inside", "x");
    EXPECT_FALSE(replace_file(folder, "new"));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(read_text(folder + "/inside"), "x");
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"folder.ini", "keep.ini"}));

    // No folder to write in.
    EXPECT_FALSE(replace_file(at("missing/file.ini"), "new"));
}

#endif  // !_WIN32

TEST_F(FilesTest, AppendAndSystemFile) {
    const std::string log = at("log.txt");
    // The first call creates the file and the second adds to its end; a missing parent folder
    // makes it fail.
    ASSERT_TRUE(append_to_file(log, "one\n"));
    ASSERT_TRUE(append_to_file(log, "two\n"));
    EXPECT_EQ(read_text(log), "one\ntwo\n");
    EXPECT_FALSE(append_to_file(at("missing/log.txt"), "x"));

    const std::string path = at("take.wav");
    {
        SystemFile f;
        // The SystemFile calls return 0 on success or an errno value.
        ASSERT_EQ(f.create(path, false), 0);
        std::size_t written = 0;
        ASSERT_EQ(f.write("HEADbody", 8, written), 0);
        EXPECT_EQ(written, 8u);
        // Trace: "HEADbody" leaves the position at 8; write_at rewrites bytes 0-3 without moving
        // it, so "+" lands at 8; seek(4) and "BO" then overwrite bytes 4-5, giving "headBOdy+".
        ASSERT_EQ(f.write_at(0, "head", 4), 0);   // the position stays at the end
        ASSERT_EQ(f.write("+", 1, written), 0);
        ASSERT_EQ(f.seek(4), 0);
        ASSERT_EQ(f.write("BO", 2, written), 0);
        EXPECT_EQ(f.close(), 0);
        EXPECT_FALSE(f.is_open());
    }
    EXPECT_EQ(read_text(path), "headBOdy+");
    SystemFile again;
    // With false, an existing path is refused with EEXIST and the object stays closed, so a write
    // reports EBADF.
    EXPECT_EQ(again.create(path, false), EEXIST);   // a new file was asked for
    EXPECT_FALSE(again.is_open());
    std::size_t written = 0;
    EXPECT_EQ(again.write("x", 1, written), EBADF);
    // With true the existing file is opened and cut to zero bytes.
    EXPECT_EQ(again.create(path, true), 0);          // replacing empties it
    EXPECT_EQ(again.close(), 0);
    EXPECT_EQ(read_text(path), "");
    SystemFile nowhere;
    // A missing folder gives ENOENT even when replacing is allowed.
    EXPECT_EQ(nowhere.create(at("missing/x.wav"), true), ENOENT);
    // Of these two codes only ENOSPC counts as a full disk.
    EXPECT_TRUE(is_disk_full_error(ENOSPC));
    EXPECT_FALSE(is_disk_full_error(EACCES));
}

#ifndef _WIN32
TEST_F(FilesTest, StatusKindsAndListing) {
    write_text(at("song.mp3"), "12345");
    fs::create_directory(at("album"));
    fs::create_symlink(at("song.mp3"), at("link.mp3"));
    fs::create_symlink(at("album"), at("link-album"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    struct Case {
        const char* name;
        FileKind followed;
        FileKind itself;
    };
    // The default follows links; passing false describes the link itself, so a dangling link is
    // none when followed and a link when not.
    const Case cases[] = {
        {"song.mp3", FileKind::file, FileKind::file},       {"album", FileKind::folder, FileKind::folder},
        {"link.mp3", FileKind::file, FileKind::link},       {"link-album", FileKind::folder, FileKind::link},
        {"dangling", FileKind::none, FileKind::link},       {"absent", FileKind::none, FileKind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_status(at(c.name)).kind, c.followed);
        EXPECT_EQ(file_status(at(c.name), false).kind, c.itself);
    }
    EXPECT_EQ(file_status(at("song.mp3")).size, 5u);
    // errno is cleared so that the ENOENT seen afterwards comes from file_status.
    errno = 0;
    EXPECT_EQ(file_status(at("absent")).kind, FileKind::none);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(same_file(at("song.mp3"), at("link.mp3")));
    // Paths compare by the file they reach, so a link or a path through ".." matches its target,
    // while a missing path matches nothing, not even itself.
    EXPECT_TRUE(same_file(at("album"), at("album/../album")));
    EXPECT_FALSE(same_file(at("song.mp3"), at("album")));
    EXPECT_FALSE(same_file(at("absent"), at("absent")));

    std::map<std::string, FileKind> listed;
    // When list_folder passes FileKind::none, the callback asks file_status without following
    // links, so links list as links. The expected map also shows that "." and ".." are not
    // reported.
    ASSERT_TRUE(list_folder(dir_, [&](const std::string& name, FileKind kind) {
        listed[name] = kind == FileKind::none ? file_status(at(name), false).kind : kind;
    }));
    const std::map<std::string, FileKind> want = {{"song.mp3", FileKind::file},  {"album", FileKind::folder},
                                                  {"link.mp3", FileKind::link},  {"link-album", FileKind::link},
                                                  {"dangling", FileKind::link}};
    EXPECT_EQ(listed, want);
    // A missing folder makes the listing fail.
    EXPECT_FALSE(list_folder(at("absent"), [](const std::string&, FileKind) {}));
}

TEST_F(FilesTest, Utf8PathsTempNamesAndLinks) {
    const std::string name = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt";   // "été 日本.txt"
    // open_file takes a UTF-8 path and a stdio mode string.
    std::FILE* f = open_file(at(name), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    EXPECT_TRUE(sync_file(f));
    std::fclose(f);
    EXPECT_TRUE(fs::exists(fs_path(at(name))));
    // fs_path and path_string round-trip the UTF-8 name, both as a file name and as a whole path.
    EXPECT_EQ(path_string(fs_path(at(name)).filename()), name);
    EXPECT_EQ(path_string(fs_path(at(name))), at(name));

    std::set<std::string> made;
    for (int i = 0; i < 5; ++i) {
        const std::string folder = make_temp_folder(at("work-"));
        const std::string file = make_temp_file(at("file-"));
        // Each name is the prefix plus six characters, each folder gets mode 0700, and ten
        // distinct names over five rounds show that no name is handed out twice.
        ASSERT_EQ(folder.size(), at("work-").size() + 6);
        ASSERT_EQ(file.size(), at("file-").size() + 6);
        EXPECT_EQ(file_status(folder).kind, FileKind::folder);
        EXPECT_EQ(file_status(file).kind, FileKind::file);
        EXPECT_EQ(mode_of(folder), 0700u);
        made.insert(folder);
        made.insert(file);
    }
    EXPECT_EQ(made.size(), 10u);
    // A prefix inside a missing folder gives an empty string.
    EXPECT_TRUE(make_temp_folder(at("missing/work-")).empty());

    // The copy takes the mode given, here 0750, and refuses a destination that already exists.
    ASSERT_TRUE(copy_file_synced(at(name), at("copy.txt"), 0750));
    EXPECT_EQ(read_text(at("copy.txt")), "x");
    EXPECT_EQ(mode_of(at("copy.txt")), 0750u);
    EXPECT_FALSE(copy_file_synced(at(name), at("copy.txt"), 0644));   // never over a file
    EXPECT_TRUE(hard_link(at("copy.txt"), at("hard.txt")));
    EXPECT_TRUE(same_file(at("copy.txt"), at("hard.txt")));
    // A relative link: copy_link copies its text, so the copy in sub still reads copy.txt, though
    // from sub it names nothing.
    fs::create_symlink("copy.txt", at("rel-link"));
    fs::create_directory(at("sub"));
    ASSERT_TRUE(copy_link(at("rel-link"), at("sub/rel-link")));
    EXPECT_EQ(fs::read_symlink(at("sub/rel-link")), fs::path("copy.txt"));
    // real_path resolves ".." and the link to the same path; a missing path gives an empty string.
    EXPECT_EQ(real_path(at("sub/../rel-link")), real_path(at("copy.txt")));
    EXPECT_EQ(real_path(at("absent")), "");

    write_text(at("a"), "A");
    fs::create_directory(at("b"));
    // The swap is checked only when exchange_paths reports it done; then the folder and the file
    // have traded names.
    if (exchange_paths(at("a"), at("b"))) {   // the file system may not offer the swap
        EXPECT_EQ(file_status(at("a")).kind, FileKind::folder);
        EXPECT_EQ(read_text(at("b")), "A");
    }
    ASSERT_TRUE(rename_path(at("copy.txt"), at(name)));   // over an existing file
    EXPECT_EQ(file_status(at("copy.txt")).kind, FileKind::none);
    // hard.txt shares its data with the file now under the UTF-8 name, since copy.txt was renamed
    // there, so that file is emptied too.
    EXPECT_TRUE(truncate_file(at("hard.txt"), 0));
    EXPECT_EQ(file_status(at("hard.txt")).size, 0u);
    EXPECT_TRUE(set_file_mode(at("hard.txt"), 0600));
    EXPECT_EQ(mode_of(at("hard.txt")), 0600u);
    EXPECT_TRUE(remove_file(at("hard.txt")));
    // The second removal finds nothing and fails.
    EXPECT_FALSE(remove_file(at("hard.txt")));
    fs::create_directory(at("empty"));
    EXPECT_TRUE(remove_empty_folder(at("empty")));
    // sub still holds rel-link, so it is not empty and stays.
    EXPECT_FALSE(remove_empty_folder(at("sub")));   // not empty
    EXPECT_TRUE(can_write_folder(dir_));
    // A file is not a writable folder.
    EXPECT_FALSE(can_write_folder(at(name)));
    EXPECT_TRUE(can_read_file(at(name)));
    EXPECT_FALSE(can_read_file(at("absent")));
}

#endif  // !_WIN32

// What every system keeps: whole replacements with no temporary file left, UTF-8 names, new
// files never written over, renames over an existing file.
TEST_F(FilesTest, ReplaceCopyAndRenameWithUtf8Names) {
    // The second replacement is far larger than the first, and the reopen shows the UTF-8 name
    // still opens.
    const std::string name = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.ini";   // "été 日本.ini"
    ASSERT_TRUE(replace_file(at(name), "first\n"));
    ASSERT_TRUE(replace_file(at(name), std::string(200000, 'x')));
    std::FILE* f = open_file(at(name), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(file_status(at(name)).size, 200000u);
    EXPECT_EQ(path_string(fs_path(at(name)).filename()), name);
    std::map<std::string, FileKind> listed;
    ASSERT_TRUE(list_folder(dir_, [&](const std::string& n, FileKind kind) { listed[n] = kind; }));
    // One entry only: neither replacement left a temporary file.
    EXPECT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.count(name), 1u);
    EXPECT_FALSE(replace_file(at("missing/file.ini"), "new"));

    // Nothing is put in this folder, so remove_empty_folder can take it at the end.
    const std::string folder = make_temp_folder(at("work-"));
    EXPECT_EQ(file_status(folder).kind, FileKind::folder);
    ASSERT_TRUE(copy_file_synced(at(name), at("copy.ini"), 0644));
    EXPECT_FALSE(copy_file_synced(at(name), at("copy.ini"), 0644));   // never over a file
    ASSERT_TRUE(replace_file(at("small.ini"), "small"));
    // Renaming over an existing file: copy.ini takes the 5 bytes of small.ini, and small.ini is
    // gone.
    ASSERT_TRUE(rename_path(at("small.ini"), at("copy.ini")));
    EXPECT_EQ(file_status(at("copy.ini")).size, 5u);
    EXPECT_EQ(file_status(at("small.ini")).kind, FileKind::none);
    EXPECT_TRUE(remove_file(at("copy.ini")));
    EXPECT_FALSE(remove_file(at("copy.ini")));
    EXPECT_TRUE(remove_empty_folder(folder));
    EXPECT_TRUE(can_write_folder(dir_));
    EXPECT_TRUE(can_read_file(at(name)));
    EXPECT_FALSE(can_read_file(at("absent")));
}

}  // namespace
}  // namespace tl

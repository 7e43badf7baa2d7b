// Updating a Windows copy of the player: which release file each copy takes, a portable copy
// swapped in file by file inside its own folder (the user's files kept, every rename undone when
// one fails), and an installed copy's installer kept for its silent run. The file operations are
// the same on both systems, so all but the marker test run on Linux too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#if __has_include(<archive.h>)
#include <archive.h>
#include <archive_entry.h>
// Defined only when the libarchive headers are found; the zip tests below are compiled only then.
#define TL_TEST_ZIP 1
#endif

#include "../support/media.h"
#include "platform/files.h"
#include "update/install.h"
#include "update/update.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using testmedia::read_file;
using testmedia::TempFolder;
using testmedia::utf8_path;
using testmedia::write_file;

// The same place, whichever separators the two spell it with.
bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }
// Strings go through utf8_path first, so names with "é" are read as UTF-8 on each system.
bool same_path(const std::string& a, const std::string& b) { return same_path(utf8_path(a), utf8_path(b)); }

TEST(WindowsUpdateAsset, EachCopyTakesItsFile) {
    auto release = [](std::vector<std::string> names) {
        Release r;
        for (const std::string& n : names) r.assets.push_back({n, "http://h/" + n});
        return r;
    };
    const Release all = release({"App-linux.zip", "App-windows.zip", "App-Setup.exe", "App-macos.zip",
                                 "tunelark_1.0.15_amd64.deb", "App-Setup.exe.sha256"});
    const Release ours = release({"tunelark-1.0.15-x64-windows.zip", "tunelark-1.0.15-x64-setup.exe",
                                  "tunelark-1.0.15-x86_64.tar.gz"});
    const Release generic = release({"App-linux.zip", "App.zip", "yt-dlp.exe"});
    const Release setup_only = release({"tunelark-1.0.15-x64-setup.exe"});
    const Release zip_only = release({"tunelark-1.0.15-win64.zip"});
    const Release arm = release({"tunelark-1.0.15-arm64-windows.zip", "tunelark-1.0.15-x64-windows.zip"});
    struct Case {
        const Release* release;
        InstallKind kind;
        const char* arch;
        const char* name;   // "" = none
    };
    // The setup kind takes the installer and never its ".sha256" file. The zip kind prefers a zip
    // naming Windows, and the tarball kind takes no Windows file. Each architecture takes its own
    // build, as the arm release shows.
    const Case cases[] = {
        {&all, InstallKind::setup, "x86_64", "App-Setup.exe"},
        {&all, InstallKind::zip, "x86_64", "App-windows.zip"},
        {&all, InstallKind::tarball, "x86_64", ""},
        {&ours, InstallKind::setup, "x86_64", "tunelark-1.0.15-x64-setup.exe"},
        {&ours, InstallKind::zip, "x86_64", "tunelark-1.0.15-x64-windows.zip"},
        {&ours, InstallKind::zip, "aarch64", ""},
        {&ours, InstallKind::tarball, "x86_64", "tunelark-1.0.15-x86_64.tar.gz"},
        // A zip that names no system is taken when none names Windows; a program that is not an
        // installer never is.
        {&generic, InstallKind::zip, "x86_64", "App.zip"},
        {&generic, InstallKind::setup, "x86_64", "App.zip"},
        // Each Windows copy takes the other file when its own is missing.
        {&setup_only, InstallKind::zip, "x86_64", "tunelark-1.0.15-x64-setup.exe"},
        {&zip_only, InstallKind::setup, "x86_64", "tunelark-1.0.15-win64.zip"},
        {&arm, InstallKind::zip, "aarch64", "tunelark-1.0.15-arm64-windows.zip"},
        {&arm, InstallKind::zip, "x86_64", "tunelark-1.0.15-x64-windows.zip"},
    };
    for (const Case& c : cases) {
        const ReleaseAsset* a = pick_asset(*c.release, c.kind, c.arch);
        EXPECT_EQ(a ? a->name : std::string(), c.name) << install_kind_name(c.kind) << " " << c.arch;
    }
}

class WindowsCopyTest : public ::testing::Test {
protected:
    // Holds the folder that the old copy is built in; it is removed with the fixture.
    TempFolder tmp;
    // A folder name beyond ASCII, with a space, as users' folders are.
    std::string root = tmp.file("Programmes portables/Tunelark é");
    std::string exe = root + "/tunelark.exe";

    // Builds an old portable copy: program, tool and library, a yt-dlp the user placed in lib, a
    // readme, settings and a library database.
    void SetUp() override {
        fs::create_directories(utf8_path(root + "/lib"));
        fs::create_directories(utf8_path(root + "/docs"));
        write_file(exe, "MZ old program");
        write_file(root + "/tunelark-cli.exe", "MZ old tool");
        write_file(root + "/lib/SDL2.dll", "MZ old library");
        write_file(root + "/lib/yt-dlp.exe", "MZ the user's yt-dlp");
        write_file(root + "/docs/readme.txt", "old readme");
        write_file(root + "/Tunelark.ini", "[Playback]\r\nVolume=40\r\n");
        write_file(root + "/Tunelark.db", "the user's library");
    }

    // Every file of the copy ("lib/SDL2.dll"), with its content; an update's private folder is
    // not part of it.
    std::vector<std::pair<std::string, std::string>> contents() {
        std::vector<std::pair<std::string, std::string>> out;
        // An explicit iterator is used because disable_recursion_pending needs it; it keeps update
        // folders out of the listing.
        for (auto it = fs::recursive_directory_iterator(utf8_path(root)); it != fs::recursive_directory_iterator(); ++it) {
            const fs::directory_entry& e = *it;
            if (e.is_directory() && e.path().filename().string().rfind(".tunelark-update-", 0) == 0) {
                it.disable_recursion_pending();
                continue;
            }
            if (!e.is_regular_file()) continue;
            std::string name = path_string(fs::relative(e.path(), utf8_path(root)));
            // Separators become '/' so names match the expected lists on both systems.
            std::replace(name.begin(), name.end(), '\\', '/');
            out.emplace_back(name, read_file(path_string(e.path())));
        }
        // Sorted so comparisons do not depend on the order the directory is read in.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Looks only at the top folder and counts files as well as folders whose names start with
    // ".tunelark-update-".
    size_t leftovers() {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(utf8_path(root)))
            n += e.path().filename().string().rfind(".tunelark-update-", 0) == 0;
        return n;
    }
};

#ifdef TL_TEST_ZIP
// A zip of (name, content) members, stored as the release's package tool stores them.
bool write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    // Any failed step sets ok to false and skips the remaining members, but the archive is still
    // closed and freed and the file closed.
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    std::FILE* f = open_file(path, "wb");
    bool ok = f && archive_write_open_FILE(a, f) == ARCHIVE_OK;
    for (const auto& [name, content] : members) {
        if (!ok) break;
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
        ok = archive_write_header(a, e) == ARCHIVE_OK &&
             archive_write_data(a, content.data(), content.size()) == static_cast<la_ssize_t>(content.size());
        archive_entry_free(e);
    }
    // The close is called first so it always runs, even after an earlier failure.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    if (f) std::fclose(f);
    return ok;
}

// The new copy updates the program, tool, library and readme, adds lib/default.hrtf, and brings
// its own settings. It has no database and no yt-dlp.
const std::vector<std::pair<std::string, std::string>> kNewCopy = {
    {"tunelark.exe", "MZ new program"},     {"tunelark-cli.exe", "MZ new tool"},
    {"lib/SDL2.dll", "MZ new library"},     {"lib/default.hrtf", "new data"},
    {"docs/readme.txt", "new readme"},      {"Tunelark.ini", "[Playback]\r\nVolume=100\r\n"},
};

// Staging must leave the copy as it was and start the same program with no arguments. After the
// swap, program files are new, the new data file is added, and the user's settings (Volume=40, not
// 100), database and yt-dlp are kept. No private folder may remain.
TEST_F(WindowsCopyTest, PortableCopyIsSwappedFileByFileKeepingTheUsersFiles) {
    const std::string zip = tmp.file("tunelark-9.0.0-x64-windows.zip");
    ASSERT_TRUE(write_zip(zip, kNewCopy));
    const InPlaceTarget target = in_place_target(InstallKind::zip, exe, "");
    ASSERT_TRUE(same_path(target.target, root)) << target.target;
    ASSERT_TRUE(in_place_writable(target));
    const auto before = contents();

    StagedUpdate staged = stage_update(zip, target);
    ASSERT_TRUE(staged.ok) << staged.error;
    EXPECT_EQ(contents(), before) << "staging changed the old copy";
    EXPECT_TRUE(same_path(staged.start, exe)) << staged.start;
    EXPECT_TRUE(staged.start_args.empty());

    std::string error;
    ASSERT_TRUE(swap_in_update(staged, error)) << error;
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Tunelark.db", "the user's library"},   {"Tunelark.ini", "[Playback]\r\nVolume=40\r\n"},
        {"docs/readme.txt", "new readme"},       {"lib/SDL2.dll", "MZ new library"},
        {"lib/default.hrtf", "new data"},        {"lib/yt-dlp.exe", "MZ the user's yt-dlp"},
        {"tunelark-cli.exe", "MZ new tool"},     {"tunelark.exe", "MZ new program"},
    };
    EXPECT_EQ(contents(), want);
    EXPECT_EQ(leftovers(), 0u);
}

TEST_F(WindowsCopyTest, AFailedRenameUndoesEveryOneBeforeIt) {
    const std::string zip = tmp.file("update.zip");
    ASSERT_TRUE(write_zip(zip, kNewCopy));
    StagedUpdate staged = stage_update(zip, in_place_target(InstallKind::zip, exe, ""));
    ASSERT_TRUE(staged.ok) << staged.error;
    const auto before = contents();
    // The place where the old "lib" files would step aside is taken by a file: the swap fails
    // there, after (or before) the files of the top folder have moved.
    fs::create_directories(utf8_path(staged.work_folder + "/old"));
    write_file(staged.work_folder + "/old/lib", "in the way");

    std::string error;
    // Every rename made before the failure must be undone, so the copy is back as it was, and the
    // work folder must be gone.
    EXPECT_FALSE(swap_in_update(staged, error));
    EXPECT_EQ(error, "Failed to install update.");
    EXPECT_EQ(contents(), before) << "the old copy is not whole again";
    EXPECT_EQ(leftovers(), 0u);
}

// Refused archives have no program, a program not starting with "MZ", a name climbing out with '/'
// or '\', or a drive prefix. Each must leave the copy unchanged with no private folder left.
TEST_F(WindowsCopyTest, ArchivesThatAreNotACopyAreRefused) {
    const InPlaceTarget target = in_place_target(InstallKind::zip, exe, "");
    const auto before = contents();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> members;
    };
    const Case cases[] = {
        {"no program", {{"docs/readme.txt", "new readme"}}},
        {"a program that is not one", {{"tunelark.exe", "#!/bin/sh"}}},
        {"a name climbing out", {{"tunelark.exe", "MZ new"}, {"../evil.dll", "MZ"}}},
        {"a backslash path", {{"tunelark.exe", "MZ new"}, {"..\\evil.dll", "MZ"}}},
        {"a drive", {{"tunelark.exe", "MZ new"}, {"C:evil.dll", "MZ"}}},
    };
    for (const Case& c : cases) {
        // The same zip path is written again for each case.
        const std::string zip = tmp.file("bad.zip");
        ASSERT_TRUE(write_zip(zip, c.members)) << c.what;
        StagedUpdate staged = stage_update(zip, target);
        EXPECT_FALSE(staged.ok) << c.what;
        EXPECT_EQ(contents(), before) << c.what;
        EXPECT_EQ(leftovers(), 0u) << c.what;
    }
    // "../evil.dll" from the copy's folder would land in its parent, which must stay without it.
    EXPECT_FALSE(fs::exists(utf8_path(tmp.file("Programmes portables/evil.dll"))));
}
#endif  // TL_TEST_ZIP

// The installer is copied into a private folder directly under the copy and is started with "/S"
// and "/START". The swap leaves the copy untouched and keeps that folder, so exactly one leftover
// remains.
TEST_F(WindowsCopyTest, InstalledCopyKeepsTheInstallerForItsSilentRun) {
    const std::string setup = tmp.file("tunelark-9.0.0-x64-setup.exe");
    write_file(setup, "MZ installer");
    const InPlaceTarget target = in_place_target(InstallKind::setup, exe, "");
    ASSERT_TRUE(same_path(target.target, root)) << target.target;
    const auto before = contents();
    StagedUpdate staged = stage_update(setup, target);
    ASSERT_TRUE(staged.ok) << staged.error;
    EXPECT_EQ(read_file(staged.start), "MZ installer");
    EXPECT_EQ(staged.start_args, (std::vector<std::string>{"/S", "/START"}));
    EXPECT_TRUE(same_path(utf8_path(staged.start).parent_path().parent_path(), utf8_path(root))) << staged.start;
    std::string error;
    EXPECT_TRUE(swap_in_update(staged, error));
    EXPECT_EQ(contents(), before) << "the installer changed the copy before it ran";
    EXPECT_EQ(leftovers(), 1u);

    // The next start clears the private folders of updates, and nothing else.
    fs::create_directories(utf8_path(root + "/.tunelark-settings"));
    write_file(root + "/.tunelark-update-note", "a file, not an update's folder");
    // Only folders with the update prefix are removed: the settings folder and the
    // ".tunelark-update-note" file stay, and the installer copy goes.
    remove_update_leftovers(root);
    EXPECT_EQ(leftovers(), 1u);   // the file
    EXPECT_TRUE(fs::exists(utf8_path(root + "/.tunelark-settings")));
    EXPECT_FALSE(fs::exists(utf8_path(staged.start)));

    // A download that is no Windows program is refused and leaves nothing.
    write_file(setup, "<html>not found</html>");
    // The download no longer starts with "MZ", so staging must refuse it and create no folder; the
    // one leftover is still the note file.
    StagedUpdate refused = stage_update(setup, target);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Failed to install update.");
    EXPECT_EQ(leftovers(), 1u);
}

#ifdef _WIN32
// On Windows an "installed.txt" beside the program turns a zip copy into a setup copy.
TEST(WindowsInstallKind, TheMarkerTellsAnInstalledCopy) {
    TempFolder tmp;
    const std::string exe = tmp.file("tunelark.exe");
    write_file(exe, "MZ");
    EXPECT_EQ(detect_install_kind(exe), InstallKind::zip);
    write_file(tmp.file("installed.txt"), "");
    EXPECT_EQ(detect_install_kind(exe), InstallKind::setup);
}
#endif

}  // namespace
}  // namespace tl

// Linux only: the install kinds it covers (tarball copies, AppImages, .deb packages, the tar
// program) are Linux ones, checked with file modes, shell-script programs and the user "nobody".
#ifndef _WIN32

// Installing an update in place: a tarball copy and an AppImage replaced where they lie, a folder
// that cannot be written handed over like a .deb, and archives that must not be unpacked.
#include "update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../support/fake_speech.h"
#include "../support/fake_ui.h"
#include "../support/http_server.h"
#include "../support/media.h"
#include "../support/process.h"
#include "base/command_ids.h"
#include "base/message_queue.h"
#include "update/updater.h"

#include "support/test_os.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using testmedia::read_file;
using testmedia::run_shell;
using testmedia::shell_path;
using testmedia::TempFolder;
using testmedia::write_file;

// Parent folders are made first because write_file is given the full path. Mode 0755 makes the
// script runnable, which both the restart check and stage_update's program check depend on.
void write_program(const std::string& path, const std::string& said) {
    fs::create_directories(fs::path(path).parent_path());
    // The program leaves a mark beside itself when it is started.
    write_file(path, "#!/bin/sh\necho " + said + " > \"$(dirname \"$0\")/started.txt\"\n");
    ::chmod(path.c_str(), 0755);
}

// The old copy: the program, its readme, and the user's own files beside them.
void make_old_copy(const std::string& root) {
    // The ini, the database and lib/yt-dlp stand for the user's own files; the install tests check
    // that they come through an update unchanged.
    write_program(root + "/tunelark", "old");
    write_file(root + "/readme.txt", "old readme");
    write_file(root + "/Tunelark.ini", "[Playback]\nVolume=40\n");
    write_file(root + "/Tunelark.db", "user's library");
    fs::create_directories(root + "/lib");
    write_file(root + "/lib/yt-dlp", "user's yt-dlp");
}

// A release tarball with one top folder holding the new program and readme.
std::string make_release_tarball(const TempFolder& tmp, const std::string& name) {
    const std::string src = tmp.file("src-" + name);
    // One top folder holding the program, like a release, so staging has to look inside it for the
    // files.
    write_program(src + "/tunelark-999.0.0-x86_64/tunelark", "new");
    write_file(src + "/tunelark-999.0.0-x86_64/readme.txt", "new readme");
    // Settings and a library packed by mistake: never the user's.
    write_file(src + "/tunelark-999.0.0-x86_64/Tunelark.ini", "[Playback]\nVolume=100\n");
    write_file(src + "/tunelark-999.0.0-x86_64/Tunelark.db", "the packer's library");
    const std::string archive = tmp.file(name);
    // EXPECT rather than ASSERT because this helper returns a value; a failed tar leaves a path
    // with no archive, and staging it then fails.
    EXPECT_TRUE(run_shell("tar -C " + shell_path(src) + " -czf " + shell_path(archive) + " tunelark-999.0.0-x86_64"));
    return archive;
}

// A copy of /bin/true carrying the AppImage mark in the ELF header's padding: it still runs.
std::string make_appimage(const std::string& path) {
    // Bytes 8 to 10 lie in the padding of the ELF identification, so the copy still runs; the
    // returned bytes are what the replaced image must equal afterwards.
    std::string bytes = read_file("/bin/true");
    EXPECT_GT(bytes.size(), 16u);
    bytes[8] = 'A';
    bytes[9] = 'I';
    bytes[10] = 2;
    write_file(path, bytes);
    return bytes;
}

// Counts names holding ".update" or starting with ".tunelark-update-"; each bool adds 0 or 1, so
// the result is the number of staging or backup entries left in the folder.
int leftovers(const std::string& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().filename().string().find(".update") != std::string::npos ||
             e.path().filename().string().rfind(".tunelark-update-", 0) == 0;
    return n;
}

// A single release that is neither a draft nor a prerelease, with one asset; {BASE} is filled in
// with the server's address because the route sets fill_base.
std::string release_list(const std::string& asset) {
    return R"([{"tag_name":"v999.0.0","draft":false,"prerelease":false,"body":"notes",)"
           R"("assets":[{"name":")" + asset + R"(","browser_download_url":"{BASE}/dl/asset"}]}])";
}

// SetUp starts each test with an empty queue, the fake UI and speech, and no APPIMAGE, so install
// detection does not see an AppImage unless the test sets one. TearDown resets the updater so
// nothing is left pending for the next test.
class InstallTest : public ::testing::Test {
protected:
    test::FakeSpeech* speech = nullptr;
    TempFolder tmp;
    void SetUp() override {
        clear_messages();
        test::install_fake_ui();
        speech = &test::install_fake_speech();
        tl::testos::unset_env("APPIMAGE");
    }
    void TearDown() override {
        reset_updater();
        test::remove_fake_speech();
        tl::testos::unset_env("TUNELARK_UPDATE_URL");
        tl::testos::unset_env("APPIMAGE");
        clear_messages();
    }

    // Serves a release whose one asset is `asset_bytes` under `asset_name`, answers Yes, and
    // runs the check to its end as the main window does. Returns the commands posted.
    std::vector<int> update_from(const std::string& asset_name, const std::string& asset_bytes) {
        testhttp::Route list;
        list.path = "/repos/quillhaven/Tunelark/releases";
        list.body = release_list(asset_name);
        list.content_type = "application/json";
        list.fill_base = true;
        testhttp::Route file;
        file.path = "/dl/asset";
        file.body = asset_bytes;
        file.content_type = "application/octet-stream";
        // The server lives until update_from returns, long enough for the check and the download
        // to finish; TUNELARK_UPDATE_URL points the check at it.
        testhttp::ServerGuard server({list, file});
        tl::testos::set_env("TUNELARK_UPDATE_URL", server.url(""));
        const std::string downloads = tmp.file("downloads");
        fs::create_directories(downloads);
        // The download goes into the fixture's temporary folder; the lambda refers to tmp, which
        // lives as long as the test.
        update_ui().download = [&](const Release& r, const ReleaseAsset& a) {
            return download_asset(r, a, tmp.path, nullptr, nullptr);
        };
        update_ui().download_folder = [downloads] { return downloads; };
        update_ui().open_folder = [](const std::string&) {};
        test::fake_ui().answer_yes = true;
        start_update_check(false);
        std::vector<int> commands;
        bool shown = false;
        // Polls up to 200 times at 50 ms, about 10 seconds, until the check posts kMsgUpdateInfo;
        // show_update_result is then called as the main window would call it.
        for (int i = 0; i < 200 && !shown; ++i) {
            // What the result posts (the Exit command) is drained in the same turn.
            drain_messages([&](const Message& m) {
                if (m.msg == kMsgUpdateInfo) {
                    show_update_result();
                    shown = true;
                } else if (m.msg == kMsgCommand) {
                    commands.push_back(static_cast<int>(m.wparam));
                }
            });
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(shown);
        // A last drain collects any command that was still in the queue once the result had been
        // shown.
        drain_messages([&](const Message& m) {
            if (m.msg == kMsgCommand) commands.push_back(static_cast<int>(m.wparam));
        });
        return commands;
    }
    std::string said() {
        std::string all;
        // Lines are joined with "|", so a test can search all that was said with one find.
        for (const std::string& line : speech->flush()) all += line + "|";
        return all;
    }
};

TEST_F(InstallTest, TarballCopyIsSwappedInKeepingTheUsersFilesAndStartsAgain) {
    const std::string root = tmp.file("apps/Tunelark");
    make_old_copy(root);
    set_update_exe_for_tests(root + "/tunelark");
    const std::string archive = make_release_tarball(tmp, "release.tar.gz");

    // Answering Yes to a writable tarball copy posts only kCmdExit: the swap waits for the program
    // to shut down.
    const std::vector<int> commands = update_from("tunelark-999.0.0-x86_64.tar.gz", read_file(archive));
    EXPECT_NE(said().find("Installing the update. Tunelark restarts."), std::string::npos);
    EXPECT_EQ(commands, std::vector<int>{kCmdExit});
    // Until the shutdown nothing of the old copy changes.
    EXPECT_EQ(read_file(root + "/readme.txt"), "old readme");
    // The one leftover is the staged copy waiting beside the old one.
    EXPECT_EQ(leftovers(tmp.file("apps")), 1);

    // finish_update_install performs the swap that shutdown would perform.
    finish_update_install();
    EXPECT_EQ(read_file(root + "/readme.txt"), "new readme");
    EXPECT_NE(read_file(root + "/tunelark").find("echo new"), std::string::npos);
    // The user's settings, library and yt-dlp stay as they were; the ini and database packed in
    // the release do not replace them.
    EXPECT_EQ(read_file(root + "/Tunelark.ini"), "[Playback]\nVolume=40\n");
    EXPECT_EQ(read_file(root + "/Tunelark.db"), "user's library");
    EXPECT_EQ(read_file(root + "/lib/yt-dlp"), "user's yt-dlp");
    EXPECT_EQ(leftovers(tmp.file("apps")), 0) << "the old copy and the unpacking folder are gone";
    // The downloads folder is left empty after the install.
    EXPECT_TRUE(fs::is_empty(tmp.file("downloads")));
    // pending_restart names the program that start_updated_copy will run.
    EXPECT_EQ(pending_restart(), root + "/tunelark");

    start_updated_copy();
    // The new script writes "new" into started.txt when it runs, which shows that the updated copy
    // was started.
    EXPECT_EQ(testproc::wait_for_file(root + "/started.txt", 10), "new\n");
    EXPECT_EQ(pending_restart(), "");
}

TEST_F(InstallTest, BinLayoutSwapsTheFolderAboveBin) {
    const std::string root = tmp.file("tunelark-1.0.0");
    write_program(root + "/bin/tunelark", "old");
    fs::create_directories(root + "/share/tunelark");
    write_file(root + "/share/tunelark/installed.txt", "installed");
    const std::string src = tmp.file("src");
    write_program(src + "/tunelark-2.0.0/bin/tunelark", "new");
    const std::string archive = tmp.file("bin.tar.xz");
    ASSERT_TRUE(run_shell("tar -C " + shell_path(src) + " -cJf " + shell_path(archive) + " tunelark-2.0.0"));

    // With the program in bin/, the target is the folder above bin and exe_in_root the program's
    // path inside it.
    const InPlaceTarget t = in_place_target(InstallKind::tarball, root + "/bin/tunelark", "");
    EXPECT_EQ(t.target, root);
    EXPECT_EQ(t.exe_in_root, "bin/tunelark");
    ASSERT_TRUE(in_place_writable(t));
    const StagedUpdate staged = stage_update(archive, t);
    ASSERT_TRUE(staged.ok) << staged.error;
    std::string error;
    ASSERT_TRUE(swap_in_update(staged, error));
    EXPECT_NE(read_file(root + "/bin/tunelark").find("echo new"), std::string::npos);
    // A file that the archive does not carry is still there after the swap.
    EXPECT_EQ(read_file(root + "/share/tunelark/installed.txt"), "installed");
    EXPECT_EQ(staged.start, root + "/bin/tunelark");
}

TEST_F(InstallTest, AppImageIsReplacedByRename) {
    const std::string dir = tmp.file("Applications");
    fs::create_directories(dir);
    const std::string image = dir + "/Tunelark-x86_64.AppImage";
    write_file(image, "old image");
    ::chmod(image.c_str(), 0755);
    // The running program lies under a mount point, so the image to replace is found only through
    // APPIMAGE.
    tl::testos::set_env("APPIMAGE", image);
    set_update_exe_for_tests("/tmp/.mount_Tunelark/usr/bin/tunelark");
    const std::string fresh = make_appimage(tmp.file("new.AppImage"));

    EXPECT_EQ(update_from("Tunelark-999.0.0-x86_64.AppImage", fresh), std::vector<int>{kCmdExit});
    EXPECT_EQ(read_file(image), "old image");
    finish_update_install();
    // The image becomes the downloaded bytes; 0100 is the owner's execute bit, so the new image
    // can still be run.
    EXPECT_EQ(read_file(image), fresh);
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & 0100);
    EXPECT_EQ(leftovers(dir), 0);
    EXPECT_EQ(pending_restart(), image);
}

TEST_F(InstallTest, AFolderOfOtherProgramsGetsThePackageTreatment) {
    // A copy lying among other programs (not in a folder of its own) is never swapped as a
    // whole: the download goes to the user like a .deb.
    const std::string root = tmp.file("tools");
    make_old_copy(root);
    set_update_exe_for_tests(root + "/tunelark");
    const std::string archive = make_release_tarball(tmp, "release.tar.gz");
    EXPECT_TRUE(update_from("tunelark-999.0.0-x86_64.tar.gz", read_file(archive)).empty());
    EXPECT_NE(said().find("Downloaded tunelark-999.0.0-x86_64.tar.gz. Install it with your package manager."),
              std::string::npos);
    EXPECT_TRUE(fs::exists(tmp.file("downloads/tunelark-999.0.0-x86_64.tar.gz")));
    EXPECT_EQ(read_file(root + "/readme.txt"), "old readme");
    finish_update_install();
    EXPECT_EQ(pending_restart(), "");
}

// Runs `check` as the unprivileged user "nobody" in a child process (root writes everywhere);
// its exit status is the answer.
bool as_nobody(const std::function<bool()>& check) {
    // Forking confines the change of user to the child. setgid comes before setuid because once
    // the user is dropped the group can no longer be changed.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // _exit ends the child without running the parent's exit handlers; exit code 3 is kept for
        // a failed change of user, so the parent can tell it from a false answer.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not become nobody";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(InstallTest, ReadOnlyFolderIsNotReplacedInPlace) {
    ::chmod(tmp.path.c_str(), 0755);
    struct Case {
        const char* name;
        mode_t root_mode, parent_mode;
        bool writable;
    } cases[] = {
        {"both writable", 0777, 0777, true},
        {"copy read-only", 0555, 0777, false},
        {"parent read-only", 0777, 0555, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The modes go into the folder name, in decimal, so each case gets a fresh tree.
        const std::string parent = tmp.file(std::string("p-") + std::to_string(c.root_mode) + std::to_string(c.parent_mode));
        const std::string root = parent + "/Tunelark";
        make_old_copy(root);
        ::chmod(root.c_str(), c.root_mode);
        ::chmod(parent.c_str(), c.parent_mode);
        // Replacing in place needs write access to both the copy and the folder holding it, so
        // either one read-only gives false.
        const InPlaceTarget t = in_place_target(InstallKind::tarball, root + "/tunelark", "");
        EXPECT_EQ(as_nobody([&] { return in_place_writable(t); }), c.writable);
        ::chmod(parent.c_str(), 0755);
        ::chmod(root.c_str(), 0755);
    }
    // An AppImage in a folder it cannot write.
    const std::string dir = tmp.file("ro");
    fs::create_directories(dir);
    write_file(dir + "/T.AppImage", "x");
    ::chmod(dir.c_str(), 0555);
    const InPlaceTarget image = in_place_target(InstallKind::appimage, "", dir + "/T.AppImage");
    EXPECT_FALSE(as_nobody([&] { return in_place_writable(image); }));
    ::chmod(dir.c_str(), 0755);
    // A .deb install is never written in place, even by a user who could write there.
    EXPECT_TRUE(as_nobody([&] { return !in_place_writable(in_place_target(InstallKind::deb, "/usr/bin/tunelark", "")); }));
}

TEST_F(InstallTest, FailedUnpackingLeavesTheOldCopyWhole) {
    const std::string root = tmp.file("apps/Tunelark");
    make_old_copy(root);
    set_update_exe_for_tests(root + "/tunelark");
    // An HTML page instead of an archive posts no command, speaks the error and shows one "Update
    // Error" box.
    EXPECT_TRUE(update_from("tunelark-999.0.0-x86_64.tar.gz", "<html>not an archive</html>").empty());
    EXPECT_NE(said().find("Failed to install update."), std::string::npos);
    ASSERT_EQ(test::fake_ui().boxes.size(), 1u);
    EXPECT_EQ(test::fake_ui().boxes[0].title, "Update Error");
    EXPECT_EQ(read_file(root + "/readme.txt"), "old readme");
    EXPECT_NE(read_file(root + "/tunelark").find("echo old"), std::string::npos);
    // No staging is left behind, and finish_update_install afterwards changes nothing and sets no
    // restart.
    EXPECT_EQ(leftovers(tmp.file("apps")), 0);
    finish_update_install();
    EXPECT_EQ(pending_restart(), "");
    EXPECT_EQ(read_file(root + "/readme.txt"), "old readme");
}

TEST_F(InstallTest, UnsafeOrIncompleteArchivesAreRefused) {
    const std::string made = tmp.file("made");
    fs::create_directories(made);
    // Archives written by Python's tarfile, which stores any name it is given.
    auto python_tar = [&](const std::string& name, const std::string& members) {
        const std::string path = made + "/" + name;
        const std::string script =
            "import io,sys,tarfile\n"
            "t=tarfile.open(sys.argv[1],'w:gz')\n"
            "def add(n,kind=tarfile.REGTYPE,data=b'#!/bin/sh\\n',link=''):\n"
            "  i=tarfile.TarInfo(n); i.type=kind; i.mode=0o755; i.linkname=link; i.size=len(data) if kind==tarfile.REGTYPE else 0\n"
            "  t.addfile(i, io.BytesIO(data) if kind==tarfile.REGTYPE else None)\n" +
            members + "t.close()\n";
        write_file(made + "/make.py", script);
        EXPECT_TRUE(run_shell(testproc::python3() + " " + shell_path(made + "/make.py") + " " + shell_path(path)));
        return path;
    };
    struct Case {
        const char* name;
        std::string archive;
    } cases[] = {
        {"not an archive", [&] { write_file(made + "/junk.tar.gz", "junk"); return made + "/junk.tar.gz"; }()},
        {"parent folder", python_tar("dotdot.tar.gz", "add('tunelark')\nadd('../escaped')\n")},
        {"absolute name", python_tar("absolute.tar.gz", "add('tunelark')\nadd('" + tmp.file("escaped") + "')\n")},
        {"through a link", python_tar("link.tar.gz", "add('tunelark')\nadd('out',tarfile.SYMTYPE,link='" + tmp.path +
                                                         "')\nadd('out/escaped')\n")},
        {"device node", python_tar("device.tar.gz", "add('tunelark')\nadd('null',tarfile.CHRTYPE)\n")},
        {"no program", python_tar("empty.tar.gz", "add('readme.txt')\n")},
        {"program not executable", python_tar("plain.tar.gz", "i=tarfile.TarInfo('tunelark'); i.mode=0o644; "
                                                              "t.addfile(i, io.BytesIO(b''))\n")},
    };
    const std::string root = tmp.file("apps/Tunelark");
    make_old_copy(root);
    const InPlaceTarget t = in_place_target(InstallKind::tarball, root + "/tunelark", "");
    ASSERT_TRUE(in_place_writable(t));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StagedUpdate staged = stage_update(c.archive, t);
        EXPECT_FALSE(staged.ok);
        EXPECT_EQ(staged.error, "Failed to install update.");
        // Every refusal gives the same message, writes nothing to tmp/escaped, leaves no staging
        // and keeps the old copy.
        EXPECT_FALSE(fs::exists(tmp.file("escaped")));
        EXPECT_EQ(leftovers(tmp.file("apps")), 0);
        EXPECT_EQ(read_file(root + "/readme.txt"), "old readme");
        // The tar program, the extractor of builds without libarchive, refuses them as well.
        if (std::string(c.name) != "no program" && std::string(c.name) != "program not executable") {
            // &c - cases is the case's index, so each run unpacks into its own folder.
            const std::string into = tmp.file(std::string("tar-") + std::to_string(&c - cases));
            fs::create_directories(into);
            std::string error;
            const bool unpacked = extract_tarball_with_tar(c.archive, into, error);
            EXPECT_FALSE(unpacked && fs::exists(tmp.file("escaped")));
            EXPECT_FALSE(fs::exists(tmp.file("escaped")));
            EXPECT_FALSE(unpacked) << "the tar program unpacked it";
        }
    }
}

TEST_F(InstallTest, TarProgramUnpacksAGoodArchive) {
    const std::string archive = make_release_tarball(tmp, "good.tar.gz");
    const std::string into = tmp.file("into");
    fs::create_directories(into);
    std::string error;
    ASSERT_TRUE(extract_tarball_with_tar(archive, into, error));
    EXPECT_EQ(read_file(into + "/tunelark-999.0.0-x86_64/readme.txt"), "new readme");
    // The program's execute bit survives unpacking with the tar program.
    EXPECT_EQ(::access((into + "/tunelark-999.0.0-x86_64/tunelark").c_str(), X_OK), 0);
}

TEST_F(InstallTest, AnImageThatIsNotAnAppImageIsRefused) {
    const std::string dir = tmp.file("Applications");
    fs::create_directories(dir);
    const std::string image = dir + "/Tunelark.AppImage";
    write_file(image, "old image");
    const InPlaceTarget t = in_place_target(InstallKind::appimage, "", image);
    // Neither an error page nor a plain program without the AppImage mark replaces the image, and
    // neither leaves anything behind.
    for (const std::string& bytes : {std::string("<html>error page</html>"), read_file("/bin/true")}) {
        write_file(tmp.file("download"), bytes);
        const StagedUpdate staged = stage_update(tmp.file("download"), t);
        EXPECT_FALSE(staged.ok);
        EXPECT_EQ(read_file(image), "old image");
        EXPECT_EQ(leftovers(dir), 0);
    }
}

}  // namespace
}  // namespace tl

namespace tl {
namespace {

TEST(InstallKindTest, PackageOwnedAppImageAndTarball) {
    testmedia::TempFolder tmp;
    tl::testos::unset_env("APPIMAGE");
    // A program dpkg knows is a package's, whatever else is set.
    tl::testos::set_env("APPIMAGE", "/tmp/x.AppImage");
    // A path that dpkg knows counts as a package install even while APPIMAGE is set; otherwise
    // APPIMAGE gives appimage, and with neither the result is tarball.
    EXPECT_EQ(detect_install_kind("/usr/bin/dpkg"), InstallKind::deb);
    EXPECT_EQ(detect_install_kind(tmp.file("tunelark")), InstallKind::appimage);
    tl::testos::unset_env("APPIMAGE");
    EXPECT_EQ(detect_install_kind(tmp.file("tunelark")), InstallKind::tarball);
    // A path with shell characters is a path, never a command.
    EXPECT_EQ(detect_install_kind(tmp.file("x'; touch " + tmp.file("ran") + "; '")), InstallKind::tarball);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("ran")));
}

}  // namespace
}  // namespace tl

#endif  // !_WIN32

/*
 * Tests the updater's check, which runs on a worker and reports back through the message queue.
 * Each test points the check at a loopback server or an unused port through TUNELARK_UPDATE_URL.
 * run_until_result then drains the queue the way the main window does and calls show_update_result
 * on each update message. Results are read from the fake UI's boxes and questions and from the
 * fake speech's queue. SetUp and TearDown clear the queue, the fakes, the updater and the variable
 * so that nothing carries over between tests.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../support/fake_speech.h"
#include "../support/fake_ui.h"
#include "../support/http_server.h"
#include "../support/media.h"
#include "base/message_queue.h"
#include "platform/system_info.h"

#include "support/test_os.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using testhttp::Route;

Route route(const std::string& path, const std::string& body, const std::string& type) {
    Route r;
    r.path = path;
    r.body = body;
    r.content_type = type;
    return r;
}
using testhttp::ServerGuard;

// Builds a list with one published release, "v" plus the given version, holding a deb, a tarball
// and an AppImage whose links still contain {BASE}.
std::string release_list(const std::string& version) {
    return R"([{"tag_name":"v)" + version + R"(","draft":false,"prerelease":false,"body":"notes",)"
           R"("assets":[{"name":"tunelark_)" + version + R"(_amd64.deb","browser_download_url":"{BASE}/dl/a.deb"},)"
           R"({"name":"tunelark-)" + version + R"(-x86_64.tar.gz","browser_download_url":"{BASE}/dl/a.tar.gz"},)"
           R"({"name":"tunelark-)" + version + R"(-x86_64.AppImage","browser_download_url":"{BASE}/dl/a.AppImage"}]}])";
}

class UpdaterTest : public ::testing::Test {
protected:
    test::FakeSpeech* speech = nullptr;
    void SetUp() override {
        // Cleared before the fakes are installed so a message left by an earlier test is never
        // handled here.
        clear_messages();
        test::install_fake_ui();
        speech = &test::install_fake_speech();
    }
    void TearDown() override {
        reset_updater();
        test::remove_fake_speech();
        tl::testos::unset_env("TUNELARK_UPDATE_URL");
        clear_messages();
    }
    // Waits for the worker's message and hands it to the updater as the main window does.
    bool run_until_result(int seconds) {
        // Twenty passes per second with 50 ms sleeps make the loop last about the given seconds.
        // It succeeds only once a message was handled and a box or question is shown.
        for (int i = 0; i < seconds * 20; ++i) {
            int handled = drain_messages([](const Message& m) {
                if (m.msg == kMsgUpdateInfo) show_update_result();
            });
            if (handled > 0 && (!test::fake_ui().boxes.empty() || !test::fake_ui().questions.empty())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::vector<std::string> said() { return speech->flush(); }
};

// Version 0.0.1 is below any build, so a manual check must show and speak the "latest version"
// text once.
TEST_F(UpdaterTest, ManualCheckSaysThereIsNoUpdate) {
    Route list = route("/repos/quillhaven/Tunelark/releases", release_list("0.0.1"), "application/json");
    list.fill_base = true;
    ServerGuard server({list});
    tl::testos::set_env("TUNELARK_UPDATE_URL", server.url(""));
    start_update_check(false);
    ASSERT_TRUE(run_until_result(10));
    ASSERT_EQ(test::fake_ui().boxes.size(), 1u);
    EXPECT_EQ(test::fake_ui().boxes[0].text, "No updates available. You are running the latest version.");
    EXPECT_EQ(test::fake_ui().boxes[0].title, "Check for Updates");
    EXPECT_EQ(said(), std::vector<std::string>{"No updates available. You are running the latest version."});
}

TEST_F(UpdaterTest, ManualCheckWithoutServerSaysSo) {
    // An unused port makes the connection fail, which a manual check must report in a box.
    tl::testos::set_env("TUNELARK_UPDATE_URL", "http://127.0.0.1:" + std::to_string(testhttp::unused_port()));
    start_update_check(false);
    ASSERT_TRUE(run_until_result(10));
    EXPECT_EQ(test::fake_ui().boxes.at(0).text, "Failed to connect to GitHub. Please check your internet connection.");
}

TEST_F(UpdaterTest, AutomaticCheckWithoutServerStaysSilent) {
    tl::testos::set_env("TUNELARK_UPDATE_URL", "http://127.0.0.1:" + std::to_string(testhttp::unused_port()));
    start_update_check(true);   // waits 3 s, then fails
    // Six seconds covers the three-second wait and the failure after it, so silence here shows an
    // automatic check keeps its errors to itself.
    EXPECT_FALSE(run_until_result(6));
    EXPECT_TRUE(test::fake_ui().boxes.empty());
    EXPECT_TRUE(test::fake_ui().questions.empty());
    EXPECT_TRUE(said().empty());
}

// A check still in its opening wait must end within two seconds when stopped and leave no message
// queued.
TEST_F(UpdaterTest, ShutdownEndsAWaitingCheckAtOnce) {
    start_update_check(true);
    const auto t0 = std::chrono::steady_clock::now();
    stop_update_check();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(pending_message_count(), 0);
}

TEST_F(UpdaterTest, AvailableAskedThenDownloadedAndHandedOver) {
    Route list = route("/repos/quillhaven/Tunelark/releases", release_list("999.0.0"), "application/json");
    list.fill_base = true;
    ServerGuard server({list, route("/dl/a.tar.gz", "archive", "application/gzip"),
                        route("/dl/a.deb", "package", "application/octet-stream"),
                        route("/dl/a.AppImage", "image", "application/octet-stream")});
    tl::testos::set_env("TUNELARK_UPDATE_URL", server.url(""));
    testmedia::TempFolder downloads;
    // A copy lying among other programs: never replaced in place, whatever this build's folder.
    set_update_exe_for_tests(downloads.path + "/apps/tunelark");
    std::string opened;
    // The download hook writes into the temporary folder, and the open-folder hook only records
    // its argument so nothing is opened.
    update_ui().download = [&](const Release& r, const ReleaseAsset& a) {
        return download_asset(r, a, downloads.path, nullptr, nullptr);
    };
    update_ui().download_folder = [&] { return downloads.path; };
    update_ui().open_folder = [&](const std::string& f) { opened = f; };
    // The fake UI answers yes to the question, so the flow goes on to the download.
    test::fake_ui().answer_yes = true;
    start_update_check(false);
    ASSERT_TRUE(run_until_result(10));
    ASSERT_EQ(test::fake_ui().questions.size(), 1u);
    EXPECT_NE(test::fake_ui().questions[0].find("Latest version: 999.0.0"), std::string::npos);
    // Both texts were said in one turn of the GUI thread, so the speech queue joined them.
    std::string all;
    // Lines are joined with "|" so the prefix check reads the first spoken text and the finds
    // search all of them.
    for (const std::string& line : said()) all += line + "|";
    EXPECT_EQ(all.rfind("Update available. 999.0.0", 0), 0u) << all;
    if (windows_system()) {
        // A Windows copy takes only a Windows file, which this release does not have.
        EXPECT_NE(all.find("No Windows download available for this release."), std::string::npos) << all;
        EXPECT_TRUE(opened.empty());
        return;
    }
    EXPECT_NE(all.find("Downloaded tunelark-999.0.0-x86_64.tar.gz. Install it with your package manager."), std::string::npos)
        << all;
    EXPECT_EQ(opened, downloads.path);
    // The file lies in the download folder, its private folder gone.
    int files = 0;
    for (auto& e : fs::directory_iterator(downloads.path)) files += e.is_regular_file();
    // Exactly one regular file must remain in the download folder.
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace tl

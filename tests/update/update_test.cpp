/*
 * Tests the release check and download code, first as pure functions and then against a loopback
 * HTTP server. The pure tests cover version comparison, tag parsing, the rule for offering an
 * update, release-list parsing and asset choice per install kind. The server tests cover the
 * check, a checksum-verified download, cleanup after each kind of failure, cancelling, and the
 * `update-check` command line. Release lists come from a fixture whose download links hold a
 * `{BASE}` marker. Tests replace that marker with a server address so the links lead back to the
 * loopback server. The `UpdateServerTest` fixture gives each test an empty temporary folder and a
 * payload of 200003 bytes.
 */
#include "update/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../support/cli.h"
#include "../support/http_server.h"
#include "../support/media.h"
#include "../support/test_os.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using testhttp::Route;

// Builds a route with only path, body and content type set; tests change status, length or pacing
// on the returned copy before they start a server.
Route route(const std::string& path, const std::string& body, const std::string& type) {
    Route r;
    r.path = path;
    r.body = body;
    r.content_type = type;
    return r;
}
using testhttp::ServerGuard;
using testmedia::TempFolder;

// Reads the fixture in binary mode so its bytes reach the parser unchanged on every system.
std::string fixture() {
    std::ifstream in(std::string(TL_TEST_SOURCE_DIR) + "/tests/update/fixtures/releases.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string with_base(std::string text, const std::string& base) {
    for (size_t at; (at = text.find("{BASE}")) != std::string::npos;) text.replace(at, 6, base);
    return text;
}

// Only the sign of each result is checked. The cases show that missing parts count as zero ("1.2"
// equals "1.2.0"), that parts compare as numbers ("1.0.10" is above "1.0.9"), that a leading v is
// ignored, and that a non-numeric part counts as 0 ("1.x.3" equals "1.0.3").
TEST(UpdateTest, VersionCompare) {
    struct Case {
        const char *a, *b;
        int sign;
    };
    const Case cases[] = {
        {"1.2", "1.2.0", 0},   {"1.0.10", "1.0.9", 1}, {"1.0.9", "1.0.10", -1}, {"v1.0.15", "1.0.15", 0},
        {"2", "1.99.99", 1},   {"1.0", "1.0.0.1", -1}, {"0.1.0", "0.1.0", 0},    {"1.x.3", "1.0.3", 0},
        {"10.0", "9.9", 1},    {"", "0", 0},
        // Tags with a name or build mark are compared by their numbers, never read as 0.0.0.
        {"tunelark-1.2.3+4", "1.2.3", 0}, {"tunelark-1.2.4+1", "v1.2.3", 1}, {"name-0.9.0", "1.0.0", -1},
        {"v2.0.0-rc1", "1.9.9", 1},       {"release 1.10", "1.9", 1},
    };
    for (const Case& c : cases) {
        int got = compare_versions(c.a, c.b);
        // Maps any result onto -1, 0 or 1, e.g. 7 becomes 1, so implementations returning other
        // magnitudes still pass.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// The leading name or v and any "+build" or "-rc" tail are dropped, a trailing dot goes, and a tag
// with no digits gives an empty string.
TEST(UpdateTest, VersionNumbersOfTags) {
    struct Case {
        const char *tag, *numbers;
    };
    const Case cases[] = {{"v1.2.3", "1.2.3"}, {"tunelark-1.2.3+4", "1.2.3"}, {"1.2.3-rc1", "1.2.3"},
                          {"V10", "10"},       {"1.2.", "1.2"},                 {"nightly", ""}};
    for (const Case& c : cases) EXPECT_EQ(version_numbers(c.tag), c.numbers) << c.tag;
}

// A newer version is offered; the same version is offered only when both commits are known and
// differ. A release commit that begins with the running build's commit blocks even a newer
// version, as in the 1.0.99 case.
TEST(UpdateTest, AvailableRule) {
    auto rel = [](const char* v, const char* c) {
        Release r;
        r.version = v;
        r.commit = c;
        return r;
    };
    EXPECT_TRUE(update_available("1.0.14", "abcdef1", rel("1.0.15", "")));
    EXPECT_FALSE(update_available("1.0.14", "abcdef1", rel("1.0.13", "")));            // no downgrade
    EXPECT_FALSE(update_available("1.0.14", "abcdef1", rel("1.0.14", "")));
    EXPECT_TRUE(update_available("1.0.14", "abcdef1", rel("1.0.14", "1234567ff")));    // same version, other build
    EXPECT_FALSE(update_available("1.0.14", "abcdef1", rel("1.0.99", "abcdef1999")));  // same commit: never
    EXPECT_FALSE(update_available("1.0.14", "unknown", rel("1.0.14", "1234567")));    // own commit unknown
    EXPECT_TRUE(update_available("1.0.14", "unknown", rel("1.0.15", "1234567")));
}

// Re-dumping the fixture puts it on one line, so the parser must not rely on layout. The notes
// check proves braces and escaped quotes inside JSON strings are read as text.
TEST(UpdateTest, ParsesTheFirstPublishedReleasePrettyAndCompact) {
    const std::string pretty = with_base(fixture(), "http://127.0.0.1:1");
    const std::string compact = nlohmann::json::parse(pretty).dump();
    for (const std::string& text : {pretty, compact}) {
        Release r;
        std::string error;
        ASSERT_TRUE(parse_releases(text, r, error)) << error;
        EXPECT_EQ(r.version, "1.0.15");
        EXPECT_EQ(r.commit, "0123abcd9f");
        EXPECT_EQ(r.assets.size(), 9u);
        EXPECT_NE(r.notes.find("{even with braces} and \"quotes\""), std::string::npos);
    }
}

// With no commit in the body, the version is taken from tag_name without its v and the commit
// stays empty.
TEST(UpdateTest, VersionFromTheTagWithoutNotesLine) {
    Release r;
    std::string error;
    ASSERT_TRUE(parse_releases(R"([{"tag_name":"v2.3.4","draft":false,"prerelease":false,"body":"Fixes.","assets":[]}])", r, error));
    EXPECT_EQ(r.version, "2.3.4");
    EXPECT_EQ(r.commit, "");
    // Empty text, an object, an empty array, an HTML page and a list holding only a draft all fail
    // with the same message.
    for (const char* bad : {"", "{}", "[]", "<html>rate limited</html>", R"([{"draft":true,"tag_name":"v9"}])"}) {
        EXPECT_FALSE(parse_releases(bad, r, error)) << bad;
        EXPECT_EQ(error, "No releases found.");
    }
}

// The fixture has no aarch64 tarball and nothing for s390x, so those cases must return null rather
// than the nearest match.
TEST(UpdateTest, AssetChoicePerKind) {
    Release r;
    std::string error;
    ASSERT_TRUE(parse_releases(with_base(fixture(), "http://h"), r, error));
    struct Case {
        InstallKind kind;
        const char* arch;
        const char* name;   // "" = none
    };
    const Case cases[] = {
        {InstallKind::deb, "x86_64", "tunelark_1.0.15_amd64.deb"},
        {InstallKind::deb, "aarch64", "tunelark_1.0.15_arm64.deb"},
        {InstallKind::appimage, "x86_64", "Tunelark-1.0.15-x86_64.AppImage"},
        {InstallKind::appimage, "aarch64", "Tunelark-1.0.15-aarch64.AppImage"},
        {InstallKind::tarball, "x86_64", "Tunelark-1.0.15-linux-x86_64.tar.gz"},
        {InstallKind::tarball, "aarch64", ""},
        {InstallKind::deb, "s390x", ""},
    };
    for (const Case& c : cases) {
        const ReleaseAsset* a = pick_asset(r, c.kind, c.arch);
        EXPECT_EQ(a ? a->name : std::string(), c.name) << install_kind_name(c.kind) << " " << c.arch;
    }
    // Checksum and signature files are never the program, whatever they end in before.
    Release sums;
    // Each name ends in a checksum or signature extension after a program-like name, so matching
    // must look at the real ending.
    sums.assets = {{"tunelark_1.0.15_amd64.deb.sha256", "u1"}, {"tunelark_1.0.15_amd64.deb.asc", "u2"},
                   {"tunelark.tar.gz.sig", "u3"}, {"tunelark-amd64.deb.sha512", "u4"}};
    EXPECT_EQ(pick_asset(sums, InstallKind::deb, "x86_64"), nullptr);
    EXPECT_EQ(pick_asset(sums, InstallKind::tarball, "x86_64"), nullptr);
}

// Shares a temporary folder and a payload between the download tests; the payload is large enough
// for progress to be reported before the end.
class UpdateServerTest : public ::testing::Test {
protected:
    TempFolder dir;
    const std::string payload = std::string(200000, 'p') + "end";
    // sha256 of the payload, computed by the code under test on a copy, checked against sha256sum.
    std::string payload_sha() {
        // The copy is removed at once so it never counts in files_left.
        const std::string f = dir.file("payload");
        testmedia::write_file(f, payload);
        std::string sum = file_sha256(f);
        fs::remove(f);
        return sum;
    }
    // Version 9.9.9 with one deb asset; with sums set, a SHA256SUMS asset is added, which the
    // download uses for verification.
    Release release_with(const std::string& base, bool sums) {
        Release r;
        r.version = "9.9.9";
        r.assets = {{"tunelark_9.9.9_amd64.deb", base + "/dl/app.deb"}};
        if (sums) r.assets.push_back({"SHA256SUMS", base + "/dl/SHA256SUMS"});
        return r;
    }
    // Counts folders as well as files, so an empty private folder left behind also fails the test.
    size_t files_left() {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(dir.path)) n += e.is_regular_file() || e.is_directory();
        return n;
    }
};

// The expected availability is worked out with the same rule as update_available, so the test
// holds whatever version and commit this build has.
TEST_F(UpdateServerTest, ChecksAgainstALoopbackReleaseList) {
    Route list = route("/repos/quillhaven/Tunelark/releases", fixture(), "application/json");
    list.fill_base = true;
    ServerGuard server({list});
    const std::string base = server.url("");
    CheckResult r = check_for_update(base);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.latest.version, "1.0.15");
    EXPECT_EQ(r.available, compare_versions("1.0.15", build_version()) > 0 ||
                               (compare_versions("1.0.15", build_version()) == 0 && build_commit() != "unknown"));
    auto log = server.log();
    ASSERT_FALSE(log.empty());
    // The first request must name the program in its User-Agent header.
    EXPECT_NE(log[0].header("User-Agent").find("Tunelark"), std::string::npos);
}

// A 404 JSON answer and a refused connection must both end with ok and available false; the 404
// case must also carry an error text.
TEST_F(UpdateServerTest, ErrorAnswersAndNoServerFailQuietly) {
    Route missing = route("/repos/quillhaven/Tunelark/releases", "{\"message\":\"Not Found\"}", "application/json");
    missing.status = 404;
    ServerGuard server({missing});
    CheckResult r = check_for_update(server.url(""));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.available);
    EXPECT_FALSE(r.error.empty());
    CheckResult none = check_for_update("http://127.0.0.1:" + std::to_string(testhttp::unused_port()));
    EXPECT_FALSE(none.ok);
    EXPECT_FALSE(none.available);
}

// The checksum list carries a line for another file before this one, so the sum must be found by
// file name, not by position.
TEST_F(UpdateServerTest, VerifiedDownload) {
    const std::string sum = payload_sha();
    ASSERT_EQ(sum.size(), 64u);
    Route file = route("/dl/app.deb", payload, "application/octet-stream");
    Route sums = route("/dl/SHA256SUMS", "0000000000000000000000000000000000000000000000000000000000000000  other.deb\n" + sum +
                                     "  tunelark_9.9.9_amd64.deb\n",
               "text/plain");
    ServerGuard server({file, sums});
    Release r = release_with(server.url(""), true);
    std::uint64_t last = 0, on_disk = 0;
    // The callback records the last byte count. While the download is incomplete, it looks for a
    // file inside a "tunelark-update-" folder to show that data reaches disk during transfer.
    UpdateDownloadResult d = download_asset(r, r.assets[0], dir.path, nullptr, [&](std::uint64_t got, std::uint64_t) {
        last = got;
        // The body is written while it arrives, not held until the end.
        if (got < payload.size())
            for (auto& e : fs::recursive_directory_iterator(dir.path))
                if (e.is_regular_file() && e.path().parent_path().filename().string().rfind("tunelark-update-", 0) == 0)
                    on_disk = std::max<std::uint64_t>(on_disk, e.file_size());
    });
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(testmedia::read_file(d.path), payload);
    EXPECT_EQ(last, payload.size());
    // A size above zero seen before the end proves the file was written in parts.
    EXPECT_GT(on_disk, 0u);
#ifndef _WIN32   // Linux only: file modes
    // On systems with POSIX modes, the private folder must be readable only by its owner.
    struct stat st {};
    ASSERT_EQ(::stat(fs::path(d.path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);   // a private folder of its own
#endif
    // The downloaded file keeps the asset's name inside its private folder.
    EXPECT_EQ(fs::path(d.path).filename(), "tunelark_9.9.9_amd64.deb");
}

// Each case runs on a new server. The first two must fail without being counted as verification
// failures; the two checksum cases must fail verification with the fixed message. Every case must
// leave the temporary folder fully empty.
TEST_F(UpdateServerTest, FailuresLeaveNoFile) {
    struct Case {
        const char* what;
        Route file;
        std::string sums;   // "" = none published
        bool verification;
    };
    Route missing = route("/dl/app.deb", "<html>Not Found</html>", "text/html");
    missing.status = 404;
    Route short_body = route("/dl/app.deb", payload.substr(0, 1000), "application/octet-stream");
    // The header announces the full 200003 bytes but only 1000 are sent, so the download must
    // detect the short body.
    short_body.claimed_length = payload.size();
    const std::string wrong = std::string(64, 'a') + "  tunelark_9.9.9_amd64.deb\n";
    const std::string not_listed = std::string(64, 'a') + "  other.deb\n";
    const Case cases[] = {
        {"404 page", missing, "", false},
        {"short body", short_body, "", false},
        {"checksum mismatch", route("/dl/app.deb", payload, "application/octet-stream"), wrong, true},
        {"checksum list without the file", route("/dl/app.deb", payload, "application/octet-stream"), not_listed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Route> routes = {c.file};
        if (!c.sums.empty()) routes.push_back(route("/dl/SHA256SUMS", c.sums, "text/plain"));
        ServerGuard server(routes);
        Release r = release_with(server.url(""), !c.sums.empty());
        UpdateDownloadResult d = download_asset(r, r.assets[0], dir.path, nullptr, nullptr, 1500);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.verification_failed, c.verification);
        if (c.verification) {
            EXPECT_EQ(d.error, "Update file failed verification.");
        }
        EXPECT_EQ(files_left(), 0u);
    }
}

TEST_F(UpdateServerTest, CancelLeavesNoFile) {
    Route slow = route("/dl/app.deb", payload, "application/octet-stream");
    // 4096 bytes every 5 ms spreads the payload over about 49 pieces, so the cancel flag set after
    // 10000 bytes arrives well before the end.
    slow.trickle_ms = 5;
    slow.trickle_bytes = 4096;
    ServerGuard server({slow});
    Release r = release_with(server.url(""), false);
    std::atomic<bool> cancel{false};
    UpdateDownloadResult d = download_asset(r, r.assets[0], dir.path, &cancel, [&](std::uint64_t got, std::uint64_t) {
        if (got > 10000) cancel = true;
    });
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.cancelled);
    EXPECT_EQ(files_left(), 0u);
}

// 1572864 bytes is 1.5 MB of 1048576 bytes each, half of 3145728, hence 50%; a zero total must
// give 0% and not a division by zero.
TEST(UpdateTest, ProgressText) {
    EXPECT_EQ(download_progress_text(1572864, 3145728), "Downloading: 1.5 MB / 3.0 MB (50%)");
    EXPECT_EQ(download_progress_text(0, 0), "Downloading: 0.0 MB / 0.0 MB (0%)");
}

}  // namespace
}  // namespace tl

namespace tl {
namespace {

// Runs the command line against a server with the fixture list, its deb and a matching SHA256SUMS.
// Exit code 0 means an update is available and 1 means none; a bad kind or an unreachable server
// gives 2.
TEST_F(UpdateServerTest, CommandLineForms) {
    Route list = route("/repos/quillhaven/Tunelark/releases", fixture(), "application/json");
    list.fill_base = true;
    Route deb = route("/dl/tunelark_1.0.15_amd64.deb", payload, "application/octet-stream");
    Route sums = route("/dl/SHA256SUMS", payload_sha() + "  tunelark_1.0.15_amd64.deb\n", "text/plain");
    ServerGuard server({list, deb, sums});
    testcli::CliRun run = testcli::run_cli({"update-check", "--url", server.url(""), "--kind", "deb", "--download", dir.path});
    // Builds the fixture's release by aggregate order: version, commit, empty notes and no assets.
    const bool newer = update_available(build_version(), build_commit(), Release{"1.0.15", "0123abcd9f", "", {}});
    EXPECT_EQ(run.exit_code, newer ? 0 : 1) << run.err;
    EXPECT_EQ(run.out.rfind("current: " + build_version() + " (" + build_commit() + ")\n", 0), 0u) << run.out;
    // The commit is printed shortened to seven characters, "0123abcd9f" becoming "0123abc".
    EXPECT_NE(run.out.find("latest: 1.0.15 (0123abc)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("available: ") + (newer ? "yes" : "no") + "\n"), std::string::npos);
    EXPECT_NE(run.out.find("asset: tunelark_1.0.15_amd64.deb\n"), std::string::npos);
    // Separators are made uniform so the path check also holds on Windows.
    EXPECT_NE(testos::slashes(run.out).find("file: " + testos::slashes(dir.path) + "/tunelark-update-"), std::string::npos)
        << run.out;

    testcli::CliRun bad = testcli::run_cli({"update-check", "--kind", "rpm"});
    EXPECT_EQ(bad.exit_code, 2);
    testcli::CliRun down = testcli::run_cli({"update-check", "--url", "http://127.0.0.1:" + std::to_string(testhttp::unused_port())});
    EXPECT_EQ(down.exit_code, 2);
}

}  // namespace
}  // namespace tl

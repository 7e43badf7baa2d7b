// The yt-dlp self-update against a loopback release service.
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/http_server.h"
#include "youtube/fixture.h"
#include "youtube/self_update.h"

namespace tl {
namespace {

using testhttp::Route;

// The release tag the loopback service announces; SetUp makes the served program report this same
// version, so a successful update ends with r.tag equal to it.
const std::string kTag = "2025.02.02";
// The served program: the stand-in yt-dlp, which reports kTag (set by the fixture).
std::string program_bytes() { return testmedia::read_file(yttest::standin()); }

// Builds the JSON answer of the release service, with every download URL prefixed by `base`. Only
// the yt-dlp_linux entry points at `program_path`, which is either the program itself or the head
// of a redirect chain. With `sums` true there are seven assets, as the parse test below counts;
// with `sums` false the SHA2-256SUMS entry is dropped, so the release lists no SHA-256 checksum
// list.
std::string release_body(const std::string& base, const std::string& program_path, bool sums = true) {
    // Checksums first and other platforms' programs around ours, as the real list has them.
    return "{\n  \"tag_name\": \"" + kTag + "\",\n  \"name\": \"yt-dlp " + kTag + "\",\n  \"assets\": [\n" +
           (sums ? "    {\"name\": \"SHA2-256SUMS\", \"browser_download_url\": \"" + base + "/dl/SHA2-256SUMS\"},\n" : "") +
           "    {\"name\": \"SHA2-512SUMS\", \"browser_download_url\": \"" + base + "/dl/SHA2-512SUMS\"},\n" +
           "    {\"name\": \"yt-dlp\", \"browser_download_url\": \"" + base + "/dl/yt-dlp\"},\n" +
           "    {\"name\": \"yt-dlp.exe\", \"browser_download_url\": \"" + base + "/dl/yt-dlp.exe\"},\n" +
           "    {\"name\": \"yt-dlp_linux\", \"browser_download_url\": \"" + base + program_path + "\"},\n" +
           "    {\"name\": \"yt-dlp_linux_aarch64\", \"browser_download_url\": \"" + base + "/dl/aarch64\"},\n" +
           "    {\"name\": \"yt-dlp_macos\", \"browser_download_url\": \"" + base + "/dl/macos\"}\n  ]\n}\n";
}

// One loopback release service per test, with its routes fixed at construction; the server log it
// keeps is what the tests inspect afterwards.
struct Service {
    std::unique_ptr<testhttp::ServerGuard> server;
    // The server's own address with an empty path, read once the server is running.
    std::string base;
    // `program` is served as the Linux asset; `sums_for` is what the checksum list says of it.
    // An empty `sums_for`: the release publishes no checksum list.
    Service(const std::string& program, const std::string& sums_for, const std::string& program_path = "/dl/linux") {
        std::vector<Route> routes;
        // The body carries the literal "{BASE}" where the server address goes, because the address
        // is only known once the server starts; fill_base is set on this route for that.
        Route release{"/releases/latest", "", "application/json"};
        release.fill_base = true;
        release.body = release_body("{BASE}", program_path, !sums_for.empty());
        routes.push_back(release);
        // The program is always served at /dl/linux, whatever `program_path` says; both redirect
        // chains end here.
        routes.push_back(Route{"/dl/linux", program, "application/octet-stream"});
        // The checksum list has a wrong line for yt-dlp before the line for yt-dlp_linux, so the
        // updater must pick its line by the exact asset name. The route is served even when
        // `sums_for` is empty, but the release answer does not list it then.
        routes.push_back(Route{"/dl/SHA2-256SUMS", sha256_hex("other") + "  yt-dlp\n" + sha256_hex(sums_for) +
                                                        "  yt-dlp_linux\n", "text/plain"});
        // Every other asset serves the bytes "wrong", so downloading any asset but the Linux one
        // cannot pass the checksum.
        for (const char* other : {"/dl/yt-dlp", "/dl/yt-dlp.exe", "/dl/aarch64", "/dl/macos", "/dl/SHA2-512SUMS"})
            routes.push_back(Route{other, "wrong", "application/octet-stream"});
        // Redirect chains: /r3 takes three hops to the program, /r4 four.
        for (int hops : {3, 4}) {
            // Hops are numbered down to 1. For /r3 the chain is /r3/3 → /r3/2?hop=3 → /r3/1?hop=2
            // → /dl/linux?signature=abc&expires=1, which is three redirects; /r4/4 needs four.
            for (int i = hops; i >= 1; --i) {
                Route hop;
                hop.path = "/r" + std::to_string(hops) + "/" + std::to_string(i);
                hop.status = 302;
                hop.location = i == 1 ? "/dl/linux?signature=abc&expires=1"
                                      : "/r" + std::to_string(hops) + "/" + std::to_string(i - 1) + "?hop=" + std::to_string(i);
                routes.push_back(hop);
            }
        }
        // Created only after every route is collected, because the server takes the whole list at
        // once.
        server = std::make_unique<testhttp::ServerGuard>(routes);
        base = server->url("");
    }
    // Counts downloads, both direct /dl/ requests and redirect hops. "/releases/latest" also
    // starts with "/r", so it is excluded explicitly and the release query itself is never
    // counted.
    int asset_requests() const {
        int n = 0;
        for (const auto& r : server->log())
            if (r.path.rfind("/dl/", 0) == 0 || (r.path.rfind("/r", 0) == 0 && r.path != "/releases/latest")) ++n;
        return n;
    }
};

class SelfUpdateTest : public ::testing::Test {
protected:
    // The program run during the update reports this version; tests that change it must set it
    // back.
    void SetUp() override { env_.set("YTDLP_STANDIN_VERSION", kTag); }
    // The per-user copy lives in the test's temporary tree, with the platform's executable suffix.
    std::string copy_path() { return env_.tmp.file("data/Tunelark/yt-dlp") + testos::kExeSuffix; }
    // Aims the update at this service and asks for the x86_64 Linux asset name ("yt-dlp_linux") on
    // every host, so the asset chosen does not depend on the machine running the test.
    SelfUpdateConfig config(const Service& s) {
        SelfUpdateConfig c;
        c.release_url = s.server->url("/releases/latest");
        c.user_copy = copy_path();
        c.asset_name = platform_asset_name("x86_64", false);
        return c;
    }
    yttest::YtEnv env_;
};

// With a matching checksum and the right reported version, the copy is installed at copy_path()
// with the served bytes and mode 0755, and no staged copy is left behind.
TEST_F(SelfUpdateTest, TheLinuxAssetIsCheckedRunAndPutInPlace) {
    Service s(program_bytes(), program_bytes());
    SelfUpdateResult r = update_yt_dlp(config(s));
    EXPECT_EQ(r.outcome, UpdateOutcome::Updated) << r.reason;
    EXPECT_EQ(r.tag, kTag);
    EXPECT_EQ(r.path, copy_path());
    EXPECT_EQ(testmedia::read_file(r.path), program_bytes());
    // The mode is checked only where the file system keeps permission bits.
    if (testos::kHasFileModes)
        EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(r.path).permissions()) & 0777, 0755u);
    EXPECT_FALSE(file_exists(staged_copy_path(r.path)));
    EXPECT_EQ(update_outcome_text(r), "updated");
}

// Each case starts from an installed old copy and must leave it byte for byte in place, with no
// staged file left over.
TEST_F(SelfUpdateTest, AWrongChecksumAWrongVersionOrNoChecksumReplacesNothing) {
    const std::string old = "#!/bin/sh\necho 2020.01.01\n";
    for (int bad = 0; bad < 3; ++bad) {
        SCOPED_TRACE(bad);
        // A checksum of something else; then the right checksum of a program that reports
        // another version.
        if (bad == 1) env_.set("YTDLP_STANDIN_VERSION", "2019.09.09");
        // Last, a release without a checksum list: the program is neither run nor installed.
        Service s(program_bytes(), bad == 0 ? "something else" : bad == 1 ? program_bytes() : "");
        // Restores the version so the third case fails only for the missing checksum list; the
        // second case's 2019.09.09 is still in effect for the release built just before it.
        if (bad == 2) env_.set("YTDLP_STANDIN_VERSION", kTag);
        SelfUpdateConfig c = config(s);
        // An existing old copy, executable, with its version recorded, is what a failed update
        // must not touch.
        make_dirs(env_.tmp.file("data/Tunelark"));
        testmedia::write_file(c.user_copy, old);
        tl::testos::change_mode(c.user_copy, 0755);
        c.stored_version = "2020.01.01";
        // Program runs recorded so far; in the case without checksums the count must not grow,
        // which shows the download was never executed.
        const std::size_t runs_before = env_.runs().size();
        SelfUpdateResult r = update_yt_dlp(c);
        EXPECT_EQ(r.outcome, UpdateOutcome::Failed);
        if (bad == 2) {
            EXPECT_EQ(r.reason, "the release has no checksum list");
            EXPECT_EQ(env_.runs().size(), runs_before);   // never run
        }
        EXPECT_EQ(testmedia::read_file(c.user_copy), old);
        EXPECT_FALSE(file_exists(staged_copy_path(c.user_copy)));
    }
}

// The Linux asset URL points into a redirect chain. Three hops must succeed and reach /dl/linux
// with its query intact; four must fail.
TEST_F(SelfUpdateTest, ThreeRedirectsWithAQuerySucceedAFourthFails) {
    Service three(program_bytes(), program_bytes(), "/r3/3");
    SelfUpdateResult r = update_yt_dlp(config(three));
    EXPECT_EQ(r.outcome, UpdateOutcome::Updated) << r.reason;
    bool query_kept = false;
    for (const auto& req : three.server->log())
        if (req.path == "/dl/linux" && req.query == "signature=abc&expires=1") query_kept = true;
    EXPECT_TRUE(query_kept);
    // Removes the copy installed by the three-hop run, so the final check shows the failed
    // four-hop run installed nothing.
    std::filesystem::remove(r.path);
    Service four(program_bytes(), program_bytes(), "/r4/4");
    EXPECT_EQ(update_yt_dlp(config(four)).outcome, UpdateOutcome::Failed);
    EXPECT_FALSE(file_exists(copy_path()));
}

// Once the stored version equals the release tag, the update answers UpToDate without a single
// download request. After the copy is deleted, the same tag still leads to a fresh download and
// install.
TEST_F(SelfUpdateTest, SameTagAsksForNoAssetUnlessTheCopyIsGone) {
    Service s(program_bytes(), program_bytes());
    SelfUpdateConfig c = config(s);
    ASSERT_EQ(update_yt_dlp(c).outcome, UpdateOutcome::Updated);
    const int after_first = s.asset_requests();
    c.stored_version = kTag;
    EXPECT_EQ(update_yt_dlp(c).outcome, UpdateOutcome::UpToDate);
    EXPECT_EQ(s.asset_requests(), after_first);
    std::filesystem::remove(c.user_copy);
    EXPECT_EQ(update_yt_dlp(c).outcome, UpdateOutcome::Updated);
    EXPECT_GT(s.asset_requests(), after_first);
}

// A program in use that is neither the per-user copy nor beside the program counts as managed by
// the package manager. The log stays empty, so not even the release service is asked.
TEST_F(SelfUpdateTest, ASystemYtdlpIsLeftToThePackageManager) {
    Service s(program_bytes(), program_bytes());
    SelfUpdateConfig c = config(s);
    c.in_use = yttest::standin();   // neither the per-user copy nor beside the program
    SelfUpdateResult r = update_yt_dlp(c);
    EXPECT_EQ(r.outcome, UpdateOutcome::PackageManaged);
    EXPECT_EQ(update_outcome_text(r), "managed by the package manager");
    EXPECT_TRUE(s.server->log().empty());
}

TEST(SelfUpdateParts, AssetNamesReleaseAnswersAndChecksums) {
    EXPECT_EQ(platform_asset_name("x86_64", false), "yt-dlp_linux");
    EXPECT_EQ(platform_asset_name("aarch64", true), "yt-dlp_linux_aarch64");
    // riscv64 falls back to the generic "yt-dlp" asset only when the second argument is true;
    // otherwise there is no asset name at all.
    EXPECT_EQ(platform_asset_name("riscv64", true), "yt-dlp");
    EXPECT_EQ(platform_asset_name("riscv64", false), "");
    EXPECT_EQ(windows_asset_name("x86_64"), "yt-dlp.exe");
    EXPECT_EQ(windows_asset_name("i686"), "yt-dlp_x86.exe");
    EXPECT_EQ(windows_asset_name("riscv64"), "");
    // The system's own: the Windows program on Windows, never the Linux one.
    EXPECT_EQ(this_platform_asset_name() == windows_asset_name(this_machine()), testos::kExeSuffix[0] != '\0');
    // ".new" goes before the executable suffix, so on Windows the staged copy keeps its ".exe".
    EXPECT_EQ(staged_copy_path("/d/yt-dlp" + std::string(testos::kExeSuffix)),
              testos::kExeSuffix[0] ? "/d/yt-dlp.new.exe" : "/d/yt-dlp.new");
    ReleaseInfo info = parse_release(release_body("http://h", "/p"));
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.tag, kTag);
    EXPECT_EQ(info.assets.size(), 7u);
    // An error answer without a tag, or a tag that is not a string, does not parse as a release.
    EXPECT_FALSE(parse_release("{\"message\": \"API rate limit exceeded\"}").ok);
    EXPECT_FALSE(parse_release("{\"tag_name\" : 5}").ok);
    // The hex is returned as written. A "*" marker before the name is accepted, and the name must
    // match exactly, so a yt-dlp_linux_aarch64 line does not answer for yt-dlp_linux.
    EXPECT_EQ(checksum_for("ABC  yt-dlp\ndef *yt-dlp_linux\n", "yt-dlp_linux"), "def");
    EXPECT_EQ(checksum_for("abc  yt-dlp_linux_aarch64\n", "yt-dlp_linux"), "");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace tl

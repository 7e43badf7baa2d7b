// tunelark-cli youtube: the output forms, through the stand-in yt-dlp and a loopback API.
#include <gtest/gtest.h>

#include "support/cli.h"
#include "support/http_server.h"
#include "youtube/fixture.h"

namespace tl {
namespace {

using testcli::run_cli;

TEST(YoutubeCli, SearchThroughYtdlpAndThroughTheApi) {
    yttest::YtEnv env;
    // Each result line is the id, a tab, and then title, channel and length in brackets.
    testcli::CliRun r = run_cli({"youtube", "search", "tone", "--ytdlp", yttest::standin()}, {"YTDLP_STANDIN_LOG=" + env.log});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "aaaaaaaaaaA\tTone A - Test Tones [3:32]\n"
              "bbbbbbbbbbB\tTone B - Test Tones [1:01]\n"
              "ccccccccccC\tTone C - Test Tones [0:05]\n");
    // A loopback server answers the API search from a saved page.
    testhttp::ServerGuard api({{"/v3/search", yttest::answer("api-page1.json"), "application/json"}});
    // With an API key the search goes through the API, so a missing yt-dlp at /nonexistent does
    // not matter.
    r = run_cli({"youtube", "search", "rock", "--api-key", "K", "--api-url", api.url("/v3/search"), "--ytdlp", "/nonexistent"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "apiVideo001\tRock & Roll - Band 'n' Co\napiVideo002\tSnippet First \"Q\" - Chan Two\n");
    // With no key and no yt-dlp the search fails with exit code 1 and prints nothing on stdout.
    r = run_cli({"youtube", "search", "rock", "--ytdlp", "/nonexistent"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
}

TEST(YoutubeCli, ResolvePlaylistAndCache) {
    yttest::YtEnv env;
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"https://youtu.be/dQw4w9WgXcQ?t=30", "video dQw4w9WgXcQ\n"},
        {"https://www.youtube.com/watch?v=x1&list=PL_a-b", "playlist PL_a-b\n"},
        {"https://www.youtube.com/@handle", "channel handle\n"},
        {"-v lofi", "search -v lofi\n"},
    };
    // "--" ends the options, so "-v lofi" is read as search text. A list parameter outranks v,
    // which makes the watch link with a list a playlist, and t= on a short link is dropped.
    for (const Case& c : cases) EXPECT_EQ(run_cli({"youtube", "resolve", "--", c.text}).out, c.want) << c.text;
    testcli::CliRun r = run_cli({"youtube", "playlist", "PLx", "--ytdlp", yttest::standin()});
    EXPECT_EQ(r.out, "plAAAAAAAA1\tPlaylist One - Lister [1:40]\nplBBBBBBBB2\tPlaylist Two - Lister [3:20]\n");

    testmedia::TempFolder media;
    std::string tone = testmedia::make_tone(media.path, "t.m4a", 1.0, "-c:a aac -movflags +faststart");
    ASSERT_FALSE(tone.empty());
    // These variables are passed only to the child process, so the cache lands under the test's
    // own folder.
    const std::vector<std::string> vars = {"XDG_CACHE_HOME=" + env.tmp.file("cache"), "YTDLP_STANDIN_MEDIA=" + tone};
    r = run_cli({"youtube", "resolve", "https://youtu.be/aaaaaaaaaaA", "--cache", "--ytdlp", yttest::standin()}, vars);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // With --cache, the cached file's path is printed on a second line after the kind and id.
    EXPECT_EQ(testos::slashes(r.out), "video aaaaaaaaaaA\n" + testos::slashes(env.tmp.file("cache")) + "/Tunelark/YouTubeCache/yt-aaaaaaaaaaA.m4a\n");
    r = run_cli({"youtube", "cache"}, vars);
    // Only the text from the tab onward is compared, which leaves out the size printed before it.
    EXPECT_EQ(r.out.substr(r.out.find('\t')), "\t2\n");   // the file and its marker
    EXPECT_EQ(run_cli({"youtube", "cache", "--clear"}, vars).out, "removed 2\n");
    // An empty cache prints a size of 0.0 and a count of 0.
    EXPECT_EQ(run_cli({"youtube", "cache"}, vars).out, "0.0\t0\n");
    // An unknown subcommand is a usage error, which exits with 2 instead of 1.
    EXPECT_EQ(run_cli({"youtube", "bogus"}).exit_code, 2);
}

}  // namespace
}  // namespace tl

namespace tl {
namespace {

TEST(YoutubeCli, UpdateSaysWhoUpdatesAndWhatItWouldTake) {
    yttest::YtEnv env;
    testcli::CliRun r = testcli::run_cli({"youtube", "update", "--ytdlp", yttest::standin()});
    EXPECT_EQ(r.exit_code, 0);
    // With the yttest::standin() program, update only reports who updates it and does nothing
    // else.
    EXPECT_EQ(r.out, "managed by the package manager\n");
    // The release JSON lists four assets, so the code must choose among them by name.
    testhttp::ServerGuard release({{"/latest",
                                    "{\"tag_name\": \"2025.03.03\", \"assets\": [{\"name\": \"yt-dlp_linux\", "
                                    "\"browser_download_url\": \"http://127.0.0.1:9/x\"}, {\"name\": \"yt-dlp_linux_aarch64\", "
                                    "\"browser_download_url\": \"http://127.0.0.1:9/y\"}, {\"name\": \"yt-dlp\", "
                                    "\"browser_download_url\": \"http://127.0.0.1:9/z\"}, {\"name\": \"yt-dlp.exe\", "
                                    "\"browser_download_url\": \"http://127.0.0.1:9/w\"}]}",
                                    "application/json"}});
    // An empty --ytdlp and a fresh XDG_DATA_HOME leave no installed program to compare against, so
    // an update is reported.
    r = testcli::run_cli({"youtube", "update", "--check", "--ytdlp", "", "--release-url", release.url("/latest")},
                         {"XDG_DATA_HOME=" + env.tmp.file("data")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The first line is "tag", a tab, and the tag_name from the release JSON.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "tag\t2025.03.03");
    EXPECT_NE(r.out.find("update available\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tl

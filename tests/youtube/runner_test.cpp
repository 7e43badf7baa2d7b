// The yt-dlp runner: argument vectors, both pipes, deadlines, the process group, bad bytes.
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "support/test_os.h"
#include "youtube/fixture.h"
#include "youtube/search.h"
#include "youtube/ytdlp.h"

namespace tl {
namespace {

using testmedia::TempFolder;
using testmedia::write_file;

// A shell script named as the system names programs ("NAME.exe" on Windows, where only the
// name makes a file a program; none of these scripts is run there).
std::string script(const TempFolder& dir, const std::string& name, const std::string& body) {
    std::string path = dir.file(name + testos::kExeSuffix);
    write_file(path, "#!/bin/sh\n" + body);
    testos::change_mode(path, 0755);
    return path;
}

#ifndef _WIN32
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }
#endif

TEST(ChildProcess, UserTextArrivesAsOneArgumentAfterTheOptionEnd) {
    yttest::YtEnv env;
    SearchConfig config;
    config.ytdlp = yttest::standin();
    ytdlp_search(config, "-v --exec rm x");
    auto runs = env.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"--flat-playlist", "--dump-json", "--", "ytsearch25:-v --exec rm x"}));
}

TEST(ChildProcess, StdoutAndStderrStayApartAndLinesArriveAsTheyCome) {
    yttest::YtEnv env;
    write_file(env.tmp.file("out"), "one\ntwo\r\nthree");
    env.set("YTDLP_STANDIN_STDOUT_FILE", env.tmp.file("out"));
    env.set("YTDLP_STANDIN_STDERR", "warn");
    env.set("YTDLP_STANDIN_EXIT", "3");
    ChildRun run;
    run.argv = {yttest::standin()};
    std::vector<std::string> lines;
    run.on_stdout_line = [&](std::string_view l) { lines.emplace_back(l); };
    ChildResult r = run_child(run);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.out, "one\ntwo\r\nthree");
    EXPECT_EQ(r.err, "warn\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(ChildProcess, AMissingOrNonExecutableProgramStartsNothing) {
    TempFolder dir;
    write_file(dir.file("plain"), "#!/bin/sh\necho hi\n");
    for (const std::string& p : {dir.file("absent"), dir.file("plain"), dir.path}) {
        if (!testos::kHasFileModes && p == dir.file("plain")) continue;   // no execute bit to lack
        ChildRun run;
        run.argv = {p};
        EXPECT_FALSE(run_child(run).started) << p;
    }
    YtdlpRun y;
    y.path = dir.file("absent");
    EXPECT_FALSE(run_yt_dlp(y).started);
}

#ifndef _WIN32
// Linux only: the process group of a shell script, checked by PID.
// A child that never ends, with a helper of its own that holds the pipes: both are gone after
// the deadline.
TEST(ChildProcess, AHungChildAndItsHelpersAreKilledAtTheDeadline) {
    TempFolder dir;
    std::string pids = dir.file("pids");
    std::string p = script(dir, "hang", "sleep 300 & echo $! > " + pids + "; echo $$ >> " + pids +
                                            "; trap '' TERM; while true; do sleep 1; done\n");
    ChildRun run;
    run.argv = {p};
    run.deadline_ms = 600;
    ChildResult r = run_child(run);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.ok());
    std::string text = testmedia::read_file(pids);
    std::istringstream in(text);
    pid_t helper = 0, shell = 0;
    in >> helper >> shell;
    ASSERT_GT(helper, 0);
    ASSERT_GT(shell, 0);
    EXPECT_FALSE(process_alive(shell));
    // The helper may take a moment to be reaped by init.
    for (int i = 0; i < 50 && process_alive(helper); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(process_alive(helper));
}
#endif

TEST(ChildProcess, TheCancelFlagEndsARun) {
    yttest::YtEnv env;
    env.set("YTDLP_STANDIN_HANG", "1");
    std::atomic<bool> cancel{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    YtdlpRun run;
    run.path = yttest::standin();
    run.args = {"--version"};
    run.deadline_ms = 0;
    run.cancel = &cancel;
    ChildResult r = run_yt_dlp(run);
    setter.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.ok());
}

TEST(ChildProcess, ABadByteIsReplacedNotFatal) {
    yttest::YtEnv env;
    write_file(env.tmp.file("out"), "caf\xE9 ok\n");
    env.set("YTDLP_STANDIN_STDOUT_FILE", env.tmp.file("out"));
    ChildRun run;
    run.argv = {yttest::standin()};
    ChildResult r = run_child(run);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(valid_utf8_text(r.out), "caf\xEF\xBF\xBD ok\n");
}

TEST(ChildProcess, StandinVersionAndWarningOnStderr) {
    yttest::YtEnv env;
    env.set("YTDLP_STANDIN_STDERR", "WARNING: old version");
    env.set("YTDLP_STANDIN_VERSION", "2023.03.04");
    YtdlpRun run;
    run.path = yttest::standin();
    run.args = {"--version"};
    run.deadline_ms = kYtdlpVersionDeadlineMs;
    ChildResult r = run_yt_dlp(run);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.out, "2023.03.04\n");
    EXPECT_EQ(r.err, "WARNING: old version\n");
}

TEST(YtdlpText, IdsAndFileNames) {
    EXPECT_TRUE(valid_youtube_id("dQw4w9WgXcQ"));
    EXPECT_TRUE(valid_youtube_id("PL-a_b"));
    for (const char* bad : {"", "a/b", "..", "a b", "a%b", "../x", "é"}) EXPECT_FALSE(valid_youtube_id(bad)) << bad;
    EXPECT_FALSE(valid_youtube_id(std::string(65, 'a')));
    EXPECT_EQ(clean_video_id("a&b%c\"d<e>f^g|h"), "abcdefgh");

    struct Case {
        std::string title, want;
    } cases[] = {
        {"Hello: World?", "Hello  World"},
        {"?? ?? ", "video"},
        {"", "video"},
        {"..hidden", "hidden"},
        {"a\x01" "b\tc", "abc"},
        {"a/b\\c|d*e\"f<g>h", "a b c d e f g h"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_file_name(c.title), c.want) << c.title;
    EXPECT_EQ(sanitize_file_name(std::string(200, 'x')).size(), 150u);
    // 150 characters, not bytes: a two-byte letter is never cut in half.
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(sanitize_file_name(accents).size(), 300u);
    EXPECT_EQ(template_literal("/tmp/100% sure/x"), "/tmp/100%% sure/x");
}

TEST(YtdlpText, TheConfiguredPathWinsWhenExecutable) {
    TempFolder dir;
    std::string p = script(dir, "my-yt-dlp", "echo\n");
    EXPECT_EQ(find_yt_dlp(p), p);
    EXPECT_NE(find_yt_dlp(dir.file("absent")), dir.file("absent"));
}

}  // namespace
}  // namespace tl

#include "base/settings.h"
#include "platform/paths.h"

namespace tl {
namespace {

// The stored YtdlpPath is honoured when it names a program (the YouTube warning tells users to
// set it); a stale one falls back to the search. The web addresses and the cache bound load too.
TEST(YtdlpSettings, StoredPathAddressesAndCacheLimit) {
    TempFolder exe;
    set_exe_folder_for_tests(exe.path);
    std::string mine = script(exe, "my-yt-dlp", "echo\n");
    write_file(exe.file("Tunelark.ini"), "[YouTube]\nYtdlpPath=" + mine +
                                             "\nApiUrl=http://127.0.0.1:1/s\nReleaseUrl=http://127.0.0.1:1/r\nCacheLimitMB=5\n");
    reset_settings();
    load_settings();
    EXPECT_EQ(settings().youtube.ytdlp_path, mine);
    EXPECT_EQ(settings().youtube.api_url, "http://127.0.0.1:1/s");
    EXPECT_EQ(settings().youtube.release_url, "http://127.0.0.1:1/r");
    EXPECT_EQ(settings().youtube.cache_limit_mb, 5);
    write_file(exe.file("Tunelark.ini"), "[YouTube]\nYtdlpPath=" + exe.file("gone") + "\n");
    reset_settings();
    load_settings();
    EXPECT_NE(settings().youtube.ytdlp_path, exe.file("gone"));
    EXPECT_EQ(settings().youtube.cache_limit_mb, 2048);
    reset_settings();
    set_exe_folder_for_tests("");
}

}  // namespace
}  // namespace tl

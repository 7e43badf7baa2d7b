// The Windows command line of an argument vector (a pure function, checked on every system), and
// on Windows the child process itself: the runtime's split gives the arguments back, the exit
// code and both streams arrive, and a deadline ends the whole tree.
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows_wide.h"

#include <shellapi.h>
#endif

namespace tl {
namespace {

// One row of the quoting table: a label streamed into failure messages, the argument vector, and
// the exact command line windows_command_line must return for it.
struct QuotingCase {
    const char* name;
    std::vector<std::string> argv;
    std::string line;
};

// Built once as a function-local static and shared by both WindowsCommandLine tests, so the round
// trip checks the very rows whose quoting is pinned. In the row for a backslash before a quote,
// the argument a\"b has its one backslash turned into three before the escaped quote, and the
// whole argument is quoted, giving "a\\\"b".
const std::vector<QuotingCase>& quoting_cases() {
    static const std::vector<QuotingCase> cases = {
        {"plain words stay as they are", {"C:\\bin\\x.exe", "--flag", "value"}, "C:\\bin\\x.exe --flag value"},
        {"spaces and tabs are quoted", {"C:\\Program Files\\x.exe", "two words", "tab\there"},
         "\"C:\\Program Files\\x.exe\" \"two words\" \"tab\there\""},
        {"the empty argument is a pair of quotes", {"x.exe", "", "b"}, "x.exe \"\" b"},
        {"a quote is escaped", {"x.exe", "say \"hi\"", "\""}, "x.exe \"say \\\"hi\\\"\" \"\\\"\""},
        {"backslashes alone stay single", {"x.exe", "C:\\a\\b", "a\\\\b"}, "x.exe C:\\a\\b a\\\\b"},
        {"backslashes before a quote are doubled", {"x.exe", "a\\\"b", "a\\\\\"b"},
         "x.exe \"a\\\\\\\"b\" \"a\\\\\\\\\\\"b\""},
        {"trailing backslashes before the closing quote are doubled", {"x.exe", "C:\\my dir\\", "\\ \\\\"},
         "x.exe \"C:\\my dir\\\\\" \"\\ \\\\\\\\\""},
        {"a lone backslash needs no quotes", {"x.exe", "\\"}, "x.exe \\"},
        {"line breaks are quoted, shell characters are not", {"x.exe", "a\nb", "a&b|c<d>e^f", "%PATH%"},
         "x.exe \"a\nb\" a&b|c<d>e^f %PATH%"},
        {"non-ASCII text passes as it is", {"x.exe", "\xC3\xBCn\xC3\xAF", "\xE2\x82\xAC 5"},
         "x.exe \xC3\xBCn\xC3\xAF \"\xE2\x82\xAC 5\""},
        {"nothing at all", {}, ""},
    };
    return cases;
}

TEST(WindowsCommandLine, QuotesByTheCRuntimeRules) {
    for (const QuotingCase& c : quoting_cases()) EXPECT_EQ(windows_command_line(c.argv), c.line) << c.name;
}

#ifdef _WIN32

// The system's own split (the C runtime's rules) gives every vector back.
TEST(WindowsCommandLine, SplitsBackIntoTheSameArguments) {
    for (const QuotingCase& c : quoting_cases()) {
        // An empty vector gives an empty line, which has no program name to split back, so that
        // row is skipped.
        if (c.argv.empty()) continue;
        std::vector<std::string> argv = c.argv;
        // "first" goes into the expected vector too, since the whole vector is compared with the
        // split.
        argv.insert(argv.begin() + 1, "first");   // the program name has rules of its own
        int n = 0;
        // widen turns the UTF-8 line into the wide string the call takes, and narrow turns each
        // piece back, so the non-ASCII row compares byte for byte; the array is freed with
        // LocalFree once copied.
        wchar_t** split = ::CommandLineToArgvW(widen(windows_command_line(argv)).c_str(), &n);
        // A null split stops the test here rather than being read in the loop below.
        ASSERT_NE(split, nullptr) << c.name;
        std::vector<std::string> back;
        for (int i = 0; i < n; ++i) back.push_back(narrow(split[i]));
        ::LocalFree(split);
        EXPECT_EQ(back, argv) << c.name;
    }
}

// Joins the system folder with a name; n is the count of characters written, so the string holds
// no terminator. With an empty name the result is the folder plus a trailing backslash.
std::string system_program(const char* name) {
    wchar_t folder[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    return narrow(std::wstring(folder, n)) + "\\" + name;
}

// cmd ends its lines in \r\n, and echo keeps the space before 1>&2, hence "oops \r\n" on standard
// error.
TEST(ChildProcessWindows, ExitCodeAndBothStreams) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        std::string out, err;
    } cases[] = {
        {"echo", {"/c", "echo hello"}, 0, "hello\r\n", ""},
        {"exit code", {"/c", "exit 7"}, 7, "", ""},
        {"standard error", {"/c", "echo oops 1>&2"}, 0, "", "oops \r\n"},
        {"extra environment", {"/c", "echo %TL_CHILD_TEST%"}, 0, "value-1\r\n", ""},
    };
    for (const auto& c : cases) {
        ChildRun run;
        run.argv = {system_program("cmd.exe")};
        run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
        // Every case gets the variable; only the last prints it, showing that it reaches the
        // child's environment.
        run.extra_env = {"TL_CHILD_TEST=value-1"};
        std::vector<std::string> lines;
        run.on_stdout_line = [&](std::string_view line) { lines.emplace_back(line); };
        const ChildResult r = run_child(run);
        ASSERT_TRUE(r.started) << c.name;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // Each non-empty output is a single echo line, so the callback must see exactly one line,
        // and none when nothing is printed.
        EXPECT_EQ(lines.size(), c.out.empty() ? 0u : 1u) << c.name;
    }
}

TEST(ChildProcessWindows, DeadlineAndCancelEndTheTree) {
    // cmd starts a second cmd that loops for ever, holding the pipes.
    for (bool by_cancel : {false, true}) {
        std::atomic<bool> cancel{false};
        ChildRun run;
        // A /l loop from 1 by a step of 0 toward 2 never ends; "echo start" gives the one line the
        // cancel case waits for.
        run.argv = {system_program("cmd.exe"), "/c", "echo start& cmd /c for /l %i in (1,0,2) do @rem"};
        if (by_cancel) {
            run.cancel = &cancel;
            // The flag is raised from inside the stdout callback, so cancellation comes only after
            // the child has printed, while the inner cmd still runs.
            run.on_stdout_line = [&](std::string_view) { cancel = true; };
        } else {
            run.deadline_ms = 1000;
        }
        const ChildResult r = run_child(run);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.timed_out, !by_cancel);
        EXPECT_EQ(r.cancelled, by_cancel);
        // A run ended by deadline or cancel reports -1 as its exit code and is not ok.
        EXPECT_EQ(r.exit_code, -1);
        EXPECT_FALSE(r.ok());
    }
}

// The check ignores letter case and rejects the system folder itself (the empty name); a missing
// program makes run_child report not started.
TEST(ChildProcessWindows, OnlyProgramFilesAreExecutable) {
    EXPECT_TRUE(is_executable_file(system_program("cmd.exe")));
    EXPECT_TRUE(is_executable_file(system_program("CMD.EXE")));
    EXPECT_FALSE(is_executable_file(system_program("")));
    EXPECT_FALSE(is_executable_file(system_program("no-such-program.exe")));
    ChildRun run;
    run.argv = {system_program("no-such-program.exe")};
    EXPECT_FALSE(run_child(run).started);
}

#endif

}  // namespace
}  // namespace tl

// tunelark-cli's desktop commands and its own options: stable output forms and exit codes.
#include <gtest/gtest.h>

#include "support/cli.h"

namespace tl {
namespace {

using testcli::run_cli;

// Each row runs the CLI and checks the exit code and the exact stdout. Argument errors, such as a
// missing KEY or modifiers that are non-numeric or negative, give exit code 2 and print nothing on
// stdout.
TEST(CliDesktop, HotkeyText) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;
    };
    // KEY may be decimal or 0x hex. Modifier 2 prints Ctrl, 6 prints Ctrl+Shift and 15 prints all
    // four names. A key with no name of its own, such as 231, is printed as hex (0xE7).
    const Case cases[] = {
        {{"hotkey-text", "6", "80"}, 0, "Ctrl+Shift+P\n"},
        {{"hotkey-text", "15", "0x70"}, 0, "Ctrl+Alt+Shift+Win+F1\n"},
        {{"hotkey-text", "2", "231"}, 0, "Ctrl+0xE7\n"},
        {{"hotkey-text", "2"}, 2, ""},
        {{"hotkey-text", "x", "80"}, 2, ""},
        {{"hotkey-text", "-1", "80"}, 2, ""},
    };
    for (const Case& c : cases) {
        auto r = run_cli(c.args);
        // The streamed argument list names the failing row, since the loop gives no index.
        EXPECT_EQ(r.exit_code, c.code) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
    }
}

// The version line is the program name plus the TUNELARK_VERSION build macro. Help goes to stdout
// with nothing on stderr, and an unknown option exits 2 with empty stdout.
TEST(CliDesktop, HelpAndVersionOnStdout) {
    auto v = run_cli({"--version"});
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.out, std::string("tunelark-cli ") + TUNELARK_VERSION + "\n");
    auto h = run_cli({"--help"});
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_NE(h.out.find("tunelark-cli hotkey-text MODIFIERS KEY"), std::string::npos);
    EXPECT_TRUE(h.err.empty());
    auto bad = run_cli({"--frobnicate"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_TRUE(bad.out.empty());
}

}  // namespace
}  // namespace tl

#include "support/cli.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/media.h"

namespace tl::testcli {

CliRun run_cli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    testmedia::TempFolder dir;
    std::string cmd = "env no_proxy=127.0.0.1,localhost";
    for (const std::string& e : env) cmd += " " + testmedia::shell_quote(e);
    cmd += " " + testmedia::shell_quote(std::string(TL_TEST_BINARY_DIR) + "/tunelark-cli");
    for (const std::string& a : args) cmd += " " + testmedia::shell_quote(a);
    cmd += " >" + testmedia::shell_quote(dir.file("out")) + " 2>" + testmedia::shell_quote(dir.file("err"));
    CliRun run;
    const int status = std::system(cmd.c_str());
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = testmedia::read_file(dir.file("out"));
    run.err = testmedia::read_file(dir.file("err"));
    return run;
}

}  // namespace tl::testcli

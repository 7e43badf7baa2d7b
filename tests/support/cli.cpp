/*
 * Runs the built tunelark-cli with the given arguments and extra environment, with no_proxy
 * covering the loopback addresses, and captures its exit code, standard output and standard error.
 * Output goes to two files in a temporary folder, read back after the process ends.
 */
#include "support/cli.h"

#include <cstdlib>

#include "support/media.h"
#include "support/test_os.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace tl::testcli {

CliRun run_cli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // Declared first so the folder holding both output files stays in scope until they are read
    // back below.
    testmedia::TempFolder dir;
    CliRun run;
#ifdef _WIN32
    // A Windows program: started directly, its output in files.
    std::vector<std::string> argv = {std::string(TL_TEST_BINARY_DIR) + "/tunelark-cli" + testos::kExeSuffix};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = {"no_proxy=127.0.0.1,localhost"};
    environment.insert(environment.end(), env.begin(), env.end());
    const testos::ExitStatus status = testos::run_program(argv, environment, dir.file("out"), dir.file("err"));
    run.exit_code = status.exited ? status.code : -1;
#else
    std::string cmd = "env no_proxy=127.0.0.1,localhost";
    for (const std::string& e : env) cmd += " " + testmedia::shell_quote(e);
    cmd += " " + testmedia::shell_quote(std::string(TL_TEST_BINARY_DIR) + "/tunelark-cli");
    for (const std::string& a : args) cmd += " " + testmedia::shell_quote(a);
    cmd += " >" + testmedia::shell_quote(dir.file("out")) + " 2>" + testmedia::shell_quote(dir.file("err"));
    const int status = std::system(cmd.c_str());
    // A run ended by a signal gives -1 rather than the signal number.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = testmedia::read_file(dir.file("out"));
    run.err = testmedia::read_file(dir.file("err"));
    return run;
}

}  // namespace tl::testcli

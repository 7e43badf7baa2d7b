// Runs tunelark-cli from the build folder for tests of its output forms.
#pragma once

#include <string>
#include <vector>

namespace tl::testcli {

struct CliRun {
    int exit_code = -1;
    std::string out;   // stdout
    std::string err;   // stderr
};

// Runs the tool with the arguments (each quoted for the shell) and extra environment
// assignments ("NAME=value"), no_proxy set for the loopback servers.
CliRun run_cli(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

}  // namespace tl::testcli

// The arguments of a tunelark-cli command: positional words, then options of the form
// "--name VALUE" and flags "--name", in any order; "--" makes every later word positional.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tl::cli {

struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;   // flags with an empty value
    bool bad = false;   // an unknown option, or a valued one at the end without its value

    std::string get(const std::string& name) const;
    bool has(const std::string& name) const;
};

// Reads argv[first..argc) knowing which options take a value and which are flags.
Args parse_args(int argc, char** argv, int first, const std::vector<std::string>& valued, const std::vector<std::string>& flags);

}  // namespace tl::cli

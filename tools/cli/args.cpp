/*
 * Turns argv into positional words and name/value options, and looks options up by a linear scan
 * in the order they were given. A valued option with no word after it stops parsing at once and
 * marks the result bad. An unknown "--" word also marks it bad, but parsing goes on. A word that
 * does not start with "--", such as "-x", is positional.
 */
#include "args.h"

namespace tl::cli {

// Returns the first value given for the name. A flag, or an absent option, gives an empty string,
// so only has() tells them apart.
std::string Args::get(const std::string& name) const {
    for (const auto& [k, v] : options)
        if (k == name) return v;
    return {};
}

bool Args::has(const std::string& name) const {
    for (const auto& [k, v] : options)
        if (k == name) return true;
    return false;
}

Args parse_args(int argc, char** argv, int first, const std::vector<std::string>& valued, const std::vector<std::string>& flags) {
    Args a;
    bool only_positional = false;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (only_positional || arg.rfind("--", 0) != 0) {
            a.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_positional = true;
            continue;
        }
        bool known = false;
        for (const std::string& f : flags)
            if (arg == f) a.options.emplace_back(arg, ""), known = true;
        for (const std::string& v : valued) {
            if (arg != v) continue;
            known = true;
            // A valued option as the last word sets bad and returns the options read so far.
            if (i + 1 >= argc) {
                a.bad = true;
                return a;
            }
            a.options.emplace_back(arg, argv[++i]);
        }
        if (!known) a.bad = true;
    }
    return a;
}

}  // namespace tl::cli

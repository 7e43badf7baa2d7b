/*
 * Turns command-line arguments into absolute locations and reads the player's own options.
 * absolute_location() splits a joined path into its root and its parts. It builds a plain form
 * that keeps every "..", and a lexical form without the "name/.." pairs. It returns the lexical
 * form when the two forms are equal or name the same file. absolute_arguments() fetches
 * current_folder() once and passes it as the base for each argument.
 */
#include "app/command_line.h"

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"

namespace tl {
namespace {

// Characters allowed after a scheme's first letter; has_url_scheme() checks that first character
// for a letter itself.
bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// The parts of a path between its separators, without empty and "." parts.
std::vector<std::string> path_parts(const std::string& path) {
    // The loop runs one step past the end so that the last part is flushed; ".." parts are kept
    // for without_dot_dot(). Example: "a//./b/" gives ["a", "b"].
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !is_path_separator(path[i])) {
            part += path[i];
            continue;
        }
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    }
    return parts;
}

// Each "name/.." pair dropped; ".." at the root stays at the root.
std::vector<std::string> without_dot_dot(const std::vector<std::string>& parts) {
    // Example: ["a", "..", "..", "b"] gives ["b"]: the second ".." finds nothing to drop and
    // vanishes.
    std::vector<std::string> out;
    for (const std::string& part : parts) {
        if (part != "..") out.push_back(part);
        else if (!out.empty()) out.pop_back();
    }
    return out;
}

// The root ("/", "C:\", "\\server\share\") followed by the parts, one separator between each.
std::string join_absolute(const std::string& root, const std::vector<std::string>& parts, bool trailing_slash) {
    std::string out = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += path_separator();
        out += parts[i];
    }
    // No separator is added after a bare root, which already ends in one: root "/" with no parts
    // stays "/", and with ["a"] and trailing_slash it becomes "/a/".
    if (trailing_slash && !parts.empty()) out += path_separator();
    return out;
}

// The root of an absolute path in this system's spelling, ending in a separator.
std::string tidy_root(const std::string& path) {
    std::string root = path.substr(0, path_root_size(path));
    for (char& c : root)
        if (is_path_separator(c)) c = path_separator();
    if (root.empty() || !is_path_separator(root.back())) root += path_separator();
    return root;
}

// True when both paths name the same file, or neither names one.
bool same_target(const std::string& a, const std::string& b) {
    const bool has_a = path_present(a);
    const bool has_b = path_present(b);
    if (has_a != has_b) return false;
    // Two missing paths count as the same target, so a path that does not exist yet gets the
    // lexical form.
    return !has_a || same_file(a, b);
}

}  // namespace

bool has_url_scheme(const std::string& text) {
    if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) return false;
    size_t i = 1;
    while (i < text.size() && is_scheme_char(text[i])) ++i;
    return text.compare(i, 3, "://") == 0;
}

std::string absolute_location(const std::string& arg, const std::string& folder) {
    if (arg.empty() || has_url_scheme(arg)) return arg;
    std::string joined;
    if (is_absolute_path(arg)) joined = arg;
    else if (is_absolute_path(folder)) joined = resolve_path(folder, arg);
    else return arg;
    // Taken from the argument itself, which the first check keeps non-empty, so "Music/" keeps its
    // slash after joining.
    const bool trailing_slash = is_path_separator(arg.back());
    const std::string root = tidy_root(joined);
    const std::vector<std::string> parts = path_parts(joined.substr(path_root_size(joined)));
    const std::string plain = join_absolute(root, parts, trailing_slash);
    // Example: "/m/link/.." has the plain form "/m/link/.." and the lexical form "/m". When link
    // points to a folder elsewhere, the two name different folders and the plain form is returned.
    const std::string lexical = join_absolute(root, without_dot_dot(parts), trailing_slash);
    // "link/.." is the folder the link's target lies in, not the one holding the link.
    return lexical == plain || same_target(plain, lexical) ? lexical : plain;
}

std::string current_folder() {
    const char* pwd = std::getenv("PWD");
    // $PWD is used only when it is absolute and is the same file as ".", so a $PWD that does not
    // match the current folder falls through to the resolved one.
    if (pwd && is_absolute_path(pwd) && same_file(pwd, ".")) return pwd;
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::string() : path_string(here);
}

std::vector<std::string> absolute_arguments(const std::vector<std::string>& args) {
    const std::string folder = current_folder();
    std::vector<std::string> out;
    out.reserve(args.size());
    for (const std::string& arg : args) out.push_back(absolute_location(arg, folder));
    return out;
}

ProgramOptions parse_program_options(const std::vector<std::string>& args) {
    ProgramOptions out;
    bool options_ended = false;
    for (const std::string& arg : args) {
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            out.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
        } else if (arg == "-h" || arg == "--help") {
            // Only the first of help and version counts: "-V -h" gives Version.
            if (out.action == ProgramOptions::Run) out.action = ProgramOptions::Help;
        } else if (arg == "-V" || arg == "--version") {
            if (out.action == ProgramOptions::Run) out.action = ProgramOptions::Version;
        } else {
            // An unknown option overrides any earlier help or version and stops the scan: "-h -x"
            // gives BadOption with "-x", and no later files are collected.
            out.action = ProgramOptions::BadOption;
            out.bad_option = arg;
            return out;
        }
    }
    return out;
}

std::string player_help_text() {
    return "Usage: tunelark [OPTION]... [FILE|FOLDER|URL]...\n"
           "Keyboard-driven media player that speaks every action.\n"
           "\n"
           "Plays the files, folders, playlists (.m3u, .m3u8, .pls) and http/https URLs given, in\n"
           "order. When a player is running already, the files go to it and this process ends.\n"
           "\n"
           "  -h, --help       display this help and exit\n"
           "  -V, --version    output version information and exit\n"
           "  --               end of options: every later argument is a file\n"
           "\n"
           "Settings: $XDG_CONFIG_HOME/Tunelark/Tunelark.ini for an installed copy, Tunelark.ini\n"
           "beside the program for a portable one. Log: $XDG_STATE_HOME/Tunelark/tunelark.log.\n"
           "The player's keys are listed in its readme (Help, Readme).\n";
}

std::string player_version_text() {
    return std::string("tunelark ") + TUNELARK_VERSION + "\n";
}

std::string player_bad_option_text(const std::string& option) {
    // rfind at position 0 is a prefix test. A short option reports only its first letter: "-abc"
    // gives "invalid option -- 'a'".
    const bool long_option = option.rfind("--", 0) == 0;
    return std::string("tunelark: ") + (long_option ? "unrecognized option '" + option + "'"
                                                    : "invalid option -- '" + option.substr(1, 1) + "'") +
           "\nTry 'tunelark --help'.\n";
}

}  // namespace tl

// Command-line arguments as locations. A path typed in a terminal is relative to the folder the
// terminal was in; the running player, the playlist, the recent files and the saved state all
// need the file it names from anywhere, so every path is made absolute in the process that was
// given it, before anything else sees it.
#pragma once

#include <string>
#include <vector>

namespace tl {

// True for text that starts with a URL scheme and "://" ("http://", "rtsp://", "file://", ...):
// a letter, then letters, digits, "+", "-" or ".".
bool has_url_scheme(const std::string& text);

// `arg` as an absolute path. A relative path is taken from `folder` (itself absolute); "." parts
// and doubled "/" go, and so does each "name/.." pair unless that would name another file than
// the path as given (a link to a folder elsewhere). A trailing "/" stays. URLs and empty text
// are returned as they are, and so is a relative path when `folder` is not absolute.
// On Windows the system's path rules apply (platform/paths.h): either separator in, "\" out; a
// path rooted without a drive ("\Music") goes on the drive or share of `folder`; ".." never
// climbs above the drive or the share.
std::string absolute_location(const std::string& arg, const std::string& folder);

// The process's current folder as the user sees it: $PWD when it names the current folder (so
// folders reached through links keep their names), otherwise the resolved one; empty when the
// current folder cannot be found (it was deleted).
std::string current_folder();

// absolute_location() of each argument against current_folder(), in order.
std::vector<std::string> absolute_arguments(const std::vector<std::string>& args);

// The player's own options, read before anything else (before the hand-over to a running player,
// so that they never reach it). "-h"/"--help" and "-V"/"--version" print and end the process
// with 0; any other argument starting with "-" (a lone "-" aside) is an error that ends it with
// 2. "--" ends the options: every later argument is a file, whatever its first character.
struct ProgramOptions {
    enum Action { Run, Help, Version, BadOption } action = Run;
    std::vector<std::string> files;   // Run: the arguments that are files, folders or URLs
    std::string bad_option;           // BadOption: the argument as given
};
ProgramOptions parse_program_options(const std::vector<std::string>& args);
// The texts on stdout for --help and --version ("tunelark VERSION" first), and on stderr for
// an unknown option ("...\nTry 'tunelark --help'.\n").
std::string player_help_text();
std::string player_version_text();
std::string player_bad_option_text(const std::string& option);

}  // namespace tl

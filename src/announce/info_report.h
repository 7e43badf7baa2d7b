// The track information of one file as text, for the command-line tool: what the digit keys
// would say with the file as the only entry of the list, loaded and stopped at its start, and
// its chapters.
#pragma once

#include <string>

namespace tl {

// Eleven parts, one per line: the texts of keys 1..9 and then 0 (English), "chapters: N", then
// N lines "START<TAB>TITLE" with START in seconds with three decimals. Line breaks and tabs
// inside a text become spaces. Opens the engine on the "No sound" device and closes it again.
// False (with a reason in `error`) when the engine or the file cannot be opened.
bool track_info_report(const std::string& path, std::string& out, std::string& error);

}  // namespace tl

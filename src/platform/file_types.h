// The player as the desktop's default application for its media and playlist files, the XDG
// way: the desktop entry tunelark.desktop names the MIME types it opens, and the user's
// defaults live in $XDG_CONFIG_HOME/mimeapps.list, [Default Applications] TYPE=ENTRY;...
//
// This module knows the extension table, reads and edits the user's defaults and runs
// xdg-mime; the decisions (what to record, when to run) are the caller's. Any thread, but one
// at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tl {

inline constexpr const char* kDesktopEntryId = "tunelark.desktop";

struct ExtensionTypes {
    const char* extension;           // with its dot
    std::vector<const char*> types;  // empty when the shared MIME database has no type for it
};
// The 49 extensions the player opens, in their fixed order, each with its MIME types.
const std::vector<ExtensionTypes>& extension_types();
// Every MIME type of the table once, in table order: the desktop entry's MimeType list.
std::vector<std::string> supported_mime_types();
// "type1;type2;...;" as the desktop entry's MimeType value.
std::string mime_type_line();

// $XDG_CONFIG_HOME/mimeapps.list (~/.config/mimeapps.list by default); empty when no home.
std::string user_mimeapps_path();
// The user's [Default Applications] value for the type ("a.desktop;b.desktop;"); empty when none.
std::string user_default_entry(const std::string& type);
// True when the user's default for the type starts with our desktop entry.
bool is_registered(const std::string& type);

// Sets (value non-empty) or removes (empty value) the user's defaults of these types in one
// rewrite of mimeapps.list; other lines and groups stay. False when the file cannot be written.
bool set_user_default_entries(const std::map<std::string, std::string>& values);

// Runs `xdg-mime default ENTRY TYPE...` once and waits for it; false when it cannot be
// started or fails. The program is "xdg-mime" from PATH unless a test names another.
bool run_xdg_mime_default(const std::string& entry, const std::vector<std::string>& types);
void set_xdg_mime_program_for_tests(const std::string& program);

// A desktop entry's Exec value for running `program` with the opened files: the path quoted by
// the Desktop Entry rules when it needs it, then " %F".
std::string desktop_exec_line(const std::string& program);
// The text of a desktop entry for a copy of the player at `program` (a portable copy writes it
// into the user's applications folder).
std::string desktop_entry_text(const std::string& program);
// $XDG_DATA_HOME/applications/tunelark.desktop (~/.local/share/...); empty when no home.
std::string user_desktop_entry_path();

}  // namespace tl

// The player as the system's default application for its media and playlist files.
//
// Shared by both systems: the table of the 49 extensions, with the MIME types Linux desktops give
// them, and the texts of the XDG desktop entry (pure functions).
//
// Linux, the XDG way: the desktop entry tunelark.desktop names the MIME types it opens, and the
// user's defaults live in $XDG_CONFIG_HOME/mimeapps.list, [Default Applications] TYPE=ENTRY;...
// This module reads and edits the user's defaults and runs xdg-mime; the decisions (what to
// record, when to run) are the caller's.
//
// Windows: the current user's part of the registry, HKEY_CURRENT_USER\Software\Classes. One
// programmatic identifier, Tunelark.AudioFile ("Tunelark Audio File", its shell\open\command
// "<exe>" "%1"), and each extension's key whose default value names it. No administrator rights
// are needed; every registry failure is silent.
//
// Any thread, but one at a time.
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

// A desktop entry's Exec value for running `program` with the opened files: the path quoted by
// the Desktop Entry rules when it needs it, then " %F".
std::string desktop_exec_line(const std::string& program);
// The text of a desktop entry for a copy of the player at `program` (a portable copy writes it
// into the user's applications folder).
std::string desktop_entry_text(const std::string& program);

#ifndef _WIN32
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

// $XDG_DATA_HOME/applications/tunelark.desktop (~/.local/share/...); empty when no home.
std::string user_desktop_entry_path();
#else
inline constexpr const char* kProgId = "Tunelark.AudioFile";

// True when Software\Classes\<extension> opens for reading and its default value is
// exactly "Tunelark.AudioFile" (case counts).
bool is_registered(const std::string& extension);
// Writes the extension's default value, the identifier's name and its open command for
// `program` (the executable's full path), creating the keys as needed. Tells the shell nothing
// (notify_associations_changed does). False when a key cannot be written.
bool register_type(const std::string& extension, const std::string& program);
// Ends the association of an extension that is ours: deletes Software\Classes\<extension>, or,
// when that key has sub-keys (which another program may own), only its default value. False
// when the extension is not ours or nothing could be changed. Tunelark.AudioFile stays.
bool unregister_type(const std::string& extension);
// SHChangeNotify(SHCNE_ASSOCCHANGED): the shell reads the associations anew.
void notify_associations_changed();
// Every extension of the table that is not registered gets registered, then the shell is told
// once; returns how many were written (0: nothing written, nothing told).
int register_all_types(const std::string& program);
// Every extension of the table that is registered is unregistered, then the shell is told once
// when something changed; returns how many.
int unregister_all_types();

// Test hook: use HKEY_CURRENT_USER\<key> in place of Software\Classes; empty goes back.
void set_classes_key_for_tests(const std::string& key);
#endif

}  // namespace tl

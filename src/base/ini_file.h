// Classic INI files: "[Section]" lines each followed by "key=value" lines.
//
// Reading follows the usual profile-file rules:
//  - section and key names compare without regard to ASCII case; the first match wins;
//  - names and values are trimmed of surrounding spaces and tabs;
//  - a value wrapped in a matching pair of double or single quotes loses them;
//  - lines starting with ";" or "#" are comments; lines without "=" are ignored;
//  - an integer is the leading decimal number of the value, sign included ("12abc" is 12,
//    "abc" is 0); a missing key or an empty value gives the default.
// The file is UTF-8 (a UTF-8 byte-order mark is accepted and kept, a UTF-16LE file with its
// mark is converted, a line that is not valid UTF-8 is taken as Windows-1252). CR LF and LF
// line ends are both read; lines are written with LF.
//
// Writing changes only the lines it must: other keys, comments, blank lines and unknown
// sections stay as they were. A value that would not read back as written (surrounding
// spaces, or wrapped in quotes) is written inside double quotes; CR and LF in values become
// spaces. Files are replaced atomically (a temporary file renamed over the old one), and
// write failures are silent.
//
// Two levels: IniDocument works on a file held in memory (load once, change many keys, save
// once), and the ini_read_*/ini_write_* functions do one whole read or read-change-write
// per call, like the profile functions.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tl {

struct IniDocument {
    std::vector<std::string> lines;   // without line ends
    bool bom = false;                 // the file started with a UTF-8 byte-order mark
};

using IniEntries = std::vector<std::pair<std::string, std::string>>;

// Reads the file; false (and an empty document) when it cannot be read.
bool ini_load(const std::string& path, IniDocument& doc);
// Parses text as the contents of a file.
IniDocument ini_parse(const std::string& text);
// Writes the document (temporary file + rename). False when that failed.
bool ini_save(const std::string& path, const IniDocument& doc);
std::string ini_text(const IniDocument& doc);

bool ini_has_key(const IniDocument& doc, const std::string& section, const std::string& key);
bool ini_has_section(const IniDocument& doc, const std::string& section);
int ini_get_int(const IniDocument& doc, const std::string& section, const std::string& key, int def);
// The value (even when empty) of a present key, else def; cut to max_chars characters.
std::string ini_get_string(const IniDocument& doc, const std::string& section, const std::string& key,
                           const std::string& def = {}, size_t max_chars = 65535);
// Every key=value of the section in file order (first section of that name only).
IniEntries ini_get_section(const IniDocument& doc, const std::string& section);
// Section names in file order.
std::vector<std::string> ini_section_names(const IniDocument& doc);

// Replaces the key in place, or appends it to its section; a missing section is added at the
// end of the file.
void ini_set_string(IniDocument& doc, const std::string& section, const std::string& key,
                    const std::string& value);
// Replaces the section's contents (keys and comments) with the entries; adds the section when
// it is missing.
void ini_set_section(IniDocument& doc, const std::string& section, const IniEntries& entries);
void ini_remove_key(IniDocument& doc, const std::string& section, const std::string& key);
// Keeps the "[section]" line, drops its contents.
void ini_clear_section(IniDocument& doc, const std::string& section);
// Drops the section with its header.
void ini_remove_section(IniDocument& doc, const std::string& section);

// One-call forms on a file path.
int ini_read_int(const std::string& path, const std::string& section, const std::string& key, int def);
std::string ini_read_string(const std::string& path, const std::string& section, const std::string& key,
                            const std::string& def = {}, size_t max_chars = 65535);
void ini_write_string(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& value);
void ini_write_section(const std::string& path, const std::string& section, const IniEntries& entries);
void ini_delete_key(const std::string& path, const std::string& section, const std::string& key);
void ini_empty_section(const std::string& path, const std::string& section);

// The leading decimal integer of text, as an integer read does it (0 when none).
int ini_parse_int(const std::string& text);

}  // namespace tl

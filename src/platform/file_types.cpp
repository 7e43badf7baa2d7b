/*
 * Builds the shared table of extensions and their MIME types from an included list, and derives
 * from it the text of an XDG desktop entry. desktop_entry_text joins two parts: desktop_exec_line,
 * which quotes the program path and then escapes it again as a string value, and mime_type_line,
 * which lists each type of the table once.
 */
#include "platform/file_types.h"

#include <algorithm>
#include <string_view>

namespace tl {
namespace {

// Characters that make a Desktop Entry Exec argument need quoting.
bool needs_quoting(const std::string& arg) {
    // An empty path is still quoted, so it stays one argument ("").
    if (arg.empty()) return true;
    for (char c : arg)
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) return true;
    return false;
}

}  // namespace

const std::vector<ExtensionTypes>& extension_types() {
// Each TL_EXTENSION(ext, types...) row of the included list becomes {ext, {types...}}; a row with
// no types gets an empty vector.
#define TL_EXTENSION(ext, ...) {ext, {__VA_ARGS__}},
    // A function-local static, built once on the first call.
    static const std::vector<ExtensionTypes> kTable = {
#include "platform/file_types_table.inc"
    };
#undef TL_EXTENSION
    return kTable;
}

std::vector<std::string> supported_mime_types() {
    std::vector<std::string> out;
    for (const ExtensionTypes& row : extension_types())
        for (const char* type : row.types)
            if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(type);
    return out;
}

std::string mime_type_line() {
    std::string line;
    for (const std::string& type : supported_mime_types()) line += type + ";";
    return line;
}

std::string desktop_exec_line(const std::string& program) {
    std::string arg;
    if (needs_quoting(program)) {
        arg = "\"";
        for (char c : program) {
            // Inside the double quotes only these four characters take a backslash; a"b becomes
            // "a\"b".
            if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
            arg += c;
        }
        arg += "\"";
    } else {
        arg = program;
    }
    // The Exec value is itself a string value: its backslashes are escaped once more, and a
    // literal percent sign is doubled.
    std::string value;
    // Example: the path a\b needs quoting, so arg is "a\\b" with one escaping backslash, and here
    // each backslash doubles again, giving "a\\\\b" %F.
    for (char c : arg) {
        if (c == '\\') value += "\\\\";
        else if (c == '%') value += "%%";
        else value += c;
    }
    // The launcher replaces %F with the list of opened files.
    return value + " %F";
}

std::string desktop_entry_text(const std::string& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tunelark\n"
           "GenericName=Media Player\n"
           "Comment=Keyboard-driven media player that speaks every action\n"
           "Exec=" + desktop_exec_line(program) + "\n"
           "Icon=tunelark\n"
           "Terminal=false\n"
           "Categories=AudioVideo;Audio;Player;\n"
           "MimeType=" + mime_type_line() + "\n";
}

}  // namespace tl

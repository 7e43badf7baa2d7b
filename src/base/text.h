// Small text helpers shared across the program. All text is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tl {

// The text after the last "\" or "/", whichever comes later; the whole location when it has neither.
std::string file_name_part(std::string_view location);
// Seconds clamped at 0 and truncated: "%d:%02d" below one hour, else "%d:%02d:%02d".
std::string short_time(double seconds);
// ASCII lower case (file extensions, URL schemes, INI names).
std::string ascii_lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view s, std::string_view prefix);
// The text from the last dot of the file-name part, lower-cased ("" when there is none).
std::string extension_lower(std::string_view location);
// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// True when the bytes are valid UTF-8 (strict: no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view s);
// Appends a code point as UTF-8 (surrogates and values past U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t cp);
// UTF-16 code units (big- or little-endian bytes) up to the first zero unit; unpaired
// surrogates become U+FFFD; an odd last byte is ignored.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian);
// Windows-1252 bytes to UTF-8.
std::string cp1252_to_utf8(std::string_view s);
// A label as it is shown: three dots that end it (before the tab of a menu item's key, if any)
// become the ellipsis character "…", which screen readers say as a pause rather than "dot dot
// dot". Four dots or more stay as they are.
std::string ellipsis_label(std::string_view text);
// Trims the characters in `chars` from both ends.
std::string trim(std::string_view s, std::string_view chars = " \t\r\n");
// The local path of a "file:" URI ("file:///home/a%20b.mp3", "file://localhost/x", "file:/x"),
// percent escapes decoded. False for anything else: another scheme, a remote host, a bad
// escape, or an escape that decodes to a NUL byte.
bool file_uri_to_path(std::string_view uri, std::string& path);
// The "file:" URI of an absolute path ("/home/a b.mp3" gives "file:///home/a%20b.mp3", "C:\\a.mp3"
// gives "file:///C:/a.mp3"): every byte but letters, digits and "/-._~:" percent-encoded. ""
// for a relative path.
std::string path_to_file_uri(std::string_view path);

}  // namespace tl

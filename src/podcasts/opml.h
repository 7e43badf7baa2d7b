// Podcast subscription lists in OPML: read from a file (every outline with a feed URL, at any
// depth of folders) and written as the program's own export. Pure functions and file access;
// any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/database.h"

namespace tl {

struct OpmlEntry {
    std::string name;   // "text", else "title"; may be empty
    std::string url;    // "xmlUrl", else "xmlurl"
};

inline constexpr std::size_t kOpmlMaxBytes = 10u * 1024 * 1024;

// Every outline with a feed URL, in document order; folders are walked, not imported. Names
// and URLs have their references decoded once (by the XML reader) and nothing more.
std::vector<OpmlEntry> parse_opml(std::string_view bytes);
// The file read whole when its size is 1 byte to 10 MiB; else nothing.
std::vector<OpmlEntry> read_opml(const std::string& path);

// A name as it is stored: control characters become spaces.
std::string clean_podcast_name(std::string_view name);

// The export's bytes: the UTF-8 byte-order mark, LF line ends, one outline per subscription.
std::string opml_text(const std::vector<PodcastSubscription>& list);
// Written to a temporary file beside `path` and renamed over it; false when that failed (no
// file is left behind then).
bool write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace tl

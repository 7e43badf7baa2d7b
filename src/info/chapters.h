// Chapters of what is loaded: one list, read from the tags at every load (Vorbis comment
// chapters, else ID3v2 CHAP frames, else the container's own chapters: MP4/M4B, Matroska) or
// supplied from outside before a load (podcast chapters). The moves between chapter starts are
// in playback/chapter_moves.h. GUI thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace tl {

struct Chapter {
    double start = 0;     // seconds from the beginning
    std::string title;    // UTF-8, may be empty
};

// The chapter list of what is loaded; a chapter's number is its 1-based position in it.
const std::vector<Chapter>& chapters();

// Replaces the list with chapters from outside (a podcast's chapter file). When the list is not
// empty it survives exactly the next load_chapters(); the load after that reads tags again.
// Call it before opening the media.
void set_chapters(std::vector<Chapter> list);
inline void supply_chapters(std::vector<Chapter> list) { set_chapters(std::move(list)); }

// Called after a file or URL was opened, with the info stream: keeps supplied chapters once,
// otherwise reads the stream's chapters (an empty list for stream 0).
void load_chapters(engine::Handle info);
// A URL stream finished downloading: when it had no chapters at open, reads them again.
void on_chapter_download_done(engine::Handle info);

// ---- readers (tags of one stream) -----------------------------------------------------------
// CHAPTERnnn=start and CHAPTERnnnNAME=title comments (any case) in chapter-number order.
std::vector<Chapter> vorbis_chapters(const std::vector<std::string>& comments);
// CHAP frames of an ID3v2 tag block, sorted by start.
std::vector<Chapter> id3v2_chapters(std::string_view block);
// "h:m:s", "m:s" or seconds, with fractions; 0 when none of these.
double parse_chapter_time(std::string_view text);

// Tests: an empty list, nothing supplied.
void reset_chapters();

}  // namespace tl

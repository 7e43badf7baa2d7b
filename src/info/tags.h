// Tags and stream metadata of what is loaded: tags embedded in files (ID3v2, ID3v1, Vorbis
// comments, APE, MP4, WMA, RIFF INFO and other containers), the ICY and HTTP headers of internet
// streams and their in-stream title. Everything comes back as UTF-8; an empty text (or 0) means
// "not found". All of it runs on the GUI thread.
//
// Every lookup has two forms: one on an engine stream handle, and one on a TagFetcher, which
// hands out the tags of one kind the way the engine does (tests give fixed lists).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace tl {

// Fills `out` with the tags of one kind; false when there are none. Binary kinds (Id3, Id3v2)
// give one item with the raw bytes; list kinds give "key=value" items or header lines.
using TagFetcher = std::function<bool(engine::TagKind kind, std::vector<std::string>& out)>;
// The engine's tags of a stream (a fetcher that finds nothing when stream is 0).
TagFetcher engine_tags(engine::Handle stream);


// The value of a key ("TITLE", "ARTIST", "ALBUM", "DATE", "YEAR", "TRACK", "TRACKNUMBER",
// "GENRE", "COMMENT", "DESCRIPTION"; any case) from the first source that has it non-empty:
// the key=value lists (Vorbis comments, APE, MP4, WMA, RIFF INFO, other containers), ID3v2,
// the in-stream title and ICY headers, the HTTP headers.
std::string read_tag(engine::Handle stream, std::string_view key);
std::string read_tag(const TagFetcher& tags, std::string_view key);

// The fields of an ID3v1 block, as UTF-8 (Latin-1/Windows-1252 bytes are converted; bytes that
// already form UTF-8 are kept).
struct Id3v1Tag {
    std::string title;
    std::string artist;
    std::string album;
    std::string year;
    std::string comment;
    int track = 0;      // ID3v1.1 track byte, 0 when none
    int genre = 255;    // genre byte
};
std::optional<Id3v1Tag> read_id3v1(engine::Handle stream);
std::optional<Id3v1Tag> read_id3v1(const TagFetcher& tags);
// Parses a 128-byte block starting with "TAG"; nothing for anything else.
std::optional<Id3v1Tag> parse_id3v1(std::string_view block);

// ID3v1 genre names: the 80 standard ones (0..79), and the first 20 of them for the Tag dialog.
// nullptr outside the table.
const char* id3v1_genre_name(int genre);
const char* id3v1_short_genre_name(int genre);

// The in-stream title split into artist and title (both empty without a title).
struct StreamTitleParts {
    std::string artist;
    std::string title;
};
StreamTitleParts stream_title_parts(engine::Handle stream);
StreamTitleParts stream_title_parts(const TagFetcher& tags);
// Splits a StreamTitle value: ` - text="..."`, `title="..." artist="..."`, "artist - title",
// else the whole value as the title.
StreamTitleParts split_stream_title(std::string_view value);
// "artist - title", the title alone, or the raw StreamTitle value; empty when there is none.
std::string stream_title_text(engine::Handle stream);
std::string stream_title_text(const TagFetcher& tags);
// The value of `key` in a Shoutcast metadata string (StreamTitle='...';StreamUrl='...';).
std::string shoutcast_value(std::string_view meta, std::string_view key);

// The "icy-name" header, or "".
std::string station_name(engine::Handle stream);
std::string station_name(const TagFetcher& tags);
// The "icy-br" header in kbps, or 0.
int station_bitrate(engine::Handle stream);
int station_bitrate(const TagFetcher& tags);
// The value of header `name` in a list of header strings (each may hold several lines), spaces
// after the colon skipped; "" when absent.
std::string header_value(const std::vector<std::string>& headers, std::string_view name);

// ---- ID3v2 ---------------------------------------------------------------------------------
// One frame of an ID3v2.3 or ID3v2.4 tag: its id and its content, with unsynchronisation
// undone and the grouping, encryption-method and data-length bytes removed. Compressed or
// encrypted frames have empty data.
struct Id3v2Frame {
    std::string id;
    std::string data;
};
// The frames of a tag block (header included) in stored order; the extended header is skipped.
// Empty for anything but a version 3 or 4 tag.
std::vector<Id3v2Frame> id3v2_frames(std::string_view block);
// Frames embedded in another frame's content (CHAP sub-frames) of a tag of version `major`.
std::vector<Id3v2Frame> id3v2_embedded_frames(std::string_view bytes, int major);
// The major version of a tag block (3 or 4), 0 when it is not one.
int id3v2_version(std::string_view block);
// Text of a text frame's content: encoding byte, then ISO-8859-1, UTF-16 with byte-order mark,
// UTF-16BE or UTF-8; the text ends at its first terminator.
std::string id3v2_text(std::string_view data);
// Text of a COMM frame's content (after the language and the content descriptor).
std::string id3v2_comment(std::string_view data);
// The text of the first frame with this id in a tag block ("COMM" decoded as a comment); "".
std::string id3v2_frame_text(std::string_view block, std::string_view frame_id);


}  // namespace tl

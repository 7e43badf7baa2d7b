// Vorbis comments read straight from FLAC and Ogg (Vorbis, Opus, FLAC) files, every one as it is
// stored ("KEY=value"). The demuxer turns CHAPTERnnn comments into chapters with a wrong time
// for fractions of other than three digits and drops them from its list; reading them here keeps
// them whole for the chapter reader.
#pragma once

#include <string>
#include <vector>

namespace tl::engine::detail {

// False when the file is neither FLAC nor Ogg or holds no readable comment block. Embedded
// pictures (METADATA_BLOCK_PICTURE) are left out.
bool read_vorbis_comments(const std::string& path, std::vector<std::string>& out);
// The comment structure itself: vendor string, count, then length-prefixed "KEY=value" texts.
bool parse_vorbis_comment_block(const std::string& block, std::vector<std::string>& out);
// The output gain of an Ogg Opus file's identification header (Q7.8 dB); false when the file
// does not start with one.
bool read_opus_header_gain(const std::string& path, int& gain);

}  // namespace tl::engine::detail

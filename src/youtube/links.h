// YouTube links typed or pasted by the user, and the page URLs handed to yt-dlp.
#pragma once

#include <string>
#include <string_view>

namespace tl {

enum class LinkKind { None, Video, Playlist, Channel };

struct YouTubeLink {
    LinkKind kind = LinkKind::None;
    std::string id;   // valid for Video and Playlist; the raw handle or id for Channel
};

// True when the text names the YouTube site or its short-link host and does not begin with "-".
bool looks_like_youtube_link(std::string_view text);
// The kind and id of a link: "list=" (playlist), "/channel/" or "/@" (channel), "v=" (video),
// the short-link host followed by "/" (video). Video and playlist ids that are not valid give None.
YouTubeLink parse_youtube_link(std::string_view text);

std::string watch_url(const std::string& id);
std::string playlist_url(const std::string& id);

}  // namespace tl

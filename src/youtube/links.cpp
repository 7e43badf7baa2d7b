/*
 * Recognises YouTube links in user text and builds the page URLs handed to yt-dlp.
 * looks_like_youtube_link is a quick test for the site or short-link host. parse_youtube_link
 * tries its patterns in a fixed order and stops at the first pattern present, even when that
 * pattern's id fails validation.
 */
#include "youtube/links.h"

#include "base/text.h"
#include "youtube/ytdlp.h"

namespace tl {
namespace {

constexpr std::string_view kSiteDomain = "youtube.com";
constexpr std::string_view kShortHost = "youtu.be";

// The text after `at` up to the first of `stops` (or the end).
std::string_view until_any(std::string_view text, size_t at, std::string_view stops) {
    // If there is no stop character, the rest of the text is returned; for example, "ID&t=5" with
    // stops "&# " gives "ID".
    size_t end = text.find_first_of(stops, at);
    return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

}  // namespace

bool looks_like_youtube_link(std::string_view text) {
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    // The check for a leading "-" comes after skipping spaces and tabs.
    if (t.empty() || t.front() == '-') return false;
    std::string lower = ascii_lower(t);
    return lower.find(kSiteDomain) != std::string::npos || lower.find(kShortHost) != std::string::npos;
}

YouTubeLink parse_youtube_link(std::string_view text) {
    YouTubeLink link;
    // "list=" is checked first, so a watch link that has both v= and list= parses as a playlist.
    if (size_t p = text.find("list="); p != std::string_view::npos) {
        std::string_view id = until_any(text, p + 5, "&# ");
        if (valid_youtube_id(id)) link = {LinkKind::Playlist, std::string(id)};
        // Returns None here even when a later pattern would have matched.
        return link;
    }
    size_t channel = text.find("/channel/");
    size_t handle = text.find("/@");
    if (channel != std::string_view::npos || handle != std::string_view::npos) {
        // Adding 9 skips "/channel/" and adding 2 skips "/@"; "/channel/" wins when both appear.
        size_t at = channel != std::string_view::npos ? channel + 9 : handle + 2;
        std::string_view id = until_any(text, at, "/?# ");
        // Channel ids are not validated; any non-empty text up to "/", "?", "#" or a space is
        // accepted.
        if (!id.empty()) link = {LinkKind::Channel, std::string(id)};
        return link;
    }
    if (size_t p = text.find("v="); p != std::string_view::npos) {
        std::string_view id = until_any(text, p + 2, "&# ");
        if (valid_youtube_id(id)) link = {LinkKind::Video, std::string(id)};
        return link;
    }
    std::string short_prefix = std::string(kShortHost) + "/";
    if (size_t p = text.find(short_prefix); p != std::string_view::npos) {
        // The id runs up to "?", "#" or a space, so "youtu.be/ID?t=5" gives "ID".
        std::string_view id = until_any(text, p + short_prefix.size(), "?# ");
        if (valid_youtube_id(id)) link = {LinkKind::Video, std::string(id)};
        return link;
    }
    return link;
}

// Both URLs pass the id through clean_video_id before appending it.
std::string watch_url(const std::string& id) { return "https://www.youtube.com/watch?v=" + clean_video_id(id); }
std::string playlist_url(const std::string& id) { return "https://www.youtube.com/playlist?list=" + clean_video_id(id); }

}  // namespace tl

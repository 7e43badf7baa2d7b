/*
 * Builds the texts of the track information commands. They come from the tag stream's tags, the
 * engine's channel info and the tempo processor's clock, or from the video player while a video
 * plays. spoken_field_text adds labels and translated fallbacks; tag_field_text gives bare values
 * for the Tag dialog, which is reached through the InfoDialogs hook. Each call builds a TrackTags
 * on the stack, which prefers stream tags and falls back to ID3v1 fields. info_command maps menu
 * ids to these texts and either speaks them or shows the dialog.
 */
#include "announce/track_info.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "audio/tempo_processor.h"
#include "base/command_ids.h"
#include "base/settings.h"
#include "base/text.h"
#include "i18n/strings.h"
#include "info/tags.h"
#include "engine/engine.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/sleep_timer.h"
#include "playback/time_words.h"
#include "playback/transport.h"
#include "speech/speech.h"
#include "video/video_player.h"

namespace tl {
namespace {

// The engine's 8-bit sample flag (the engine itself makes only float streams).
constexpr std::uint32_t kSample8Bits = 0x1;

// A function-local static, built on first use; reset_info_dialogs assigns a fresh, empty value to
// this same object.
InfoDialogs& dialogs() {
    static InfoDialogs d;
    return d;
}

// Fills the conversions of a (translated) printf pattern in order with ready-made texts, so
// that a translated pattern never reaches printf itself. "%%" gives "%".
std::string fill(const std::string& pattern, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Skips flags, width, precision and 'l', so "%-5.2f" is taken as one conversion. For
        // fill("%d kbps", {"128"}), j stops on 'd', "128" is appended and the result is "128
        // kbps".
        size_t j = i + 1;
        while (j < pattern.size() && std::string_view("-+ #0123456789.l").find(pattern[j]) != std::string_view::npos) ++j;
        // A pattern that ends mid-conversion, such as one ending in "%5", is copied unchanged from
        // the '%' on.
        if (j >= pattern.size()) {
            out.append(pattern, i, std::string::npos);
            break;
        }
        // Once the args run out, further conversions produce nothing, and any surplus args are
        // ignored.
        if (next != args.end()) out += *next++;
        // i lands on the conversion letter, and the loop's ++i then steps past it, so the letter
        // itself is never copied.
        i = j;
    }
    return out;
}

// A zero tag stream handle is taken to mean that no track is loaded.
bool nothing_loaded() { return tag_stream() == 0; }

// The current Playlist entry, or nullptr when the index is outside the list.
const std::string* current_location() {
    const Playlist& list = playlist();
    if (!playlist_index_valid(list.current)) return nullptr;
    return &list.entries[static_cast<size_t>(list.current)];
}

// Only a ready processor with an output channel present gives times; otherwise callers fall back
// or return "".
TempoProcessor* ready_processor() {
    TempoProcessor* tp = existing_tempo_processor();
    return playback().output && tp && tp->isReady() ? tp : nullptr;
}

// Returns the first non-empty value, so argument order sets tag precedence. Every value in the
// list is computed before the search.
std::string first_of(std::initializer_list<std::string> values) {
    for (const std::string& v : values)
        if (!v.empty()) return v;
    return {};
}

// The tags of the tag stream, read once per announcement.
struct TrackTags {
    engine::Handle stream = 0;
    TagFetcher fetch;
    std::optional<Id3v1Tag> v1;
    // The ID3v1 tag is parsed once here; v1 stays empty when read_id3v1 finds none.
    explicit TrackTags(engine::Handle s) : stream(s), fetch(engine_tags(s)), v1(read_id3v1(fetch)) {}
    std::string tag(const char* key) const { return read_tag(fetch, key); }
    // A pointer-to-member selects the ID3v1 field; the result is "" when the file has no ID3v1
    // tag.
    std::string v1_field(std::string Id3v1Tag::*field) const { return v1 ? (*v1).*field : std::string(); }
};

// Key 1's text: the in-stream title, else artist - title with ID3v1 stand-ins; "" when none.
std::string title_text(const TrackTags& t) {
    std::string stream = stream_title_text(t.fetch);
    if (!stream.empty()) return stream;
    std::string title = first_of({t.tag("TITLE"), t.v1_field(&Id3v1Tag::title)});
    std::string artist = first_of({t.tag("ARTIST"), t.v1_field(&Id3v1Tag::artist)});
    if (!artist.empty() && !title.empty()) return artist + " - " + title;
    // With only one of title and artist, that one alone is returned; with both empty the result is
    // "".
    return !title.empty() ? title : artist;
}

std::string artist_text(const TrackTags& t) { return first_of({t.tag("ARTIST"), t.v1_field(&Id3v1Tag::artist)}); }

std::string year_text(const TrackTags& t) { return first_of({t.tag("DATE"), t.tag("YEAR"), t.v1_field(&Id3v1Tag::year)}); }

std::string track_text(const TrackTags& t) {
    std::string v = first_of({t.tag("TRACKNUMBER"), t.tag("TRACK")});
    // An ID3v1 track of 0 counts as absent, so it never becomes "0".
    if (v.empty() && t.v1 && t.v1->track != 0) v = std::to_string(t.v1->track);
    return v;
}

std::string comment_text(const TrackTags& t) {
    return first_of({t.tag("COMMENT"), t.tag("DESCRIPTION"), t.v1_field(&Id3v1Tag::comment)});
}

// URLs are shown whole; files are shown by their name part only.
std::string location_text(const std::string& location, bool with_label) {
    if (is_url(location)) return with_label ? tr("URL: ") + location : location;
    return with_label ? tr("Filename: ") + file_name_part(location) : file_name_part(location);
}

std::string format_text() {
    const PlaybackState& p = playback();
    engine::ChannelInfo info;
    if (!engine::channel_get_info(p.output, info)) return tr("Cannot get info");
    float bitrate = 0;
    const engine::Handle tags = tag_stream();
    // The bitrate is read from the tag stream, not from the output channel; a failed read counts
    // as 0.
    if (!tags || !engine::channel_get_attribute(tags, engine::Attrib::Bitrate, bitrate)) bitrate = 0;
    // !(bitrate > 0) also catches NaN; a positive station bitrate then stands in.
    if (!(bitrate > 0)) {
        int station = station_bitrate(tags);
        if (station > 0) bitrate = static_cast<float>(station);
    }
    const std::string channels = tr(info.chans == 1 ? "mono" : info.chans == 2 ? "stereo" : "multi-channel");
    if (bitrate > 0)
        return fill(tr("%d kbps, %d Hz, %s"), {std::to_string(static_cast<int>(bitrate)), std::to_string(info.freq), channels});
    // With no bitrate, the sample format is described instead: the 8-bit flag is checked first,
    // then float as 32, else 16.
    const int bits = (info.flags & kSample8Bits) ? 8 : (info.flags & engine::kSampleFloat) ? 32 : 16;
    return fill(tr("%d-bit, %d Hz, %s"), {std::to_string(bits), std::to_string(info.freq), channels});
}

std::string duration_text() {
    // A length from the tempo processor wins; a URL entry without one is called a live stream.
    if (TempoProcessor* tp = ready_processor()) {
        const double length = tp->lengthSeconds();
        if (length > 0) return duration_words(length);
    }
    const std::string* location = current_location();
    if (location && is_url(*location)) return tr("Live stream");
    return tr("Unknown duration");
}

std::string labelled(const char* label, const std::string& value, const char* missing) {
    return value.empty() ? tr(missing) : tr(label) + value;
}

// Commands 261..269 are digits 1..9, 260 is 0; 270..278 are Shift+1..9, 279 is Shift+0.
int speak_digit(int id) { return id == kCmdSpeakField0 ? 0 : id - 260; }
// For example, 270 - 269 gives 1 and 278 gives 9, while Shift+0 maps to 0 through the explicit
// check.
int show_digit(int id) { return id == kCmdShowField0 ? 0 : id - 269; }

}  // namespace

InfoDialogs& info_dialogs() { return dialogs(); }

std::string duration_words(double seconds) {
    // Negative or NaN seconds become 0 and fractions are dropped. For example, 3725.9 gives h=1,
    // m=2, r=5, so the hours form is used.
    const long long s = seconds > 0 ? static_cast<long long>(seconds) : 0;
    const long long h = s / 3600, m = (s % 3600) / 60, r = s % 60;
    if (h >= 1)
        return fill(tr("Duration: %d hours, %d minutes, %d seconds"), {std::to_string(h), std::to_string(m), std::to_string(r)});
    // The minutes form is used only when m > 0, so 59 s gives the seconds form alone and 3600 s
    // gives the hours form with 0 minutes.
    if (m > 0) return fill(tr("Duration: %d minutes, %d seconds"), {std::to_string(m), std::to_string(r)});
    return fill(tr("Duration: %d seconds"), {std::to_string(r)});
}

void reset_info_dialogs() { dialogs() = InfoDialogs{}; }

// What the digit keys say while a video plays: libmpv knows its title and length, not its tags.
static std::string video_field_text(int digit) {
    // Tags 2 to 7 and the format are not read for video, so their fallbacks are returned directly.
    switch (digit) {
        case 1: {
            std::string title = video_media_title();
            // Falls back to the entry's file name before giving "No title".
            if (title.empty()) {
                const std::string* location = current_location();
                if (location) title = file_name_part(*location);
            }
            return title.empty() ? tr("No title") : title;
        }
        case 2: return tr("No artist");
        case 3: return tr("No album");
        case 4: return tr("No year");
        case 5: return tr("No track number");
        case 6: return tr("No genre");
        case 7: return tr("No comment");
        case 8: return tr("Cannot get info");
        case 9: return video_duration() > 0 ? duration_words(video_duration()) : tr("Unknown duration");
        default: return {};
    }
}

std::string spoken_field_text(int digit) {
    // Digit 0 is excluded here, so in video mode it still names the file or URL.
    if (video_mode() && digit != 0) return video_field_text(digit);
    if (digit == 0) {
        const std::string* location = current_location();
        return location ? location_text(*location, true) : tr("Nothing playing");
    }
    // Format and duration depend on the output channel rather than on tags, so they are handled
    // before the tag-stream check.
    if (digit == 8 || digit == 9) {
        if (!playback().output) return tr("Nothing playing");
        return digit == 8 ? format_text() : duration_text();
    }
    if (nothing_loaded()) return tr("Nothing playing");
    // Tags are read only after the loaded check, so this TrackTags never gets a zero handle.
    const TrackTags t(tag_stream());
    switch (digit) {
        case 1: {
            std::string title = title_text(t);
            return title.empty() ? tr("No title") : title;
        }
        case 2: return labelled("Artist: ", artist_text(t), "No artist");
        case 3: {
            std::string album = first_of({t.tag("ALBUM"), t.v1_field(&Id3v1Tag::album)});
            if (!album.empty()) return tr("Album: ") + album;
            // With no album, a station name stands in, read through the same fetcher.
            std::string station = station_name(t.fetch);
            if (!station.empty()) return tr("Station: ") + station;
            return tr("No album");
        }
        case 4: return labelled("Year: ", year_text(t), "No year");
        case 5: return labelled("Track: ", track_text(t), "No track number");
        case 6: {
            std::string genre = t.tag("GENRE");
            // An ID3v1 genre number is looked up only when there is no GENRE tag; a number with no
            // name leaves "No genre".
            if (genre.empty() && t.v1) {
                const char* name = id3v1_genre_name(t.v1->genre);
                if (name) genre = name;
            }
            return labelled("Genre: ", genre, "No genre");
        }
        case 7: return labelled("Comment: ", comment_text(t), "No comment");
        default: return {};
    }
}

const char* tag_field_caption(int digit) {
    static const char* const captions[10] = {"Filename", "Title", "Artist", "Album", "Year",
                                             "Track", "Genre", "Comment", "Bitrate", "Duration"};
    // Digits outside 0..9 give "" instead of indexing past the table; index 0 is Filename, so the
    // order follows the digit value.
    return digit >= 0 && digit <= 9 ? captions[digit] : "";
}

std::string tag_field_text(int digit) {
    // Unlike spoken_field_text, this checks the tag stream before every digit, so 0, 8 and 9 also
    // give "Nothing playing" when no track is loaded.
    if (nothing_loaded()) return tr("Nothing playing");
    if (digit == 0) {
        const std::string* location = current_location();
        return location ? location_text(*location, false) : tr("Nothing playing");
    }
    const engine::Handle stream = tag_stream();
    const TrackTags t(stream);
    auto or_missing = [](const std::string& v, const char* missing) { return v.empty() ? tr(missing) : v; };
    switch (digit) {
        case 1: return or_missing(title_text(t), "No title");
        case 2: return or_missing(artist_text(t), "No artist");
        // first_of computes station_name even when an album exists, then takes the first non-empty
        // value.
        case 3: return or_missing(first_of({t.tag("ALBUM"), t.v1_field(&Id3v1Tag::album), station_name(t.fetch)}), "No album");
        case 4: return or_missing(year_text(t), "No year");
        case 5: return or_missing(track_text(t), "No track");
        case 6: {
            std::string genre = t.tag("GENRE");
            if (genre.empty() && t.v1) {
                // Short genre names are tried first. A number below 192 with no name is shown as
                // digits, and 192 or more leaves "No genre".
                if (const char* name = id3v1_short_genre_name(t.v1->genre)) genre = name;
                else if (t.v1->genre < 192) genre = std::to_string(t.v1->genre);
            }
            return or_missing(genre, "No genre");
        }
        case 7: return or_missing(comment_text(t), "No comment");
        case 8: {
            float bitrate = 0;
            engine::ChannelInfo info;
            // Unlike format_text, both values are read from the tag stream itself. A missing
            // bitrate gives "Unknown bitrate" rather than a bit-depth text.
            if (engine::channel_get_attribute(stream, engine::Attrib::Bitrate, bitrate) && bitrate > 0 &&
                engine::channel_get_info(stream, info)) {
                const std::string channels = tr(info.chans == 1 ? "Mono" : info.chans == 2 ? "Stereo" : "Multi-channel");
                return fill(tr("%.0f kbps, %d Hz, %s"), {format("%.0f", static_cast<double>(bitrate)), std::to_string(info.freq), channels});
            }
            return tr("Unknown bitrate");
        }
        case 9: {
            if (TempoProcessor* tp = ready_processor()) {
                const double length = tp->lengthSeconds();
                if (length > 0) return short_time(length);
            }
            // Falls back to the tag stream's byte length converted to seconds; kBadPos or zero
            // means the length is unknown.
            const std::uint64_t bytes = engine::channel_get_length(stream);
            if (bytes != engine::kBadPos && bytes > 0) {
                const double seconds = engine::channel_bytes2seconds(stream, bytes);
                if (seconds > 0) return short_time(seconds);
            }
            return tr("Unknown duration");
        }
        default: return {};
    }
}

std::string elapsed_text() {
    // Video times need a known duration; otherwise "" is returned and nothing is spoken.
    if (video_mode()) return video_duration() > 0 ? short_time(video_position()) : std::string();
    TempoProcessor* tp = ready_processor();
    return tp ? short_time(tp->positionSeconds()) : std::string();
}

std::string remaining_text() {
    // Clamped at 0, so a position past the reported length never gives a negative time.
    if (video_mode()) return video_duration() > 0 ? short_time(std::max(0.0, video_duration() - video_position())) : std::string();
    TempoProcessor* tp = ready_processor();
    if (!tp) return {};
    // Away from normal speed the time left is the clock's, in words with the speed.
    const double speed = current_speed();
    // Applies only when the SpeedTime setting is on and the speed is not normal; otherwise the
    // plain length minus position is used.
    if (settings().listening.speed_time && !speed_is_normal(speed))
        return spoken_left_at_speed(time_left_at_speed(tp->lengthSeconds(), tp->positionSeconds(), speed), speed);
    return short_time(std::max(0.0, tp->lengthSeconds() - tp->positionSeconds()));
}

std::string total_text() {
    if (video_mode()) return video_duration() > 0 ? short_time(video_duration()) : std::string();
    TempoProcessor* tp = ready_processor();
    return tp ? short_time(tp->lengthSeconds()) : std::string();
}

std::string now_playing_text() {
    if (video_mode()) {
        // The video's title is known once libmpv has opened it; the file name stands in until then.
        const std::string* location = current_location();
        return location ? file_name_part(*location) : video_media_title();
    }
    const engine::Handle stream = tag_stream();
    if (!stream) return {};
    const TrackTags t(stream);
    std::string text = stream_title_text(t.fetch);
    if (!text.empty()) return text;
    std::string title = t.tag("TITLE"), artist = t.tag("ARTIST");
    // ID3v1 is consulted only when TITLE is missing, and then fills only an artist that is also
    // missing. A stream TITLE with an ID3v1-only artist therefore gives the title alone, unlike
    // title_text.
    if (title.empty()) {
        title = t.v1_field(&Id3v1Tag::title);
        if (artist.empty()) artist = t.v1_field(&Id3v1Tag::artist);
    }
    if (!artist.empty() && !title.empty()) return artist + " - " + title;
    if (!title.empty()) return title;
    const std::string* location = current_location();
    return location ? file_name_part(*location) : std::string();
}

void announce_now_playing() {
    std::string text = now_playing_text();
    if (!text.empty()) speak(text, true);
}

void install_track_change_announcement() {
    // The setting is read at each entry start, so turning it on or off takes effect without
    // reinstalling.
    transport_hooks().entry_started = [] {
        if (settings().speech.track_change) announce_now_playing();
    };
}

std::string window_title_field() {
    const std::string* location = current_location();
    // Compares against the translated fallbacks, because tag_field_text returns them through tr.
    std::string field = tag_field_text(1);
    if (field.empty() || field == tr("No title") || field == tr("Nothing playing"))
        return location ? file_name_part(*location) : std::string();
    return field;
}

bool is_info_command(int id) {
    // Treats every id from kCmdSpeakField0 through kCmdShowField0 as one contiguous range.
    return id == kCmdSpeakElapsed || id == kCmdSpeakRemaining || id == kCmdSpeakTotal || id == kCmdNowPlaying ||
           (id >= kCmdSpeakField0 && id <= kCmdShowField0);
}

bool info_command(int id, std::intptr_t) {
    if (!is_info_command(id)) return false;
    if (id == kCmdSpeakElapsed || id == kCmdSpeakRemaining || id == kCmdSpeakTotal) {
        std::string text = id == kCmdSpeakElapsed ? elapsed_text() : id == kCmdSpeakRemaining ? remaining_text() : total_text();
        // The time left includes the sleep timer's, when one runs.
        if (id == kCmdSpeakRemaining) {
            // The sleep timer's text is added after a comma, or stands alone when no playback time
            // is available.
            if (const std::string sleep = sleep_spoken_text(); !sleep.empty()) text += (text.empty() ? "" : ", ") + sleep;
        }
        if (!text.empty()) speak(text, true);
    } else if (id == kCmdNowPlaying) {
        speak(spoken_field_text(1), true);
    } else if (id <= kCmdSpeakField9) {
        // Reached for ids up to kCmdSpeakField9; higher ids in the range fall through to the Tag
        // dialog below.
        speak(spoken_field_text(speak_digit(id)), true);
    } else {
        const int digit = show_digit(id);
        const std::string text = tag_field_text(digit);
        // With no show_tag installed nothing is shown, yet the command still counts as handled.
        if (dialogs().show_tag) dialogs().show_tag(tag_field_caption(digit), text);
    }
    return true;
}

}  // namespace tl

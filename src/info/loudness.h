// Even loudness: the ReplayGain and R128 gains a file's tags carry, and the gain that playback
// applies for the Loudness option (Off, Track, Album, Automatic) with its target level.
//
// Gains here are in dB relative to the ReplayGain 2.0 reference, -18 LUFS: R128 tags (Opus),
// which count from -23 LUFS, are converted on reading. Peaks are linear sample values
// (1.0 = full scale). Everything is pure but read_loudness_tags on a stream or a path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "audio/loudness_meter.h"   // LoudnessMeasure
#include "info/tags.h"

namespace tl {

inline constexpr double kReplayGainReference = -18.0;   // LUFS
inline constexpr double kR128Reference = -23.0;         // LUFS

// "-6.50 dB", "-6.5 dB", "+1.2 dB", "-6.5dB", "-6.5" (spaces around it ignored, any case of
// "dB"); nothing for anything else or beyond +-100 dB.
std::optional<double> parse_gain_db(std::string_view text);
// "0.988547", "1.2": a finite number from 0 to 100; nothing else.
std::optional<double> parse_peak(std::string_view text);
// An R128 gain: a signed Q7.8 integer ("-1280" is -5 dB) from -32768 to 32767, in dB as stored
// (relative to -23 LUFS); nothing else.
std::optional<double> parse_q78_gain(std::string_view text);

struct LoudnessTags {
    std::optional<double> track_gain, album_gain;   // dB, -18 LUFS reference
    std::optional<double> track_peak, album_peak;
    bool has_gain() const { return track_gain || album_gain; }
};

// The gains of REPLAYGAIN_* keys in the key=value lists (Vorbis comments, MP4 freeform atoms,
// APE, ...) and ID3v2 TXXX frames (descriptions in any case), then R128_TRACK_GAIN and
// R128_ALBUM_GAIN. `opus_header_gain` is the Opus header's output gain in Q7.8 (0 when none or
// not Opus): the decoder applies it already, so the R128 tags, which count from it, apply as
// they are; a header gain without R128_ALBUM_GAIN stands for an album brought to -23 LUFS.
LoudnessTags read_loudness_tags(const TagFetcher& tags, int opus_header_gain = 0);
// The same for an open stream of the file at `path` (the Opus header read from the file).
LoudnessTags read_loudness_tags(engine::Handle stream, const std::string& path);

// The gain value as the command-line tool prints it: "-6.50 dB", "1.20 dB".
std::string gain_db_text(double db);

enum class LoudnessMode { Off = 0, Track = 1, Album = 2, Automatic = 3 };

// What the gain is chosen from.
struct LoudnessFacts {
    LoudnessTags tags;
    std::optional<LoudnessMeasure> measured;   // used when the tags have no gain
    bool in_album = false;                     // playing inside an album, in order
};

// The gain in dB for the mode: Track takes the track gain (else the album's), Album the album
// gain (else the track's), Automatic the album gain inside an album and the track gain
// elsewhere; without tag gains the measurement (-18 - LUFS). The result is moved from the
// -18 LUFS reference to `target_lufs`, then lowered so that peak x gain never passes 1.0.
// 0 for Off, or when nothing is known.
double loudness_gain_db(LoudnessMode mode, const LoudnessFacts& facts, double target_lufs);
// 10^(dB/20).
double db_to_factor(double db);

}  // namespace tl

/*
 * Formats times and speeds as spoken or shown words, and derives the playing speed, the clock time
 * left at that speed and the tempo that gives a wanted speed. Each text goes through tr, so the
 * current language picks the words; speed_text writes a decimal comma when the language is French.
 */
#include "playback/time_words.h"

#include <algorithm>
#include <cmath>

#include "audio/effect_table.h"
#include "base/text.h"
#include "i18n/strings.h"
#include "playback/media.h"

namespace tl {

std::string spoken_time(double seconds) {
    // Negative, NaN and infinite inputs count as 0 and fractions are cut off: 3725.9 becomes 3725,
    // which is 1 hour, 2 minutes and 5 seconds.
    const long long total = seconds > 0 && std::isfinite(seconds) ? static_cast<long long>(seconds) : 0;
    const int hours = static_cast<int>(total / 3600);
    const int minutes = static_cast<int>(total / 60 % 60);
    const int secs = static_cast<int>(total % 60);
    std::string text;
    auto part = [&text](int n, const char* one, const char* many) {
        if (!text.empty()) text += ' ';
        text += format(tr(n == 1 ? one : many).c_str(), n);
    };
    if (hours > 0) part(hours, "%d hour", "%d hours");
    if (minutes > 0) part(minutes, "%d minute", "%d minutes");
    // Seconds are also said when nothing came before them, so 0 gives "0 seconds" rather than "".
    if (secs > 0 || text.empty()) part(secs, "%d second", "%d seconds");
    return text;
}

std::string speed_text(double speed) {
    if (!std::isfinite(speed) || speed < 0) speed = 0;
    // Rounding to hundredths first sets the digits: 1.499 gives 150, so "1.5"; 1.05 gives 105, so
    // fraction 5 writes "0" then "5", giving "1.05"; 2.0 gives "2".
    const long long hundredths = std::llround(speed * 100.0);
    std::string text = std::to_string(hundredths / 100);
    const int fraction = static_cast<int>(hundredths % 100);
    if (fraction != 0) {
        text += language() == "fr" ? ',' : '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text;
}

double current_speed() {
    // Tempo and rate are applied to every output but a live stream's (and never to a video).
    const PlaybackState& pb = playback();
    if (!pb.output || pb.live || video_mode()) return 1.0;
    // The tempo is a percent offset and the rate is a factor: tempo 50 at rate 1.0 gives 1.5.
    const double speed = (effect_value(kEffectTempo) + 100.0) / 100.0 * effect_value(kEffectRate);
    return speed > 0 && std::isfinite(speed) ? speed : 1.0;
}

bool speed_is_normal(double speed) { return std::fabs(speed - 1.0) < 0.005; }

double time_left_at_speed(double length, double position, double speed) {
    if (!(speed > 0) || !std::isfinite(speed)) speed = 1.0;
    return std::max(0.0, length - position) / speed;
}

std::string spoken_left_at_speed(double left_seconds, double speed) {
    return format(tr("%s left at %s times").c_str(), spoken_time(left_seconds).c_str(), speed_text(speed).c_str());
}

std::string short_left_at_speed(double left_seconds, double speed) {
    return format(tr("%s left at %s times").c_str(), short_time(left_seconds).c_str(), speed_text(speed).c_str());
}

double tempo_for_speed(double speed, double rate, double lo, double hi) {
    if (!(rate > 0) || !std::isfinite(rate)) rate = 1.0;
    if (!std::isfinite(speed)) speed = 1.0;
    // This inverts current_speed: speed 1.5 at rate 1.2 gives (1.25 - 1) x 100 = 25 percent before
    // clamping.
    return std::clamp((speed / rate - 1.0) * 100.0, lo, hi);
}

}  // namespace tl

#include "playback/time_words.h"

#include <cmath>

#include "audio/tempo_processor.h"
#include "base/text.h"
#include "i18n/strings.h"
#include "playback/media.h"

namespace tl {

std::string spoken_time(double seconds) {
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
    if (secs > 0 || text.empty()) part(secs, "%d second", "%d seconds");
    return text;
}

std::string speed_text(double speed) {
    if (!std::isfinite(speed) || speed < 0) speed = 0;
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
    const TempoProcessor* tp = existing_tempo_processor();
    if (!playback().output || !tp || !tp->isReady()) return 1.0;
    const double speed = (tp->tempo() + 100.0) / 100.0 * tp->rate();
    return speed > 0 && std::isfinite(speed) ? speed : 1.0;
}

}  // namespace tl

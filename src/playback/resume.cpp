#include "playback/resume.h"

#include "audio/tempo_processor.h"
#include "base/settings.h"
#include "playback/media.h"
#include "storage/database.h"

namespace tl {
namespace {

// The processor that plays the loaded audio stream, when it is ready; else nullptr.
TempoProcessor* loaded_processor() {
    if (!playback().output) return nullptr;
    TempoProcessor* tp = existing_tempo_processor();
    return tp && tp->isReady() ? tp : nullptr;
}

// The length threshold in seconds, or 0 when resume positions are off.
double threshold_seconds() {
    int minutes = settings().playback.remember_pos_minutes;
    return minutes > 0 ? minutes * 60.0 : 0.0;
}

}  // namespace

void remember_position(const std::string& entry) {
    const double threshold = threshold_seconds();
    TempoProcessor* tp = loaded_processor();
    if (threshold <= 0 || !tp) return;
    if (tp->lengthSeconds() < threshold) return;
    save_position(entry, tp->positionSeconds());
}

double resume_position(const std::string& path) {
    const double threshold = threshold_seconds();
    TempoProcessor* tp = loaded_processor();
    if (threshold <= 0 || !tp) return 0;
    const double length = tp->lengthSeconds();
    if (length < threshold) return 0;
    const double p = load_position(path);
    return p > 0 && length > p ? p : 0;
}

}  // namespace tl

#include "playback/resume.h"

#include "audio/tempo_processor.h"
#include "base/settings.h"
#include "platform/system_info.h"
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

// The folder part of a path with its separator ("" for a bare name or a URL).
std::string folder_of(const std::string& path) {
    if (path.find("://") != std::string::npos) return {};
    const size_t slash = path.find_last_of(windows_system() ? "\\/" : "/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void remember_speed(const std::string& entry) {
    TempoProcessor* tp = loaded_processor();
    if (!settings().listening.remember_speed || !tp || playback().live || folder_of(entry).empty()) return;
    save_speed(entry, settings().playback.tempo, tp->kind());
}

bool stored_speed(const std::string& path, FileSpeed& out) {
    const std::string folder = folder_of(path);
    if (!settings().listening.remember_speed || folder.empty()) return false;
    for (const StoredSpeed& s : speeds_under(folder)) {
        // Only the folder's own files, not those of its sub-folders.
        if (folder_of(s.path) != folder) continue;
        out.tempo = s.tempo;
        out.kind = s.kind >= 0 && s.kind <= 2 ? s.kind : 0;
        return true;
    }
    return false;
}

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

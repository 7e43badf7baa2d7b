/*
 * Builds the command-line track report out of the player's own state. It switches to English and
 * the no-sound device, starts the engine, makes the file the only list entry, opens and stops it,
 * reads the digit-key texts and the chapters, and then tears down.
 */
#include "announce/info_report.h"

#include "announce/track_info.h"
#include "base/settings.h"
#include "base/text.h"
#include "i18n/strings.h"
#include "info/chapters.h"
#include "engine/engine.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/transport.h"

namespace tl {
namespace {

std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

}  // namespace

bool track_info_report(const std::string& path, std::string& out, std::string& error) {
    out.clear();
    set_language("en");
    settings().playback.device_name = engine::kNoSoundDevice;
    if (!init_audio()) {
        error = format("cannot start the audio engine (error %d)", engine::error_code());
        return false;
    }
    Playlist& list = playlist();
    // spoken_field_text(0) names the current entry, so the path must be at index 0 before the
    // digit texts are read.
    list.entries = {path};
    list.current = 0;
    if (!open_media(path)) {
        error = format("cannot open %s (error %d)", path.c_str(), engine::error_code());
        // The engine started above is freed on this failure path as well.
        free_audio();
        return false;
    }
    transport_stop();   // loaded, stopped at 0
    for (int digit : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) out += one_line(spoken_field_text(digit)) + "\n";
    const std::vector<Chapter>& marks = chapters();
    out += format("chapters: %zu\n", marks.size());
    for (const Chapter& c : marks) out += format("%.3f\t", c.start) + one_line(c.title) + "\n";
    free_audio();
    reset_playback_state();
    return true;
}

}  // namespace tl

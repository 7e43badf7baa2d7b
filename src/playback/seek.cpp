/*
 * Holds the fixed table of seek units and decides from the [Movement] switches, the playlist size
 * and the installed chapter hooks which units can be used. Left and Right go through seek_step,
 * which picks chapter hooks, jump_tracks or seek_by according to the current unit. Position
 * queries and seeks go to the video hooks in video mode and to the ready tempo processor
 * otherwise, and each seek refreshes the status. The chapter hooks and the Jump to Time dialog
 * share one static state that reset_seek empties. seek_command maps the menu ids onto these
 * actions.
 */
#include "playback/seek.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "audio/tempo_processor.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/view.h"
#include "i18n/strings.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "speech/speech.h"

namespace tl {
namespace {

// The order is fixed because settings hold indices into it (current_seek and seek_units), and the
// chapter entry must sit at kSeekUnitChapter.
constexpr std::array<SeekUnit, kSeekUnitTotal> kUnits = {{
    {1, "1 second", SeekUnitKind::Time},
    {5, "5 seconds", SeekUnitKind::Time},
    {10, "10 seconds", SeekUnitKind::Time},
    {30, "30 seconds", SeekUnitKind::Time},
    {60, "1 minute", SeekUnitKind::Time},
    {300, "5 minutes", SeekUnitKind::Time},
    {600, "10 minutes", SeekUnitKind::Time},
    {1800, "30 minutes", SeekUnitKind::Time},
    {3600, "1 hour", SeekUnitKind::Time},
    {1, "1 track", SeekUnitKind::Tracks},
    {5, "5 tracks", SeekUnitKind::Tracks},
    {10, "10 tracks", SeekUnitKind::Tracks},
    {0, "1 chapter", SeekUnitKind::Chapter},
}};

// A current unit outside the table moves by 5 seconds.
constexpr int kFallbackSeconds = 5;

struct SeekState {
    SeekChapterHooks chapters;
    SeekDialogs dialogs;
};

SeekState& state() {
    static SeekState s;
    return s;
}

// This is zero while no count hook is installed, which keeps the chapter unit unavailable.
std::size_t chapter_count() {
    const SeekChapterHooks& h = state().chapters;
    return h.count ? h.count() : 0;
}

// The chapter unit has its own switch; any other index reads seek_units, and an index outside it
// counts as off.
bool unit_enabled(int index) {
    const Settings::Movement& m = settings().movement;
    if (index == kSeekUnitChapter) return m.chapter_seek;
    return index >= 0 && index < kSeekUnitCount && m.seek_units[static_cast<size_t>(index)];
}

int playlist_size() { return static_cast<int>(playlist().entries.size()); }

// Returns null until the processor is ready, so callers treat an item still loading as nothing
// loaded.
TempoProcessor* ready_processor() {
    TempoProcessor* tp = existing_tempo_processor();
    return tp && tp->isReady() ? tp : nullptr;
}

}  // namespace

// Out-of-range indices are clamped to the table's ends: -1 gives "1 second" and 20 gives "1
// chapter".
const SeekUnit& seek_unit(int index) {
    return kUnits[static_cast<size_t>(std::clamp(index, 0, kSeekUnitTotal - 1))];
}

bool seek_unit_available(int index) {
    if (index < 0 || index >= kSeekUnitTotal || !unit_enabled(index)) return false;
    switch (kUnits[static_cast<size_t>(index)].kind) {
        case SeekUnitKind::Time: return true;
        case SeekUnitKind::Tracks: return playlist_size() >= 2;
        case SeekUnitKind::Chapter: return chapter_count() > 0;
    }
    // Reached only for a kind outside the enum, since the switch has no default.
    return false;
}

// The first pass counts the available units and finds the lowest one. Suppose units 1, 4 and 10
// are available and the current unit is 4. Direction +1 moves to 10; another +1 finds nothing and
// stays at 10. With a single available unit, current simply becomes that unit.
void step_seek_unit(int direction) {
    int available = 0;
    int first = -1;
    for (int i = 0; i < kSeekUnitTotal; ++i) {
        if (!seek_unit_available(i)) continue;
        ++available;
        if (first < 0) first = i;
    }
    if (available == 0) return;
    // The chosen unit is written straight into the settings object.
    int& current = settings().movement.current_seek;
    if (!seek_unit_available(current)) current = first;
    if (available > 1) {
        const int step = direction < 0 ? -1 : 1;
        for (int i = current + step; i >= 0 && i < kSeekUnitTotal; i += step) {
            if (seek_unit_available(i)) {
                current = i;
                break;
            }
        }
    }
    speak(tr(kUnits[static_cast<size_t>(current)].name), true);
}

void speak_seek_unit() {
    const int current = settings().movement.current_seek;
    if (current < 0 || current >= kSeekUnitTotal) return;
    speak(tr(kUnits[static_cast<size_t>(current)].name), true);
}

// ---- positions --------------------------------------------------------------------------------
// While a video plays, the video player answers and moves.

double current_position() {
    // In video mode without a position hook, the position is 0.
    if (video_mode()) return video_hooks().position ? video_hooks().position() : 0.0;
    TempoProcessor* tp = ready_processor();
    if (!playback().output || !tp) return 0;
    return tp->positionSeconds();
}

void seek_to(double seconds) {
    if (video_mode()) {
        // On the video path only negative times are clamped, because no length is known here.
        if (video_hooks().seek_absolute) video_hooks().seek_absolute(std::max(seconds, 0.0));
        status_changed();
        return;
    }
    TempoProcessor* tp = ready_processor();
    // A live stream has no length and cannot be moved.
    if (playback().output && tp && !playback().live) {
        const double length = tp->lengthSeconds();
        // A negative length is raised to 0 so the clamp range stays valid: std::clamp needs low <=
        // high.
        tp->seekSeconds(std::clamp(seconds, 0.0, std::max(length, 0.0)));
    }
    status_changed();
}

void seek_by(double delta_seconds) {
    PlaybackState& p = playback();
    if (video_mode()) {
        if (video_hooks().seek_relative) video_hooks().seek_relative(delta_seconds);
        status_changed();
        return;
    }
    // Relative seeks are dropped while the transport is busy or an item is loading.
    if (!p.output || transport().busy || p.loading) return;
    // Both tests are needed. A stream that is merely stopped keeps its handles; only a stopped
    // stream whose handle the engine reports as invalid is cleared, so later calls see nothing
    // loaded.
    if (engine::channel_is_active(p.output) == engine::Active::Stopped && engine::error_code() == engine::kErrHandle) {
        // The engine has dropped the stream: forget it.
        p.output = 0;
        p.source = 0;
        return;
    }
    TempoProcessor* tp = ready_processor();
    if (!tp) return;
    const double length = tp->lengthSeconds();
    if (length <= 0) return;
    // From 3 s, a delta of -5 lands at 0; past the end it stops at the length.
    tp->seekSeconds(std::clamp(tp->positionSeconds() + delta_seconds, 0.0, length));
    status_changed();
}

void jump_tracks(int n) {
    const Playlist& list = playlist();
    if (list.entries.empty() || transport().busy) return;
    // With 4 entries, current 2 and n = +5, the target is 3. If the current entry is already 3, or
    // n is 0, nothing starts.
    const int target = std::clamp(list.current + n, 0, playlist_size() - 1);
    if (target != list.current) play_item(target, true);
}

void seek_step(int direction) {
    const int s = direction < 0 ? -1 : 1;
    const int current = settings().movement.current_seek;
    // A missing next or previous hook makes that direction do nothing.
    if (current == kSeekUnitChapter) {
        const SeekChapterHooks& h = state().chapters;
        if (chapter_count() == 0) return;
        if (s > 0 && h.next) h.next();
        if (s < 0 && h.previous) h.previous();
        return;
    }
    if (current >= 0 && current < kSeekUnitCount && kUnits[static_cast<size_t>(current)].kind == SeekUnitKind::Tracks) {
        if (playlist_size() >= 2) {
            jump_tracks(s * kUnits[static_cast<size_t>(current)].amount);
            return;
        }
        // The fallback takes the first switched-on time unit in table order. With "1 second" off
        // and "5 seconds" on, Left moves back 5 s; with no time unit on, nothing moves.
        for (int i = 0; i < kSeekUnitCount; ++i) {
            if (kUnits[static_cast<size_t>(i)].kind == SeekUnitKind::Time && unit_enabled(i)) {
                seek_by(s * kUnits[static_cast<size_t>(i)].amount);
                return;
            }
        }
        return;
    }
    // A current index outside the switchable range moves by kFallbackSeconds.
    const int amount = (current >= 0 && current < kSeekUnitCount) ? kUnits[static_cast<size_t>(current)].amount : kFallbackSeconds;
    seek_by(s * amount);
}

// The formats are tried in order, and sscanf ignores trailing text. "1:02:03" gives 3723, "2:30"
// and "2:30abc" give 150, "90.5" gives 90.5, and "abc" gives -1. "-5" gives -5, which jump_to_time
// then does not seek to.
double parse_jump_time(const std::string& text) {
    const std::string t = text.substr(0, 63);
    int h = 0, m = 0, sec = 0;
    if (std::sscanf(t.c_str(), "%d:%d:%d", &h, &m, &sec) == 3) return h * 3600.0 + m * 60.0 + sec;
    if (std::sscanf(t.c_str(), "%d:%d", &m, &sec) == 2) return m * 60.0 + sec;
    double seconds = 0;
    if (std::sscanf(t.c_str(), "%lf", &seconds) == 1) return seconds;
    return -1;
}

SeekChapterHooks& seek_chapter_hooks() { return state().chapters; }
SeekDialogs& seek_dialogs() { return state().dialogs; }

// Replaces both hook sets with empty functions.
void reset_seek() { state() = SeekState{}; }

namespace {

// Cancel returns silently. An unreadable or negative time skips the seek but still speaks the
// unchanged position.
void jump_to_time() {
    const SeekDialogs& d = state().dialogs;
    if (!d.jump_to_time) return;
    std::string entered;
    if (!d.jump_to_time(short_time(current_position()), entered)) return;
    const double seconds = parse_jump_time(entered);
    if (seconds >= 0) seek_to(seconds);
    // Where the user is now, as Speak Elapsed says it: the confirmation of the jump (or, after
    // a time that could not be read, of staying put).
    speak(short_time(current_position()), true);
}

}  // namespace

bool seek_command(int id) {
    switch (id) {
        case 205: seek_step(-1); return true;
        case 206: seek_step(+1); return true;
        case 216: seek_to(0); return true;
        case 217: jump_to_time(); return true;
        case 220: step_seek_unit(-1); return true;
        case 221: step_seek_unit(+1); return true;
        case 250: speak_seek_unit(); return true;
        default: return false;
    }
}

}  // namespace tl

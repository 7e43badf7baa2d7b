/*
 * Moves playback between the chapters of the loaded item. Each move reads chapters() and
 * current_position(), picks a target, seeks to it and speaks its announcement.
 * install_chapter_seek_hooks hands the moves to the seek-unit hooks, and chapter_seek chooses
 * between them by the sign of the direction.
 */
#include "playback/chapter_moves.h"

#include <optional>

#include "i18n/strings.h"
#include "info/chapters.h"
#include "playback/media.h"
#include "playback/seek.h"
#include "speech/speech.h"

namespace tl {
namespace {

// An output of 0 means nothing is playing.
bool have_output() { return playback().output != 0; }

void announce(std::size_t index) { speak(chapter_announcement(index), true); }

}  // namespace

std::string chapter_announcement(std::size_t index) {
    const std::vector<Chapter>& list = chapters();
    // The number is 1-based: index 2 reads "Chapter 3".
    std::string text = tr("Chapter ") + std::to_string(index + 1);
    if (index < list.size() && !list[index].title.empty()) text += tr(": ") + list[index].title;
    return text;
}

bool next_chapter() {
    const std::vector<Chapter>& list = chapters();
    if (list.empty() || !have_output()) return false;
    const double p = current_position();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The 0.5 s margin passes over a chapter that starts at the position itself: at p = 60.0,
        // a chapter starting at 60.2 is skipped.
        if (list[i].start > p + 0.5) {
            seek_to(list[i].start);
            announce(i);
            return true;
        }
    }
    return false;
}

bool previous_chapter() {
    const std::vector<Chapter>& list = chapters();
    if (list.empty() || !have_output()) return false;
    const double p = current_position();
    std::optional<std::size_t> k;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // This takes the chapters as sorted by start; k ends at the last chapter that starts at or
        // before p.
        if (list[i].start > p) break;
        k = i;
    }
    if (!k) {
        seek_to(0);
        return true;
    }
    // In a chapter starting at 120 s, p = 125 restarts that chapter, while p = 122 goes back to
    // the chapter before it.
    if (p - list[*k].start > 3.0) {
        seek_to(list[*k].start);
        announce(*k);
    } else if (*k > 0) {
        seek_to(list[*k - 1].start);
        announce(*k - 1);
    } else {
        seek_to(0);
        speak(tr("Beginning"), true);
    }
    return true;
}

void install_chapter_seek_hooks() {
    SeekChapterHooks& h = seek_chapter_hooks();
    h.count = [] { return chapters().size(); };
    h.next = [] { next_chapter(); };
    h.previous = [] { previous_chapter(); };
}

bool chapter_seek(int direction) {
    if (direction > 0) return next_chapter();
    if (direction < 0) return previous_chapter();
    return false;
}

}  // namespace tl

/*
 * Implements a sleep timer as a state machine on SleepTimer, plus a driver that applies it to the
 * player. In the state machine, a press cycles through the choices, a tick counts down and fades,
 * and the gain and time left are derived from that state. The driver owns one static timer and a
 * steady clock. Each sleep_timer_tick measures the time since the previous tick and, for track or
 * chapter modes, the clock time to that end from the video hooks or the tempo processor. It
 * advances the timer, sets the fade factor while fading, and on the pause stops or pauses playback
 * and restores full volume. sleep_timer_command reads the fade and minute lengths before every
 * press.
 */
#include "playback/sleep_timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "audio/tempo_processor.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/view.h"
#include "engine/engine.h"
#include "i18n/strings.h"
#include "info/chapters.h"
#include "playback/media.h"
#include "playback/time_words.h"
#include "playback/transport.h"
#include "speech/speech.h"

namespace tl {
namespace {

// Index 0 must stay Off, because set_choice(t, 0) and choice_of's fallback both rely on it.
// Presses walk the table in order and wrap from end of chapter back to Off.
constexpr SleepChoice kChoices[] = {
    {SleepMode::Off, 0},       {SleepMode::Minutes, 5},  {SleepMode::Minutes, 15},
    {SleepMode::Minutes, 30},  {SleepMode::Minutes, 45}, {SleepMode::Minutes, 60},
    {SleepMode::Minutes, 90},  {SleepMode::EndOfTrack, 0}, {SleepMode::EndOfChapter, 0},
};
constexpr int kChoiceCount = static_cast<int>(std::size(kChoices));

// A choice index outside the table reads as Off.
const SleepChoice& choice_of(const SleepTimer& t) {
    return kChoices[t.choice >= 0 && t.choice < kChoiceCount ? t.choice : 0];
}

// Starts the choice `index` afresh.
void set_choice(SleepTimer& t, int index) {
    // The index is not range-checked; callers pass 0, a value taken modulo the count, or an index
    // found in the table.
    t.choice = index;
    t.fade_left = t.fade_total = 0;
    t.left = 0;
    const SleepChoice& c = kChoices[index];
    if (c.mode == SleepMode::Off) {
        t.phase = SleepPhase::Idle;
        return;
    }
    t.phase = SleepPhase::Counting;
    // minute_seconds must be set before this line. 15 minutes at 60 gives 900 s, and at 1 gives 15
    // s. End-of-track and end-of-chapter modes count with left at 0.
    if (c.mode == SleepMode::Minutes) t.left = c.minutes * t.minute_seconds;
}

void start_fade(SleepTimer& t, double length) {
    t.phase = SleepPhase::Fading;
    // A negative length becomes a zero fade, which sleep_tick turns into an immediate pause.
    t.fade_total = t.fade_left = std::max(0.0, length);
}

// The player's timer, its clock and the fade applied. GUI thread.
struct Driver {
    SleepTimer timer;
    // While this is false, the next tick measures zero elapsed time, so a fresh or resumed timer
    // loses nothing to the gap.
    bool has_clock = false;
    std::chrono::steady_clock::time_point last;
};

Driver& driver() {
    static Driver d;
    return d;
}

bool playing_now() {
    const PlaybackState& pb = playback();
    // Video mode always counts as playing.
    if (video_mode()) return true;
    return pb.output != 0 && engine::channel_is_active(pb.output) == engine::Active::Playing;
}

// Seconds of the clock until the end of the track or of the chapter under the position; negative
// when unknown (nothing ready, a live stream, an unknown length).
double seconds_to_target(SleepMode mode) {
    double position = -1, length = -1;
    if (video_mode()) {
        const VideoHooks& v = video_hooks();
        if (v.position && v.duration) {
            position = v.position();
            length = v.duration();
        }
    } else if (const TempoProcessor* tp = existing_tempo_processor(); playback().output && tp && tp->isReady() && !playback().live) {
        position = tp->positionSeconds();
        length = tp->lengthSeconds();
    }
    // The unknown case gives a negative value, which sleep_tick treats as "keep waiting".
    if (length <= 0 || position < 0) return -1;
    double end = length;
    if (mode == SleepMode::EndOfChapter) {
        // The end is the earliest chapter start more than 0.05 s past the position, so a chapter
        // that has just begun is not taken as its own end.
        for (const Chapter& c : chapters())
            if (c.start > position + 0.05 && c.start < end) end = c.start;
    }
    // Divided by speed to get clock time: 120 s of audio at speed 1.5 gives 80 s.
    return std::max(0.0, end - position) / current_speed();
}

// The timer back to Off, the volume back as it was set, and the end said.
void end_timer() {
    SleepTimer& t = driver().timer;
    // Choice 0 is Off, which puts the timer back in the idle phase.
    set_choice(t, 0);
    driver().has_clock = false;
    set_fade_factor(1.0);
    speak(sleep_answer_text({SleepEvent::Paused, SleepMode::Off, 0}), true);
    status_changed();
}

// A timer waiting for the end of the track or chapter: its text, else "".
std::string waiting_for_end_text(const SleepTimer& t) {
    if (t.phase != SleepPhase::Counting) return {};
    const SleepMode mode = sleep_mode(t);
    if (mode == SleepMode::EndOfTrack) return tr("Sleep timer end of track");
    if (mode == SleepMode::EndOfChapter) return tr("Sleep timer end of chapter");
    return {};
}

// The fade is over: pause what plays, the volume back as it was set, and say so.
void finish() {
    // Whether something plays is read before the volume is restored.
    const bool playing = playing_now();
    set_fade_factor(1.0);
    if (playing) {
        // A live audio stream is stopped rather than paused; video is always paused.
        if (playback().live && !video_mode()) transport_stop();
        else transport_pause();
    }
    end_timer();
}

}  // namespace

std::span<const SleepChoice> sleep_choices() { return kChoices; }

SleepMode sleep_mode(const SleepTimer& t) { return choice_of(t).mode; }

SleepAnswer sleep_press(SleepTimer& t) {
    if (t.phase == SleepPhase::Fading) {
        const SleepChoice& c = choice_of(t);
        // During a fade a press extends instead of cycling. A minutes choice restarts at its own
        // length, so a 30-minute fade gives 30 more minutes. A track or chapter fade switches to
        // the table entry with kSleepExtendMinutes.
        const int minutes = c.mode == SleepMode::Minutes ? c.minutes : kSleepExtendMinutes;
        int index = 0;
        for (int i = 0; i < kChoiceCount; ++i)
            if (kChoices[i].mode == SleepMode::Minutes && kChoices[i].minutes == minutes) index = i;
        set_choice(t, index);
        return {SleepEvent::Extended, SleepMode::Minutes, minutes};
    }
    // Otherwise the press moves to the next choice, wrapping to Off after end of chapter.
    set_choice(t, (t.choice + 1) % kChoiceCount);
    const SleepChoice& c = choice_of(t);
    return {SleepEvent::Set, c.mode, c.minutes};
}

SleepEvent sleep_tick(SleepTimer& t, double elapsed, double target_left) {
    // A negative elapsed time, from a clock running backwards, counts as 0.
    elapsed = std::max(0.0, elapsed);
    switch (t.phase) {
        case SleepPhase::Idle:
            return SleepEvent::None;
        case SleepPhase::Counting:
            if (sleep_mode(t) == SleepMode::Minutes) {
                t.left -= elapsed;
                if (t.left > 0) return SleepEvent::None;
                t.left = 0;
                start_fade(t, t.fade_seconds);
            } else {
                // Take a fade of 10 s with 12 s left: the fade starts and lasts 12 minus
                // kSleepEndMargin seconds, so it ends that margin before the real end. A negative
                // target keeps waiting.
                if (target_left < 0 || target_left > t.fade_seconds + kSleepEndMargin) return SleepEvent::None;
                start_fade(t, std::min(t.fade_seconds, target_left - kSleepEndMargin));
            }
            // A fade of zero length falls through to the pause in the same tick.
            if (t.fade_left > 0) return SleepEvent::None;
            break;   // no fade at all: the pause is now
        case SleepPhase::Fading:
            t.fade_left -= elapsed;
            if (t.fade_left > 0) return SleepEvent::None;
            break;
    }
    // Every pause returns the timer to Off.
    set_choice(t, 0);
    return SleepEvent::Paused;
}

double sleep_fade_gain(const SleepTimer& t) {
    if (t.phase != SleepPhase::Fading) return 1.0;
    if (t.fade_total <= 0) return 0.0;
    // The gain falls linearly: fade_total 10 and fade_left 4 give 0.4. A zero-length fade is
    // silent.
    return std::clamp(t.fade_left / t.fade_total, 0.0, 1.0);
}

double sleep_seconds_left(const SleepTimer& t) {
    if (t.phase == SleepPhase::Fading) return std::max(0.0, t.fade_left);
    // Track and chapter modes report 0 while waiting, since their end is not counted here.
    if (t.phase == SleepPhase::Counting && sleep_mode(t) == SleepMode::Minutes) return std::max(0.0, t.left);
    return 0;
}

std::string sleep_answer_text(const SleepAnswer& a) {
    if (a.event == SleepEvent::Extended) return format(tr("Sleep timer extended, %d minutes").c_str(), a.minutes);
    if (a.event == SleepEvent::Paused) return tr("Sleep timer ended");
    switch (a.mode) {
        case SleepMode::Off: return tr("Sleep timer off");
        case SleepMode::Minutes: return format(tr("Sleep timer %d minutes").c_str(), a.minutes);
        case SleepMode::EndOfTrack: return tr("Sleep timer end of track");
        case SleepMode::EndOfChapter: return tr("Sleep timer end of chapter");
    }
    return {};
}

// ---- the player's timer -------------------------------------------------------------------------

SleepTimer& sleep_timer() { return driver().timer; }

void reset_sleep_timer() {
    driver() = Driver{};
    set_fade_factor(1.0);
}

double sleep_minute_seconds() {
    // Accepts only whole numbers 1..60 with no trailing characters; anything else gives 60. With
    // "5", a 5-minute choice lasts 25 s.
    if (const char* v = std::getenv("TUNELARK_SLEEP_MINUTE_SECONDS")) {
        char* end = nullptr;
        const long s = std::strtol(v, &end, 10);
        if (end && *end == '\0' && s >= 1 && s <= 60) return static_cast<double>(s);
    }
    return 60.0;
}

void sleep_timer_command() {
    Driver& d = driver();
    SleepTimer& t = d.timer;
    // The fade length is clamped to 0..60 seconds.
    t.fade_seconds = std::clamp(settings().listening.sleep_fade_seconds, 0, 60);
    t.minute_seconds = sleep_minute_seconds();
    const SleepAnswer a = sleep_press(t);
    // A set timer counts from now; an extension takes the fade away at once.
    d.has_clock = false;
    // sleep_press never leaves the timer fading, so this always restores full volume.
    set_fade_factor(sleep_fade_gain(t));
    speak(sleep_answer_text(a), true);
    status_changed();
}

void sleep_timer_tick() {
    Driver& d = driver();
    SleepTimer& t = d.timer;
    if (t.phase == SleepPhase::Idle) {
        d.has_clock = false;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Time is measured between ticks; the first tick after a reset adds nothing.
    const double elapsed = d.has_clock ? std::chrono::duration<double>(now - d.last).count() : 0.0;
    d.last = now;
    d.has_clock = true;
    const SleepMode mode = sleep_mode(t);
    const bool was_fading = t.phase == SleepPhase::Fading;
    // The end of a track or chapter comes only while it plays.
    const double target = mode == SleepMode::Minutes || !playing_now() ? -1.0 : seconds_to_target(mode);
    SleepEvent e = sleep_tick(t, elapsed, target);
    // Nothing plays when the time is up: nothing to fade.
    if (e == SleepEvent::None && !was_fading && t.phase == SleepPhase::Fading && !playing_now()) {
        set_choice(t, 0);
        e = SleepEvent::Paused;
    }
    if (e == SleepEvent::Paused) {
        finish();
        return;
    }
    // The fade factor is updated on every tick during the fade.
    if (t.phase == SleepPhase::Fading) set_fade_factor(sleep_fade_gain(t));
}

bool sleep_timer_take_stream_end() {
    SleepTimer& t = driver().timer;
    const SleepMode mode = sleep_mode(t);
    // Only track and chapter timers take the end; minutes timers keep running.
    if (t.phase == SleepPhase::Idle || (mode != SleepMode::EndOfTrack && mode != SleepMode::EndOfChapter)) return false;
    end_timer();
    return true;
}

std::string sleep_status_text() {
    const SleepTimer& t = driver().timer;
    if (t.phase == SleepPhase::Idle) return {};
    if (std::string waiting = waiting_for_end_text(t); !waiting.empty()) return waiting;
    // Time left is rounded up, so 89.2 s shows as 90.
    return format(tr("Sleep %s").c_str(), short_time(std::ceil(sleep_seconds_left(t))).c_str());
}

std::string sleep_spoken_text() {
    const SleepTimer& t = driver().timer;
    if (t.phase == SleepPhase::Idle) return {};
    if (std::string waiting = waiting_for_end_text(t); !waiting.empty()) return waiting;
    return format(tr("Sleep timer, %s left").c_str(), spoken_time(std::ceil(sleep_seconds_left(t))).c_str());
}

}  // namespace tl

// The sleep timer: after a chosen number of minutes, or at the end of the track or of the
// chapter, what plays fades out and pauses (the position stays, the volume setting is never
// touched: the fade is a factor of its own on the gain, back to 1 after the pause). The key of
// the sleep command cycles through the choices; pressed during the fade it extends the timer.
//
// The first half is the machine itself: plain data and free functions that know nothing of the
// clock or the player, so that tests walk its states. The second half drives it from the
// window's status timer, with the playing position and the chapters. GUI thread only.
#pragma once

#include <span>
#include <string>

namespace tl {

enum class SleepMode { Off, Minutes, EndOfTrack, EndOfChapter };
enum class SleepPhase { Idle, Counting, Fading };

// The choices of the sleep key in cycle order: off, 5, 15, 30, 45, 60 and 90 minutes, end of
// track, end of chapter.
struct SleepChoice {
    SleepMode mode = SleepMode::Off;
    int minutes = 0;
};
std::span<const SleepChoice> sleep_choices();

// A fade that the end of a track or chapter starts ends this long before it, so that the pause
// comes before the stream runs out.
inline constexpr double kSleepEndMargin = 1.0;
// What a press during the fade of an end-of-track or end-of-chapter timer adds.
inline constexpr int kSleepExtendMinutes = 15;

struct SleepTimer {
    int choice = 0;                  // index into sleep_choices()
    SleepPhase phase = SleepPhase::Idle;
    double left = 0;                 // minutes timer, counting: seconds until the fade
    double fade_left = 0;            // fading: seconds until the pause
    double fade_total = 0;           // the length of the fade under way
    double fade_seconds = 10;        // the fade a timer set now will use
    double minute_seconds = 60;      // the length of a minute (shorter only in tests)
};

enum class SleepEvent { None, Set, Extended, Paused };
struct SleepAnswer {
    SleepEvent event = SleepEvent::None;
    SleepMode mode = SleepMode::Off;
    int minutes = 0;
};

SleepMode sleep_mode(const SleepTimer& t);
// A press of the sleep key. During the fade: the timer becomes a countdown of the minutes that
// were running (kSleepExtendMinutes after an end of track or chapter), Extended. Otherwise the
// next choice, Set.
SleepAnswer sleep_press(SleepTimer& t);
// `elapsed` seconds of the clock have passed. `target_left`: seconds until the end of the track
// or chapter the timer waits for, negative when unknown. A minutes timer that runs out, or a
// target that comes within the fade (and kSleepEndMargin), starts the fade; a fade that runs out
// turns the timer off and answers Paused (the caller pauses and takes the fade away).
SleepEvent sleep_tick(SleepTimer& t, double elapsed, double target_left);
// The factor on the gain: 1 outside the fade, falling in a straight line to 0 at its end.
double sleep_fade_gain(const SleepTimer& t);
// Seconds until the fade begins (minutes timers), else until the pause (fading); 0 otherwise.
double sleep_seconds_left(const SleepTimer& t);

// The spoken answer to a press ("Sleep timer 15 minutes", "Sleep timer off", "Sleep timer
// extended, 15 minutes", ...), in the current language.
std::string sleep_answer_text(const SleepAnswer& a);

// ---- the player's timer -------------------------------------------------------------------------

SleepTimer& sleep_timer();
// Tests: off, and the fade factor back to 1.
void reset_sleep_timer();

// The sleep command: the next choice (or the extension), spoken.
void sleep_timer_command();
// The window's status timer: the clock, the position, the fade and the pause.
void sleep_timer_tick();
// The stream of the current entry ended while the timer waits for the end of the track or
// chapter: true when the timer took the end over (the caller then loads the next entry paused);
// the timer is then off and says so.
bool sleep_timer_take_stream_end();

// The status bar's words: "" when off, "Sleep 14:32", "Sleep timer end of track", ...
std::string sleep_status_text();
// The words of the remaining-time key: "" when off, "Sleep timer, 14 minutes 32 seconds left",
// "Sleep timer end of track", ...
std::string sleep_spoken_text();

// The length of a sleep-timer minute in seconds: 60, or TUNELARK_SLEEP_MINUTE_SECONDS (1 to 60)
// for tests only, which cannot wait for real minutes.
double sleep_minute_seconds();

}  // namespace tl

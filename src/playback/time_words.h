// Times and speeds as they are spoken: "12 minutes 30 seconds", "1 hour 5 minutes", "1.5"
// ("1,5" in French), and the speed of what plays now. GUI thread (the texts go through tr).
#pragma once

#include <string>

namespace tl {

// Whole seconds (truncated, negative as 0) in hours, minutes and seconds, leaving out the parts
// that are 0 ("0 seconds" for nothing at all); each part singular or plural.
std::string spoken_time(double seconds);

// A speed factor with at most two decimals and no trailing zeros ("1.5", "0.75", "2"); French
// writes a decimal comma.
std::string speed_text(double speed);

// The playing speed: (tempo + 100) / 100 x rate while an output that they apply to exists (not a
// live stream, not a video), else 1.
double current_speed();

// Whether a speed is told as 1 (it differs from 1 by less than what speed_text shows).
bool speed_is_normal(double speed);
// Seconds of the clock until the end: what is left of the length (never below 0) over the speed
// (a speed that is not above 0 counts as 1).
double time_left_at_speed(double length, double position, double speed);
// "12 minutes 30 seconds left at 1.5 times" (the remaining-time key) and "12:30 left at 1.5
// times" (the status bar), for seconds of the clock already divided by the speed.
std::string spoken_left_at_speed(double left_seconds, double speed);
std::string short_left_at_speed(double left_seconds, double speed);
// The tempo (percent) that makes the playing speed `speed` with the playback rate `rate`, held
// between `lo` and `hi` (the tempo's range).
double tempo_for_speed(double speed, double rate, double lo, double hi);

}  // namespace tl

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

// The playing speed: (tempo + 100) / 100 x rate of the tempo processor when it is ready, else 1.
double current_speed();

}  // namespace tl

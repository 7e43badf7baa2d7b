// Float samples to 16-bit PCM for files: full scale 1.0 is 32767, beyond it clipped, rounded to
// the nearest value (halves away from zero), NaN written as 0. Allocates nothing; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tl {

void floats_to_pcm16(const float* in, std::int16_t* out, std::size_t count);

}  // namespace tl

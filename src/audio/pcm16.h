// Float samples to 16-bit PCM for files: the decoders' scale (a 16-bit sample s is s / 32768),
// so a 16-bit source comes back bit for bit; clipped to -32768..32767, rounded to the nearest
// value (halves away from zero), NaN written as 0. Allocates nothing; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tl {

void floats_to_pcm16(const float* in, std::int16_t* out, std::size_t count);

}  // namespace tl

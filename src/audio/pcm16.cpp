#include "audio/pcm16.h"

#include <algorithm>
#include <cmath>

namespace tl {

void floats_to_pcm16(const float* in, std::int16_t* out, std::size_t count) {
    // Selects and a rounding without branches, so that the compiler takes several samples at a
    // time (lrint would be a call here).
    for (std::size_t i = 0; i < count; ++i) {
        const float x = in[i];
        const float clean = x == x ? x : 0.0f;
        // 32768 is the scale the decoders divide by, so every 16-bit sample comes back exactly.
        const float v = std::min(std::max(clean * 32768.0f, -32768.0f), 32767.0f);
        out[i] = static_cast<std::int16_t>(static_cast<int>(v + std::copysign(0.5f, v)));
    }
}

}  // namespace tl

/*
 * Compacts interleaved frames in place, dropping silent frames beyond keep_frames in a row. run
 * persists across calls, so a silence split between buffers counts as one.
 */
#include "engine/silence_skip.h"

#include <cmath>

namespace tl::engine {

int SilenceSkip::apply(float* frames, int count, int chans) {
    if (keep_frames <= 0 || count <= 0 || chans <= 0) return count;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const float* f = frames + static_cast<long>(i) * chans;
        bool silent = true;
        for (int ch = 0; ch < chans && silent; ++ch) silent = std::fabs(f[ch]) < level;
        run = silent ? run + 1 : 0;
        // With keep_frames 2 and five silent frames, the first two stay and three are dropped.
        if (run > keep_frames) {
            ++dropped;
            continue;
        }
        if (kept != i) {
            float* to = frames + static_cast<long>(kept) * chans;
            for (int ch = 0; ch < chans; ++ch) to[ch] = f[ch];
        }
        ++kept;
    }
    return kept;
}

}  // namespace tl::engine

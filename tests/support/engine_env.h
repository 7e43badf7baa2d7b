// The engine's silent output for tests: it keeps real-time pace without a sound card.
#pragma once

#include "engine/engine.h"

namespace tl::test {

// Index of the "No sound" device (the last one the engine lists).
inline int no_sound_device() {
    engine::DeviceInfo info;
    int found = 0;
    for (int i = 1; engine::device_info(i, info); ++i)
        if (info.name == engine::kNoSoundDevice) found = i;
    return found;
}

}  // namespace tl::test

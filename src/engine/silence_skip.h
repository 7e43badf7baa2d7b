// Shortening of silences in decoded audio: every run of silent frames longer than a kept length
// loses what lies beyond it, before any stretcher sees the audio, so the shortening works the
// same at every speed. A frame is silent when every sample of it is below the level. Runs on
// whichever thread pulls the stream, under its channel's lock; it never allocates.
#pragma once

#include <cstdint>

namespace tl::engine {

struct SilenceSkip {
    int keep_frames = 0;        // the longest silence kept; 0 switches the shortening off
    float level = 0.0031623f;   // -50 dBFS
    std::int64_t run = 0;       // silent frames in a row up to the last one seen
    std::uint64_t dropped = 0;  // frames taken out since the stream was opened

    bool active() const { return keep_frames > 0; }
    // Takes the frames beyond the kept length of each silence out of `frames` (interleaved,
    // `chans` a frame), moving the rest together; returns how many remain.
    int apply(float* frames, int count, int chans);
};

}  // namespace tl::engine

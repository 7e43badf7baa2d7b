// Shortening silences: what is kept of each silent run, frames split across calls, channels
// and the level.
#include "engine/silence_skip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A mono signal from a pattern: 'x' a loud frame (0.5), '.' a silent one (0), 'q' one just
// under -50 dBFS, 'Q' one just over it.
std::vector<float> signal(const std::string& pattern) {
    std::vector<float> out;
    for (char c : pattern) out.push_back(c == 'x' ? 0.5f : c == 'q' ? 0.0031f : c == 'Q' ? -0.0032f : 0.0f);
    return out;
}

std::string pattern(const std::vector<float>& v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += v[static_cast<size_t>(i)] == 0.5f ? 'x' : v[static_cast<size_t>(i)] == 0.0f ? '.' : v[static_cast<size_t>(i)] > 0 ? 'q' : 'Q';
    return out;
}

TEST(SilenceSkip, RunsLongerThanTheKeptLengthAreCutToIt) {
    struct Case { int keep; const char* in; const char* want; unsigned dropped; };
    const Case cases[] = {
        {3, "xx..xx", "xx..xx", 0},
        {3, "xx...xx", "xx...xx", 0},
        {3, "xx......xx", "xx...xx", 3},
        {3, "........", "...", 5},
        {3, "x.....x.....x", "x...x...x", 4},
        {3, "x.q.q.Qx", "x.q.Qx", 2},         // under the level counts as silent, over it does not
        {0, "x.......x", "x.......x", 0},      // off
    };
    for (const Case& c : cases) {
        tl::engine::SilenceSkip skip;
        skip.keep_frames = c.keep;
        std::vector<float> v = signal(c.in);
        const int kept = skip.apply(v.data(), static_cast<int>(v.size()), 1);
        EXPECT_EQ(pattern(v, kept), c.want) << c.in;
        EXPECT_EQ(skip.dropped, c.dropped) << c.in;
    }
}

TEST(SilenceSkip, ARunGoesOnAcrossCallsAndEveryChannelMustBeSilent) {
    tl::engine::SilenceSkip skip;
    skip.keep_frames = 4;
    std::string all;
    for (const char* piece : {"xx..", "...", "..x", "......"}) {
        std::vector<float> v = signal(piece);
        all += pattern(v, skip.apply(v.data(), static_cast<int>(v.size()), 1));
    }
    EXPECT_EQ(all, "xx....x....");
    EXPECT_EQ(skip.dropped, 5u);

    // Stereo: a frame with sound on one side only is not silent.
    tl::engine::SilenceSkip two;
    two.keep_frames = 1;
    std::vector<float> v = {0.5f, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0};
    const int kept = two.apply(v.data(), 6, 2);
    EXPECT_EQ(kept, 4);
    EXPECT_EQ(v[4], 0.0f);
    EXPECT_EQ(v[5], 0.5f);   // the one-sided frame stays, in order
}

}  // namespace

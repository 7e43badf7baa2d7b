// Float samples to 16-bit PCM: scale, clipping, rounding and NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio/pcm16.h"

namespace {

TEST(Pcm16, ScalesClipsRoundsAndZeroesNan) {
    struct Case {
        float in;
        std::int16_t out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0},          {-0.0f, 0},          {1.0f, 32767},       {-1.0f, -32768},      {1.5f, 32767},
        {-7.0f, -32768},    {inf, 32767},        {-inf, -32768},      {nan, 0},             {0.5f, 16384},
        {-0.5f, -16384},    {32767.0f / 32768, 32767},                {1.0f / 32768, 1},    {-1.0f / 32768, -1},
        {0.4f / 32768, 0},  {0.6f / 32768, 1},   {-0.6f / 32768, -1}, {0.5f / 32768, 1},    {-0.5f / 32768, -1},
    };
    // Odd lengths too, so that whatever the compiler does several samples at a time meets a
    // remainder.
    for (size_t length : {size_t{1}, size_t{7}, size_t{33}}) {
        std::vector<float> in;
        std::vector<std::int16_t> want;
        for (size_t i = 0; i < length; ++i) {
            const Case& c = cases[i % (sizeof cases / sizeof cases[0])];
            in.push_back(c.in);
            want.push_back(c.out);
        }
        std::vector<std::int16_t> out(length, 12345);
        tl::floats_to_pcm16(in.data(), out.data(), length);
        for (size_t i = 0; i < length; ++i) EXPECT_EQ(out[i], want[i]) << "sample " << in[i] << " of " << length;
    }
}

// A 16-bit source with every effect off: the decoders hand over s / 32768, and every one of the
// 65,536 values must come back as itself (recordings and the render path write through here).
TEST(Pcm16, EverySixteenBitValueRoundTripsExactly) {
    std::vector<float> in;
    std::vector<std::int16_t> want;
    for (int v = -32768; v <= 32767; ++v) {
        in.push_back(static_cast<float>(v) / 32768.0f);
        want.push_back(static_cast<std::int16_t>(v));
    }
    std::vector<std::int16_t> out(in.size());
    tl::floats_to_pcm16(in.data(), out.data(), in.size());
    int changed = 0;
    for (size_t i = 0; i < in.size(); ++i) changed += out[i] != want[i];
    EXPECT_EQ(changed, 0);
}

}  // namespace

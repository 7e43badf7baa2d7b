// The output queue of the pull-callback processors: first in, first out, across the end of its
// ring, never beyond its capacity.
#include <gtest/gtest.h>

#include <vector>

#include "audio/sample_queue.h"

namespace {

TEST(SampleQueue, KeepsOrderAcrossTheEndOfItsRingAndRefusesWhatDoesNotFit) {
    tl::SampleQueue q;
    q.allocate(10);
    std::vector<float> in(25), out(25);
    for (int i = 0; i < 25; ++i) in[i] = static_cast<float>(i);
    EXPECT_EQ(q.push(in.data(), 7), 7u);
    EXPECT_EQ(q.pop(out.data(), 5), 5u);
    EXPECT_EQ(q.push(in.data() + 7, 8), 8u);     // wraps around
    EXPECT_EQ(q.push(in.data() + 15, 5), 0u);    // full
    EXPECT_EQ(q.size(), 10u);
    EXPECT_EQ(q.room(), 0u);
    EXPECT_EQ(q.pop(out.data() + 5, 20), 10u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(out[i], static_cast<float>(i));
    EXPECT_EQ(q.pop(out.data(), 3), 0u);
    q.push(in.data(), 4);
    q.clear();
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.room(), 10u);
}

}  // namespace

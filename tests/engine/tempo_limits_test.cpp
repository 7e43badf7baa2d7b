// The tempo stream takes only what its stretcher can: a source with more channels or a higher
// sample rate than that is refused with an error code, never with an exception, and the
// source stays the caller's.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"
#include "support/damaged_media.h"
#include "support/engine_env.h"
#include "support/media.h"

namespace engine = tl::engine;

namespace {

class TempoLimits : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine::init(tl::test::no_sound_device(), 44100)) << engine::error_code(); }
    void TearDown() override {
        engine::free();
        EXPECT_EQ(engine::live_handle_count(), 0);
    }
    tl::testmedia::TempFolder dir_;
};

struct Shape {
    int channels;
    unsigned rate;
    bool accepted;
};

TEST_F(TempoLimits, SourcesBeyondTheStretcherAreRefusedWithAnErrorCode) {
    const Shape shapes[] = {
        {16, 44100, true},   {20, 44100, false}, {17, 8000, false}, {64, 48000, false},
        {2, 192000, true},   {2, 192001, false}, {1, 400000, false}, {2, 2000000000u, false},
        {1, 8, true},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.channels << " channels at " << s.rate << " Hz");
        const std::string path = dir_.file("crafted.wav");
        ASSERT_TRUE(tl::testmedia::write_file(path, tl::testmedia::wav_bytes(s.channels, s.rate, 4000)));
        const engine::Handle source = engine::stream_create_file(path, engine::kDecode | engine::kSampleFloat);
        if (!source) {
            // The decoder may refuse a header on its own; that is a refusal too.
            EXPECT_FALSE(s.accepted) << engine::error_code();
            continue;
        }
        const engine::Handle tempo = engine::tempo_create(source, engine::kFreeSource | engine::kSampleFloat);
        if (s.accepted) {
            ASSERT_NE(tempo, 0u) << engine::error_code();
            std::vector<float> out(2 * 1024);
            EXPECT_GT(engine::channel_render(tempo, out.data(), 1024), 0);
            EXPECT_TRUE(engine::stream_free(tempo));
        } else {
            EXPECT_EQ(tempo, 0u);
            EXPECT_EQ(engine::error_code(), engine::kErrFormat);
            EXPECT_TRUE(engine::stream_free(source));   // still valid, still the caller's
        }
    }
}

}  // namespace

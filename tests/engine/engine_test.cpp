// The engine's own rules, on user streams (no decoder involved): devices, the "No sound"
// output, offline rendering through DSPs and the rate attribute, syncs and handles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "support/engine_env.h"

namespace engine = tl::engine;

namespace {

// User data for constant_proc, which reads and lowers frames_left on every call. A test may refill
// it only while the stream is stopped, as the position test does. chans must equal the channel
// count given to stream_create, because the procedure turns bytes into frames with it.
struct Counter {
    std::int64_t frames_left = 0;   // frames still to deliver
    float value = 0.25f;
    int chans = 2;
};

// A constant signal of a fixed number of frames.
std::uint32_t constant_proc(engine::Handle, void* buffer, std::uint32_t bytes, void* user) {
    auto* c = static_cast<Counter*>(user);
    auto* out = static_cast<float*>(buffer);
    // Bytes asked are turned into whole frames. For example, 4096 bytes of stereo float is 4096 /
    // 8 = 512 frames; any remainder under one frame is left unwritten.
    std::int64_t want = bytes / (sizeof(float) * c->chans);
    // The procedure never gives more than remains, so its last call is short. With 100 frames left
    // and 512 asked, it writes 100 stereo frames, which is 800 bytes.
    std::int64_t n = std::min(want, c->frames_left);
    for (std::int64_t i = 0; i < n * c->chans; ++i) out[i] = c->value;
    c->frames_left -= n;
    std::uint32_t written = static_cast<std::uint32_t>(n * c->chans * sizeof(float));
    // The end flag is ORed onto the byte count of the same call that delivers the last frames, not
    // onto a later empty call.
    return c->frames_left == 0 ? (written | engine::kStreamProcEnd) : written;
}

// Each test starts a fresh engine on the silent device at 44100 Hz. TearDown expects no handle to
// be left alive once the engine is freed.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine::init(tl::test::no_sound_device(), 44100)) << engine::error_code(); }
    void TearDown() override {
        engine::free();
        EXPECT_EQ(engine::live_handle_count(), 0);
    }
};

// No engine is started here. The device list answers without init, and its indices run from 1 to
// device_count: 0 and n + 1 are refused.
TEST(EngineDevices, ListEndsWithNoSoundAndStopsPastTheEnd) {
    int n = engine::device_count();
    ASSERT_GE(n, 1);
    engine::DeviceInfo info;
    ASSERT_TRUE(engine::device_info(n, info));
    EXPECT_EQ(info.name, "No sound");
    EXPECT_TRUE(info.enabled);
    EXPECT_FALSE(engine::device_info(n + 1, info));
    EXPECT_FALSE(engine::device_info(0, info));
}

// This test manages init and free itself, so it begins with no engine running.
TEST(EngineDevices, InitTwiceIsRefusedAndFreeWithoutInitFails) {
    EXPECT_FALSE(engine::free());
    ASSERT_TRUE(engine::init(tl::test::no_sound_device(), 44100));
    EXPECT_FALSE(engine::init(tl::test::no_sound_device(), 44100));
    EXPECT_EQ(engine::error_code(), engine::kErrAlready);
    EXPECT_TRUE(engine::free());
}

// 12345 was not returned by any stream_create. Even calls that return a value rather than a bool
// set kErrHandle.
TEST_F(EngineTest, UnknownHandlesReportHandleError) {
    EXPECT_FALSE(engine::channel_play(12345, false));
    EXPECT_EQ(engine::error_code(), engine::kErrHandle);
    EXPECT_EQ(engine::channel_is_active(12345), engine::Active::Stopped);
    EXPECT_EQ(engine::error_code(), engine::kErrHandle);
    EXPECT_EQ(engine::channel_get_length(12345), engine::kBadPos);
    EXPECT_FALSE(engine::stream_free(12345));
}

TEST_F(EngineTest, DspsRunHighestPriorityFirst) {
    // 4096 frames is more than the 2048 rendered, so the stream does not end during the render.
    Counter c{4096, 0.25f, 2};
    engine::Handle h = engine::stream_create(44100, 2, 0, constant_proc, &c);
    ASSERT_NE(h, 0u);
    // times two, then plus one: 0.25 -> 1.5; the other order would give 2.5.
    auto times_two = [](engine::Handle, engine::Handle, float* s, int frames, int chans, void*) {
        for (int i = 0; i < frames * chans; ++i) s[i] *= 2;
    };
    auto plus_one = [](engine::Handle, engine::Handle, float* s, int frames, int chans, void*) {
        for (int i = 0; i < frames * chans; ++i) s[i] += 1;
    };
    // plus_one is added first at priority -5, times_two second at 10. Registration order is the
    // reverse of the expected run order, so the result tells priority apart from insertion order.
    ASSERT_NE(engine::channel_set_dsp(h, plus_one, nullptr, -5), 0u);
    ASSERT_NE(engine::channel_set_dsp(h, times_two, nullptr, 10), 0u);
    std::vector<float> out(2048 * 2);
    int n = engine::channel_render(h, out.data(), 2048);
    // out[200] and out[201] are the left and right samples of frame 100, so more than 100 frames
    // must have been rendered.
    ASSERT_GT(n, 100);
    EXPECT_NEAR(out[200], 1.5f, 1e-4);
    EXPECT_NEAR(out[201], 1.5f, 1e-4);
    engine::stream_free(h);
}

// Rendered frames = source frames × 44100 / playback rate. At 88200 Hz, 44100 frames become 22050;
// a 48000 Hz stream at its own rate gives 44100 × 44100 / 48000 ≈ 40519.
TEST_F(EngineTest, RenderedLengthFollowsTheRateAttribute) {
    struct Case {
        int stream_rate;
        float freq_attr;      // 0 = leave the native rate
        double expected_ratio;
    };
    const Case cases[] = {
        {44100, 0, 1.0}, {44100, 88200, 0.5}, {44100, 22050, 2.0}, {22050, 0, 2.0}, {48000, 0, 44100.0 / 48000.0},
    };
    for (const Case& k : cases) {
        const std::int64_t frames = 44100;
        Counter c{frames, 0.5f, 1};
        engine::Handle h = engine::stream_create(k.stream_rate, 1, 0, constant_proc, &c);
        ASSERT_NE(h, 0u);
        if (k.freq_attr > 0) ASSERT_TRUE(engine::channel_set_attribute(h, engine::Attrib::Freq, k.freq_attr));
        std::vector<float> out(4096 * 2);
        std::int64_t total = 0;
        // Rendering goes on until channel_render returns 0 or less, so the total includes the
        // final short block.
        for (int n; (n = engine::channel_render(h, out.data(), 4096)) > 0;) total += n;
        double expected = frames * k.expected_ratio;
        // The tolerance is 0.2% plus 8 frames; for 44100 expected frames that is ±96.2.
        EXPECT_NEAR(static_cast<double>(total), expected, expected * 0.002 + 8) << "stream rate " << k.stream_rate;
        engine::stream_free(h);
    }
}

TEST_F(EngineTest, MonoIsPlayedOnBothSides) {
    Counter c{8192, 0.5f, 1};
    engine::Handle h = engine::stream_create(44100, 1, 0, constant_proc, &c);
    std::vector<float> out(1024 * 2);
    ASSERT_GT(engine::channel_render(h, out.data(), 1024), 0);
    // The output is interleaved stereo: indices 1000 and 1001 are both sides of frame 500 of the
    // mono source.
    EXPECT_NEAR(out[500 * 2], 0.5f, 1e-4);
    EXPECT_NEAR(out[500 * 2 + 1], 0.5f, 1e-4);
    engine::stream_free(h);
}

// The sync callbacks are captureless lambdas, so they count in this global. It is atomic because
// the test thread reads it while playback calls the sync.
std::atomic<int> g_end_count{0};

TEST_F(EngineTest, PlayingOnNoSoundAdvancesAndFiresTheEndSyncOnce) {
    g_end_count = 0;
    // 22050 frames at 44100 Hz is 0.5 s of sound.
    Counter c{44100 / 2, 0.1f, 2};   // half a second
    engine::Handle h = engine::stream_create(44100, 2, 0, constant_proc, &c);
    ASSERT_NE(engine::channel_set_sync(h, engine::SyncType::End, 0,
                                       [](engine::Handle, engine::Handle, std::uint32_t, void*) { ++g_end_count; }, nullptr),
              0u);
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine::channel_play(h, false));
    EXPECT_EQ(engine::channel_is_active(h), engine::Active::Playing);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double pos = engine::channel_bytes2seconds(h, engine::channel_get_position(h));
    // After a 200 ms sleep, the bounds 0.05 to 0.45 s leave wide room for thread scheduling.
    EXPECT_GT(pos, 0.05);
    EXPECT_LT(pos, 0.45);
    // Polls every 10 ms and gives up after 5 s, so a sync that never fires fails the test instead
    // of hanging it.
    while (g_end_count == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(g_end_count, 1);
    EXPECT_GE(elapsed, 0.45);   // the silent output keeps real-time pace
    EXPECT_EQ(engine::channel_is_active(h), engine::Active::Stopped);
    // Waiting a further 150 ms shows the End sync does not fire a second time.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(g_end_count, 1);
    engine::stream_free(h);
}

TEST_F(EngineTest, SettingAUserStreamsPositionDropsWhatWasRenderedAndAsksTheProcedureAgain) {
    // A user stream that has ended plays again after its position is set: the engine asks the
    // procedure for more instead of keeping the end (a tempo processor seeks its own source).
    g_end_count = 0;
    Counter c{44100 / 4, 0.1f, 2};
    engine::Handle h = engine::stream_create(44100, 2, 0, constant_proc, &c);
    ASSERT_NE(engine::channel_set_sync(h, engine::SyncType::End, 0,
                                       [](engine::Handle, engine::Handle, std::uint32_t, void*) { ++g_end_count; }, nullptr),
              0u);
    ASSERT_TRUE(engine::channel_play(h, false));
    for (int i = 0; i < 500 && g_end_count == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(g_end_count, 1);
    // Refilling is allowed only because the ended stream's procedure is no longer being called.
    c.frames_left = 44100 / 4;   // the stream is stopped: the procedure is not running
    ASSERT_TRUE(engine::channel_set_position(h, 0, engine::kPosByte | engine::kPosFlush));
    // The position reads back as 0 at once, before play resumes.
    EXPECT_EQ(engine::channel_get_position(h), 0u);
    ASSERT_TRUE(engine::channel_play(h, false));
    for (int i = 0; i < 500 && g_end_count < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A second End sync can only come from fresh frames, so the procedure was asked again after
    // the seek.
    EXPECT_EQ(g_end_count, 2);
    engine::stream_free(h);
}

TEST_F(EngineTest, PausedStreamKeepsItsPosition) {
    // 10 s of sound outlasts the roughly 650 ms this test plays, so the stream never ends during
    // it.
    Counter c{44100 * 10, 0.1f, 2};
    engine::Handle h = engine::stream_create(44100, 2, 0, constant_proc, &c);
    ASSERT_TRUE(engine::channel_play(h, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_TRUE(engine::channel_pause(h));
    EXPECT_EQ(engine::channel_is_active(h), engine::Active::Paused);
    std::uint64_t p1 = engine::channel_get_position(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A paused stream's position stays the same across 200 ms.
    EXPECT_EQ(engine::channel_get_position(h), p1);
    ASSERT_TRUE(engine::channel_play(h, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(engine::channel_get_position(h), p1);
    engine::stream_free(h);
}

TEST_F(EngineTest, OnetimeSyncIsRemovedAfterFiring) {
    g_end_count = 0;
    // 2048 frames is about 46 ms, so the end comes well within the 3 s wait.
    Counter c{2048, 0.1f, 2};
    engine::Handle h = engine::stream_create(44100, 2, 0, constant_proc, &c);
    engine::Handle sync = engine::channel_set_sync(h, engine::SyncType::End, engine::kSyncOnetime,
                                                   [](engine::Handle, engine::Handle, std::uint32_t, void*) { ++g_end_count; }, nullptr);
    ASSERT_TRUE(engine::channel_play(h, false));
    for (int i = 0; i < 300 && g_end_count == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_end_count, 1);
    // A one-time sync is removed once it fires, so removing it again fails.
    EXPECT_FALSE(engine::channel_remove_sync(h, sync));   // already gone
    engine::stream_free(h);
}

TEST_F(EngineTest, VolumeAttributeIsClampedAtZeroAndTempoAttributesNeedATempoStream) {
    Counter c{1000, 0.1f, 2};
    engine::Handle h = engine::stream_create(44100, 2, 0, constant_proc, &c);
    // -1 is accepted but stored as 0.
    EXPECT_TRUE(engine::channel_set_attribute(h, engine::Attrib::Vol, -1.0f));
    // v starts at 1, so reading 0 shows that get_attribute wrote it.
    float v = 1;
    EXPECT_TRUE(engine::channel_get_attribute(h, engine::Attrib::Vol, v));
    EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(engine::channel_set_attribute(h, engine::Attrib::Tempo, 10.0f));
    EXPECT_EQ(engine::error_code(), engine::kErrIllType);
    // A rate of 50 Hz is refused with kErrIllParam, while 22050 and 88200 were accepted in the
    // rate test.
    EXPECT_FALSE(engine::channel_set_attribute(h, engine::Attrib::Freq, 50.0f));
    EXPECT_EQ(engine::error_code(), engine::kErrIllParam);
    engine::stream_free(h);
}

}  // namespace

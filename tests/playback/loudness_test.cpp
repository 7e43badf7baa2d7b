// Even loudness in the player: inside an album or not, the gain of a tagged file on what plays
// (the volume setting untouched), and measurements kept in the database until the file changes.
#include "playback/loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/message_queue.h"
#include "base/settings.h"
#include "platform/files.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "storage/database.h"
#include "support/media.h"
#include "support/player_env.h"

namespace tl {
namespace {

using testmedia::TempFolder;

TEST(LoudnessAlbum, InsideAnAlbumMeansInOrderBesideAFileOfTheSameFolder) {
    const std::vector<std::string> list = {"/m/a/1.flac", "/m/a/2.flac", "/m/b/1.mp3", "/m/c/1.mp3", "http://x/a/1.mp3"};
    struct Case {
        int index;
        bool shuffle;
        bool want;
    };
    const Case cases[] = {
        {0, false, true}, {1, false, true}, {1, true, false}, {2, false, false}, {3, false, false},
        {4, false, false}, {-1, false, false}, {5, false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(playing_inside_album(list, c.index, c.shuffle), c.want) << c.index << " " << c.shuffle;
}

class LoudnessPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::start_player_env(env_));
        ASSERT_TRUE(open_database_file(env_.app->file("Tunelark.db")));
    }
    void TearDown() override {
        set_loudness_measure_function({});
        stop_player_env_all();
    }
    void stop_player_env_all() {
        test::stop_player_env(env_);
        reset_database();
    }
    // The peak of what the output renders now (one block skipped: it may predate a change).
    static float peak() {
        std::vector<float> block(2 * 4096);
        engine::channel_render(playback().output, block.data(), 4096);
        const int n = engine::channel_render(playback().output, block.data(), 4096);
        EXPECT_GT(n, 0);
        float p = 0;
        for (int i = 0; i < 2 * n; ++i) p = std::max(p, std::fabs(block[static_cast<size_t>(i)]));
        return p;
    }
    // Waits for the worker's message and hands it over as the main window does.
    static bool deliver_measurement() {
        bool got = false;
        for (int i = 0; i < 1000 && !got; ++i) {
            drain_messages([&](const Message& m) {
                if (m.msg == kMsgLoudnessMeasured) {
                    loudness_measured(m.wparam);
                    got = true;
                }
            });
            if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return got;
    }
    test::PlayerEnv env_;
    TempFolder media_;
};

TEST_F(LoudnessPlayerTest, ATaggedGainScalesWhatPlaysAndLeavesTheVolumeAlone) {
    const std::string flac = testmedia::make_tone(media_.path, "tagged.flac", 4.0,
                                                  "-c:a flac -metadata 'REPLAYGAIN_TRACK_GAIN=-6.0206 dB' "
                                                  "-metadata 'REPLAYGAIN_ALBUM_GAIN=-12.0412 dB'");
    ASSERT_FALSE(flac.empty());
    playlist().entries = {flac};
    play_item(0, false);
    ASSERT_NE(playback().output, 0u);
    peak();
    const float full = peak();
    ASSERT_GT(full, 0.4f);
    struct Step {
        int mode, target;
        float factor;
    };
    // Alone in its list the file is not inside an album: Automatic takes the track gain.
    for (Step s : {Step{1, -18, 0.5f}, Step{2, -18, 0.25f}, Step{3, -18, 0.5f}, Step{1, -24, 0.25f}, Step{0, -18, 1.0f}}) {
        settings().listening.loudness = s.mode;
        settings().listening.loudness_target = s.target;
        loudness_settings_changed();
        EXPECT_NEAR(peak(), full * s.factor, 0.02f) << s.mode << " " << s.target;
        EXPECT_EQ(settings().playback.volume, 1.0);
    }
    EXPECT_EQ(loudness_measurements_started(), 0);   // tags need no measurement
}

TEST_F(LoudnessPlayerTest, AFileIsMeasuredOnceUntilItChanges) {
    int calls = 0;
    set_loudness_measure_function([&calls](const std::string&, const std::atomic<bool>*) {
        ++calls;
        return std::optional<LoudnessMeasure>(LoudnessMeasure{-12.0, 0.25});   // 6 dB too loud
    });
    const std::string wav = testmedia::make_tone(media_.path, "plain.wav", 3.0, "");
    ASSERT_FALSE(wav.empty());
    settings().listening.loudness = 1;
    playlist().entries = {wav};
    play_item(0, false);
    ASSERT_EQ(loudness_measurements_started(), 1);
    ASSERT_TRUE(deliver_measurement());
    EXPECT_NEAR(loudness_gain_db_now(), -6.0, 1e-9);
    StoredLoudness stored;
    const FileStatus st = file_status(wav);
    ASSERT_TRUE(load_loudness(wav, st.size, st.modified, stored));
    EXPECT_EQ(stored.lufs, -12.0);
    EXPECT_EQ(stored.peak, 0.25);

    // Played again: the stored measurement, at once.
    play_item(0, false);
    EXPECT_EQ(loudness_measurements_started(), 1);
    EXPECT_NEAR(loudness_gain_db_now(), -6.0, 1e-9);

    // Changed (another time, then another size): measured again.
    std::filesystem::last_write_time(testmedia::utf8_path(wav), std::filesystem::last_write_time(testmedia::utf8_path(wav)) -
                                                                    std::chrono::hours(1));
    play_item(0, false);
    EXPECT_EQ(loudness_measurements_started(), 2);
    ASSERT_TRUE(deliver_measurement());
    ASSERT_TRUE(testmedia::write_file(wav, testmedia::read_file(wav) + std::string(4, '\0')));
    play_item(0, false);
    EXPECT_EQ(loudness_measurements_started(), 3);
    ASSERT_TRUE(deliver_measurement());
    EXPECT_EQ(calls, 3);
    play_item(0, false);
    EXPECT_EQ(loudness_measurements_started(), 3);

    // With the option off nothing is measured.
    settings().listening.loudness = 0;
    const std::string other = testmedia::make_tone(media_.path, "other.wav", 1.0, "");
    playlist().entries = {other};
    play_item(0, false);
    EXPECT_EQ(loudness_measurements_started(), 3);
    EXPECT_EQ(loudness_gain_db_now(), 0.0);
}

}  // namespace
}  // namespace tl

// The R key on the player: what it says, where the file goes, and that the volume and the mute
// never reach the recording.
#include "playback/recording.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "audio/recording/recorder.h"
#include "base/settings.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/seek.h"
#include "playback/transport.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/media.h"
#include "support/player_env.h"
#include "support/test_os.h"

using tl::testmedia::run_shell;
using tl::testmedia::shell_path;

namespace {

// Each test gets a fresh player environment and output folder. The tone file is shared by the
// whole suite: it is made once and deleted with media_ after the last test.
class RecordingKeyTest : public ::testing::Test {
protected:
    // Runs once per suite. If make_tone returns an empty path, every test then fails in SetUp, not
    // here.
    static void SetUpTestSuite() {
        media_ = new tl::testmedia::TempFolder();
        tone_ = tl::testmedia::make_tone(media_->path, "tone.wav", 20.0, "-c:a pcm_s16le");
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
    }
    // A new out_ folder exists for each test, so the recording folder, the state folder and any
    // recorded files start empty every time.
    void SetUp() override {
        ASSERT_FALSE(tone_.empty());
        ASSERT_TRUE(tl::test::start_player_env(env_));
        // XDG_STATE_HOME points into the per-test folder, so the player's state files stay in out_
        // and are removed with it.
        tl::testos::set_env("XDG_STATE_HOME", out_.path);
        // This folder is two levels below out_ and does not exist yet. Starting a recording must
        // therefore create every level, which RStartsAndStopsWithTheStatusWordAndANamedFile
        // checks.
        tl::settings().recording.path = out_.file("rec/nested");
        // The recording clock is fixed, so two recordings in one test are named from the same
        // value. That forces the " (2)" suffix. TearDown sets it back with 0.
        tl::set_recording_clock_for_tests(1772694489);
    }
    void TearDown() override {
        // The recorder and the clock are reset before the environment stops, so a recording or
        // injected fault left by one test cannot reach the next.
        tl::recording::reset_recorder();
        tl::set_recording_clock_for_tests(0);
        tl::test::stop_player_env(env_);
    }
    // play loads the tone as the only playlist entry and starts it. ASSERT_NE inside a void helper
    // only returns from the helper, so the calling test keeps running after a failure.
    void play() {
        tl::playlist().entries = {tone_};
        tl::play_item(0, true);
        ASSERT_NE(tl::playback().output, 0u);
    }
    // Level of the left channel of a recorded file, dB of full scale.
    static double level_db(const std::string& path) {
        // Raw samples are written to a sibling file named after the recording with ".f32"
        // appended.
        const std::string raw = path + ".f32";
        // The pan filter keeps only the left channel, and the output is written as raw
        // little-endian 32-bit floats. If ffmpeg fails, the result is -999, far below any real
        // level.
        if (!run_shell("ffmpeg -nostdin -v error -y -i " + shell_path(path) + " -af 'pan=mono|c0=c0' -f f32le -c:a pcm_f32le " + shell_path(raw)))
            return -999;
        const std::string bytes = tl::testmedia::read_file(raw);
        // The integer division drops trailing bytes that do not make a whole float.
        std::vector<float> x(bytes.size() / 4);
        std::memcpy(x.data(), bytes.data(), x.size() * 4);
        double sum = 0;
        const std::size_t skip = 4410;   // the first block may start in the middle of a wave
        for (std::size_t i = skip; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
        // This is the mean power over the samples after the skip, in decibels. A half-scale sine
        // has mean square 0.5²/2 = 0.125, and 10·log10(0.125) ≈ -9.03 dB, which matches
        // 20·log10(0.5/√2). A file with no more samples than the skip gives -999.
        return x.size() > skip ? 10 * std::log10(sum / static_cast<double>(x.size() - skip)) : -999;
    }
    // The file name is read while the recording is still running, and during() runs right after
    // the start, so changes it makes fall inside the recording. The checks use EXPECT, so a failed
    // start still returns a name to the caller.
    std::string record_for(std::chrono::milliseconds how_long, const std::function<void()>& during = {}) {
        tl::toggle_recording();
        EXPECT_TRUE(tl::is_recording());
        const std::string file = tl::recording_file();
        if (during) during();
        std::this_thread::sleep_for(how_long);
        tl::toggle_recording();
        EXPECT_FALSE(tl::is_recording());
        return file;
    }

    // This is a raw pointer owned by the suite: it is created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static tl::testmedia::TempFolder* media_;
    static std::string tone_;
    tl::test::PlayerEnv env_;
    // This is the per-test output folder; both the settings path and XDG_STATE_HOME point inside
    // it.
    tl::testmedia::TempFolder out_;
};
tl::testmedia::TempFolder* RecordingKeyTest::media_ = nullptr;
std::string RecordingKeyTest::tone_;

// With an empty playlist, the key only speaks. No recording starts and no file name is made.
TEST_F(RecordingKeyTest, NothingLoadedSaysSoAndChangesNothing) {
    tl::toggle_recording();
    EXPECT_EQ(env_.speech->flush(), std::vector<std::string>{"Nothing to record"});
    EXPECT_FALSE(tl::is_recording());
}

// A regular file named "plain" stands where a folder must be created, so the recording folder
// cannot be made. The failure is spoken but shows no message box.
TEST_F(RecordingKeyTest, AFolderUnderARegularFileCannotBeWritten) {
    ASSERT_TRUE(tl::testmedia::write_file(out_.file("plain"), "x"));
    tl::settings().recording.path = out_.file("plain/rec");
    play();
    // This clears what play() said, so only the words from the R key are compared.
    env_.speech->flush();
    tl::toggle_recording();
    EXPECT_EQ(env_.speech->flush(), std::vector<std::string>{"Cannot write to the recording folder"});
    EXPECT_FALSE(tl::is_recording());
    EXPECT_TRUE(env_.ui->boxes.empty());
}

TEST_F(RecordingKeyTest, RStartsAndStopsWithTheStatusWordAndANamedFile) {
    play();
    env_.speech->flush();
    tl::toggle_recording();
    EXPECT_EQ(env_.speech->flush(), std::vector<std::string>{"Recording started"});
    // The status text gains " | REC" while recording and loses every "REC" after the stop.
    EXPECT_NE(tl::status_state_text().find(" | REC"), std::string::npos) << tl::status_state_text();
    const std::string file = tl::recording_file();
    // rfind with position 0 is a starts-with test. The file must lie directly inside the nested
    // folder.
    EXPECT_EQ(file.rfind(out_.file("rec/nested/"), 0), 0u) << file;   // every level of the folder is made
    EXPECT_EQ(file.substr(file.size() - 4), ".wav");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    tl::toggle_recording();
    EXPECT_EQ(env_.speech->flush(), std::vector<std::string>{"Recording stopped"});
    EXPECT_EQ(tl::status_state_text().find("REC"), std::string::npos);
    // The same second again: a new name, never the old file.
    tl::toggle_recording();
    const std::string second = tl::recording_file();
    tl::toggle_recording();
    EXPECT_NE(second, file);
    // The clock is fixed in SetUp, so the second start in one test gets " (2)" before the
    // extension instead of reusing the first name.
    EXPECT_NE(second.find(" (2).wav"), std::string::npos) << second;
}

// Format 1 with a bitrate of 1000 shows exactly one message box. Recording still starts, and the
// file ends in ".wav".
TEST_F(RecordingKeyTest, AnMp3BitrateLameHasNotFallsBackToWav) {
    tl::settings().recording.format = 1;
    tl::settings().recording.bitrate = 1000;
    play();
    tl::toggle_recording();
    ASSERT_EQ(env_.ui->boxes.size(), 1u);
    EXPECT_EQ(env_.ui->boxes[0].text, "MP3 encoding failed.\nFalling back to WAV format.");
    EXPECT_TRUE(tl::is_recording());
    EXPECT_EQ(tl::recording_file().substr(tl::recording_file().size() - 4), ".wav");
}

// A disk that is full at the start: said as such, in every format, with no fall-back to WAV
// (which would not fit either) and no file left.
TEST_F(RecordingKeyTest, AFullDiskAtTheStartSaysSo) {
    play();
    // Formats 0 and 3 are tried in turn. Each pass clears the boxes and speech, so the checks see
    // only that pass.
    for (int format : {0, 3}) {
        SCOPED_TRACE(format);
        tl::settings().recording.format = format;
        env_.ui->boxes.clear();
        env_.speech->flush();
        // The fault is set only around the start toggle and changed again with -1 right after, so
        // it cannot reach later passes or TearDown.
        tl::recording::inject_write_fault(0);
        tl::toggle_recording();
        tl::recording::inject_write_fault(-1);
        EXPECT_FALSE(tl::is_recording());
        EXPECT_EQ(env_.speech->flush(), std::vector<std::string>{"Cannot record: the disk is full"});
        ASSERT_EQ(env_.ui->boxes.size(), 1u);
        EXPECT_EQ(env_.ui->boxes[0].text, "Cannot record: the disk is full");
    }
}

TEST_F(RecordingKeyTest, VolumeAndMuteDoNotReachTheRecording) {
    play();
    const double full = level_db(record_for(std::chrono::milliseconds(1500)));
    // The volume goes to 0.1, then 0.05, then mute, all right after the start. The recorded level
    // must still be within 0.1 dB of the first recording.
    const double quiet = level_db(record_for(std::chrono::milliseconds(1500), [] {
        tl::set_volume(0.1);
        tl::set_volume(0.05);
        tl::toggle_mute();
    }));
    EXPECT_NEAR(full, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.2);   // the tone is a half-scale sine
    EXPECT_NEAR(quiet, full, 0.1);
}

TEST_F(RecordingKeyTest, VolumeChangesAndSeeksDoNotRecordAnythingTwice) {
    play();
    const auto started = std::chrono::steady_clock::now();
    tl::toggle_recording();
    const std::string file = tl::recording_file();
    // The loop alternates every 250 ms: an even i seeks forward one second and an odd i lowers the
    // volume, three of each.
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (i % 2) tl::volume_down();
        else tl::seek_by(1.0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tl::toggle_recording();
    // The wall time runs from just before the start to after the stop, so it covers the whole
    // recording plus call overhead.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string bytes = tl::testmedia::read_file(file);
    ASSERT_GT(bytes.size(), 44u);
    // The first 44 bytes are taken as the WAV header, and 44100·4 bytes are counted as one second.
    // For example, about 2.0 s of wall time (6·0.25 + 0.5) is about 352,800 data bytes.
    const double seconds = static_cast<double>(bytes.size() - 44) / (44100 * 4);
    // What was heard, give or take the buffer the engine had rendered ahead when it started (up
    // to its 0.5 s on a loaded machine). Recording the re-rendered audio again would add seconds.
    EXPECT_LT(seconds, wall + 0.5);
    // The lower bound lets the file come up to 0.8 s short of the wall time.
    EXPECT_GT(seconds, wall - 0.8);
}

}  // namespace

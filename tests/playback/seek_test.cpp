// Seek units and their cycle, relative and absolute seeks, track jumps and Jump to Time.
#include "playback/seek.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "audio/tempo_processor.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "platform/paths.h"
#include "playback/media.h"
#include "playback/navigation.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/media.h"
#include "support/player_env.h"

namespace tl {
namespace {

using testmedia::TempFolder;
using List = std::vector<std::string>;

// A table of parse_jump_time inputs. The forms are h:m:s, m:s and plain seconds, and -1 means
// nothing parsed.
TEST(JumpTimeTest, Parsing) {
    struct Case {
        const char* text;
        double want;
    };
    const Case cases[] = {
        {"1:02:03", 3723},
        {"1:30", 90},
        {"90", 90},
        {"90.5", 90.5},
        {"0:75", 75},            // no range limits
        {"0:0:75", 75},
        {"2:00:00", 7200},
        {" 1:30", 90},           // leading blanks are skipped
        {"1:30 and more", 90},   // what follows a full match is ignored
        {"1:x", 1},              // only one field converts: read as seconds
        {"abc", -1},
        {"", -1},
        {":30", -1},
        {"-5", -5},              // negative: the dialog then does nothing
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(parse_jump_time(c.text), c.want) << '"' << c.text << '"';
    // Only the first 63 characters are read.
    EXPECT_DOUBLE_EQ(parse_jump_time(std::string(62, ' ') + "7"), 7);
    EXPECT_DOUBLE_EQ(parse_jump_time(std::string(63, ' ') + "7"), -1);
}

// All tests share three 40-second files made once. Each test starts its own player environment
// with a fake UI and fake speech.
class SeekTest : public ::testing::Test {
protected:
    // sox writes three 40-second mono 16-bit 440 Hz sines at 22050 Hz. An ASSERT failure only
    // returns from this static setup.
    static void SetUpTestSuite() {
        media_ = new TempFolder();
        for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
            ASSERT_TRUE(testmedia::run_shell("sox -n -r 22050 -c 1 -b 16 " + testmedia::shell_path(media_->file(name)) +
                                             " synth 40 sine 440 vol 0.2"));
        }
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(test::start_player_env(env_));
        // These are non-owning copies of the environment's pointers, valid until stop_player_env
        // in TearDown.
        ui_ = env_.ui;
        speech_ = env_.speech;
    }
    void TearDown() override { test::stop_player_env(env_); }

    // entries(n) returns the first n of the three files. n = 0 gives an empty list.
    static List entries(int n) {
        List all = {media_->file("one.wav"), media_->file("two.wav"), media_->file("three.wav")};
        all.resize(static_cast<size_t>(n));
        return all;
    }
    // load replaces the playlist, plays entry index and requires an output channel before pausing
    // it.
    void load(int count, int index) {
        playlist().entries = entries(count);
        play_item(index, true);
        ASSERT_NE(playback().output, 0u);
        // Paused, so that positions stay where the seeks put them.
        engine::channel_pause(playback().output);
    }
    // Switches on exactly the listed units (0..11; 12 is ChapterSeek).
    static void enable(const std::vector<int>& units) {
        // All seek_units flags and the chapter flag are cleared first, so units from a previous
        // table case never carry over.
        Settings::Movement& m = settings().movement;
        m.seek_units.fill(false);
        m.chapter_seek = false;
        for (int u : units) {
            // The chapter unit lives in its own flag, not in seek_units. Every other number
            // indexes seek_units directly.
            if (u == kSeekUnitChapter) m.chapter_seek = true;
            else m.seek_units[static_cast<size_t>(u)] = true;
        }
    }
    // The chapter hooks are replaced: count returns a fixed number, and next and previous only
    // record +1 or -1 in chapter_moves_. The hooks capture this fixture.
    void fake_chapters(std::size_t count) {
        SeekChapterHooks& h = seek_chapter_hooks();
        h.count = [count] { return count; };
        h.next = [this] { chapter_moves_.push_back(+1); };
        h.previous = [this] { chapter_moves_.push_back(-1); };
    }

    test::FakeUi* ui_ = nullptr;
    test::FakeSpeech* speech_ = nullptr;
    test::PlayerEnv env_;
    std::vector<int> chapter_moves_;
    static TempFolder* media_;
};

TempFolder* SeekTest::media_ = nullptr;

TEST_F(SeekTest, UnitCycleFollowsTheMovementSettings) {
    struct Case {
        const char* what;
        std::vector<int> enabled;
        int playlist_size;
        std::size_t chapters;
        int current;
        std::vector<int> presses;   // -1 comma, +1 period
        List said;
        int final_current;
    };
    // At either end of the enabled list, a press says the current unit again without moving. For
    // example, with {0, 2, 4} starting at 0, three presses of period say 10 seconds, 1 minute, 1
    // minute. A stored track unit on a one-entry list is replaced by the first available unit (0)
    // for a comma, or stepped to the next one (2) for a period.
    const Case cases[] = {
        {"only 5 seconds", {1}, 1, 0, 1, {-1, +1}, {"5 seconds", "5 seconds"}, 1},
        {"steps without wrapping", {0, 2, 4}, 1, 0, 0, {+1, +1, +1, -1, -1, -1},
         {"10 seconds", "1 minute", "1 minute", "10 seconds", "1 second", "1 second"}, 0},
        {"track unit skipped on a one-entry list", {0, 2, 9}, 1, 0, 2, {+1, -1}, {"10 seconds", "1 second"}, 0},
        {"stored track unit becomes the first available", {0, 2, 9}, 1, 0, 9, {-1}, {"1 second"}, 0},
        {"stored track unit, then a step", {0, 2, 9}, 1, 0, 9, {+1}, {"10 seconds"}, 2},
        {"track units with two entries", {1, 9, 10}, 2, 0, 1, {+1, +1, +1}, {"1 track", "5 tracks", "5 tracks"}, 10},
        {"chapter unit needs chapters", {8, 12}, 1, 0, 8, {+1}, {"1 hour"}, 8},
        {"chapter unit with chapters", {8, 12}, 1, 3, 8, {+1, +1, -1}, {"1 chapter", "1 chapter", "1 hour"}, 8},
        {"chapters alone", {12}, 1, 2, 1, {-1}, {"1 chapter"}, 12},
        {"all time units", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 1, 0, 6, {+1, +1, +1},
         {"30 minutes", "1 hour", "1 hour"}, 8},
        {"nothing available says nothing", {}, 3, 0, 4, {+1, -1}, {}, 4},
        {"only tracks, one entry: nothing", {9, 10}, 1, 0, 9, {+1}, {}, 9},
    };
    // Each case sets units, playlist, chapters and the stored unit afresh. Speech after each press
    // is collected into said, in order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enable(c.enabled);
        playlist().entries = entries(c.playlist_size);
        fake_chapters(c.chapters);
        settings().movement.current_seek = c.current;
        speech_->flush();
        List said;
        for (int p : c.presses) {
            on_command(p < 0 ? kCmdPrevSeekUnit : kCmdNextSeekUnit, 0);
            for (const std::string& s : speech_->flush()) said.push_back(s);
        }
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(settings().movement.current_seek, c.final_current);
    }
}

TEST_F(SeekTest, SpeakUnitSaysTheCurrentOneOnly) {
    struct Case {
        int current;
        List said;
    };
    // Units 0, 11 and 12 are each said. 13 and -1 lie outside the known units and say nothing.
    const Case cases[] = {{0, {"1 second"}}, {11, {"10 tracks"}}, {12, {"1 chapter"}}, {13, {}}, {-1, {}}};
    for (const Case& c : cases) {
        settings().movement.current_seek = c.current;
        on_command(kCmdSpeakSeekUnit, 0);
        EXPECT_EQ(speech_->flush(), c.said) << c.current;
    }
}

TEST_F(SeekTest, SeekByStaysInsideTheStream) {
    load(1, 0);
    const double length = existing_tempo_processor()->lengthSeconds();
    ASSERT_NEAR(length, 40.0, 0.1);
    struct Case {
        double from;
        double delta;
        double want;
    };
    // Moves that would go before 0 stop at 0, and moves past the end stop at the measured length.
    // For example, 38 + 30 lands on about 40, not 68.
    const Case cases[] = {
        {10, -30, 0},
        {10, +5, 15},
        {38, +30, length},
        {0, -1, 0},
        {20, -0.5, 19.5},
    };
    for (const Case& c : cases) {
        seek_to(c.from);
        seek_by(c.delta);
        EXPECT_NEAR(current_position(), c.want, 0.05) << c.from << " + " << c.delta;
    }
    // seek_to keeps inside the stream too, and refreshes the status bar.
    seek_to(-4);
    EXPECT_NEAR(current_position(), 0, 0.05);
    seek_to(1e6);
    EXPECT_NEAR(current_position(), length, 0.05);
    // After a seek to the end, the status bar reads 0:40 out of 0:40.
    EXPECT_EQ(ui_->status[0], "0:40 / 0:40");
}

// While the transport is busy or a file is loading, seek_by does nothing. Both 5-second seeks are
// dropped, and the next one counts once the flags are clear.
TEST_F(SeekTest, SeekByWaitsWhileSomethingIsBeingOpened) {
    load(1, 0);
    seek_to(10);
    transport().busy = true;
    seek_by(5);
    transport().busy = false;
    playback().loading = true;
    seek_by(5);
    playback().loading = false;
    EXPECT_NEAR(current_position(), 10, 0.05);
    seek_by(5);
    EXPECT_NEAR(current_position(), 15, 0.05);
}

TEST_F(SeekTest, LeftAndRightMoveByTheCurrentUnit) {
    struct Case {
        const char* what;
        std::vector<int> enabled;
        int current;
        int count;
        int from_entry;
        double from;
        int command;
        int want_entry;
        double want;   // position, when the entry stays
    };
    // The stored unit sets the step even when it is not enabled. Unit 2 from 10 moves to 20. An
    // unknown unit such as 40 moves 5 seconds. Track units on a one-entry list use the first
    // enabled time unit: with {9, 2, 3} that is unit 2, so 15 becomes 25.
    const Case cases[] = {
        {"30 seconds back near the start", {3}, 3, 1, 0, 10, kCmdSeekBack, 0, 0},
        {"1 minute forward past the end", {4}, 4, 1, 0, 10, kCmdSeekForward, 0, 40},
        {"unit not enabled still moves", {1}, 2, 1, 0, 10, kCmdSeekForward, 0, 20},
        {"unknown unit moves 5 seconds", {1}, 40, 1, 0, 10, kCmdSeekBack, 0, 5},
        {"5 tracks clamped to the last", {10}, 10, 3, 1, 0, kCmdSeekForward, 2, 0},
        {"1 track back", {9}, 9, 3, 2, 5, kCmdSeekBack, 1, 0},
        {"10 tracks back to the first", {11}, 11, 3, 2, 5, kCmdSeekBack, 0, 0},
        {"track at the end stays", {9}, 9, 3, 2, 5, kCmdSeekForward, 2, 5},
        {"tracks on one entry: first enabled time unit", {9, 2, 3}, 9, 1, 0, 15, kCmdSeekForward, 0, 25},
        {"tracks on one entry without time units", {9}, 9, 1, 0, 15, kCmdSeekBack, 0, 15},
        {"chapter unit without chapters", {12}, 12, 1, 0, 15, kCmdSeekForward, 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enable(c.enabled);
        settings().movement.current_seek = c.current;
        load(c.count, c.from_entry);
        seek_to(c.from);
        // The output handle tells the two outcomes apart. The same handle means the entry stayed
        // and the position is checked. A new handle means another entry was opened and should be
        // near its start.
        const engine::Handle before = playback().output;
        on_command(c.command, 0);
        EXPECT_EQ(playlist().current, c.want_entry);
        if (c.want_entry == c.from_entry) {
            EXPECT_EQ(playback().output, before);
            EXPECT_NEAR(current_position(), c.want, 0.05);
        } else {
            EXPECT_NE(playback().output, before);
            EXPECT_LT(current_position(), 0.3);
        }
    }
}

// The chapter unit calls only the hooks, so the position stays at 5. With the count at zero, seek
// forward adds no move.
TEST_F(SeekTest, ChapterUnitMovesByChapter) {
    enable({0, kSeekUnitChapter});
    settings().movement.current_seek = kSeekUnitChapter;
    load(1, 0);
    seek_to(5);
    fake_chapters(2);
    on_command(kCmdSeekForward, 0);
    on_command(kCmdSeekBack, 0);
    EXPECT_EQ(chapter_moves_, (std::vector<int>{+1, -1}));
    EXPECT_NEAR(current_position(), 5, 0.05);
    fake_chapters(0);
    on_command(kCmdSeekForward, 0);
    EXPECT_EQ(chapter_moves_.size(), 2u);
}

TEST_F(SeekTest, JumpTracksIsClampedAndQuietWithoutAList) {
    jump_tracks(1);   // empty list: nothing
    EXPECT_EQ(playlist().current, -1);
    load(3, 1);
    // While busy, a jump is dropped. Afterwards, -7 from entry 1 stops at the first entry and 99
    // stops at the last.
    transport().busy = true;
    jump_tracks(1);
    transport().busy = false;
    EXPECT_EQ(playlist().current, 1);
    jump_tracks(-7);
    EXPECT_EQ(playlist().current, 0);
    jump_tracks(99);
    EXPECT_EQ(playlist().current, 2);
}

TEST_F(SeekTest, HomeAndJumpToTime) {
    load(1, 0);
    seek_to(12.7);
    on_command(kCmdBeginning, 0);
    EXPECT_NEAR(current_position(), 0, 0.05);

    std::vector<std::string> shown;
    struct Answer {
        bool ok;
        std::string text;
    } answer{true, ""};
    // The dialog is replaced by a lambda that records the text it was shown and returns answer.
    // answer is captured by reference, so each case only has to overwrite it.
    seek_dialogs().jump_to_time = [&](const std::string& initial, std::string& entered) {
        shown.push_back(initial);
        entered = answer.text;
        return answer.ok;
    };
    struct Case {
        double from;
        Answer answer;
        double want;
        std::vector<std::string> said;   // the position after the jump, as Speak Elapsed says it
    };
    // The spoken position counts whole seconds, so 12.5 is said as "0:12". A parse failure keeps
    // the position and still says it, while Cancel says nothing.
    const Case cases[] = {
        {5, {true, "0:30"}, 30, {"0:30"}},
        {5, {true, "12.5"}, 12.5, {"0:12"}},
        {5, {true, "0:0:20"}, 20, {"0:20"}},
        {5, {true, "abc"}, 5, {"0:05"}},      // nothing moves; the unchanged position is said
        {5, {false, "0:30"}, 5, {}},          // Cancel says nothing
        {5, {true, "1:00:00"}, 40, {"0:40"}},  // kept inside the stream
    };
    for (const Case& c : cases) {
        seek_to(c.from);
        speech_->flush();
        answer = c.answer;
        on_command(kCmdJumpToTime, 0);
        EXPECT_NEAR(current_position(), c.want, 0.05) << c.answer.text;
        EXPECT_EQ(speech_->flush(), c.said) << c.answer.text;
    }
    ASSERT_FALSE(shown.empty());
    // The first dialog is shown the position at that moment, 5 s as "0:05".
    EXPECT_EQ(shown.front(), "0:05");
}

// With nothing loaded, the position reads 0, and neither seeks nor the command open an output.
TEST_F(SeekTest, NothingLoadedMeansPositionZeroAndNoMovement) {
    EXPECT_EQ(current_position(), 0);
    seek_by(5);
    seek_to(5);
    on_command(kCmdSeekForward, 0);
    EXPECT_EQ(current_position(), 0);
    EXPECT_EQ(playback().output, 0u);
}

}  // namespace
}  // namespace tl

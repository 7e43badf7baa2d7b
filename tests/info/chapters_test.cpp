// Chapters: Vorbis comment and ID3v2 CHAP readers, loading from files made at test time
// (ID3v2.3 and ID3v2.4 tags, MP4 and Ogg chapters), supplied chapters surviving one load, and
// the moves between chapters with what they say, at the edges.
#include "info/chapters.h"
#include "playback/chapter_moves.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/message_queue.h"
#include "base/settings.h"
#include "info/id3_bytes.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/seek.h"
#include "playback/transport.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/media.h"
#include "support/player_env.h"

namespace {

using namespace tl::id3test;
using tl::Chapter;
using tl::testmedia::TempFolder;
using Said = std::vector<std::string>;

std::vector<std::pair<double, std::string>> flat(const std::vector<Chapter>& list) {
    std::vector<std::pair<double, std::string>> out;
    for (const Chapter& c : list) out.emplace_back(c.start, c.title);
    return out;
}
using Flat = std::vector<std::pair<double, std::string>>;

// ---- readers ----------------------------------------------------------------------------------

TEST(ChapterReaders, VorbisStartsAndNames) {
    // The first start is written as h:m:s, so "00:05:30.5" gives 5 × 60 + 30.5 = 330.5; "TITLE" is
    // not a chapter key and adds no entry.
    auto list = tl::vorbis_chapters({"CHAPTER001=00:00:00.000", "CHAPTER001NAME=Intro", "CHAPTER002=00:05:30.5",
                                     "CHAPTER002NAME=Part two", "TITLE=Not a chapter"});
    EXPECT_EQ(flat(list), (Flat{{0.0, "Intro"}, {330.5, "Part two"}}));
}

TEST(ChapterReaders, VorbisDropsNamesWithoutStartAndNamesTheUnnamed) {
    // Keys match whatever their letter case; the NAME for chapter 3 has no start and is dropped,
    // while chapter 1 has a start but no NAME and is titled from its number.
    auto list = tl::vorbis_chapters({"chapter001=0", "CHAPTER003NAME=Orphan", "Chapter002=12.25", "CHAPTER002name=Two"});
    EXPECT_EQ(flat(list), (Flat{{0.0, "Chapter 1"}, {12.25, "Two"}}));
}

TEST(ChapterReaders, VorbisNumberOrderLaterCommentsWinAndBadKeysSkipped) {
    // The expected list shows that the later CHAPTER2 value (25) replaces the earlier 20, and that
    // CHAPTER000, CHAPTERX and CHAPTER3URL give no entries.
    auto list = tl::vorbis_chapters({"CHAPTER10=100", "CHAPTER2=20", "CHAPTER2=25", "CHAPTER000=5", "CHAPTERX=3",
                                     "CHAPTER3URL=http://x", "CHAPTER4=0"});
    // CHAPTER4 starts at 0 and is not chapter 1: dropped. 10 sorts after 2 by number.
    EXPECT_EQ(flat(list), (Flat{{25.0, "Chapter 2"}, {100.0, "Chapter 10"}}));
}

TEST(ChapterReaders, VorbisNameKeptAsUtf8) {
    // The name bytes must come back exactly as stored, with no change of encoding.
    auto list = tl::vorbis_chapters({"CHAPTER001=0", "CHAPTER001NAME=Ch\xc3\xa2teau"});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, "Ch\xc3\xa2teau");
}

TEST(ChapterReaders, TimeForms) {
    struct Case {
        const char* text;
        double want;
    };
    // Worked forms: "1:02:03" is 3600 + 120 + 3 = 3723; two parts are minutes and seconds, so
    // "5:30.25" is 330.25 and "1:2" is 62; a leading space is allowed; text that is not a number,
    // or is empty, gives 0.
    for (const Case& c : {Case{"00:05:30.5", 330.5}, Case{"1:02:03", 3723.0}, Case{"5:30.25", 330.25}, Case{"330.5", 330.5},
                          Case{"42", 42.0}, Case{"1:2", 62.0}, Case{" 7.5", 7.5}, Case{"abc", 0.0}, Case{"", 0.0}}) {
        // The streamed text names the failing case in the report.
        EXPECT_DOUBLE_EQ(tl::parse_chapter_time(c.text), c.want) << c.text;
    }
}

TEST(ChapterReaders, Id3v2FramesOutOfOrderAreSorted) {
    // Starts are given in milliseconds, so 60000 becomes 60.0 and 90500 becomes 90.5, and the
    // result comes back sorted by start, not in frame order.
    auto block = id3v2_tag({chap_frame("c2", 60000, "Second", 3), chap_frame("c0", 0, "First", 3), chap_frame("c3", 90500, "", 3)});
    // The untitled frame is the third collected.
    EXPECT_EQ(flat(tl::id3v2_chapters(block)), (Flat{{0.0, "First"}, {60.0, "Second"}, {90.5, "Chapter 3"}}));
}

TEST(ChapterReaders, Id3v24ExtendedHeaderUnsyncAndWideTitles) {
    // In v2.4, unsync makes id3v2_tag unsynchronise each frame's data and set the frame's 0x02
    // flag, so the reader must undo this frame by frame, after skipping the extended header.
    TagOptions o;
    o.major = 4;
    o.extended_header = true;
    o.unsync = true;
    // Three title encodings: 1 is UTF-16 little-endian with a byte-order mark, 0 is single-byte
    // Latin-1 (E9), and 3 is UTF-8. The top-level TIT2 is not a chapter.
    auto block = id3v2_tag({text_frame("TIT2", 0, "Book"),
                            chap_frame("a", 1500, utf16(u"\u00c9t\u00e9", false, true), 4, 1),
                            chap_frame("b", 2500, std::string("Caf\xe9"), 4, 0),
                            chap_frame("c", 3500, "Utf8 \xe2\x80\x94 dash", 4, 3)},
                           o);
    // Every title is expected as UTF-8, whatever encoding it was stored in.
    EXPECT_EQ(flat(tl::id3v2_chapters(block)),
              (Flat{{1.5, "\xc3\x89t\xc3\xa9"}, {2.5, "Caf\xc3\xa9"}, {3.5, "Utf8 \xe2\x80\x94 dash"}}));
}

TEST(ChapterReaders, Id3v23WholeTagUnsynchronised) {
    TagOptions o;
    o.unsync = true;
    o.extended_header = true;
    // be32(0xFFE000) is 00 FF E0 00, and FF followed by E0 gets a zero inserted by whole-tag
    // unsynchronisation; the start only reads back right if the reader removes it.
    auto block = id3v2_tag({chap_frame("a", 0xFFE000, utf16(u"Wide", false, true), 3, 1)}, o);
    EXPECT_EQ(flat(tl::id3v2_chapters(block)), (Flat{{0xFFE000 / 1000.0, "Wide"}}));
}

TEST(ChapterReaders, ShortChapFrameSkipped) {
    // This CHAP carries an element id and a single 4-byte time, short of the four times chap_frame
    // writes; it is skipped without losing the frame after it.
    auto block = id3v2_tag({Frame{"CHAP", std::string("x\0", 2) + be32(1000)}, chap_frame("ok", 2000, "Kept", 3)});
    EXPECT_EQ(flat(tl::id3v2_chapters(block)), (Flat{{2.0, "Kept"}}));
}

// ---- the list, loading and moving -------------------------------------------------------------

class ChaptersTest : public ::testing::Test {
protected:
    // The files are built once for the whole suite. folder_ is owned through a raw pointer and
    // deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        const std::string& dir = folder_->path;
        // The 30-second file leaves room for the chapters at 10, 10.5 and 20 s used by the move
        // tests.
        wav_ = tl::testmedia::make_tone(dir, "long.wav", 30.0, "-c:a pcm_s16le", 8000);
        // Two chapters in a 1/1000 timebase, 0–1500 and 1500–3000, which is where the expected
        // starts of 0 and 1.5 s come from.
        tl::testmedia::write_file(dir + "/meta.txt",
                                  ";FFMETADATA1\ntitle=Book\n\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Opening\n\n"
                                  "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Closing\n");
        // Adds the text file as input 1 and copies its metadata and chapters into the output.
        const std::string meta = "-i " + tl::testmedia::shell_path(dir + "/meta.txt") + " -map_metadata 1 -map_chapters 1 ";
        mp3_chap_ = tl::testmedia::make_tone(dir, "chap.mp3", 3.0, meta + "-c:a libmp3lame -b:a 64k -id3v2_version 3");
        m4a_ = tl::testmedia::make_tone(dir, "book.m4a", 3.0, meta + "-c:a aac -b:a 64k");
        ogg_ = tl::testmedia::make_tone(dir, "comments.ogg", 3.0,
                                        "-c:a libvorbis -metadata CHAPTER001=00:00:00.000 -metadata CHAPTER001NAME=One "
                                        "-metadata CHAPTER002=00:00:02.000 -metadata CHAPTER002NAME=Two");
        // Written with no ID3v2 tag and no Xing header, so the hand-made tag prepended below is
        // the file's only tag.
        plain_ = tl::testmedia::make_tone(dir, "plain.mp3", 3.0, "-c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0");
        // The same audio behind a hand-made ID3v2.4 tag with an extended header.
        TagOptions o;
        o.major = 4;
        o.extended_header = true;
        // The frames are out of start order (2000 before 500) and must load as 0.5 "Earlier", then
        // 2.0 "Later".
        const std::string tag = id3v2_tag({text_frame("TIT2", 3, "V4"), chap_frame("z", 2000, "Later", 4),
                                           chap_frame("a", 500, "Earlier", 4)}, o);
        mp3_v4_ = dir + "/v4.mp3";
        tl::testmedia::write_file(mp3_v4_, tag + tl::testmedia::read_file(plain_));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        // An empty path means a file could not be made in suite setup; the ASSERT stops the test
        // there.
        for (const std::string* f : {&wav_, &mp3_chap_, &m4a_, &ogg_, &plain_}) ASSERT_FALSE(f->empty());
        ASSERT_TRUE(tl::test::start_player_env(env_));
        speech_ = env_.speech;
        // The chapters are reset in both SetUp and TearDown, so a list set by one test cannot
        // reach the next.
        tl::reset_chapters();
    }
    void TearDown() override {
        tl::test::stop_player_env(env_);
        tl::reset_chapters();
    }

    // Loads a file paused, as the only entry.
    void load(const std::string& path) {
        tl::playlist().entries = {path};
        tl::play_item(0, false);
        // A zero output would mean nothing was opened, and the moves below would have nothing to
        // act on.
        ASSERT_NE(tl::playback().output, 0u);
        // Drops whatever the load said, so later flushes hold only what a move said.
        speech_->flush();
    }
    // Moves to `at`, runs the move, and gives what was said and where it went.
    bool move(double at, bool forward, Said& said, double& now) {
        tl::seek_to(at);
        // Checks the seek landed within 0.05 s, so each move starts from a known position.
        EXPECT_NEAR(tl::current_position(), at, 0.05);
        bool r = forward ? tl::next_chapter() : tl::previous_chapter();
        said = speech_->flush();
        now = tl::current_position();
        return r;
    }

    tl::test::PlayerEnv env_;
    tl::test::FakeSpeech* speech_ = nullptr;
    static TempFolder* folder_;
    static std::string wav_, mp3_chap_, m4a_, ogg_, plain_, mp3_v4_;
};

TempFolder* ChaptersTest::folder_ = nullptr;
std::string ChaptersTest::wav_, ChaptersTest::mp3_chap_, ChaptersTest::m4a_, ChaptersTest::ogg_, ChaptersTest::plain_,
    ChaptersTest::mp3_v4_;

TEST_F(ChaptersTest, LoadedFromEachKindOfFile) {
    struct Case {
        const std::string* path;
        Flat want;
    };
    // Each case pairs a file with the chapters expected from its tag or container; the plain file
    // expects an empty list.
    for (const Case& c : {Case{&mp3_chap_, {{0.0, "Opening"}, {1.5, "Closing"}}},
                          Case{&mp3_v4_, {{0.5, "Earlier"}, {2.0, "Later"}}},
                          Case{&m4a_, {{0.0, "Opening"}, {1.5, "Closing"}}},
                          Case{&ogg_, {{0.0, "One"}, {2.0, "Two"}}},
                          Case{&plain_, {}}}) {
        load(*c.path);
        Flat got = flat(tl::chapters());
        ASSERT_EQ(got.size(), c.want.size()) << *c.path;
        for (size_t i = 0; i < got.size(); ++i) {
            // Times are compared within 0.01 s rather than exactly.
            EXPECT_NEAR(got[i].first, c.want[i].first, 0.01) << *c.path;
            EXPECT_EQ(got[i].second, c.want[i].second) << *c.path;
        }
    }
}

TEST_F(ChaptersTest, SuppliedChaptersSurviveExactlyOneLoad) {
    // Supplied chapters take the place of the file's own on the next load only; loading the same
    // file again reads its tags.
    tl::set_chapters({{0, "Podcast intro"}, {5, "Podcast news"}});
    load(mp3_chap_);
    EXPECT_EQ(flat(tl::chapters()), (Flat{{0.0, "Podcast intro"}, {5.0, "Podcast news"}}));
    load(mp3_chap_);
    EXPECT_EQ(flat(tl::chapters()), (Flat{{0.0, "Opening"}, {1.5, "Closing"}}));
    // An empty supply is no supply: the next load reads the tags.
    tl::set_chapters({});
    load(mp3_v4_);
    // 2 is the count of CHAP frames in the hand-made v4 tag.
    EXPECT_EQ(tl::chapters().size(), 2u);
}

TEST_F(ChaptersTest, DownloadDoneReadsAgainOnlyWithoutChapters) {
    load(mp3_chap_);
    tl::set_chapters({{7, "Kept"}});
    // Existing chapters are left alone; only after reset_chapters does the second call read the
    // file's two chapters.
    tl::on_chapter_download_done(tl::playback().info);
    EXPECT_EQ(flat(tl::chapters()), (Flat{{7.0, "Kept"}}));
    tl::reset_chapters();
    tl::on_chapter_download_done(tl::playback().info);
    EXPECT_EQ(tl::chapters().size(), 2u);
}

TEST_F(ChaptersTest, NextChapter) {
    // Chapters are spoken as "Chapter N: title", counted from 1; the untitled third chapter is
    // spoken as just "Chapter 3".
    tl::set_chapters({{0, "Intro"}, {10.5, "Middle"}, {20, ""}});
    load(wav_);
    Said said;
    double now = 0;
    EXPECT_TRUE(move(0, true, said, now));
    EXPECT_EQ(said, (Said{"Chapter 2: Middle"}));
    EXPECT_NEAR(now, 10.5, 0.05);
    // 10.5 is not beyond 10.2 + 0.5: the chapter after it.
    EXPECT_TRUE(move(10.2, true, said, now));
    EXPECT_EQ(said, (Said{"Chapter 3"}));
    EXPECT_NEAR(now, 20, 0.05);
    // After the last chapter: nothing, silently.
    EXPECT_FALSE(move(20, true, said, now));
    EXPECT_TRUE(said.empty());
    EXPECT_NEAR(now, 20, 0.05);
}

TEST_F(ChaptersTest, PreviousChapter) {
    tl::set_chapters({{1, "Intro"}, {10, "Middle"}, {20, "End"}});
    load(wav_);
    struct Case {
        double at;
        const char* say;   // "" = silent
        double to;
    };
    // At 12 the position is 2 s past the chapter at 10, so the move goes back to chapter 1; at 15
    // it is 5 s past, so it restarts at 10; at 3.5 it is 2.5 s past the first chapter, so it goes
    // to 0. Every case returns true, even the silent one.
    for (const Case& c : {Case{12, "Chapter 1: Intro", 1},    // 2 s into a chapter: the one before
                          Case{15, "Chapter 2: Middle", 10},  // 5 s in: the same chapter again
                          Case{3.5, "Beginning", 0},          // within 3 s of the first chapter
                          Case{0.5, "", 0}}) {                // before the first chapter
        Said said;
        double now = 0;
        EXPECT_TRUE(move(c.at, false, said, now)) << c.at;
        EXPECT_EQ(said, *c.say ? Said{c.say} : Said{}) << c.at;
        EXPECT_NEAR(now, c.to, 0.05) << c.at;
    }
}

TEST_F(ChaptersTest, NothingToMoveThrough) {
    load(wav_);
    EXPECT_TRUE(tl::chapters().empty());
    EXPECT_FALSE(tl::next_chapter());
    EXPECT_FALSE(tl::previous_chapter());
    // With no chapters, a direct chapter_seek also returns false.
    EXPECT_FALSE(tl::chapter_seek(1));
    // Chapters but nothing loaded.
    tl::free_audio();
    tl::reset_playback_state();
    tl::set_chapters({{0, "A"}, {5, "B"}});
    EXPECT_FALSE(tl::next_chapter());
    EXPECT_FALSE(tl::previous_chapter());
    EXPECT_TRUE(speech_->flush().empty());
    // Brings audio back after it was freed above; the test fails if that fails.
    ASSERT_TRUE(tl::init_audio());
}

TEST_F(ChaptersTest, SeekUnitHooksMoveByChapter) {
    // The seek state is reset before and after, so the chapter hooks do not outlast this test.
    tl::reset_seek();
    tl::install_chapter_seek_hooks();
    tl::set_chapters({{0, "Intro"}, {10, "Middle"}});
    load(wav_);
    // install_chapter_seek_hooks is expected to have added exactly two hooks.
    ASSERT_EQ(tl::seek_chapter_hooks().count(), 2u);
    tl::settings().movement.current_seek = tl::kSeekUnitChapter;
    // With the chapter unit chosen, one seek step forward goes through the hook and behaves like
    // next_chapter, with the same speech and the same landing point.
    tl::seek_step(1);
    EXPECT_EQ(speech_->flush(), (Said{"Chapter 2: Middle"}));
    EXPECT_NEAR(tl::current_position(), 10, 0.05);
    tl::reset_seek();
}

}  // namespace

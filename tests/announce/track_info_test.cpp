// What the digit keys, Shift+digit, Ctrl+Shift+E/R/T and the now-playing announcement say for
// files made at test time (ID3v2.3 and ID3v1-only MP3s, Ogg, WAV, MIDI) and for a radio stream
// from a loopback server; the window title's title field; the Tag dialog's texts.
#include "announce/track_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "engine/decoder.h"
#include "app/main_window.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "i18n/strings.h"
#include "info/id3_bytes.h"
#include "info/tags.h"
#include "library/song_history.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/seek.h"
#include "playback/transport.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/http_server.h"
#include "support/media.h"
#include "support/player_env.h"

namespace {

using tl::testmedia::TempFolder;
using Said = std::vector<std::string>;

// Ten texts for keys 1..9 and then 0.
using Fields = std::vector<std::string>;

// Builds the media files once per suite and starts a fresh player environment per test; helpers
// turn info commands into the spoken or shown texts they produce.
class TrackInfoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        const std::string& dir = folder_->path;
        const std::string tags =
            "-metadata title='Song Title' -metadata artist='The Artist' -metadata album='An Album' -metadata date=2021 "
            "-metadata track=7 -metadata genre=Jazz ";
        // The same tags written as ID3v2.3 and as ID3v2.4, so both readers are compared against
        // identical values.
        full_ = tl::testmedia::make_tone(dir, "full.mp3", 3.0, tags + "-c:a libmp3lame -b:a 64k -id3v2_version 3");
        full4_ = tl::testmedia::make_tone(dir, "full4.mp3", 3.0, tags + "-c:a libmp3lame -b:a 64k -id3v2_version 4");
        plain_ = tl::testmedia::make_tone(dir, "plain.mp3", 3.0, "-c:a libmp3lame -b:a 64k -id3v2_version 0");
        ogg_ = tl::testmedia::make_tone(dir, "artist only.ogg", 3.0,
                                        "-c:a libvorbis -metadata artist='Only Artist' -metadata comment='A note'");
        wav_ = tl::testmedia::make_tone(dir, "bare.wav", 59.4, "-c:a pcm_s16le", 8000);
        // The hand-made files below copy plain_'s audio, so without it they cannot be made; SetUp
        // then fails on plain_.
        if (plain_.empty()) return;
        // ID3v1 only, written by hand in Latin-1: genre 25, track 4.
        v1_ = dir + "/v1.mp3";
        // ID3v1 sits at the end of the file, so the tag is appended after the audio; the é bytes
        // are Latin-1, not UTF-8.
        tl::testmedia::write_file(v1_, tl::testmedia::read_file(plain_) +
                                           tl::id3test::id3v1_tag("Caf\xe9 au lait", "Ren\xe9", "Vieux", "1987", "Bonjour", 4, 25));
        // A hand-made ID3v2.4 tag with an extended header and unsynchronised frames.
        tl::id3test::TagOptions v4;
        v4.major = 4;
        v4.extended_header = true;
        v4.unsync = true;
        ext4_ = dir + "/ext4.mp3";
        // An ID3v2 tag precedes the audio; frame encodings 1, 0 and 3 are UTF-16, Latin-1 and
        // UTF-8 in the ID3v2 scheme.
        tl::testmedia::write_file(
            ext4_, tl::id3test::id3v2_tag({tl::id3test::text_frame("TIT2", 1, tl::id3test::utf16(u"\u00c9t\u00e9", false, true)),
                                           tl::id3test::text_frame("TPE1", 0, "Ren\xe9"),
                                           tl::id3test::text_frame("TDRC", 3, "2024-05-01")},
                                          v4) +
                       tl::testmedia::read_file(plain_));
        v1_rock_ = dir + "/rock.mp3";
        // Every text field empty and only the genre byte set, so the genre lookup is all that is
        // tested.
        tl::testmedia::write_file(v1_rock_, tl::testmedia::read_file(plain_) + tl::id3test::id3v1_tag("", "", "", "", "", 0, 17));
        // A MIDI file: no bitrate, so key 8 speaks the bit depth.
        const std::string track = std::string("\x00\x90\x3c\x40\x83\x60\x80\x3c\x40\x00\xff\x2f\x00", 13);
        midi_ = dir + "/tune.mid";
        // The track chunk length is three zero bytes and one byte of track.size(), which holds
        // only while the track stays under 256 bytes.
        tl::testmedia::write_file(midi_, std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) + "MTrk" + std::string("\0\0\0", 3) +
                                             char(track.size()) + track);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        // Each generated file is required; an empty path means the encoder could not make it.
        for (const std::string* f : {&full_, &plain_, &ogg_, &wav_}) ASSERT_FALSE(f->empty());
        ASSERT_TRUE(tl::test::start_player_env(env_));
        ui_ = env_.ui;
        speech_ = env_.speech;
        // Texts are compared in English; tests that switch to French rely on this reset for the
        // next test.
        tl::set_language("en");
        // Reset before and after so a show_tag hook set by shown() cannot leak between tests.
        tl::reset_info_dialogs();
    }
    void TearDown() override {
        tl::test::stop_player_env(env_);
        tl::reset_info_dialogs();
    }

    void load(const std::string& location, bool start = false) {
        // Replaces the whole playlist, so earlier entries never affect the expected texts.
        tl::playlist().entries = {location};
        tl::play_item(0, start);
        ASSERT_NE(tl::playback().output, 0u);
        // Drops what loading said (such as a track-change announcement) so says() sees only the
        // command's own speech.
        speech_->flush();
    }
    // What one command says ("<n texts>" unless exactly one).
    std::string says(int id) {
        EXPECT_TRUE(tl::info_command(id));
        Said said = speech_->flush();
        // A count instead of a text makes silence or double speech visible in a failure, e.g. "<0
        // texts>".
        return said.size() == 1 ? said[0] : "<" + std::to_string(said.size()) + " texts>";
    }
    // What keys 1..9 and 0 say, by their commands.
    Fields spoken() {
        Fields out;
        // 260 is last so the list runs keys 1..9 and then 0, matching the order of Fields.
        for (int id : {261, 262, 263, 264, 265, 266, 267, 268, 269, 260}) out.push_back(says(id));
        return out;
    }
    // What the Tag dialog shows for Shift+1..Shift+0: "caption: text".
    Fields shown() {
        Fields out;
        tl::info_dialogs().show_tag = [&out](const std::string& caption, const std::string& text) { out.push_back(caption + ": " + text); };
        // Ascending ids 270..279 give the dialog captions from Title to Filename, the order the
        // expectations use.
        for (int id = 270; id <= 279; ++id) EXPECT_TRUE(tl::info_command(id));
        tl::reset_info_dialogs();
        return out;
    }
    // Lets the engine's threads post their messages and hands them to the main window.
    void pump_until(const std::function<bool()>& done, int ms = 8000) {
        // 8000 ms gives 800 rounds of 10 ms; on timeout it returns quietly, so callers check the
        // result afterwards.
        for (int i = 0; i < ms / 10 && !done(); ++i) {
            tl::drain_messages(tl::on_message);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    tl::test::FakeUi* ui_ = nullptr;
    tl::test::PlayerEnv env_;
    tl::test::FakeSpeech* speech_ = nullptr;
    // Static so the files are made once per suite and shared by every test.
    static TempFolder* folder_;
    static std::string full_, full4_, plain_, ogg_, wav_, v1_, v1_rock_, midi_, ext4_;
};

TempFolder* TrackInfoTest::folder_ = nullptr;
std::string TrackInfoTest::full_, TrackInfoTest::full4_, TrackInfoTest::ext4_, TrackInfoTest::plain_, TrackInfoTest::ogg_, TrackInfoTest::wav_, TrackInfoTest::v1_,
    TrackInfoTest::v1_rock_, TrackInfoTest::midi_;

TEST_F(TrackInfoTest, TaggedMp3) {
    load(full_);
    EXPECT_EQ(spoken(), (Fields{"The Artist - Song Title", "Artist: The Artist", "Album: An Album", "Year: 2021", "Track: 7",
                                "Genre: Jazz", "No comment", "64 kbps, 44100 Hz, stereo", "Duration: 3 seconds",
                                "Filename: full.mp3"}));
    // The dialog differs from speech: "Stereo" capitalised, duration as "0:03", and the comment
    // fallback behind a caption.
    EXPECT_EQ(shown(), (Fields{"Title: The Artist - Song Title", "Artist: The Artist", "Album: An Album", "Year: 2021",
                               "Track: 7", "Genre: Jazz", "Comment: No comment", "Bitrate: 64 kbps, 44100 Hz, Stereo",
                               "Duration: 0:03", "Filename: full.mp3"}));
}

TEST_F(TrackInfoTest, Id3v24Tags) {
    load(full4_);
    EXPECT_EQ(says(261), "The Artist - Song Title");
    EXPECT_EQ(says(264), "Year: 2021");
    load(ext4_);
    // The Latin-1 artist and UTF-16 title both come out as UTF-8.
    EXPECT_EQ(says(261), "Ren\xc3\xa9 - \xc3\x89t\xc3\xa9");
    // A full TDRC date is spoken as it stands, not cut to the year.
    EXPECT_EQ(says(264), "Year: 2024-05-01");
}

TEST_F(TrackInfoTest, Id3v1OnlyInLatin1) {
    load(v1_);
    // The spoken genre list reaches 25, unlike the dialog's.
    EXPECT_EQ(spoken(), (Fields{"Ren\xc3\xa9 - Caf\xc3\xa9 au lait", "Artist: Ren\xc3\xa9", "Album: Vieux", "Year: 1987",
                                "Track: 4", "Genre: Euro-Techno", "Comment: Bonjour", "64 kbps, 44100 Hz, stereo",
                                "Duration: 3 seconds", "Filename: v1.mp3"}));
    // The dialog's genre table stops at 19: genre 25 is shown as its number.
    Fields dialog = shown();
    EXPECT_EQ(dialog[5], "Genre: 25");
    EXPECT_EQ(dialog[4], "Track: 4");
}

TEST_F(TrackInfoTest, Id3v1GenreSeventeenIsRockEverywhere) {
    load(v1_rock_);
    EXPECT_EQ(says(266), "Genre: Rock");
    EXPECT_EQ(shown()[5], "Genre: Rock");
}

TEST_F(TrackInfoTest, FallbacksOfAnUntaggedFile) {
    load(wav_);
    Fields s = spoken();
    // Only the seven text fields are compared; the format text at index 7 is left out.
    EXPECT_EQ(Fields(s.begin(), s.begin() + 7),
              (Fields{"No title", "No artist", "No album", "No year", "No track number", "No genre", "No comment"}));
    // 59.4 s is cut down to whole seconds, not rounded.
    EXPECT_EQ(s[8], "Duration: 59 seconds");
    EXPECT_EQ(s[9], "Filename: bare.wav");
    Fields d = shown();
    EXPECT_EQ(Fields(d.begin(), d.begin() + 7), (Fields{"Title: No title", "Artist: No artist", "Album: No album", "Year: No year",
                                                        "Track: No track", "Genre: No genre", "Comment: No comment"}));
    EXPECT_EQ(d[8], "Duration: 0:59");
}

TEST_F(TrackInfoTest, ArtistWithoutTitleSpeaksTheArtist) {
    load(ogg_);
    EXPECT_EQ(says(261), "Only Artist");
    EXPECT_EQ(says(267), "Comment: A note");
    // The command speaks key 1's text, while the track-change announcement in a later test falls
    // back to the file name.
    EXPECT_EQ(says(tl::kCmdNowPlaying), "Only Artist");   // 214 is key 1's text
}

TEST_F(TrackInfoTest, FormatWithoutBitrateSpeaksFloatBitDepth) {
    if (tl::engine::system_sound_font().empty()) GTEST_SKIP() << "no General MIDI SoundFont";
#ifdef _WIN32
    if (tl::engine::detail::fluidsynth_version().empty()) GTEST_SKIP() << "no libfluidsynth-3.dll in lib\\ beside the tests";
#endif
    load(midi_);
    // The format has no bitrate, so key 8 gives the bit depth instead.
    EXPECT_EQ(says(268), "32-bit, 44100 Hz, stereo");
    EXPECT_EQ(shown()[7], "Bitrate: Unknown bitrate");
}

TEST_F(TrackInfoTest, DurationWords) {
    // Seconds are truncated (59.9 gives 59) and units stay plural even for 1.
    EXPECT_EQ(tl::duration_words(59.9), "Duration: 59 seconds");
    EXPECT_EQ(tl::duration_words(60), "Duration: 1 minutes, 0 seconds");
    EXPECT_EQ(tl::duration_words(3600), "Duration: 1 hours, 0 minutes, 0 seconds");
    // 3723.5 s is 3600 + 2 × 60 + 3, the half second dropped.
    EXPECT_EQ(tl::duration_words(3723.5), "Duration: 1 hours, 2 minutes, 3 seconds");
}

TEST_F(TrackInfoTest, NothingLoaded) {
    Fields s = spoken();
    for (const std::string& text : s) EXPECT_EQ(text, "Nothing playing");
    for (const std::string& text : shown()) EXPECT_EQ(text.substr(text.find(": ") + 2), "Nothing playing");
    // Key 0 needs only a current entry; a URL is spoken whole.
    tl::playlist().entries = {"http://127.0.0.1:9/live/radio"};
    tl::playlist().current = 0;
    EXPECT_EQ(says(260), "URL: http://127.0.0.1:9/live/radio");
    // Elapsed, remaining and total stay silent.
    for (int id : {209, 210, 211}) EXPECT_TRUE(tl::info_command(id));
    EXPECT_TRUE(speech_->flush().empty());
    EXPECT_EQ(tl::now_playing_text(), "");
}

TEST_F(TrackInfoTest, ElapsedRemainingTotal) {
    load(wav_);
    tl::seek_to(12.7);
    // Position 12.7 of 59.4 s: elapsed 12, remaining 46.7 shown as 46, total 59.
    struct Case {
        int id;
        const char* want;
    };
    for (const Case& c : {Case{tl::kCmdSpeakElapsed, "0:12"}, Case{tl::kCmdSpeakRemaining, "0:46"}, Case{tl::kCmdSpeakTotal, "0:59"}}) {
        EXPECT_EQ(says(c.id), c.want) << c.id;
    }
    tl::seek_to(1000);   // kept at the end: nothing remains, never below zero
    // Remaining is clamped to zero once the position is past the end.
    EXPECT_EQ(says(tl::kCmdSpeakRemaining), "0:00");
}

TEST_F(TrackInfoTest, NowPlayingAnnouncementAndItsFallbacks) {
    tl::settings().speech.track_change = true;
    struct Case {
        const std::string* file;
        const char* want;
    };
    for (const Case& c : {Case{&full_, "The Artist - Song Title"}, Case{&v1_, "Ren\xc3\xa9 - Caf\xc3\xa9 au lait"},
                          Case{&ogg_, "artist only.ogg"},   // an artist alone is not enough
                          Case{&wav_, "bare.wav"}}) {
        tl::playlist().entries = {*c.file};
        tl::play_item(0, true);
        EXPECT_EQ(speech_->flush(), (Said{c.want})) << *c.file;
    }
    tl::settings().speech.track_change = false;
    // With the setting off, playing the same item again says nothing.
    tl::play_item(0, true);
    EXPECT_TRUE(speech_->flush().empty());
}

TEST_F(TrackInfoTest, WindowTitleShowsTheTitleField) {
    struct Case {
        const std::string* file;
        const char* want;
    };
    for (const Case& c : {Case{&full_, "Tunelark - The Artist - Song Title"}, Case{&wav_, "Tunelark - bare.wav"}}) {
        load(*c.file);
        EXPECT_EQ(ui_->last_title(), c.want);
    }
    tl::set_language("fr");
    // The French "no title" text is a fallback too, so the title shows the file name instead.
    EXPECT_EQ(tl::window_title_text(), "Tunelark - bare.wav");   // "Pas de titre" is a fallback too
    tl::settings().playback.show_title_in_window = false;
    // With the option off only the program name is left.
    EXPECT_EQ(tl::window_title_text(), "Tunelark");
}

TEST_F(TrackInfoTest, FrenchLabelsAndFormats) {
    load(full_);
    tl::set_language("fr");
    EXPECT_EQ(says(262), "Artiste : The Artist");
    // French uses a space before the colon and "kbit/s".
    EXPECT_EQ(says(268), "64 kbit/s, 44100 Hz, st\xc3\xa9r\xc3\xa9o");
}

// ---- a radio station ------------------------------------------------------------------------

TEST_F(TrackInfoTest, RadioStreamTitleStationAndLiveDuration) {
    // A looping loopback stream with in-stream metadata every 4096 bytes and station headers.
    tl::testhttp::Route radio;
    radio.path = "/radio";
    radio.body = tl::testmedia::read_file(plain_);
    radio.live = true;
    radio.icy_status_line = true;
    radio.metaint = 4096;
    // One title only: the server sends as fast as the reader takes, so a later title could
    // arrive before the first one is looked at.
    radio.titles = {{0, "Band - First Song"}};
    radio.headers = {"icy-name: Test Radio", "icy-genre: Jazz", "icy-br: 128"};
    // Same station headers with no titles, to test key 1's fallback to the station name.
    tl::testhttp::Route quiet = radio;
    quiet.path = "/quiet";
    quiet.titles.clear();
    tl::testhttp::ServerGuard server({radio, quiet});
    tl::settings().speech.track_change = true;

    load(server.url("/radio"), true);
    // The in-stream title arrives with the first metadata block: said, and in the title.
    pump_until([&] { return !tl::stream_title_text(tl::tag_stream()).empty(); });
    ASSERT_EQ(tl::stream_title_text(tl::tag_stream()), "Band - First Song");
    pump_until([&] { return !speech_->said.empty() && speech_->said.back() == "Band - First Song"; });
    EXPECT_EQ(speech_->said.back(), "Band - First Song");
    EXPECT_EQ(ui_->last_title(), "Tunelark - Band - First Song");
    speech_->flush();

    EXPECT_EQ(says(261), "Band - First Song");
    EXPECT_EQ(says(263), "Station: Test Radio");
    EXPECT_EQ(says(266), "Genre: Jazz");
    EXPECT_EQ(says(269), "Live stream");
    EXPECT_EQ(says(260), "URL: " + server.url("/radio"));
    // The station bitrate comes from the icy-br header; the current bitrate only needs to be
    // positive.
    EXPECT_EQ(tl::station_bitrate(tl::tag_stream()), 128);
    EXPECT_GT(tl::current_bitrate(), 0);

    // Without an in-stream title, key 1 gives the station's name.
    load(server.url("/quiet"), true);
    EXPECT_EQ(says(261), "Test Radio");
}

TEST_F(TrackInfoTest, EmptyStreamTitleSaysNothing) {
    tl::testhttp::Route radio;
    radio.path = "/radio";
    radio.body = tl::testmedia::read_file(plain_);
    radio.live = true;
    radio.metaint = 4096;
    radio.titles = {{0, ""}};
    radio.headers = {"icy-name: Silent Radio"};
    tl::testhttp::ServerGuard server({radio});
    tl::settings().speech.track_change = true;
    load(server.url("/radio"), true);
    // The predicate never turns true, so this just lets the stream run for half a second.
    pump_until([] { return false; }, 500);
    // Called directly so the empty title is handled even if no change message arrived in time.
    tl::on_stream_title_changed();
    EXPECT_TRUE(speech_->flush().empty());
    // With an empty in-stream title the window falls back to the station name.
    EXPECT_EQ(ui_->last_title(), "Tunelark - Silent Radio");
}

}  // namespace

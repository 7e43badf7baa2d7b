// A bad file never takes the player down: truncated, empty, misnamed and header-damaged
// copies of each supported format, and WAV files whose header claims more than the tempo
// stretcher takes, go through open_media (the player's path) and through `tunelark-cli info`
// and `render`. Each either plays or fails with the usual error text, and a good file plays
// right after.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/decoder.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "support/damaged_media.h"
#include "support/fake_ui.h"
#include "support/media.h"
#include "support/player_env.h"

namespace {

using tl::testmedia::CliRun;
using tl::testmedia::Damage;
using tl::testmedia::TempFolder;

constexpr Damage kDamages[] = {Damage::Truncated, Damage::ZeroLength, Damage::WrongExtension, Damage::HeaderCorrupted};

// A format, how to make a good file of it, and which damaged copies still play.
struct Format {
    const char* ext;
    const char* codec_args;   // ffmpeg arguments; nullptr: a Standard MIDI File written here
    const char* misnamed_as;  // the extension of the misnamed copy
    bool truncated_plays;     // what is left still holds whole frames after a header
    bool misnamed_plays;      // the decoders go by content, except that ".mid" asks for MIDI
    bool corrupted_plays;     // the decoder finds its frames past the damaged start
};

const Format kFormats[] = {
    // MPEG audio has no file header: its frames are found wherever they start.
    {"mp3", "-c:a libmp3lame -b:a 64k", "wav", true, true, true},
    {"wav", "-c:a pcm_s16le", "ogg", true, true, false},
    {"ogg", "-c:a libvorbis", "opus", false, true, false},
    {"opus", "-c:a libopus", "flac", false, true, false},
    // A FLAC file starts with kilobytes of padding; its frames carry their own sync codes.
    {"flac", "-c:a flac", "m4a", false, true, true},
    {"m4a", "-c:a aac", "mid", false, false, false},
    {"mid", nullptr, "mp3", false, true, false},
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.ext; }

// One track: a piano note for half a second.
std::string tiny_smf() {
    const std::string header("MThd\0\0\0\6\0\0\0\1\1\xE0", 14);
    const std::string events("\0\xC0\0" "\0\x90\x3C\x64" "\x83\x60\x80\x3C\0" "\0\xFF\x2F\0", 16);
    return header + "MTrk" + std::string("\0\0\0", 3) + static_cast<char>(events.size()) + events;
}

std::string good_file(const TempFolder& dir, const Format& f) {
    if (!f.codec_args) {
        const std::string path = dir.file(std::string("good.") + f.ext);
        return tl::testmedia::write_file(path, tiny_smf()) ? path : std::string();
    }
    return tl::testmedia::make_tone(dir.path, std::string("good.") + f.ext, 1.0, f.codec_args);
}

bool expected_to_play(const Format& f, Damage d) {
    switch (d) {
    case Damage::Truncated: return f.truncated_plays;
    case Damage::ZeroLength: return false;
    case Damage::WrongExtension: return f.misnamed_plays;
    case Damage::HeaderCorrupted: return f.corrupted_plays;
    }
    return false;
}

class DamagedMedia : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        ASSERT_TRUE(tl::test::start_player_env(env_));
        reference_ = tl::testmedia::make_tone(dir_.path, "reference.mp3", 0.5, "-c:a libmp3lame");
        ASSERT_FALSE(reference_.empty());
    }
    void TearDown() override { tl::test::stop_player_env(env_); }

    // Opens the file as the only entry of the list; checks the outcome and what the user was
    // told, then that the player still plays a good file.
    void open_and_check(const std::string& path, bool plays, const std::string& told) {
        env_.ui->boxes.clear();
        tl::playlist().entries = {path};
        tl::playlist().current = 0;
        EXPECT_EQ(tl::open_media(path), plays);
        EXPECT_FALSE(tl::playback().loading);
        if (plays) {
            EXPECT_NE(tl::playback().output, 0u);
            EXPECT_TRUE(env_.ui->boxes.empty());
        } else {
            EXPECT_EQ(tl::playback().output, 0u);
            ASSERT_EQ(env_.ui->boxes.size(), 1u);
            EXPECT_EQ(env_.ui->boxes[0].text.rfind(told, 0), 0u) << env_.ui->boxes[0].text;
        }
        env_.ui->boxes.clear();
        tl::playlist().entries = {reference_};
        EXPECT_TRUE(tl::open_media(reference_));
        EXPECT_NE(tl::playback().output, 0u);
    }

    tl::test::PlayerEnv env_;
    TempFolder dir_;
    std::string reference_;
};

// The tool ended by itself (no signal, no sanitizer report) with the status expected.
void expect_clean_exit(const CliRun& run, int status, const std::string& err_start) {
    EXPECT_TRUE(run.exited) << "killed by signal " << run.status << "\n" << run.err;
    EXPECT_EQ(run.status, status) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    if (!err_start.empty()) {
        EXPECT_EQ(run.err.rfind(err_start, 0), 0u) << run.err;
    }
}

TEST_P(DamagedMedia, EachDamageFailsWithTheOpenErrorOrPlays) {
    const Format& f = GetParam();
#ifdef _WIN32
    if (std::string(f.ext) == "mid" && tl::engine::detail::fluidsynth_version().empty())
        GTEST_SKIP() << "no libfluidsynth-3.dll in lib\\ beside the tests";
#endif
    const std::string good = good_file(dir_, f);
    ASSERT_FALSE(good.empty());
    const std::string bytes = tl::testmedia::read_file(good);
    ASSERT_GT(bytes.size(), 30u);
    for (Damage d : kDamages) {
        SCOPED_TRACE(tl::testmedia::damage_name(d));
        const std::string name = std::string("bad-") + tl::testmedia::damage_name(d) + "." +
                                 (d == Damage::WrongExtension ? f.misnamed_as : f.ext);
        const std::string path = dir_.file(name);
        ASSERT_TRUE(tl::testmedia::write_file(path, tl::testmedia::damaged(bytes, d)));
        const bool plays = expected_to_play(f, d);
        open_and_check(path, plays, "Cannot play file:\n" + name + "\n\n");

        const CliRun info = tl::testmedia::run_cli({"info", path});
        expect_clean_exit(info, plays ? 0 : 1, plays ? "" : "tunelark-cli: cannot open " + path);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedMedia, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.ext); });

// Files made to hit one weakness each.
class CraftedFile : public DamagedMedia {};

// WAV headers that claim more channels or a higher rate than the stretcher takes: the decoder
// opens them, the tempo stream refuses them.
TEST_F(CraftedFile, ChannelsOrRatesBeyondTheStretcherFailToCreateTheTempoStream) {
    struct Case {
        int channels;
        unsigned rate;
    };
    for (Case c : {Case{20, 44100}, Case{17, 22050}, Case{2, 400000}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate << " Hz");
        const std::string path = dir_.file("crafted.wav");
        ASSERT_TRUE(tl::testmedia::write_file(path, tl::testmedia::wav_bytes(c.channels, c.rate, 8000)));
        open_and_check(path, false, "Failed to create tempo stream.");
        expect_clean_exit(tl::testmedia::run_cli({"info", path}), 1, "tunelark-cli: cannot open " + path);
        expect_clean_exit(tl::testmedia::run_cli({"render", path, dir_.file("out.wav")}), 1,
                          "tunelark-cli: cannot create the tempo stream");
    }
}

// FLAC in Ogg whose comment packet is shorter than the 4-byte block header: the comments are
// unreadable, the audio plays.
TEST_F(CraftedFile, AFlacInOggCommentPacketCutShortStillPlays) {
    const std::string good = tl::testmedia::make_tone(dir_.path, "good.oga", 1.0, "-c:a flac");
    ASSERT_FALSE(good.empty());
    for (const std::string& packet : {std::string("\x84", 1), std::string("\x04\0\0", 3)}) {
        SCOPED_TRACE(packet.size());
        const std::string path = dir_.file("short-comments.oga");
        const std::string bytes = tl::testmedia::with_ogg_page_replaced(tl::testmedia::read_file(good), 1, packet);
        ASSERT_GT(bytes.size(), 1000u);
        ASSERT_TRUE(tl::testmedia::write_file(path, bytes));
        open_and_check(path, true, "");
        expect_clean_exit(tl::testmedia::run_cli({"info", path}), 0, "");
        expect_clean_exit(tl::testmedia::run_cli({"render", path, dir_.file("out.wav")}), 0, "");
    }
}

}  // namespace

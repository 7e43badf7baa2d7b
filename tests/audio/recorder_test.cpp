// The recorder and its encoders: round trips of generated tones through every format, the names
// of recordings, a full disk, a WAV file that grows past its limit, a track change to another
// rate, a kill in the middle and the recovery at the next start.
#include "audio/recording/recorder.h"
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/recording/names.h"
#include "audio/tempo_processor.h"
#include "base/message_queue.h"
#include "playback/recording.h"
#include "support/cli.h"
#include "support/engine_env.h"
#include "support/media.h"
#include "support/test_os.h"

namespace engine = tl::engine;
namespace rec = tl::recording;
using tl::testcli::run_cli;
using tl::testmedia::run_shell;
using tl::testmedia::shell_path;
using tl::testmedia::shell_quote;
using tl::testmedia::TempFolder;

namespace {

// A sine on both channels, made by ffmpeg.
std::string make_sine(const TempFolder& dir, const std::string& name, double freq, double seconds, int rate) {
    // This writes into the given folder a two-channel, 16-bit tone at half amplitude.
    const std::string path = dir.file(name);
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i " +
                            shell_quote("sine=frequency=" + std::to_string(freq) + ":sample_rate=" + std::to_string(rate) +
                                        ":duration=" + std::to_string(seconds)) +
                            " -af volume=0.5 -ac 2 -c:a pcm_s16le " + shell_path(path);
    // An empty path means ffmpeg failed. The suite's SetUp asserts that the shared tone is not
    // empty.
    return run_shell(cmd) ? path : std::string();
}

// The file decoded by ffmpeg to mono float at its own rate (the first channel).
struct Decoded {
    std::vector<float> samples;
    int rate = 0;
    double seconds() const { return rate ? static_cast<double>(samples.size()) / rate : 0; }
};

// This keeps only the first channel, resampled to `rate`, through a raw float file beside the
// input. On failure it returns rate 0, so seconds() is 0.
Decoded decode(const std::string& path, int rate) {
    Decoded d;
    const std::string raw = path + ".raw";
    if (!run_shell("ffmpeg -nostdin -v error -y -i " + shell_path(path) + " -af 'pan=mono|c0=c0' -ar " + std::to_string(rate) +
                   " -f f32le -c:a pcm_f32le " + shell_path(raw)))
        return d;
    std::string bytes = tl::testmedia::read_file(raw);
    // A trailing partial float in the raw bytes is dropped.
    d.samples.resize(bytes.size() / sizeof(float));
    std::memcpy(d.samples.data(), bytes.data(), d.samples.size() * sizeof(float));
    d.rate = rate;
    std::remove(raw.c_str());
    return d;
}

// Frequency from the rising zero crossings between `from` and `to` seconds, each crossing placed
// by linear interpolation: for a clean tone this is far finer than 1 Hz.
double frequency(const Decoded& d, double from, double to) {
    const std::size_t a = static_cast<std::size_t>(from * d.rate), b = std::min(d.samples.size(), static_cast<std::size_t>(to * d.rate));
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = a + 1; i < b; ++i) {
        const float x0 = d.samples[i - 1], x1 = d.samples[i];
        if (x0 < 0 && x1 >= 0) {
            // The crossing is placed inside the sample interval. For example, x0 = -0.1 and x1 =
            // 0.3 put it 0.25 past sample i-1.
            const double t = static_cast<double>(i - 1) + x0 / (x0 - x1);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    // This is (count - 1) periods over the span between the first and last crossing. For example,
    // 3,521 crossings spanning 352,800 samples give 3520 × 44100 / 352800 = 440 Hz. With fewer
    // than two crossings it returns 0.
    return count > 1 ? (count - 1) * d.rate / (last - first) : 0;
}

double rms_db(const Decoded& d, double from, double to) {
    const std::size_t a = static_cast<std::size_t>(from * d.rate), b = std::min(d.samples.size(), static_cast<std::size_t>(to * d.rate));
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(d.samples[i]) * d.samples[i];
    return b > a ? 10 * std::log10(sum / static_cast<double>(b - a)) : -999;
}

// This returns the whole file as interleaved 16-bit little-endian bytes, for comparing byte by
// byte. It is empty if ffmpeg fails.
std::string pcm_of(const std::string& path) {
    const std::string raw = path + ".s16";
    if (!run_shell("ffmpeg -nostdin -v error -y -i " + shell_path(path) + " -f s16le -c:a pcm_s16le " + shell_path(raw))) return {};
    std::string bytes = tl::testmedia::read_file(raw);
    std::remove(raw.c_str());
    return bytes;
}

// Every MPEG-1 layer III frame header's bitrate, in kbps, walking frame to frame.
std::vector<int> mp3_frame_bitrates(const std::string& bytes) {
    static const int kRates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kFreqs[] = {44100, 48000, 32000, 0};
    std::vector<int> out;
    std::size_t i = 0;
    // An ID3v2 tag is skipped: its size is stored 7 bits per byte in bytes 6 to 9, and the 10-byte
    // tag header is added to it.
    if (bytes.compare(0, 3, "ID3") == 0 && bytes.size() > 10)
        i = 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F));
    while (i + 4 <= bytes.size()) {
        const auto* h = reinterpret_cast<const unsigned char*>(bytes.data() + i);
        // The walk stops at the first bytes that are not a frame header, so anything after the
        // last frame ends it.
        if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA) break;   // MPEG-1 layer III sync
        const int kbps = kRates[h[2] >> 4], freq = kFreqs[(h[2] >> 2) & 3], pad = (h[2] >> 1) & 1;
        if (!kbps || !freq) break;
        out.push_back(kbps);
        // The frame length is 144 × bitrate / sample rate plus the padding bit. For example, 128
        // kbps at 44100 Hz gives 417 bytes, or 418 when padded.
        i += static_cast<std::size_t>(144 * kbps * 1000 / freq + pad);
    }
    return out;
}

// This reads an unsigned little-endian 32-bit value. The caller must make sure four bytes exist at
// `at`.
std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// One 10 s, 440 Hz tone is shared by the suite. Each test gets its own folder, and XDG_STATE_HOME
// points at it, so state kept under that variable stays in the test's folder.
class RecorderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        tone_ = make_sine(*folder_, "tone.wav", 440, 10, 44100);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(tone_.empty());
        tl::testos::set_env("XDG_STATE_HOME", dir_.path);
    }
    void TearDown() override {
        // This resets the recorder and the test hooks after every test, so one test's injected
        // write fault or WAV limit never reaches the next.
        rec::reset_recorder();
        rec::inject_write_fault(-1);
        rec::set_wav_limit_for_tests(0);
    }
    static TempFolder* folder_;
    static std::string tone_;
    TempFolder dir_;
};
TempFolder* RecorderTest::folder_ = nullptr;
std::string RecorderTest::tone_;

TEST_F(RecorderTest, EveryFormatRecordsTheToneItWasGiven) {
    struct Case {
        const char* ext;
        double tolerance_hz;
    };
    // Only the extension changes between the runs. The same bitrate option is passed each time.
    for (const Case& c : {Case{".wav", 1}, Case{".flac", 1}, Case{".mp3", 1}, Case{".ogg", 1}}) {
        SCOPED_TRACE(c.ext);
        const std::string out = dir_.file(std::string("out") + c.ext);
        auto run = run_cli({"record", tone_, out, "--bitrate", "192"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find("recorded "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(" x real time)"), std::string::npos) << run.out;
        Decoded d = decode(out, 44100);
        EXPECT_NEAR(d.seconds(), 10.0, 0.1);
        // The tone is measured between 1 s and 9 s, away from the file's ends.
        EXPECT_NEAR(frequency(d, 1, 9), 440.0, c.tolerance_hz);
    }
}

TEST_F(RecorderTest, LosslessFilesEqualWhatRenderMakes) {
    const std::string rendered = dir_.file("rendered.wav");
    ASSERT_EQ(run_cli({"render", tone_, rendered}).exit_code, 0);
    const std::string reference = pcm_of(rendered);
    ASSERT_FALSE(reference.empty());
    for (const char* ext : {".wav", ".flac"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir_.file(std::string("lossless") + ext);
        ASSERT_EQ(run_cli({"record", tone_, out}).exit_code, 0);
        const std::string got = pcm_of(out);
        // render pads its end with one frame of its resampler; the rest is the same, sample for sample.
        ASSERT_EQ(got.size(), 1764000u);
        // The rendered file may be longer by at most 4 bytes, one stereo 16-bit frame.
        ASSERT_LE(reference.size() - got.size(), 4u);
        EXPECT_TRUE(reference.compare(0, got.size(), got) == 0);
    }
}

TEST_F(RecorderTest, LossyFilesCarryTheSetBitrate) {
    const std::string mp3 = dir_.file("rate.mp3");
    ASSERT_EQ(run_cli({"record", tone_, mp3, "--bitrate", "128"}).exit_code, 0);
    std::vector<int> rates = mp3_frame_bitrates(tl::testmedia::read_file(mp3));
    ASSERT_GT(rates.size(), 370u);   // 10 s of 1152-sample frames at 44.1 kHz is 383
    for (int r : rates) ASSERT_EQ(r, 128);

    const std::string ogg = dir_.file("rate.ogg");
    ASSERT_EQ(run_cli({"record", tone_, ogg, "--bitrate", "160"}).exit_code, 0);
    const std::string bytes = tl::testmedia::read_file(ogg);
    // The identification packet starts with type 1 and "vorbis". The nominal bitrate sits
    // 7+4+1+4+4 = 20 bytes further on and is stored in bits per second, so 160 kbps reads 160000.
    const std::size_t id = bytes.find("\x01vorbis");
    ASSERT_NE(id, std::string::npos);
    EXPECT_EQ(le32(bytes, id + 7 + 4 + 1 + 4 + 4), 160000u);   // version, channels, rate, maximum, nominal
}

TEST_F(RecorderTest, TempoAndPitchAreRecorded) {
    const std::string fast = dir_.file("fast.wav");
    // Tempo 100 doubles the speed, so the 10 s tone records as 5 s.
    ASSERT_EQ(run_cli({"record", tone_, fast, "--tempo", "100"}).exit_code, 0);
    EXPECT_NEAR(decode(fast, 44100).seconds(), 5.0, 0.05);
    const std::string high = dir_.file("high.wav");
    // Pitch 12 shifts the tone up an octave, 440 Hz to 880 Hz, while the length stays 10 s.
    ASSERT_EQ(run_cli({"record", tone_, high, "--pitch", "12"}).exit_code, 0);
    Decoded d = decode(high, 44100);
    EXPECT_NEAR(d.seconds(), 10.0, 0.1);
    EXPECT_NEAR(frequency(d, 1, 9), 880.0, 1.0);
}

TEST_F(RecorderTest, ARefusedBitrateFallsBackToWav) {
    const std::string out = dir_.file("refused.mp3");
    // A bitrate the MP3 encoder refuses still ends with exit code 0. It prints the message, leaves
    // no .mp3, and records to the same stem with .wav.
    auto run = run_cli({"record", tone_, out, "--bitrate", "1000"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("MP3 encoding failed."), std::string::npos);
    struct stat st;
    EXPECT_NE(::stat(out.c_str(), &st), 0);
    EXPECT_NEAR(decode(dir_.file("refused.wav"), 44100).seconds(), 10.0, 0.1);
}

#ifndef _WIN32
// Linux only: the /dev/full device.
TEST_F(RecorderTest, AFullDeviceStopsWithTheDiskFullText) {
    // Every write to /dev/full fails with ENOSPC.
    auto run = run_cli({"record", tone_, "/dev/full"});
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find("Recording stopped: disk full"), std::string::npos) << run.err;
    struct stat st;
    // The recorder must not replace or remove the target, so afterwards it must still be the
    // character device.
    ASSERT_EQ(::stat("/dev/full", &st), 0);   // still the device
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}
#endif  // !_WIN32

// In-process: the recorder on a tempo stream rendered offline, as the command-line tool does.
class RecorderEngineTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        // There is no sound device, so samples only move when channel_render pulls them, offline.
        ASSERT_TRUE(engine::init(tl::test::no_sound_device(), 44100));
    }
    void TearDown() override {
        RecorderTest::TearDown();
        tl::destroy_tempo_processor();
        engine::free();
    }
    engine::Handle open(const std::string& path) {
        // This is a decode-only float stream. Tempo and pitch at 0 make the tempo stream pass the
        // tone through unchanged at the source's rate.
        engine::Handle source = engine::stream_create_file(path, engine::kDecode | engine::kSampleFloat);
        engine::ChannelInfo ci;
        engine::channel_get_info(source, ci);
        tl::TempoProcessor* tp = tl::current_tempo_processor();
        tp->setTempo(0);
        tp->setPitch(0);
        return tp->createStream(source, static_cast<float>(ci.freq));
    }
    void render_all(engine::Handle out) {
        std::vector<float> block(4096 * 2);
        // Before each block of 4096 stereo frames, this waits for room in the recorder, so
        // rendering never runs ahead of the writer. It ends when the wait fails or the stream has
        // no more to render.
        while (rec::recorder_wait_for_room(65536) && engine::channel_render(out, block.data(), 4096) > 0) {
        }
    }
    // Plays the tone into a recording whose disk fills up: the writer stops once, with ENOSPC,
    // and tells the window once.
    void fill_the_disk();
    // WAV is the default format, and every other option keeps its default value.
    rec::RecorderOptions options(const std::string& path, int format = rec::kWav) {
        rec::RecorderOptions o;
        o.encoder.format = format;
        o.path = path;
        return o;
    }
};

TEST_F(RecorderEngineTest, ATrackChangeGoesOnInTheSameFile) {
    const std::string a = make_sine(dir_, "a.wav", 440, 3, 44100);
    // The second track is at 48 kHz, so the recording must continue in one file across a rate
    // change.
    const std::string b = make_sine(dir_, "b.wav", 660, 3, 48000);
    const std::string out = dir_.file("both.wav");
    ASSERT_EQ(rec::recorder_start(options(out)), 0);
    engine::Handle first = open(a);
    ASSERT_TRUE(rec::recorder_attach(first));
    render_all(first);
    // The processor of the first track is destroyed, so the second open goes through a processor
    // made for the new source.
    tl::destroy_tempo_processor();
    engine::Handle second = open(b);
    ASSERT_TRUE(rec::recorder_attach(second));
    render_all(second);
    ASSERT_EQ(rec::recorder_stop(), 0);
    Decoded d = decode(out, 44100);
    // Two 3 s tracks give 6 s, within 60 ms, with each frequency measured inside its own half.
    EXPECT_NEAR(d.seconds(), 6.0, 0.06);
    EXPECT_NEAR(frequency(d, 0.5, 2.5), 440.0, 1.0);
    EXPECT_NEAR(frequency(d, 3.5, 5.5), 660.0, 1.0);
}

TEST_F(RecorderEngineTest, AFullDiskEndsTheFileCleanlyAndTellsTheWindow) {
    const std::string out = dir_.file("full.wav");
    // The fault is set before the recording starts, so this recording meets it.
    rec::inject_write_fault(300000);
    ASSERT_EQ(rec::recorder_start(options(out)), 0);
    fill_the_disk();
    // What was written plays: the header holds the sizes of the data on disk.
    const std::string bytes = tl::testmedia::read_file(out);
    ASSERT_GT(bytes.size(), 44u);
    // In the 44-byte header, offset 40 holds the data size, which must equal the bytes actually
    // after the header.
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
    EXPECT_GT(decode(out, 44100).seconds(), 1.0);
}

// libFLAC stops in the middle of a frame and cannot write the length back: the cut frame is
// cut off and the header states the length of what decodes.
TEST_F(RecorderEngineTest, AFullDiskEndsAFlacFileThatStatesItsLength) {
    const std::string out = dir_.file("full.flac");
    // The FLAC case gets a smaller threshold than the WAV case.
    rec::inject_write_fault(20000);
    ASSERT_EQ(rec::recorder_start(options(out, rec::kFlac)), 0);
    fill_the_disk();
    const std::string bytes = tl::testmedia::read_file(out);
    ASSERT_GT(bytes.size(), 42u);
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    const auto b = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])); };
    // STREAMINFO's total sample count is a 36-bit field: the low 4 bits of byte 21 followed by
    // bytes 22 to 25.
    const std::uint64_t samples = ((b(21) & 0x0F) << 32) | (b(22) << 24) | (b(23) << 16) | (b(24) << 8) | b(25);
    const double seconds = decode(out, 44100).seconds();
    EXPECT_GT(seconds, 1.0);
    // The tolerance is 1 ms, about 44 samples at 44.1 kHz.
    EXPECT_NEAR(static_cast<double>(samples) / 44100.0, seconds, 0.001);
}

void RecorderEngineTest::fill_the_disk() {
    engine::Handle s = open(tone_);
    ASSERT_TRUE(rec::recorder_attach(s));
    render_all(s);
    // The writer sets the failure on its own, so this polls up to 200 × 10 ms, 2 s in all, before
    // checking.
    for (int i = 0; i < 200 && rec::recorder_failure() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(rec::recorder_failure(), ENOSPC);
    int posted = 0;
    // This counts the queued failure messages that carry ENOSPC. Exactly one must have been
    // posted.
    tl::drain_messages([&](const tl::Message& m) {
        if (m.msg == tl::kMsgRecordingFailed && m.lparam == ENOSPC) ++posted;
    });
    EXPECT_EQ(posted, 1);
    // Stopping afterwards reports the same error.
    EXPECT_EQ(rec::recorder_stop(), ENOSPC);
}

TEST_F(RecorderEngineTest, AFullWavFileGoesOnInTheNextName) {
    // Each WAV file is limited to 500,000 data bytes for this test.
    rec::set_wav_limit_for_tests(500000);
    const std::string out = dir_.file("long.wav");
    ASSERT_EQ(rec::recorder_start(options(out)), 0);
    engine::Handle s = open(tone_);
    ASSERT_TRUE(rec::recorder_attach(s));
    render_all(s);
    ASSERT_EQ(rec::recorder_stop(), 0);
    double total = 0;
    int files = 0;
    // The loop reads "long.wav", then "long (2).wav", "long (3).wav" and so on, until a name has
    // no data past a header. After the fourth file, files is 4 and "long (5).wav" ends the loop.
    for (std::string name = "long.wav"; tl::testmedia::read_file(dir_.file(name)).size() > 44; name = "long (" + std::to_string(++files + 1) + ").wav") {
        SCOPED_TRACE(name);
        const std::string bytes = tl::testmedia::read_file(dir_.file(name));
        EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
        // No file may go past the limit by more than 8192 frames of 4 bytes plus the header.
        EXPECT_LT(bytes.size(), 500000u + 8192 * 4 + 44);
        total += decode(dir_.file(name), 44100).seconds();
    }
    // 1,764,000 / 500,000 = 3.5, so the data fills four files.
    EXPECT_EQ(files, 4);   // 1,764,000 bytes of data in pieces of about 500,000
    // Within 1 ms of 10 s overall, no frames are lost or doubled at the cuts.
    EXPECT_NEAR(total, 10.0, 0.001);
}

TEST_F(RecorderEngineTest, AnExistingNameIsNeverWrittenOver) {
    const std::string out = dir_.file("taken.wav");
    ASSERT_TRUE(tl::testmedia::write_file(out, "keep me"));
    // A taken name gets " (2)" before the extension, then the next free number. A name that
    // already carries a number is counted on, not numbered twice.
    EXPECT_EQ(rec::free_path(out), dir_.file("taken (2).wav"));
    ASSERT_TRUE(tl::testmedia::write_file(dir_.file("taken (2).wav"), "me too"));
    EXPECT_EQ(rec::free_path(out), dir_.file("taken (3).wav"));
    EXPECT_EQ(rec::free_path(dir_.file("taken (2).wav")), dir_.file("taken (3).wav"));
    // A name without an extension in a folder with a dot, written with the system's separator.
#ifdef _WIN32
    const std::string folder = dir_.file("rec.d"), plain = folder + "\\news";
#else
    const std::string folder = dir_.file("rec.d"), plain = folder + "/news";
#endif
    ASSERT_TRUE(tl::make_dirs(folder));
    ASSERT_TRUE(tl::testmedia::write_file(plain, "x"));
    // With no extension, the number goes at the end of the name, not after the dot in the folder
    // "rec.d".
    EXPECT_EQ(rec::free_path(plain), plain + " (2)");
    // Starting on a taken path fails and leaves the existing file's contents untouched.
    EXPECT_NE(rec::recorder_start(options(out)), 0);
    EXPECT_EQ(tl::testmedia::read_file(out), "keep me");
}

#ifndef _WIN32
// Linux only: the tool runs as a background job of the shell, killed with SIGKILL.
// Kill -9 in the middle of a real-time recording, then the start-up recovery.
TEST_F(RecorderTest, AKilledRecordingPlaysAndIsCompletedAtTheNextStart) {
    for (const char* ext : {".wav", ".flac"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir_.file(std::string("killed") + ext);
        const std::string pid_file = dir_.file("pid");
        const std::string cli = std::string(TL_TEST_BINARY_DIR) + "/tunelark-cli";
        ASSERT_TRUE(run_shell("XDG_STATE_HOME=" + shell_path(dir_.path) + " SDL_AUDIODRIVER=dummy " + shell_path(cli) + " record " +
                              shell_path(tone_) + " " + shell_path(out) + " --realtime >/dev/null 2>&1 & echo $! > " + shell_path(pid_file)));
        // After about 5.2 s of real-time recording, at least 4 s must already be playable before
        // any recovery runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(5200));
        const int pid = std::atoi(tl::testmedia::read_file(pid_file).c_str());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(run_shell("kill -9 " + std::to_string(pid)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_GE(decode(out, 44100).seconds(), 4.0);
        const std::string journal = tl::recording_journal_path();
        // The journal names the recording in progress. The recovery must finish that file and
        // remove the journal.
        ASSERT_TRUE(tl::testmedia::read_file(journal).find(out) != std::string::npos);
        tl::recover_recording();
        struct stat st;
        EXPECT_NE(::stat(journal.c_str(), &st), 0);
        const std::string bytes = tl::testmedia::read_file(out);
        Decoded d = decode(out, 44100);
        if (std::string(ext) == ".wav") {
            // The RIFF size at offset 4 is the file size minus 8. The data size divided by 4 bytes
            // per stereo frame equals the decoded mono sample count.
            EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
            EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
            EXPECT_EQ(le32(bytes, 40) / 4, d.samples.size());
        } else {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
            // This is the same 36-bit STREAMINFO total as above, and it must equal the decoded
            // frame count.
            const std::uint64_t total = (static_cast<std::uint64_t>(b[21] & 0x0F) << 32) | static_cast<std::uint64_t>(b[22]) << 24 |
                                        static_cast<std::uint64_t>(b[23]) << 16 | static_cast<std::uint64_t>(b[24]) << 8 | b[25];
            EXPECT_EQ(total, d.samples.size());
        }
        EXPECT_GE(d.seconds(), 4.0);
    }
}
#endif  // !_WIN32

TEST(RecordingNames, TemplatesTokensFoldersAndLimits) {
    // With TZ set to UTC and tzset called, the names come out the same on any machine.
    tl::testos::set_env("TZ", "UTC");
    tzset();
    const std::time_t t = 1772694489;   // 2026-03-05 07:08:09 UTC
    const std::string expected = "2026-03-05_07-08-09";
    // strftime codes and brace tokens, in English and in French, give the same stamp.
    EXPECT_EQ(rec::recording_file_name("%Y-%m-%d_%H-%M-%S", rec::kWav, t), expected + ".wav");
    EXPECT_EQ(rec::recording_file_name("{year}-{month}-{day}_{hour}-{min}-{sec}", rec::kMp3, t), expected + ".mp3");
    EXPECT_EQ(rec::recording_file_name("{année}-{mois}-{jour}_{heure}-{minute}-{seconde}", rec::kOgg, t), expected + ".ogg");
    EXPECT_EQ(rec::recording_file_name("{annee}_{second}", rec::kFlac, t), "2026_09.flac");
    // The "/" that %D produces comes out as "-", and format number 7 still gets ".wav".
    EXPECT_EQ(rec::recording_file_name("news %D", 7, t), "news 03-05-26.wav");   // a "/" made by a code
    // A 300-character template falls back to the default stamp, and so does an empty one.
    EXPECT_EQ(rec::recording_file_name(std::string(300, 'x'), rec::kWav, t), expected + ".wav");
    EXPECT_EQ(rec::recording_file_name("", rec::kWav, t), expected + ".wav");
    // A trailing separator on the folder is not doubled.
    EXPECT_EQ(rec::recording_path("/music/", "a.wav"), "/music/a.wav");
    EXPECT_EQ(rec::recording_path("/music", "a.wav"), "/music/a.wav");
    EXPECT_EQ(rec::recording_folder("/somewhere"), "/somewhere");
    tl::testos::unset_env("TZ");
    tzset();
}

}  // namespace

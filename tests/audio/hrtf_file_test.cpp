// Tunelark's .hrtf file on small sets made here: written and read back, refused whole when
// damaged (and then Unreadable, never a crash), the nearest measurement, and the fuzz entry fed
// seeds made here and every mended crash of its corpus folder.
#include "audio/hrtf_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "audio/hrtf_set.h"
#include "fuzz/fuzz_target.h"
#include "support/media.h"

namespace tl {
namespace {

// `count` measurements of `taps` samples: directions around the horizon (ahead first, then to
// the left), responses a decaying click whose size and place tell them apart.
HrtfData small_set(int count, int taps, int rate = 44100) {
    HrtfData d;
    d.rate = rate;
    d.taps = taps;
    d.count = count;
    for (int m = 0; m < count; ++m) {
        const double a = 2 * 3.14159265358979323846 * m / count;
        d.directions.insert(d.directions.end(), {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f});
        d.delays.insert(d.delays.end(), {0.0f, 0.0001f * static_cast<float>(m)});
        for (int ear = 0; ear < 2; ++ear)
            for (int i = 0; i < taps; ++i)
                d.responses.push_back(i < m % taps ? 0.0f : static_cast<float>((ear + 1) * 0.5 * std::pow(0.7, i - m % taps)));
    }
    return d;
}

const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Byte offset of float `index` of record `m` (0..2 direction, 3..4 delays, then the samples).
size_t value_at(const HrtfData& d, int m, int index) {
    return kHrtfHeaderSize + 4 * (static_cast<size_t>(m) * (5 + 2 * static_cast<size_t>(d.taps)) + static_cast<size_t>(index));
}

void put_float(std::string& bytes, size_t at, float v) { std::memcpy(bytes.data() + at, &v, 4); }
void put_u32(std::string& bytes, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(HrtfFileTest, WrittenAndReadBackUnchanged) {
    testmedia::TempFolder folder;
    for (const HrtfData& d : {small_set(1, 1), small_set(4, 8, 48000), small_set(37, 100, 96000)}) {
        SCOPED_TRACE(std::to_string(d.count) + " x " + std::to_string(d.taps));
        const std::string bytes = hrtf_bytes(d);
        EXPECT_EQ(bytes.size(), 24u + 4u * d.count * (5u + 2u * d.taps));
        EXPECT_EQ(bytes.substr(0, 8), std::string("TLHRTF\r\n"));
        // Little-endian whatever the machine: the version, then the rate.
        EXPECT_EQ(bytes.substr(8, 4), std::string("\x01\x00\x00\x00", 4));
        EXPECT_EQ(static_cast<unsigned char>(bytes[12]) | static_cast<unsigned char>(bytes[13]) << 8 |
                      static_cast<unsigned char>(bytes[14]) << 16,
                  d.rate);

        // A name outside ASCII: the path is built from UTF-8.
        const std::string path = folder.file("r\xc3\xa9ponses " + std::to_string(d.count) + ".hrtf");
        std::string error;
        ASSERT_TRUE(write_hrtf_file(path, d, error)) << error;
        HrtfData back;
        ASSERT_EQ(read_hrtf_file(path, back), HrtfFileError::None);
        EXPECT_EQ(back.rate, d.rate);
        EXPECT_EQ(back.count, d.count);
        EXPECT_EQ(back.taps, d.taps);
        EXPECT_EQ(back.directions, d.directions);
        EXPECT_EQ(back.delays, d.delays);
        EXPECT_EQ(back.responses, d.responses);
    }
}

struct Damage {
    const char* what;
    void (*apply)(std::string& bytes, const HrtfData& d);
    HrtfFileError want;
};

const Damage kDamages[] = {
    {"empty", [](std::string& b, const HrtfData&) { b.clear(); }, HrtfFileError::NotHrtf},
    {"magic only", [](std::string& b, const HrtfData&) { b.resize(8); }, HrtfFileError::WrongSize},
    {"header cut", [](std::string& b, const HrtfData&) { b.resize(23); }, HrtfFileError::WrongSize},
    {"header only", [](std::string& b, const HrtfData&) { b.resize(24); }, HrtfFileError::WrongSize},
    {"cut in a record", [](std::string& b, const HrtfData& d) { b.resize(value_at(d, 1, 2) + 1); }, HrtfFileError::WrongSize},
    {"last byte missing", [](std::string& b, const HrtfData&) { b.pop_back(); }, HrtfFileError::WrongSize},
    {"a byte too many", [](std::string& b, const HrtfData&) { b.push_back('\0'); }, HrtfFileError::WrongSize},
    {"other magic", [](std::string& b, const HrtfData&) { b[0] = 'X'; }, HrtfFileError::NotHrtf},
    {"a SOFA file's start", [](std::string& b, const HrtfData&) { b.replace(0, 8, "\x89HDF\r\n\x1a\n"); }, HrtfFileError::NotHrtf},
    {"version 2", [](std::string& b, const HrtfData&) { put_u32(b, 8, 2); }, HrtfFileError::BadVersion},
    {"rate 0", [](std::string& b, const HrtfData&) { put_u32(b, 12, 0); }, HrtfFileError::BadHeader},
    {"rate 10 MHz", [](std::string& b, const HrtfData&) { put_u32(b, 12, 10000000); }, HrtfFileError::BadHeader},
    {"no measurement", [](std::string& b, const HrtfData&) { put_u32(b, 16, 0); }, HrtfFileError::BadHeader},
    {"count past the bytes", [](std::string& b, const HrtfData& d) { put_u32(b, 16, static_cast<std::uint32_t>(d.count + 1)); },
     HrtfFileError::WrongSize},
    {"count of four billion", [](std::string& b, const HrtfData&) { put_u32(b, 16, 0xFFFFFFFFu); }, HrtfFileError::BadHeader},
    {"no taps", [](std::string& b, const HrtfData&) { put_u32(b, 20, 0); }, HrtfFileError::BadHeader},
    {"taps past the bytes", [](std::string& b, const HrtfData& d) { put_u32(b, 20, static_cast<std::uint32_t>(d.taps * 2)); },
     HrtfFileError::WrongSize},
    {"NaN in a response",
     [](std::string& b, const HrtfData& d) { put_float(b, value_at(d, 2, 5 + d.taps + 3), std::numeric_limits<float>::quiet_NaN()); },
     HrtfFileError::BadValue},
    {"infinity in a response",
     [](std::string& b, const HrtfData& d) { put_float(b, value_at(d, 0, 5), -std::numeric_limits<float>::infinity()); },
     HrtfFileError::BadValue},
    {"a sample of 1e6", [](std::string& b, const HrtfData& d) { put_float(b, value_at(d, 1, 6), 1e6f); }, HrtfFileError::BadValue},
    {"NaN in a direction",
     [](std::string& b, const HrtfData& d) { put_float(b, value_at(d, 3, 1), std::numeric_limits<float>::quiet_NaN()); },
     HrtfFileError::BadValue},
    {"a direction of length 2", [](std::string& b, const HrtfData& d) { put_float(b, value_at(d, 0, 0), 2.0f); },
     HrtfFileError::BadValue},
    {"a zero direction",
     [](std::string& b, const HrtfData& d) {
         for (int i = 0; i < 3; ++i) put_float(b, value_at(d, 1, i), 0.0f);
     },
     HrtfFileError::BadValue},
    {"a negative delay", [](std::string& b, const HrtfData& d) { put_float(b, value_at(d, 2, 3), -0.001f); }, HrtfFileError::BadValue},
    {"a delay of two seconds", [](std::string& b, const HrtfData& d) { put_float(b, value_at(d, 2, 4), 2.0f); },
     HrtfFileError::BadValue},
    {"NaN in a delay",
     [](std::string& b, const HrtfData& d) { put_float(b, value_at(d, 3, 4), std::numeric_limits<float>::quiet_NaN()); },
     HrtfFileError::BadValue},
};

// Each damage is refused with its reason, from memory and from a file; opened for 3D audio the
// file is Unreadable with that reason as its code.
TEST(HrtfFileTest, DamagedFilesAreRefusedWithTheirReason) {
    testmedia::TempFolder folder;
    const HrtfData good = small_set(4, 16);
    const std::string path = folder.file("damaged.hrtf");
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        std::string bytes = hrtf_bytes(good);
        damage.apply(bytes, good);
        HrtfData out = small_set(1, 1);
        EXPECT_EQ(parse_hrtf(u8(bytes), bytes.size(), out), damage.want);
        EXPECT_EQ(out.count, 0);
        EXPECT_TRUE(out.responses.empty());
        ASSERT_TRUE(testmedia::write_file(path, bytes));
        EXPECT_EQ(read_hrtf_file(path, out), damage.want);

        HrtfSet set;
        int code = 0;
        const HrtfStatus status = set.open(path, 48000, code);
#ifdef TL_HAVE_MYSOFA
        // Without the magic the file goes to libmysofa, which refuses it with its own code.
        if (damage.want == HrtfFileError::NotHrtf) {
            EXPECT_EQ(status, HrtfStatus::Unreadable);
            EXPECT_NE(code, 0);
            continue;
        }
#endif
        EXPECT_EQ(status, HrtfStatus::Unreadable);
        EXPECT_EQ(code, static_cast<int>(damage.want));
        EXPECT_FALSE(set.is_open());
    }
}

TEST(HrtfSetTest, OpenFailuresSayWhy) {
    testmedia::TempFolder folder;
    const std::string good = folder.file("good.hrtf");
    std::string error;
    ASSERT_TRUE(write_hrtf_file(good, small_set(4, 16), error)) << error;
    struct Case {
        std::string path;
        int rate;
        HrtfStatus want;
        int code;   // -1: any
    };
    const Case cases[] = {
        {folder.file("absent.hrtf"), 44100, HrtfStatus::FileMissing, static_cast<int>(std::errc::no_such_file_or_directory)},
        {folder.file("no/such/folder/x.hrtf"), 44100, HrtfStatus::FileMissing, -1},
        {folder.path, 44100, HrtfStatus::Unreadable, static_cast<int>(std::errc::is_a_directory)},
        {good, 7999, HrtfStatus::UnsupportedRate, 0},
        {good, 384001, HrtfStatus::UnsupportedRate, 0},
        {good, 48000, HrtfStatus::Ok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " at " + std::to_string(c.rate));
        HrtfSet set;
        int code = 12345;
        EXPECT_EQ(set.open(c.path, c.rate, code), c.want);
        if (c.code >= 0) {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(set.is_open(), c.want == HrtfStatus::Ok);
    }
}

// The nearest measurement is the one at the smallest angle, whatever the length of the
// direction asked for; of two equally near, the first of the file.
TEST(HrtfSetTest, NearestIsTheSmallestAngleAndTheFirstOfEqualOnes) {
    testmedia::TempFolder folder;
    HrtfData d = small_set(8, 4);   // every 45 degrees: 0 ahead, 2 left, 4 behind, 6 right
    // A ninth measurement straight up, and a tenth at the same place as the third.
    d.directions.insert(d.directions.end(), {0.0f, 0.0f, 1.0f, d.directions[6], d.directions[7], d.directions[8]});
    d.delays.insert(d.delays.end(), {0.0f, 0.0f, 0.0f, 0.0f});
    d.responses.resize(d.responses.size() + 4 * static_cast<size_t>(d.taps), 0.25f);
    d.count = 10;
    const std::string path = folder.file("ring.hrtf");
    std::string error;
    ASSERT_TRUE(write_hrtf_file(path, d, error)) << error;
    HrtfSet set;
    int code = 0;
    ASSERT_EQ(set.open(path, 44100, code), HrtfStatus::Ok) << code;
    EXPECT_EQ(set.kind(), HrtfSet::Kind::OwnFile);
    EXPECT_EQ(set.count(), 10);
    EXPECT_EQ(set.taps(), 4);
    struct Case {
        HrtfVector v;
        int want;
    };
    const Case cases[] = {
        {{1, 0, 0}, 0},           {{5, 0, 0}, 0},         {{0, 1, 0}, 2},        {{0, 0.01f, 0}, 2},
        {{-1, 0, 0}, 4},          {{0, -1, 0}, 6},        {{0, 0, 1}, 8},        {{0.3f, 0.2f, 0.9f}, 8},
        {{1, 0.35f, 0}, 0},       {{1, 0.45f, 0}, 1},     {{0, 0, 0}, 0},        // no direction: straight ahead
        {{1, 1, 0}, 1},           {{-1, -0.9f, 0}, 5},
    };
    std::vector<float> left(4), right(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.v.x) + " " + std::to_string(c.v.y) + " " + std::to_string(c.v.z));
        EXPECT_EQ(set.nearest_index(c.v), c.want);
        float dl = -1, dr = -1;
        ASSERT_TRUE(set.nearest(c.v, left.data(), right.data(), dl, dr));
        EXPECT_EQ(left, std::vector<float>(d.left(c.want), d.left(c.want) + 4));
        EXPECT_EQ(right, std::vector<float>(d.right(c.want), d.right(c.want) + 4));
        EXPECT_EQ(dl, d.delays[2 * static_cast<size_t>(c.want)]);
        EXPECT_EQ(dr, d.delays[2 * static_cast<size_t>(c.want) + 1]);
    }
    // Measurement 2 and 9 share their direction: the first wins.
    EXPECT_EQ(set.nearest_index(HrtfVector{0, 1, 0}), 2);
}

// Resampled at open time: the length follows the rate (rounded up), a band-limited response
// keeps its shape, its place and the loudness of the front.
TEST(HrtfSetTest, ResponsesFollowTheOutputRate) {
    testmedia::TempFolder folder;
    HrtfData d;
    d.rate = 44100;
    d.taps = 256;
    d.count = 2;
    d.directions = {1, 0, 0, 0, 1, 0};
    d.delays = {0, 0, 0, 0};
    // A 1 kHz tone burst under a Hann window, centred on sample 100, in every response.
    auto burst = [](double t_seconds) {
        const double centre = 100.0 / 44100, width = 60.0 / 44100;
        const double u = (t_seconds - centre) / width;
        if (std::fabs(u) >= 1) return 0.0;
        return 0.5 * (1 + std::cos(3.14159265358979323846 * u)) * std::sin(2 * 3.14159265358979323846 * 1000 * t_seconds);
    };
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < d.taps; ++i) d.responses.push_back(static_cast<float>(burst(i / 44100.0)));
    const std::string path = folder.file("burst.hrtf");
    std::string error;
    ASSERT_TRUE(write_hrtf_file(path, d, error)) << error;
    for (int rate : {22050, 44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        HrtfSet set;
        int code = 0;
        ASSERT_EQ(set.open(path, rate, code), HrtfStatus::Ok);
        EXPECT_EQ(set.taps(), (256 * rate + 44099) / 44100);
        std::vector<float> left(static_cast<size_t>(set.taps())), right(left.size());
        float dl, dr;
        ASSERT_TRUE(set.nearest(HrtfVector{}, left.data(), right.data(), dl, dr));
        double e_in = 0, e_out = 0, err = 0, ref = 0;
        for (int i = 0; i < d.taps; ++i) e_in += static_cast<double>(d.responses[static_cast<size_t>(i)]) * d.responses[static_cast<size_t>(i)];
        for (size_t i = 0; i < left.size(); ++i) e_out += static_cast<double>(left[i]) * left[i];
        EXPECT_NEAR(10 * std::log10(e_out / e_in), 0.0, 0.01);   // the front keeps its loudness
        // The shape: the burst at the new rate, scaled by the same gain.
        const double gain = std::sqrt(static_cast<double>(rate) / 44100 * e_in / e_out);
        for (size_t i = 0; i < left.size(); ++i) {
            const double want = burst(static_cast<double>(i) / rate);
            err += (left[i] * gain - want) * (left[i] * gain - want);
            ref += want * want;
        }
        EXPECT_LT(10 * std::log10(err / ref), -60) << "error relative to the signal, dB";
    }
}

// The fuzz entry on seeds made here: valid sets of several shapes, every damage above, and
// every cut of a small valid file; then each mended crash kept in its corpus folder.
TEST(HrtfFileFuzz, SeedsAndMendedCrashesPassTheEntry) {
    std::vector<std::string> seeds;
    for (const HrtfData& d : {small_set(1, 1), small_set(3, 7, 8000), small_set(6, 40, 96000)}) seeds.push_back(hrtf_bytes(d));
    const HrtfData base = small_set(4, 16);
    for (const Damage& damage : kDamages) {
        std::string bytes = hrtf_bytes(base);
        damage.apply(bytes, base);
        seeds.push_back(bytes);
    }
    const std::string small = hrtf_bytes(small_set(2, 3));
    for (size_t cut = 0; cut < small.size(); ++cut) seeds.push_back(small.substr(0, cut));
    for (const std::string& s : seeds) EXPECT_EQ(fuzz::hrtf_file(u8(s), s.size()), 0);

    const std::filesystem::path dir = std::filesystem::path(TL_TEST_SOURCE_DIR) / "tests/fuzz/corpus/hrtf_file";
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(dir, ec)) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = testmedia::read_file(file.path().string());
        EXPECT_EQ(fuzz::hrtf_file(u8(bytes), bytes.size()), 0);
    }
}

}  // namespace
}  // namespace tl

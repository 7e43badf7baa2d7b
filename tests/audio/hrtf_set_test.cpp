// The system's SOFA file against the .hrtf file `tunelark-cli hrtf-export` makes of it: the same
// nearest measurement for every direction, the same responses at the file's rate, and at
// another rate responses as loud and as early as libmysofa's own resampling gives.
#include "audio/hrtf_set.h"

#include <gtest/gtest.h>

#ifdef TL_HAVE_MYSOFA

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/spatial_renderer.h"
#include "support/cli.h"
#include "support/media.h"

namespace tl {
namespace {

constexpr double kPi = 3.14159265358979323846;

class HrtfSofaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testmedia::TempFolder;
        path_ = folder_->file("default.hrtf");
        const testcli::CliRun run = testcli::run_cli({"hrtf-export", kDefaultSofaPath, path_});
        export_out_ = run.out;
        exported_ = run.exit_code == 0;
        if (!exported_) export_out_ += run.err;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(exported_) << export_out_; }

    static void open_both(int rate, HrtfSet& sofa, HrtfSet& own) {
        int code = 0;
        ASSERT_EQ(sofa.open(kDefaultSofaPath, rate, code), HrtfStatus::Ok) << code;
        ASSERT_EQ(own.open(path_, rate, code), HrtfStatus::Ok) << code;
        ASSERT_EQ(sofa.kind(), HrtfSet::Kind::Sofa);
        ASSERT_EQ(own.kind(), HrtfSet::Kind::OwnFile);
        ASSERT_EQ(own.count(), sofa.count());
        ASSERT_EQ(own.taps(), sofa.taps());
        ASSERT_EQ(own.max_delay(), sofa.max_delay());
    }

    static testmedia::TempFolder* folder_;
    static std::string path_, export_out_;
    static bool exported_;
};

testmedia::TempFolder* HrtfSofaTest::folder_ = nullptr;
std::string HrtfSofaTest::path_, HrtfSofaTest::export_out_;
bool HrtfSofaTest::exported_ = false;

// Azimuth (degrees, positive to the left) and elevation of a direction, as a unit vector.
HrtfVector from_angles(double azimuth, double elevation) {
    const double a = azimuth * kPi / 180, e = elevation * kPi / 180;
    return HrtfVector{static_cast<float>(std::cos(e) * std::cos(a)), static_cast<float>(std::cos(e) * std::sin(a)),
                      static_cast<float>(std::sin(e))};
}

// Directions of the renderer's speakers and off the measurement grid, near no tie.
const HrtfVector kDirections[] = {
    from_angles(0, 0),      from_angles(45, 0),    from_angles(-45, 0),   from_angles(90, 0),    from_angles(-90, 0),
    from_angles(180, 0),    from_angles(30, 0),    from_angles(-110, 0),  from_angles(135, 0),   from_angles(12, 3),
    from_angles(-77, 21),   from_angles(160, -35), from_angles(201, 47),  from_angles(-3, 88),   from_angles(64, -39),
    from_angles(-150, 62),  from_angles(99, 13),   {0.3f, -0.2f, 0.1f},   {-2, 1, -0.5f},
};

double energy(const std::vector<float>& v) {
    double e = 0;
    for (float x : v) e += static_cast<double>(x) * x;
    return e;
}

int peak(const std::vector<float>& v) {
    return static_cast<int>(std::max_element(v.begin(), v.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) - v.begin());
}

TEST_F(HrtfSofaTest, ExportPrintsWhatItWrote) { EXPECT_EQ(export_out_, "710 measurements, 512 taps, 44100 Hz\n"); }

// At the file's own rate nothing is resampled: the same measurement, the same samples.
TEST_F(HrtfSofaTest, AtTheFileRateBothGiveTheSameResponses) {
    HrtfSet sofa, own;
    open_both(44100, sofa, own);
    EXPECT_EQ(own.taps(), 512);
    const size_t n = static_cast<size_t>(own.taps());
    std::vector<float> sl(n), sr(n), ol(n), orr(n);
    for (const HrtfVector& v : kDirections) {
        SCOPED_TRACE(std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z));
        ASSERT_EQ(own.nearest_index(v), sofa.nearest_index(v));
        float sdl, sdr, odl, odr;
        ASSERT_TRUE(sofa.nearest(v, sl.data(), sr.data(), sdl, sdr));
        ASSERT_TRUE(own.nearest(v, ol.data(), orr.data(), odl, odr));
        EXPECT_EQ(odl, sdl);
        EXPECT_EQ(odr, sdr);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(ol[i], sl[i], 1e-6f) << "left " << i;
            ASSERT_NEAR(orr[i], sr[i], 1e-6f) << "right " << i;
        }
    }
}

// At 48 kHz each side resamples its own way: every measurement (and the directions of the
// table) comes out as loud within 0.5 dB and peaks within one sample of libmysofa's.
TEST_F(HrtfSofaTest, AtAnotherRateTheResamplingAgreesWithLibmysofa) {
    HrtfSet sofa, own;
    open_both(48000, sofa, own);
    EXPECT_EQ(own.taps(), 558);
    // Every measurement, asked for by its own direction, then the table.
    HrtfData file;
    ASSERT_EQ(read_hrtf_file(path_, file), HrtfFileError::None);
    std::vector<HrtfVector> directions;
    for (int m = 0; m < file.count; ++m) {
        const float* u = file.directions.data() + 3 * static_cast<size_t>(m);
        directions.push_back(HrtfVector{u[0], u[1], u[2]});
    }
    directions.insert(directions.end(), std::begin(kDirections), std::end(kDirections));
    const size_t n = static_cast<size_t>(own.taps());
    std::vector<float> sl(n), sr(n), ol(n), orr(n);
    double worst_db = 0;
    for (size_t k = 0; k < directions.size(); ++k) {
        const HrtfVector& v = directions[k];
        SCOPED_TRACE("direction " + std::to_string(k));
        const int m = own.nearest_index(v);
        ASSERT_EQ(m, sofa.nearest_index(v));
        if (k < static_cast<size_t>(file.count)) {
            ASSERT_EQ(m, static_cast<int>(k));   // each measurement is its own nearest
        }
        float sdl, sdr, odl, odr;
        ASSERT_TRUE(sofa.nearest(v, sl.data(), sr.data(), sdl, sdr));
        ASSERT_TRUE(own.nearest(v, ol.data(), orr.data(), odl, odr));
        EXPECT_FLOAT_EQ(odl, sdl);
        EXPECT_FLOAT_EQ(odr, sdr);
        for (const auto& [mine, theirs] : {std::pair{&ol, &sl}, std::pair{&orr, &sr}}) {
            const double db = 10 * std::log10(energy(*mine) / energy(*theirs));
            worst_db = std::max(worst_db, std::fabs(db));
            ASSERT_LT(std::fabs(db), 0.5);
            ASSERT_LE(std::abs(peak(*mine) - peak(*theirs)), 1);
        }
    }
    RecordProperty("worst_energy_difference_db", std::to_string(worst_db));
}

// The renderer makes the same filters from either file.
TEST_F(HrtfSofaTest, TheRendererGivesTheSameImpulseResponsesFromEitherFile) {
    for (double azimuth : {0.0, -45.0, 45.0, 110.0, -150.0}) {
        SCOPED_TRACE(azimuth);
        SpatialRenderer a, b;
        SpatialSettings s;
        s.listener_y = 0.3;
        int code = 0;
        ASSERT_EQ(a.init(kDefaultSofaPath, 44100, s, code), HrtfStatus::Ok);
        ASSERT_EQ(b.init(path_, 44100, s, code), HrtfStatus::Ok);
        ASSERT_EQ(b.filter_length(), a.filter_length());
        ASSERT_EQ(b.partitions(), a.partitions());
        std::vector<float> al, ar, bl, br;
        ASSERT_TRUE(a.impulse_responses(azimuth, al, ar));
        ASSERT_TRUE(b.impulse_responses(azimuth, bl, br));
        ASSERT_EQ(al.size(), bl.size());
        for (size_t i = 0; i < al.size(); ++i) {
            ASSERT_NEAR(bl[i], al[i], 1e-6f) << i;
            ASSERT_NEAR(br[i], ar[i], 1e-6f) << i;
        }
    }
}

}  // namespace
}  // namespace tl

#endif  // TL_HAVE_MYSOFA

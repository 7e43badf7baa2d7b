// The radio's fuzz entries (tests/fuzz/*_fuzz.cpp) fed every seed and every mended crash of
// their corpus folders, so that what once broke a parser stays mended.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/media.h"

int fuzz_stream_playlist(const std::uint8_t* data, std::size_t size);
int fuzz_station_json(const std::uint8_t* data, std::size_t size);
int fuzz_tunein_opml(const std::uint8_t* data, std::size_t size);
int fuzz_favorites_import(const std::uint8_t* data, std::size_t size);

namespace tl {
namespace {

struct Target {
    const char* name;
    int (*entry)(const std::uint8_t*, std::size_t);
};

TEST(RadioFuzzCorpus, EveryFileOfEveryTarget) {
    const Target targets[] = {{"stream_playlist", fuzz_stream_playlist},
                              {"station_json", fuzz_station_json},
                              {"tunein_opml", fuzz_tunein_opml},
                              {"favorites_import", fuzz_favorites_import}};
    for (const Target& t : targets) {
        const std::filesystem::path dir = std::filesystem::path(TL_TEST_SOURCE_DIR) / "tests/fuzz/corpus" / t.name;
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string bytes = testmedia::read_file(entry.path().string());
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(t.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
            ++files;
        }
        EXPECT_GE(files, 3) << t.name << " has too few seeds";
    }
}

}  // namespace
}  // namespace tl

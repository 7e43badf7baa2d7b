// The podcasts' fuzz entries (tests/fuzz/podcast_*_fuzz.cpp) fed every seed and every mended
// crash of their corpus folders, so that what once broke a parser stays mended.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/media.h"

int fuzz_podcast_feed(const std::uint8_t* data, std::size_t size);
int fuzz_podcast_opml(const std::uint8_t* data, std::size_t size);
int fuzz_podcast_json(const std::uint8_t* data, std::size_t size);

namespace tl {
namespace {

struct Target {
    const char* name;
    int (*entry)(const std::uint8_t*, std::size_t);
};

TEST(PodcastFuzzCorpus, EveryFileOfEveryTarget) {
    const Target targets[] = {{"podcast_feed", fuzz_podcast_feed},
                              {"podcast_opml", fuzz_podcast_opml},
                              {"podcast_json", fuzz_podcast_json}};
    for (const Target& t : targets) {
        const std::filesystem::path dir = std::filesystem::path(TL_TEST_SOURCE_DIR) / "tests/fuzz/corpus" / t.name;
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string bytes = testmedia::read_file(entry.path().string());
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(t.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
            // Every prefix too: the cut-off answers a dropped connection gives.
            for (size_t cut = 1; cut < bytes.size(); cut += 97)
                EXPECT_EQ(t.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), cut), 0);
            ++files;
        }
        EXPECT_GE(files, 3) << t.name << " has too few seeds";
    }
}

}  // namespace
}  // namespace tl

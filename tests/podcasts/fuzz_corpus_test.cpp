// The podcasts' fuzz entries (tests/fuzz/podcast_*_fuzz.cpp) fed every seed and every mended
// crash of their corpus folders, so that what once broke a parser stays mended.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/fuzz_corpus.h"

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
    for (const Target& t : targets) EXPECT_GE(test::replay_fuzz_corpus(t.name, t.entry, 97), 3) << t.name << " has too few seeds";
}

}  // namespace
}  // namespace tl

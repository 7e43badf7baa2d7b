// The radio's fuzz entries (tests/fuzz/*_fuzz.cpp) fed every seed and every mended crash of
// their corpus folders, so that what once broke a parser stays mended.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/fuzz_corpus.h"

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
    for (const Target& t : targets) EXPECT_GE(test::replay_fuzz_corpus(t.name, t.entry), 3) << t.name << " has too few seeds";
}

}  // namespace
}  // namespace tl

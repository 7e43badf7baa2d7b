// The YouTube fuzz entry (tests/fuzz/youtube_answers_fuzz.cpp) fed every seed and every mended
// crash of its corpus folder.
#include <gtest/gtest.h>

#include "support/fuzz_corpus.h"

int fuzz_youtube_answers(const std::uint8_t* data, std::size_t size);

namespace tl {
namespace {

TEST(YoutubeFuzzCorpus, EveryFile) { EXPECT_GE(test::replay_fuzz_corpus("youtube_answers", fuzz_youtube_answers), 3); }

}  // namespace
}  // namespace tl

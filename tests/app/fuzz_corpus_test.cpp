// The desktop fuzz entries (tests/fuzz/*_fuzz.cpp) fed every seed and every mended crash of their
// corpus folders.
#include <gtest/gtest.h>

#include "support/fuzz_corpus.h"

int fuzz_hotkeys(const std::uint8_t* data, std::size_t size);

namespace tl {
namespace {

TEST(DesktopFuzzCorpus, EveryHotkeysFile) { EXPECT_GE(test::replay_fuzz_corpus("hotkeys", fuzz_hotkeys), 3); }

}  // namespace
}  // namespace tl

// The YouTube fuzz entry (tests/fuzz/youtube_answers_fuzz.cpp) fed every seed and every mended
// crash of its corpus folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/media.h"

int fuzz_youtube_answers(const std::uint8_t* data, std::size_t size);

namespace tl {
namespace {

TEST(YoutubeFuzzCorpus, EveryFile) {
    const std::filesystem::path dir = std::filesystem::path(TL_TEST_SOURCE_DIR) / "tests/fuzz/corpus/youtube_answers";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = testmedia::read_file(entry.path().string());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(fuzz_youtube_answers(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++files;
    }
    EXPECT_GE(files, 3);
}

}  // namespace
}  // namespace tl

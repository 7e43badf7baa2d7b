/*
 * Feeds each regular file of a corpus folder under the source tree to a fuzz entry point,
 * expecting 0, and optionally every prefix at a step.
 */
#include "support/fuzz_corpus.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/media.h"

namespace tl::test {

int replay_fuzz_corpus(const std::string& name, FuzzEntry entry, std::size_t prefix_step) {
    const std::filesystem::path dir = std::filesystem::path(TL_TEST_SOURCE_DIR) / "tests/fuzz/corpus" / name;
    int files = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        if (!file.is_regular_file()) continue;
        const std::string bytes = testmedia::read_file(file.path().string());
        // Tags any failure below with the corpus file's path.
        SCOPED_TRACE(file.path().string());
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        EXPECT_EQ(entry(data, bytes.size()), 0);
        if (prefix_step > 0)
            for (std::size_t cut = 1; cut < bytes.size(); cut += prefix_step) EXPECT_EQ(entry(data, cut), 0) << "cut at " << cut;
        ++files;
    }
    return files;
}

}  // namespace tl::test

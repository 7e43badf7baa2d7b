// The desktop fuzz entries (tests/fuzz/*_fuzz.cpp) fed every seed and every mended crash of their
// corpus folders.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/media.h"

int fuzz_hotkeys(const std::uint8_t* data, std::size_t size);

namespace tl {
namespace {

TEST(DesktopFuzzCorpus, EveryHotkeysFile) {
    const std::filesystem::path dir = std::filesystem::path(TL_TEST_SOURCE_DIR) / "tests/fuzz/corpus/hotkeys";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = testmedia::read_file(entry.path().string());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(fuzz_hotkeys(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++files;
    }
    EXPECT_GE(files, 3);
}

}  // namespace
}  // namespace tl

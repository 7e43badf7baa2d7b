// Every file of each fuzz target's corpus (the seeds and each crash the fuzzer ever found)
// goes through the target's entry function again: a parser that crashed once stays mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_files(const std::string& target) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(TL_TEST_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / target;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

namespace tl::fuzz {
// The target's name in test names and messages.
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }
}  // namespace tl::fuzz

namespace {

class FuzzCorpus : public ::testing::TestWithParam<tl::fuzz::Target> {};

TEST_P(FuzzCorpus, EveryFileGoesThroughTheParser) {
    const tl::fuzz::Target& target = GetParam();
    const std::vector<fs::path> files = corpus_files(target.name);
    ASSERT_FALSE(files.empty()) << "no corpus for " << target.name;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The entry function aborts on a broken promise; reaching the next line is the test.
        EXPECT_EQ(target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(tl::fuzz::kTargets),
                         [](const ::testing::TestParamInfo<tl::fuzz::Target>& info) { return std::string(info.param.name); });

}  // namespace

// Every spoken text goes through the string tables: a speak() of a literal stays English in
// French, and a say("...") key missing from the French table does too. The sources are read as
// they stand, so a new literal fails here before anyone hears it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/strings.h"

namespace tl {
namespace {

std::vector<std::filesystem::path> sources() {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(TL_TEST_SOURCE_DIR) / "src"))
        if (e.is_regular_file() && e.path().extension() == ".cpp") out.push_back(e.path());
    return out;
}

std::string text_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(SpokenTexts, NoSpeakOfALiteral) {
    // speak("..." or speak(std::string("..." as the start of the spoken text.
    const std::regex literal(R"(\bspeak\(\s*(std::string\(\s*)?")");
    std::vector<std::string> faults;
    for (const auto& path : sources()) {
        std::istringstream lines(text_of(path));
        std::string line;
        for (int n = 1; std::getline(lines, line); ++n)
            if (std::regex_search(line, literal)) faults.push_back(path.filename().string() + ":" + std::to_string(n) + ": " + line);
    }
    EXPECT_TRUE(faults.empty()) << [&] {
        std::string all;
        for (const auto& f : faults) all += f + "\n";
        return all;
    }();
}

TEST(SpokenTexts, EverySaidKeyHasItsFrenchText) {
    // The say() helpers pass their key through tr(): each key must be in the French table.
    build_string_tables();
    const std::regex said(R"(\bsay\(\s*"((?:[^"\\]|\\.)*)\"\s*\))");
    std::vector<std::string> missing;
    size_t seen = 0;
    for (const auto& path : sources()) {
        const std::string text = text_of(path);
        for (std::sregex_iterator it(text.begin(), text.end(), said), end; it != end; ++it) {
            ++seen;
            const std::string key = (*it)[1];
            if (key.find('\\') != std::string::npos) continue;   // escapes: not worth decoding here
            if (!has_string("fr", key)) missing.push_back(path.filename().string() + ": " + key);
        }
    }
    EXPECT_GT(seen, 10u);
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string all;
        for (const auto& m : missing) all += m + "\n";
        return all;
    }();
}

}  // namespace
}  // namespace tl

// The folders depend only downward: every #include "..." of the program and its tools keeps the
// table in src/layers.txt. The check itself is tried on a small tree made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/layer_check.h"
#include "support/media.h"

namespace tl::test {
namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

LayerTable table_of(const std::string& text) {
    LayerTable table;
    std::string error;
    EXPECT_TRUE(parse_layer_table(text, table, error)) << error;
    return table;
}

TEST(LayersTest, TheWholeTreeKeepsTheTable) {
    const std::string root = TL_TEST_SOURCE_DIR;
    const LayerTable table = table_of(read_text(root + "/src/layers.txt"));
    const std::vector<LayerViolation> found = check_layers(root, table);
    EXPECT_TRUE(found.empty()) << describe(found);
}

TEST(LayersTest, EveryFolderWithSourcesHasARow) {
    // A folder left out of the table shows up as a file without a row, so this also proves
    // that the table covers the tree as it is.
    const std::string root = TL_TEST_SOURCE_DIR;
    const LayerTable table = table_of(read_text(root + "/src/layers.txt"));
    for (const auto& entry : fs::directory_iterator(root + "/src")) {
        if (!entry.is_directory()) continue;
        const std::string name = entry.path().filename().string();
        bool listed = false;
        for (const auto& row : table.rows)
            for (const std::string& folder : row) listed = listed || folder == name || folder.rfind(name + "/", 0) == 0;
        EXPECT_TRUE(listed) << name;
    }
}

class LayerCheckFixture : public ::testing::Test {
protected:
    void write(const std::string& rel, const std::string& text) {
        const fs::path p = fs::path(dir_.path) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    std::vector<LayerViolation> check() {
        return check_layers(dir_.path, table_of("low\nmid other\nhigh\nmid/deep\n"));
    }
    testmedia::TempFolder dir_;
};

TEST_F(LayerCheckFixture, IncludesDownwardAndWithinAFolderPass) {
    write("src/low/a.h", "#pragma once\n");
    write("src/mid/b.cpp", "#include \"mid/b.h\"\n#include \"low/a.h\"\n#include <vector>\n");
    write("src/high/c.cpp", "#include \"mid/b.h\"\n#include \"other/d.h\"\n#include \"low/a.h\"\n");
    write("src/high/ui/w.cpp", "#include \"high/c.h\"\n#include \"mid/ui/x.h\"\n#include \"high/ui/w.h\"\n");
    write("src/mid/deep/e.cpp", "#include \"high/c.h\"\n");   // a row of its own, above high
    write("tools/cli/main.cpp", "#include \"high/c.h\"\n");
    const std::vector<LayerViolation> found = check();
    EXPECT_TRUE(found.empty()) << describe(found);
}

TEST_F(LayerCheckFixture, EachBrokenRuleIsNamedWithFileAndLine) {
    struct Case {
        const char* file;
        const char* text;
        int line;
        const char* rule;
    };
    const Case cases[] = {
        {"src/low/a.cpp", "#include \"low/a.h\"\n#include \"mid/b.h\"\n", 2, "low may not include mid, which is on a higher row"},
        {"src/mid/b.cpp", "  #  include \"other/d.h\"\n", 1, "mid and other share a row: neither includes the other"},
        {"src/mid/c.cpp", "#include \"mid/ui/w.h\"\n", 1, "code outside the ui/ folders never includes a ui/ header"},
        {"src/low/ui/w.cpp", "#include \"high/c.h\"\n", 1, "low/ui may not include high, which is on a higher row"},
        {"src/mid/d.cpp", "#include \"nowhere/x.h\"\n", 1, "the included folder has no row"},
        {"src/high/e.cpp", "#include \"mid/deep/f.h\"\n", 1, "high may not include mid/deep, which is on a higher row"},
        {"tools/cli/main.cpp", "#include \"high/ui/w.h\"\n", 1, "tools/ sees the core only"},
        {"src/stray/x.cpp", "", 0, "the folder of this file has no row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(dir_.path + "/src");
        fs::remove_all(dir_.path + "/tools");
        write(c.file, c.text);
        const std::vector<LayerViolation> found = check();
        ASSERT_EQ(found.size(), 1u) << describe(found);
        EXPECT_EQ(found[0].file, c.file);
        EXPECT_EQ(found[0].line, c.line);
        EXPECT_NE(found[0].message.find(c.rule), std::string::npos) << found[0].message;
    }
}

TEST(LayerTableTest, CommentsBlankLinesAndRepeatedFolders) {
    LayerTable table;
    std::string error;
    ASSERT_TRUE(parse_layer_table("# top comment\n\nbase\nspeech storage/  # late comment\n", table, error));
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1], (std::vector<std::string>{"speech", "storage"}));
    EXPECT_FALSE(parse_layer_table("base\napp base\n", table, error));
    EXPECT_NE(error.find("base"), std::string::npos);
    EXPECT_FALSE(parse_layer_table("# nothing\n", table, error));
}

}  // namespace
}  // namespace tl::test

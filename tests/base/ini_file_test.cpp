/*
 * Unit tests that pin down how the INI helpers read, write and edit settings files on disk and in
 * memory. Each test writes raw bytes into a fresh file with put, calls the helpers, then checks
 * either the returned values or the exact file text read back with get. Together the cases fix the
 * rules for number parsing, case-insensitive names, quoting, character-counted cuts, in-place
 * edits that keep comments and order, line-ending and encoding handling, and section listing.
 */
#include "base/ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_os.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    // SetUp runs before every test, so each one gets a new folder under the temp root; TearDown
    // removes it whole so no file carries over between cases.
    void SetUp() override {
        dir_ = tl::testos::make_temp_folder(tl::testos::temp_root() + "/tl-ini-XXXXXX");
        path_ = dir_ + "/test.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void put(const std::string& text) {
        // Binary mode writes line endings byte for byte, and the temporary stream is flushed and
        // closed at the end of this statement, before any helper reads the file.
        std::ofstream(path_, std::ios::binary) << text;
    }
    std::string get() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string dir_, path_;
};

TEST_F(IniFileTest, IntegerReadTakesTheLeadingNumber) {
    put("[S]\n"
        "plain=42\nneg=-17\nplus=+8\ntail=12abc\nword=abc\nspaced=   7  \nhex=0x1F\n"
        "empty=\nquotedempty=\"\"\nquoted=\"33\"\nfrac=2.9\nhuge=4294967297\n");
    // Each case gives the key, the default passed in and the expected result; "missing" appears
    // twice so a negative default is also shown to come back unchanged.
    struct Case { const char* key; int def; int want; };
    // Traces: "12abc" gives 12, "0x1F" gives 0 because reading stops at the x, "2.9" gives 2, and
    // 4294967297 (2^32+1) gives 1, so an oversized number wraps instead of falling back to the
    // default.
    const Case cases[] = {
        {"plain", 5, 42}, {"neg", 5, -17}, {"plus", 5, 8}, {"tail", 5, 12}, {"word", 5, 0},
        {"spaced", 5, 7}, {"hex", 5, 0}, {"empty", 5, 5}, {"quotedempty", 5, 5}, {"quoted", 5, 33},
        {"frac", 5, 2}, {"huge", 5, 1}, {"missing", 5, 5}, {"missing", -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini_read_int(path_, "S", c.key, c.def), c.want) << c.key;
    EXPECT_EQ(ini_read_int(dir_ + "/absent.ini", "S", "plain", 9), 9);
}

TEST_F(IniFileTest, NamesAreCaseInsensitiveAndTheFirstMatchWins) {
    // CRLF endings are used here; the file holds both Volume=80 and volume=10, and the expected 80
    // shows the first match wins.
    put("[Playback]\r\nVolume=80\r\nvolume=10\r\n[PLAYBACK]\r\nShuffle=1\r\n");
    EXPECT_EQ(ini_read_int(path_, "playback", "VOLUME", 0), 80);
    // Only the first section of a name is looked at.
    EXPECT_EQ(ini_read_int(path_, "Playback", "Shuffle", 3), 3);
}

TEST_F(IniFileTest, StringReadTrimsUnquotesAndCuts) {
    put("[S]\n"
        "  spaced  =   some text   \n"
        "dq=\"  keep inner  \"\n"
        "sq='single'\n"
        "mismatch=\"open'\n"
        "lone=\"\n"
        "empty=\n"
        "eq=a=b\n"
        "utf=\xC3\xA9t\xC3\xA9 long\n"
        "; comment=not a key\n"
        "novalue\n");
    struct Case { const char* key; const char* want; };
    // A value whose quotes differ, or a lone quote, is kept as written; a line starting with ';'
    // or one without '=' is no key, so the default comes back.
    const Case cases[] = {
        {"spaced", "some text"}, {"dq", "  keep inner  "}, {"sq", "single"},
        {"mismatch", "\"open'"}, {"lone", "\""}, {"empty", ""}, {"eq", "a=b"},
        {"utf", "\xC3\xA9t\xC3\xA9 long"}, {"; comment", "dflt"}, {"novalue", "dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini_read_string(path_, "S", c.key, "dflt"), c.want) << c.key;
    // The cut counts characters, not bytes.
    EXPECT_EQ(ini_read_string(path_, "S", "utf", "", 3), "\xC3\xA9t\xC3\xA9");
    // The length limit also applies to the default: "default" cut to 3 characters gives "def".
    EXPECT_EQ(ini_read_string(path_, "S", "missing", "default", 3), "def");
}

TEST_F(IniFileTest, WriteReplacesInPlaceAndKeepsEverythingElse) {
    const std::string original =
        "; settings\r\n"
        "[General]\r\n"
        "Language=fr\r\n"
        "\r\n"
        "[Playback]\r\n"
        "# hand-written note\r\n"
        "VOLUME=50\r\n"
        "Unknown=keep me\r\n"
        "\r\n"
        "[Custom]\r\n"
        "x=1\r\n";
    put(original);
    ini_write_string(path_, "playback", "Volume", "75");
    // The expected text shows CRLF rewritten as LF, and the original spellings "VOLUME" and
    // "[Playback]" kept even though they were matched case-insensitively.
    EXPECT_EQ(get(),
              "; settings\n[General]\nLanguage=fr\n\n[Playback]\n# hand-written note\nVOLUME=75\n"
              "Unknown=keep me\n\n[Custom]\nx=1\n");

    // A new key goes after the last line of its section, before the blank gap.
    ini_write_string(path_, "GENERAL", "Extra", "yes");
    // A new section goes at the end.
    ini_write_string(path_, "Video", "VideoOutput", "gpu");
    EXPECT_EQ(get(),
              "; settings\n[General]\nLanguage=fr\nExtra=yes\n\n[Playback]\n# hand-written note\n"
              "VOLUME=75\nUnknown=keep me\n\n[Custom]\nx=1\n\n[Video]\nVideoOutput=gpu\n");
    EXPECT_EQ(ini_read_string(path_, "playback", "unknown"), "keep me");
}

TEST_F(IniFileTest, WrittenValuesReadBackExactly) {
    const char* values[] = {"plain", "", "  padded  ", "\"quoted\"", "'single'", "a=b", "tab\tin",
                            "C:\\Music\\a.mp3", "%Y-%m-%d_%H-%M-%S", "\xC3\xA9l\xC3\xA8ve"};
    int i = 0;
    for (const char* v : values) ini_write_string(path_, "S", "k" + std::to_string(i++), v);
    i = 0;
    for (const char* v : values) EXPECT_EQ(ini_read_string(path_, "S", "k" + std::to_string(i++), "x"), v);
    // Line breaks cannot live in a value; they become spaces instead of breaking the file.
    ini_write_string(path_, "S", "multi", "one\r\ntwo");
    // "\r\n" is two characters, so two spaces appear between the words.
    EXPECT_EQ(ini_read_string(path_, "S", "multi"), "one  two");
    EXPECT_EQ(ini_read_string(path_, "S", "k0"), "plain");
}

TEST_F(IniFileTest, WriteSectionReplacesItsContentsOnly) {
    put("[A]\na=1\n\n[Playlist]\nTrack0=x\n; old comment\nTrack1=y\n\n[B]\nb=2\n");
    ini_write_section(path_, "playlist", {{"Track0", "new"}});
    // Writing a section drops every old line in it, the comment and Track1 included, but keeps the
    // blank line that separates it from [B].
    EXPECT_EQ(get(), "[A]\na=1\n\n[Playlist]\nTrack0=new\n\n[B]\nb=2\n");
    ini_empty_section(path_, "Playlist");
    EXPECT_EQ(get(), "[A]\na=1\n\n[Playlist]\n\n[B]\nb=2\n");
    ini_write_section(path_, "New", {{"k", "v"}, {"k2", " v2"}});
    EXPECT_EQ(ini_read_string(path_, "New", "k2"), " v2");
    EXPECT_EQ(ini_read_int(path_, "B", "b", 0), 2);
}

TEST_F(IniFileTest, DeleteKeyAndRemoveSection) {
    put("[A]\na=1\nb=2\n[B]\nc=3\n");
    ini_delete_key(path_, "a", "A");
    EXPECT_EQ(get(), "[A]\nb=2\n[B]\nc=3\n");
    IniDocument doc;
    ASSERT_TRUE(ini_load(path_, doc));
    ini_remove_section(doc, "a");
    // Removing section A also removes its keys, and the lowercase name still finds it.
    EXPECT_EQ(ini_text(doc), "[B]\nc=3\n");
    EXPECT_EQ(ini_section_names(doc), std::vector<std::string>{"B"});
}

TEST_F(IniFileTest, WriteCreatesTheFileAndLeavesNoTemporaryBehind) {
    ini_write_string(path_, "Playback", "Volume", "100");
    EXPECT_EQ(get(), "[Playback]\nVolume=100\n");
    int files = 0;
    // Exactly one entry in the folder means the write left no temporary file behind.
    for (const auto& e : fs::directory_iterator(dir_)) { (void)e; ++files; }
    EXPECT_EQ(files, 1);
    // A folder that does not exist: the write fails silently.
    ini_write_string(dir_ + "/nope/x.ini", "S", "k", "v");
    EXPECT_FALSE(fs::exists(dir_ + "/nope"));
}

TEST_F(IniFileTest, EncodingsOfOtherEditorsAreRead) {
    // UTF-8 with a byte-order mark: kept on write.
    put("\xEF\xBB\xBF[S]\r\nname=\xC3\xA9\r\n");
    EXPECT_EQ(ini_read_string(path_, "S", "name"), "\xC3\xA9");
    ini_write_string(path_, "S", "other", "1");
    EXPECT_EQ(get(), "\xEF\xBB\xBF[S]\nname=\xC3\xA9\nother=1\n");
    // A Windows-1252 line.
    put("[S]\nname=caf\xE9\n");
    // The byte E9 alone is not valid UTF-8, so the line is read as Windows-1252 and returned as
    // the UTF-8 pair C3 A9.
    EXPECT_EQ(ini_read_string(path_, "S", "name"), "caf\xC3\xA9");
    // UTF-16LE with its mark.
    const char utf16[] = "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE9\0\r\0\n\0";
    // The explicit length keeps the embedded zero bytes and drops only the literal's final
    // terminator; a plain const char* constructor would stop at the first zero.
    put(std::string(utf16, sizeof utf16 - 1));
    EXPECT_EQ(ini_read_string(path_, "S", "k"), "\xC3\xA9");
}

TEST_F(IniFileTest, SectionListing) {
    // The text has a key before any section, spaces around a section name and a key, a comment
    // line and a quoted value.
    IniDocument doc = ini_parse("top=ignored\n[ A ]\nx = 1\n;c=2\ny=\"2\"\n[B]\n");
    EXPECT_EQ(ini_section_names(doc), (std::vector<std::string>{"A", "B"}));
    IniEntries want{{"x", "1"}, {"y", "2"}};
    EXPECT_EQ(ini_get_section(doc, "a"), want);
    EXPECT_FALSE(ini_has_key(doc, "A", "top"));
    EXPECT_TRUE(ini_has_key(doc, "a", "X"));
}

}  // namespace
}  // namespace tl

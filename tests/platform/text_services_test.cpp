// SHA-256 and the character set conversion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/sha256.h"

namespace tl {
namespace {

// Each case is hashed twice, once from memory and once from a file holding the same bytes, so both
// entry points must give the same lowercase hex digest.
TEST(Sha256Test, KnownVectors) {
    struct Case {
        std::string bytes;
        const char* digest;
    };
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // One fixed file in the system temp folder is reused; each write opens it with trunc, so a
    // short case never keeps the tail of a longer one written before it.
    const std::string file = (std::filesystem::temp_directory_path() / "tl-sha256-test.bin").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digest);
        EXPECT_EQ(sha256_of(c.bytes), c.digest);
        // The temporary ofstream is destroyed at the end of this statement, which flushes and
        // closes the file before sha256_of_file reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(sha256_of_file(file), c.digest);
    }
    // The length 4 is given explicitly because the leading zero byte would otherwise end the
    // literal at once and leave an empty string.
    const std::string binary("\0\xff\x80\n", 4);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << binary;
    EXPECT_EQ(sha256_of_file(file), sha256_of(binary));
    // A digest is 32 bytes written as two hex characters each, so 64 characters.
    EXPECT_EQ(sha256_of(binary).size(), 64u);
    std::filesystem::remove(file);
    // A file that cannot be read yields an empty string rather than a digest.
    EXPECT_EQ(sha256_of_file(file), "");
}

// charset_to_utf8 takes the bytes, a charset name and the size of one code unit, and writes UTF-8
// into `out`.
TEST(CharsetTest, ConvertsTheCommonCharsets) {
    struct Case {
        const char* charset;
        std::string in;
        std::size_t unit;
        const char* utf8;
    };
    const std::vector<Case> cases = {
        {"windows-1252", "caf\xe9 \x80 \x93quoted\x94", 1, "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"ISO-8859-1", "\xe9t\xe9", 1, "\xC3\xA9t\xC3\xA9"},
        {"iso-8859-15", "\xa4", 1, "\xE2\x82\xAC"},
        {"ISO-8859-2", "\xb1", 1, "\xC4\x85"},                        // ą
        {"koi8-r", "\xc1", 1, "\xD0\xB0"},                            // а
        {"windows-1251", "\xcf\xf0\xe8", 1, "\xD0\x9F\xD1\x80\xD0\xB8"},   // При
        {"Shift_JIS", "\x82\xa0", 1, "\xE3\x81\x82"},                 // あ
        {"EUC-JP", "\xa4\xa2", 1, "\xE3\x81\x82"},
        {"GB2312", "\xc4\xe3", 1, "\xE4\xBD\xA0"},                    // 你
        {"GBK", "\xc4\xe3", 1, "\xE4\xBD\xA0"},
        {"Big5", "\xa4\xa4", 1, "\xE4\xB8\xAD"},                      // 中
        {"EUC-KR", "\xb0\xa1", 1, "\xEA\xB0\x80"},                    // 가
        {"UTF-16LE", std::string("A\0\xe9\0", 4), 2, "A\xC3\xA9"},
        {"UTF-16BE", std::string("\0A\xd8\x3d\xde\x00", 6), 2, "A\xF0\x9F\x98\x80"},   // A😀
        {"UTF-16LE", std::string("A\0B", 3), 2, "A\xEF\xBF\xBD"},      // a cut-off unit
        {"UTF-8", "ok\xff", 1, "ok\xEF\xBF\xBD"},
    };
    // Bad or cut-off input still converts, with the replacement character standing in; only an
    // unknown charset name makes the call return false.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.utf8);
        // `out` starts non-empty so that a conversion which appended instead of replacing would
        // fail the comparison.
        std::string out = "left over";
        ASSERT_TRUE(charset_to_utf8(c.in, c.charset, c.unit, out));
        EXPECT_EQ(out, c.utf8);
    }
    std::string out;
    EXPECT_FALSE(charset_to_utf8("x", "x-no-such-charset", 1, out));
}

// Names match regardless of case and across aliases, so "latin1" and "iso-8859-1" both give 28591;
// surrounding spaces and quotes are ignored, and unknown or empty names give 0.
TEST(CharsetTest, CodePageTable) {
    struct Case {
        const char* name;
        int code_page;
    };
    const Case cases[] = {
        {"windows-1252", 1252}, {"Windows-1252", 1252}, {"CP1251", 1251},     {"iso-8859-1", 28591},
        {"ISO-8859-15", 28605}, {"latin1", 28591},      {"utf-8", 65001},     {"UTF-16LE", 1200},
        {"utf-16be", 1201},     {"Shift_JIS", 932},     {"sjis", 932},        {"EUC-JP", 20932},
        {"gb2312", 936},        {"GBK", 936},           {"gb18030", 54936},   {"big5", 950},
        {"koi8-r", 20866},      {"KOI8-U", 21866},      {"euc-kr", 949},      {"us-ascii", 20127},
        {" \"utf-8\" ", 65001}, {"x-unknown", 0},       {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(charset_code_page(c.name), c.code_page);
    }
}

}  // namespace
}  // namespace tl

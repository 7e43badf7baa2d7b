// Windows: the file associations in the user's part of the registry, under a key of the test's
// own in place of Software\Classes.
#include "platform/file_types.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/windows_wide.h"
#endif

namespace tl {
namespace {

#ifdef _WIN32

// Sits under HKEY_CURRENT_USER and is handed to set_classes_key_for_tests, so the code under test
// reads and writes here and not in the user's own associations.
constexpr const wchar_t* kTestKey = L"Software\\TunelarkTest\\Classes";

class FileTypesRegistry : public ::testing::Test {
protected:
    // The tree is deleted before redirecting, so leftovers of an aborted run cannot change the
    // counts the tests expect.
    void SetUp() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TunelarkTest");
        set_classes_key_for_tests(narrow(kTestKey));
    }
    // Hands an empty key back to set_classes_key_for_tests, then removes the whole test tree.
    void TearDown() override {
        set_classes_key_for_tests("");
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TunelarkTest");
    }
    static std::wstring value(const std::wstring& sub) {
        wchar_t buf[1024];
        DWORD size = sizeof buf;
        const std::wstring key = std::wstring(kTestKey) + L"\\" + sub;
        if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
            return L"<none>";
        return buf;
    }
    // The size passed counts the terminating null, in bytes; the call creates the sub-key path
    // when it is missing.
    static void set_value(const std::wstring& sub, const std::wstring& v) {
        const std::wstring key = std::wstring(kTestKey) + L"\\" + sub;
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ, v.c_str(),
                          static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    }
};

// The count is of extensions written: a foreign .mp3 is still written over, and a second run
// writes nothing.
TEST_F(FileTypesRegistry, RegisterAllWritesTheIdentifierAndEveryExtensionOnce) {
    const std::string exe = "C:\\Program Files\\Tunelark \xC3\xBC\\Tunelark.exe";
    set_value(L".mp3", L"Other.Player");   // another program's: taken over
    EXPECT_FALSE(is_registered(".mp3"));
    EXPECT_EQ(register_all_types(exe), 49);
    for (const auto& row : extension_types()) EXPECT_TRUE(is_registered(row.extension)) << row.extension;
    EXPECT_EQ(value(L".mp3"), L"Tunelark.AudioFile");
    EXPECT_EQ(value(L"Tunelark.AudioFile"), L"Tunelark Audio File");
    // The UTF-8 path arrives as U+00FC, and both the program path and %1 are quoted.
    EXPECT_EQ(value(L"Tunelark.AudioFile\\shell\\open\\command"),
              L"\"C:\\Program Files\\Tunelark \u00fc\\Tunelark.exe\" \"%1\"");
    EXPECT_EQ(register_all_types(exe), 0);   // nothing left to write
}

// The match is case-sensitive and whole: a longer name or an empty value is not ours.
TEST_F(FileTypesRegistry, IsRegisteredComparesTheDefaultValueExactly) {
    const struct {
        const wchar_t* value;
        bool ours;
    } cases[] = {
        {L"Tunelark.AudioFile", true},
        {L"tunelark.audiofile", false},
        {L"Tunelark.AudioFile2", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        set_value(L".flac", c.value);
        EXPECT_EQ(is_registered(".flac"), c.ours) << narrow(c.value);
    }
    EXPECT_FALSE(is_registered(".wav"));   // no key at all
}

TEST_F(FileTypesRegistry, UnregisterAllLeavesWhatIsNotOurs) {
    ASSERT_EQ(register_all_types("C:\\t.exe"), 49);
    set_value(L".wav", L"Other.Player");                  // taken back by another program
    set_value(L".ogg\\OpenWithProgids", L"");              // a key with a sub-key
    // 48 rather than 49: the .wav taken back is not counted and keeps the other program's value.
    EXPECT_EQ(unregister_all_types(), 48);
    for (const auto& row : extension_types()) EXPECT_FALSE(is_registered(row.extension)) << row.extension;
    EXPECT_EQ(value(L".wav"), L"Other.Player");
    EXPECT_EQ(value(L".mp3"), L"<none>");
    EXPECT_EQ(value(L".ogg\\OpenWithProgids"), L"");     // the other program's sub-key stays
    // unregister_all_types leaves the identifier's own key in place.
    EXPECT_EQ(value(L"Tunelark.AudioFile"), L"Tunelark Audio File");
    EXPECT_EQ(unregister_all_types(), 0);
}

TEST_F(FileTypesRegistry, UnregisterGivesThePreviousProgramItsExtensionsBack) {
    set_value(L".mp3", L"Other.Player");
    set_value(L".flac", L"Tunelark.AudioFile");   // ours already: nothing of ours to keep
    // 48 because .flac already held our identifier.
    ASSERT_EQ(register_all_types("C:\\t.exe"), 48);
    EXPECT_EQ(value(L".mp3"), L"Tunelark.AudioFile");
    EXPECT_EQ(register_all_types("C:\\t.exe"), 0);   // a second run keeps the first program
    // All 49 are counted now, .flac included; .mp3 gets the recorded previous program back, while
    // .flac, which had none of its own, loses its value.
    EXPECT_EQ(unregister_all_types(), 49);
    EXPECT_EQ(value(L".mp3"), L"Other.Player");
    EXPECT_EQ(value(L".flac"), L"<none>");
    EXPECT_EQ(value(L".wav"), L"<none>");
    wchar_t buf[64];
    DWORD size = sizeof buf;
    const std::wstring mp3 = std::wstring(kTestKey) + L"\\.mp3";
    EXPECT_NE(::RegGetValueW(HKEY_CURRENT_USER, mp3.c_str(), L"Tunelark.PreviousDefault", RRF_RT_REG_SZ, nullptr, buf,
                             &size),
              ERROR_SUCCESS);   // nothing of ours is left behind
}

#endif

}  // namespace
}  // namespace tl

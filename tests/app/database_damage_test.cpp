// A damaged library database: set aside under a dated name (never written into), a fresh one
// started in its place, and the player says so once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/paths.h"
#include "storage/database.h"
#include "support/fake_speech.h"
#include "support/media.h"
#include "support/test_os.h"

namespace tl {
namespace {

using testmedia::TempFolder;

// SetUp points the executable folder at a temporary folder, so Tunelark.db is created there, and
// installs fake speech to capture announcements. reset_database runs on both sides, so each test
// opens its own file.
class DatabaseDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_database();
        set_exe_folder_for_tests(app_.path);
        speech_ = &test::install_fake_speech();
    }
    void TearDown() override {
        test::remove_fake_speech();
        reset_database();
        set_exe_folder_for_tests("");
    }
    // A set-aside copy is recognised by ".damaged-" in its file name.
    std::vector<std::string> set_aside_files() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(app_.path))
            if (e.path().filename().string().find(".damaged-") != std::string::npos) out.push_back(e.path().string());
        return out;
    }
    TempFolder app_;
    test::FakeSpeech* speech_ = nullptr;
};

TEST_F(DatabaseDamageTest, AFileThatIsNotADatabaseIsKeptAsideAndANewOneStarts) {
    const std::string db = app_.file("Tunelark.db");
    std::string junk;
    // Each repetition adds 23 characters, so 200 of them make 4600 bytes of text that is not a
    // database.
    for (int i = 0; i < 200; ++i) junk += "this is not a database ";
    ASSERT_TRUE(testmedia::write_file(db, junk));

    ASSERT_TRUE(open_database());
    const std::string kept = database_set_aside();
    ASSERT_FALSE(kept.empty());
    // rfind(prefix, 0) == 0 tests that the kept name starts with the database path followed by
    // ".damaged-". slashes evens out the path separators on both sides.
    EXPECT_EQ(tl::testos::slashes(kept).rfind(tl::testos::slashes(db) + ".damaged-", 0), 0u) << kept;
    EXPECT_EQ(testmedia::read_file(kept), junk);   // as it was, byte for byte
    // The fresh file works.
    save_position("/music/a.mp3", 42.5);
    EXPECT_DOUBLE_EQ(load_position("/music/a.mp3"), 42.5);

    report_database_damage();
    const std::vector<std::string> said = speech_->flush();
    ASSERT_EQ(said.size(), 1u);
    // The single message names the kept file by its dated name.
    EXPECT_NE(said[0].find("The library database was damaged. It was kept as Tunelark.db.damaged-"), std::string::npos) << said[0];

    // The next start finds a sound file: nothing set aside, nothing said.
    close_database();
    ASSERT_TRUE(open_database());
    EXPECT_EQ(database_set_aside(), "");
    report_database_damage();
    EXPECT_TRUE(speech_->flush().empty());
    EXPECT_DOUBLE_EQ(load_position("/music/a.mp3"), 42.5);
    // There is still exactly one set-aside file, so opening a sound file adds no further copy.
    EXPECT_EQ(set_aside_files().size(), 1u);
}

TEST_F(DatabaseDamageTest, ATruncatedDatabaseIsSetAsideToo) {
    const std::string db = app_.file("Tunelark.db");
    ASSERT_TRUE(open_database());
    for (int i = 0; i < 2000; ++i) save_position("/music/long file name number " + std::to_string(i) + ".mp3", i);
    close_database();
    std::error_code ec;
    // The -wal and -shm side files are removed so that only the cut main file decides what
    // open_database finds.
    std::filesystem::remove(db + "-wal", ec);
    std::filesystem::remove(db + "-shm", ec);
    const auto size = std::filesystem::file_size(db);
    // The file must be larger than 16384 bytes, so that halving it cuts into stored rows and not
    // just the start of the file.
    ASSERT_GT(size, 16384u);
    std::filesystem::resize_file(db, size / 2);

    ASSERT_TRUE(open_database());
    EXPECT_FALSE(database_set_aside().empty());
    EXPECT_EQ(set_aside_files().size(), 1u);
    // A position of 0.0 for a path that was saved shows that the damaged file was not reused.
    EXPECT_DOUBLE_EQ(load_position("/music/long file name number 5.mp3"), 0.0);   // a fresh, empty file
}

}  // namespace
}  // namespace tl

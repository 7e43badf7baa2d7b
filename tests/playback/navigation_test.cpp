// Filling the playlist (folders, the Open and Add Folder choices, a URL) and moving through it
// (Next with shuffle, repeat and auto-advance, Previous, the shuffle switch).
#include "playback/navigation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/startup.h"
#include "playback/folder_scan.h"
#include "audio/tempo_processor.h"
#include "base/ini_file.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/paths.h"
#include "playback/folder_scan.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/playlist_file.h"
#include "playback/transport.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/media.h"
#include "support/player_env.h"
#include "support/test_os.h"

namespace tl {
namespace {

using testmedia::TempFolder;
using List = std::vector<std::string>;

// The content is a single byte because scanning goes by names alone. An ASSERT in a void helper
// ends only the helper, not the test that called it.
void touch(const std::string& path) { ASSERT_TRUE(testmedia::write_file(path, "x")); }
void mkdir_p(const std::string& path) { ASSERT_TRUE(make_dirs(path)); }

// ---- folders -----------------------------------------------------------------------------------

TEST(FolderScanTest, AddFolderCollectsAudioFilesOfEveryLevelSortedByCodeUnits) {
    TempFolder t;
    const std::string root = t.path;
    mkdir_p(root + "/sub/deeper");
    mkdir_p(root + "/z.mp3");                      // a folder, whatever its name
    touch(root + "/B.mp3");
    touch(root + "/a.mp3");
    touch(root + "/ab.FLAC");
    touch(root + "/notes.txt");
    touch(root + "/noext");
    touch(root + "/sub/c.ogg");
    touch(root + "/sub/deeper/d.opus");
    touch(root + "/sub/deeper/e.mp4");             // the Open dialog offers it: collected too
    touch(root + "/sub/deeper/f.jpg");             // not a media file
    touch(root + "/z.mp3/inner.wav");
    // Links are never followed, neither to files nor to folders.
    std::error_code file_link, folder_link;
    // These are the error_code overloads, so a failure to create a link is recorded instead of
    // thrown. The result is checked only after the Windows skip.
    std::filesystem::create_symlink(root + "/a.mp3", root + "/link.mp3", file_link);
    std::filesystem::create_directory_symlink(root + "/sub", root + "/sublink", folder_link);
#ifdef _WIN32
    if (file_link || folder_link) GTEST_SKIP() << "symbolic links need a privilege this Windows account lacks";
#endif
    ASSERT_FALSE(file_link) << file_link.message();
    ASSERT_FALSE(folder_link) << folder_link.message();

    // The expected order puts "B" before "a" (code-unit order). The extension test ignores case
    // (ab.FLAC), and the folder named z.mp3 is entered. notes.txt, noext, f.jpg and both links are
    // left out.
    const List got = collect_folder(root);
    const List want = {root + "/B.mp3", root + "/a.mp3", root + "/ab.FLAC", root + "/sub/c.ogg",
                       root + "/sub/deeper/d.opus", root + "/sub/deeper/e.mp4", root + "/z.mp3/inner.wav"};
    EXPECT_EQ(got, want);
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(collect_folder(root + "/missing").empty());
}

TEST(FolderScanTest, FilesDeeperThanThirtyTwoLevelsAreNotCollected) {
    TempFolder t;
    std::string dir = t.path;
    // Level n holds "n.mp3"; levels 0..33.
    for (int level = 0; level <= 33; ++level) {
        if (level > 0) {
            dir += "/d";
            mkdir_p(dir);
        }
        touch(dir + "/" + std::to_string(level) + ".mp3");
    }
    const List got = collect_folder(t.path);
    // Levels 0 through 32 are collected, which makes 33 files. The file at level 33 lies beyond
    // the depth limit.
    ASSERT_EQ(got.size(), 33u);
    for (const std::string& path : got) EXPECT_NE(file_name_part(path), "33.mp3");
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const std::string& p) { return file_name_part(p) == "32.mp3"; }));
}

TEST(FolderScanTest, OrdinalOrderIsThatOfUtf16CodeUnits) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"B.mp3", "a.mp3", true},                        // upper case first
        {"a", "ab", true},                               // a prefix first
        {"ab", "a", false},
        {"a", "a", false},
        {"\xF0\x9F\x8E\xB5", "\xEF\xBC\xA1", true},      // U+1F3B5 (surrogates D83C..) before U+FF21
        {"\xEF\xBC\xA1", "\xF0\x9F\x8E\xB5", false},
        {"\xC3\xA9", "z", false},                        // U+00E9 after 'z'
    };
    // utf16_less compares UTF-16 code units, not code points. U+1F3B5 begins with the surrogate
    // 0xD83C, which is below 0xFF21, so it sorts first even though its code point is higher.
    for (const Case& c : cases) EXPECT_EQ(utf16_less(c.a, c.b), c.less) << c.a << " / " << c.b;
}

TEST(FolderScanTest, LoadFolderListsTheFilesBesideAFileAndFindsIt) {
    TempFolder t;
    const std::string f = t.path + "/";
    touch(f + "a.mp3");
    touch(f + "B.MP3");
    touch(f + "c.txt");
    touch(f + "clip.mp4");
    mkdir_p(f + "sub.mp3");
    touch(f + "sub.mp3/inner.mp3");

    List list = {"stale"};
    // "stale" shows that the list is replaced, not appended to. Only this folder's level is
    // listed: sub.mp3/inner.mp3 and c.txt are absent, while clip.mp4 is included.
    int index = load_folder(f + "b.mp3", list);   // the name is matched without regard to case
    List sorted = list;
    // Sorting a copy compares the contents regardless of the order in which the folder lists them.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (List{f + "B.MP3", f + "a.mp3", f + "clip.mp4"}));
    ASSERT_TRUE(index >= 0 && index < 3);
    EXPECT_EQ(list[static_cast<size_t>(index)], f + "B.MP3");

    // The order is the folder's own listing, not sorted: it is what scanning it again gives.
    List again;
    load_folder(f + "a.mp3", again);
    EXPECT_EQ(again, list);

    struct Case {
        std::string path;
        List want;
        int index;
    };
    // In the first case c.txt is not a listed type, so it is appended after the three media files
    // at index 3. A bare name and an unlistable folder both give a list holding only the path
    // itself.
    const Case cases[] = {
        {f + "c.txt", {}, 3},                                      // its own type is not listed: appended
        {"song.mp3", {"song.mp3"}, 0},                             // no folder part
        {t.path + "/missing/x.mp3", {t.path + "/missing/x.mp3"}, 0},   // folder cannot be listed
    };
    for (const Case& c : cases) {
        List got = {"stale"};
        if (c.want.empty()) {
            // The folder's media files, then the file itself: it is always there to play.
            EXPECT_EQ(load_folder(c.path, got), c.index) << c.path;
            ASSERT_EQ(got.size(), 4u) << c.path;
            EXPECT_EQ(got.back(), c.path);
            // A count of exactly one shows that the appended file is not also listed a second
            // time.
            EXPECT_EQ(std::count(got.begin(), got.end(), c.path), 1) << c.path;
        } else {
            EXPECT_EQ(load_folder(c.path, got), c.index) << c.path;
            EXPECT_EQ(got, c.want) << c.path;
        }
    }
}

TEST(FolderScanTest, OpenDialogFiltersAndRandomSource) {
    const std::vector<FileFilter>& f = open_file_filters();
    // There are five filters in a fixed order: all supported, audio, video, playlists and all
    // files.
    ASSERT_EQ(f.size(), 5u);
    EXPECT_STREQ(f[0].name, "All Supported");
    const std::string all = f[0].patterns, audio = f[1].patterns;
    // "All Supported" is the table of playable extensions and the playlists; "Audio Files" is
    // the same without the video and playlist patterns.
    std::string from_table;
    for (std::string_view ext : playable_extensions()) from_table += "*" + std::string(ext) + ";";
    EXPECT_EQ(all, from_table + "*.m3u;*.m3u8;*.pls");
    std::string expected_audio = all;
    // "*.wmv;" is removed, and so is the playlist tail together with the semicolon the table left
    // before it. This derives the Audio pattern from the All Supported one.
    for (const char* drop : {"*.wmv;", ";*.m3u;*.m3u8;*.pls"}) expected_audio.erase(expected_audio.find(drop), std::string(drop).size());
    EXPECT_EQ(audio, expected_audio);
    EXPECT_STREQ(f[2].patterns, "*.wmv;*.mp4");
    EXPECT_STREQ(f[3].patterns, "*.m3u;*.m3u8;*.pls");
    EXPECT_STREQ(f[4].name, "All Files (*.*)");
    EXPECT_STREQ(f[4].patterns, "*.*");

    // The C library's rand with seed 1.
    reset_navigation();
    const int want[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int w : want) EXPECT_EQ(shuffle_rand(), w);
    // Calling reset_navigation again reseeds the generator, so the sequence restarts at 41.
    reset_navigation();
    EXPECT_EQ(shuffle_rand(), 41);
}

// ---- with the engine -------------------------------------------------------------------------

class NavigationTest : public ::testing::Test {
protected:
    // sox writes three mono 16-bit 22050 Hz files, each a 5-second 440 Hz sine at volume 0.2. Five
    // seconds leaves room for the 3.5-second seek in the Previous test.
    static void SetUpTestSuite() {
        media_ = new TempFolder();
        for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
            ASSERT_TRUE(testmedia::run_shell("sox -n -r 22050 -c 1 -b 16 " + testmedia::shell_path(media_->file(name)) +
                                             " synth 5 sine 440 vol 0.2"));
        }
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(test::start_player_env(env_));
        ui_ = env_.ui;
        speech_ = env_.speech;
        // The fake keeps no menu checks: record them here.
        ui().set_menu_check = [this](int id, bool on) { checks_.emplace_back(id, on); };
    }
    void TearDown() override { test::stop_player_env(env_); }

    static std::string file(const char* name) { return media_->file(name); }
    static List three() { return {file("one.wav"), file("two.wav"), file("three.wav")}; }
    // load replaces the entries and starts the given index playing. Without an output the test
    // stops at once.
    void load(const List& entries, int index) {
        playlist().entries = entries;
        play_item(index, true);
        ASSERT_NE(playback().output, 0u);
    }
    static engine::Active state() { return engine::channel_is_active(playback().output); }
    // "<missing>" as the default tells an absent key apart from any value actually saved.
    std::string saved(const char* section, const char* key) {
        return ini_read_string(settings_path(), section, key, "<missing>");
    }

    test::FakeUi* ui_ = nullptr;
    test::FakeSpeech* speech_ = nullptr;
    // Each set_menu_check call is recorded here in order, as an id and on/off pair.
    std::vector<std::pair<int, bool>> checks_;
    test::PlayerEnv env_;
    static TempFolder* media_;
};

TempFolder* NavigationTest::media_ = nullptr;

TEST_F(NavigationTest, NextFollowsRepeatAndShuffleAtTheEndsOfTheList) {
    constexpr int kStopped = -2;   // playback stops: the entry stays loaded, stopped
    struct Case {
        const char* what;
        int count;
        int current;
        bool shuffle;
        int repeat;
        std::vector<int> want;   // the entry after each Next, or kStopped
    };
    const Case cases[] = {
        {"middle", 3, 0, false, 0, {1, 2, kStopped}},
        {"end, repeat all", 3, 2, false, 2, {0, 1}},
        {"end, repeat off", 3, 2, false, 0, {kStopped}},
        {"repeat track", 3, 1, false, 1, {1, 1}},
        {"repeat track wins over shuffle", 3, 1, true, 1, {1}},
        // rand gives 41, 18467, 6334, 26500: 41 % 3 = 2; 18467 % 3 = 2 is the current entry, so
        // 6334 % 3 = 1; 26500 % 3 = 1 is current again, so 19169 % 3 = 2.
        {"shuffle", 3, 0, true, 0, {2, 1, 2}},
        {"shuffle with one entry stops", 1, 0, true, 0, {kStopped}},
        {"shuffle with one entry, repeat all", 1, 0, true, 2, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Navigation is reset before each case so that the shuffle case's random sequence starts
        // at 41, as traced above.
        reset_navigation();
        settings().playback.shuffle = c.shuffle;
        settings().playback.repeat_mode = c.repeat;
        List entries = three();
        // Shrinking the three files to count entries gives the one-entry cases.
        entries.resize(static_cast<size_t>(c.count));
        load(entries, c.current);
        int expected_current = c.current;
        for (int want : c.want) {
            // The handle from before Next shows whether a stopping Next kept the same stream
            // instead of reopening it.
            const engine::Handle before = playback().output;
            next_entry(true);
            ASSERT_NE(playback().output, 0u);
            if (want == kStopped) {
                EXPECT_EQ(playlist().current, expected_current);
                EXPECT_EQ(playback().output, before);   // not reopened
                EXPECT_EQ(state(), engine::Active::Stopped);
            } else {
                EXPECT_EQ(playlist().current, want);
                EXPECT_EQ(state(), engine::Active::Playing);
                expected_current = want;
            }
        }
    }
}

TEST_F(NavigationTest, NextDoesNothingOnAnEmptyListOrWhilePlayItemRuns) {
    // On an empty list Next leaves current at -1. Later, while transport().busy is set, Next is
    // ignored.
    next_entry(true);
    EXPECT_EQ(playlist().current, -1);
    load(three(), 0);
    transport().busy = true;
    next_entry(true);
    transport().busy = false;
    EXPECT_EQ(playlist().current, 0);
    // With nothing current, Next (repeat track too) starts at the first entry.
    playlist().current = -1;
    settings().playback.repeat_mode = 1;
    next_entry(true);
    EXPECT_EQ(playlist().current, 0);
}

TEST_F(NavigationTest, TheEndOfAStreamAdvancesUnlessAutoAdvanceIsOff) {
    struct Case {
        bool auto_advance;
        int repeat;
        int from;
        int want_current;
        engine::Active want_state;
    };
    const Case cases[] = {
        {true, 0, 0, 1, engine::Active::Playing},
        {false, 0, 0, 1, engine::Active::Paused},    // loaded, waiting for Play
        {false, 2, 2, 0, engine::Active::Playing},   // repeat all goes on regardless
        {false, 1, 1, 1, engine::Active::Playing},
        {true, 0, 2, 2, engine::Active::Stopped},    // the end of the list
        {false, 0, 2, 2, engine::Active::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "auto " << c.auto_advance << " repeat " << c.repeat << " from " << c.from);
        settings().playback.auto_advance = c.auto_advance;
        settings().playback.repeat_mode = c.repeat;
        load(three(), c.from);
        // The stream-end message is delivered as the main window would pass it. Repeat-all and
        // repeat-track advance even with auto-advance off, while the last entry with repeat off
        // stops.
        on_message(Message{kMsgStreamEnd, 0, 0});
        EXPECT_EQ(playlist().current, c.want_current);
        EXPECT_EQ(state(), c.want_state);
    }
}

TEST_F(NavigationTest, PreviousRestartsPastThreeSecondsElseGoesBack) {
    // Shuffle and repeat-track are both set, yet Previous ignores them.
    settings().playback.shuffle = true;       // not consulted
    settings().playback.repeat_mode = 1;
    struct Case {
        int from;
        double at;
        int want_current;
        bool restarted;   // same stream moved to 0
    };
    const Case cases[] = {
        {1, 2.5, 0, false},
        {1, 3.5, 1, true},
        {0, 1.0, 0, false},   // the first entry plays again from its start
        {2, 0.0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " at " << c.at);
        load(three(), c.from);
        seek_to(c.at);
        const engine::Handle before = playback().output;
        on_command(kCmdPrevious, 0);
        EXPECT_EQ(playlist().current, c.want_current);
        // Past 3 seconds the same stream is seeked back to 0. Otherwise a new stream opens,
        // including at entry 0, which reopens itself.
        EXPECT_EQ(playback().output == before, c.restarted);
        // The limit of 0.3 seconds allows for the playback that runs between the restart and this
        // check.
        EXPECT_LT(current_position(), 0.3);
        EXPECT_EQ(state(), engine::Active::Playing);
    }
}

TEST_F(NavigationTest, ShuffleTogglesSpeaksChecksAndSaves) {
    on_command(kCmdShuffle, 0);
    EXPECT_TRUE(settings().playback.shuffle);
    EXPECT_EQ(speech_->flush(), (List{"Shuffle on"}));
    // The settings file is read back to check the save: Shuffle holds "1" after the first toggle
    // and "0" after the second.
    EXPECT_EQ(saved("Playback", "Shuffle"), "1");
    on_command(kCmdShuffle, 0);
    EXPECT_FALSE(settings().playback.shuffle);
    EXPECT_EQ(speech_->flush(), (List{"Shuffle off"}));
    EXPECT_EQ(saved("Playback", "Shuffle"), "0");
    EXPECT_EQ(checks_, (std::vector<std::pair<int, bool>>{{kCmdShuffle, true}, {kCmdShuffle, false}}));
}

TEST_F(NavigationTest, OpenExpandsPlaylistsInTheDialogsOrder) {
    const std::string m3u = env_.app->file("list.m3u");
    ASSERT_TRUE(write_m3u(m3u, {file("three.wav"), file("two.wav")}));
    std::vector<List> answers;
    // Each Open call takes the next answer from the front of the queue.
    playlist_dialogs().choose_files = [&] {
        List a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    struct Case {
        const char* what;
        bool load_folder;
        List chosen;
        List want;                // empty: compare with the folder listing instead
        const char* want_playing; // file name
    };
    // A chosen playlist is expanded in place in the dialog's order. Duplicates are kept, as
    // two.wav shows, and a playlist is never replaced by a folder listing even with LoadFolder on.
    const Case cases[] = {
        {"several with a playlist in the middle", false, {file("one.wav"), m3u, file("two.wav")},
         {file("one.wav"), file("three.wav"), file("two.wav"), file("two.wav")}, "one.wav"},
        {"one playlist", true, {m3u}, {file("three.wav"), file("two.wav")}, "three.wav"},
        {"one file", false, {file("two.wav")}, {file("two.wav")}, "two.wav"},
        {"one file with LoadFolder", true, {file("two.wav")}, {}, "two.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings().playback.load_folder = c.load_folder;
        answers = {c.chosen};
        on_command(kCmdOpen, 0);
        if (c.want.empty()) {
            List folder;
            load_folder(file("two.wav"), folder);
            EXPECT_EQ(playlist().entries, folder);
            EXPECT_EQ(folder.size(), 3u);
        } else {
            EXPECT_EQ(playlist().entries, c.want);
        }
        ASSERT_TRUE(playlist_index_valid(playlist().current));
        EXPECT_EQ(file_name_part(playlist().entries[static_cast<size_t>(playlist().current)]), c.want_playing);
        EXPECT_EQ(state(), engine::Active::Playing);
    }

    // Cancel changes nothing.
    const List before = playlist().entries;
    // An empty choice stands for Cancel.
    answers = {List{}};
    on_command(kCmdOpen, 0);
    EXPECT_EQ(playlist().entries, before);
}

TEST_F(NavigationTest, AddFolderReplacesTheListOrSaysNothingWasFound) {
    TempFolder f;
    mkdir_p(f.path + "/cd2");
    for (const char* name : {"b.wav", "A.wav", "cd2/x.wav"}) {
        ASSERT_TRUE(testmedia::run_shell("cp " + testmedia::shell_path(file("one.wav")) + " " +
                                         testmedia::shell_path(f.path + "/" + name)));
    }
    TempFolder empty;
    touch(empty.path + "/readme.txt");

    std::string answer;
    playlist_dialogs().choose_folder = [&] { return answer; };
    playlist().entries = {"old"};
    playlist().current = 0;

    // This folder holds only readme.txt, so nothing is found, the list is kept and the result is
    // spoken.
    answer = empty.path;
    on_command(kCmdAddFolder, 0);
    EXPECT_EQ(speech_->flush(), (List{"No audio files found"}));
    EXPECT_EQ(playlist().entries, (List{"old"}));

    answer = "";   // Cancel
    // An empty answer means Cancel: nothing is said and the list stays as it was.
    on_command(kCmdAddFolder, 0);
    EXPECT_TRUE(speech_->flush().empty());

    answer = f.path;
    on_command(kCmdAddFolder, 0);
    // Add Folder descends into cd2 and sorts in code-unit order, so A.wav comes before b.wav. The
    // first entry then starts playing.
    EXPECT_EQ(testos::slashes(playlist().entries), (List{f.path + "/A.wav", f.path + "/b.wav", f.path + "/cd2/x.wav"}));
    EXPECT_EQ(playlist().current, 0);
    EXPECT_EQ(state(), engine::Active::Playing);
    EXPECT_EQ(speech_->flush(), (List{"3 files loaded"}));
}

// Add Folder with the root refuses it and leaves the list alone; with a folder over the bound
// (lowered to 2 files here) the first files play and the cut is said after the count.
TEST_F(NavigationTest, AddFolderRefusesTheRootAndSaysWhenAFolderIsCut) {
    // The guard restores the default limits even when an assertion ends the test early.
    struct LowerBound {
        LowerBound() { folder_scan_limits().max_files = 2; }
        ~LowerBound() { folder_scan_limits() = FolderScanLimits{}; }
    } lower;
    TempFolder f;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        ASSERT_TRUE(testmedia::run_shell("cp " + testmedia::shell_path(file("one.wav")) + " " +
                                         testmedia::shell_path(f.path + "/" + name)));
    }
    std::string climb;
    // Sixty-four "../" steps climb above any real depth and end at the filesystem root, since ".."
    // of the root is the root.
    for (int i = 0; i < 64; ++i) climb += "../";
    std::string answer;
    playlist_dialogs().choose_folder = [&] { return answer; };
    playlist().entries = {"old"};
    playlist().current = 0;

    answer = f.path + "/" + climb;
    on_command(kCmdAddFolder, 0);
    EXPECT_EQ(speech_->flush(), (List{"Folder skipped: a whole disk or a system folder"}));
    EXPECT_EQ(playlist().entries, (List{"old"}));

    answer = f.path;
    on_command(kCmdAddFolder, 0);
    ASSERT_EQ(playlist().entries.size(), 2u);
    EXPECT_EQ(playlist().current, 0);
    EXPECT_EQ(state(), engine::Active::Playing);
    // The file count is spoken first and the notice of the cut follows, after a comma.
    EXPECT_EQ(speech_->flush(), (List{"2 files loaded, Folder too large: only the first 2 files were added"}));
}

TEST_F(NavigationTest, OpenUrlMakesTheTextTheOnlyEntry) {
    std::string answer;
    playlist_dialogs().ask_url = [&] { return answer; };
    playlist().entries = {"old"};
    answer = "";
    // An empty answer leaves the list alone. Any other text becomes the single entry.
    on_command(kCmdOpenUrl, 0);
    EXPECT_EQ(playlist().entries, (List{"old"}));
    // Not validated here: the opener refuses what is not http or https.
    answer = "ftp://example.invalid/x.mp3";
    on_command(kCmdOpenUrl, 0);
    EXPECT_EQ(playlist().entries, (List{answer}));
}

TEST_F(NavigationTest, ASingleHandedOverFileBringsItsFolderWithLoadFolder) {
    settings().playback.load_folder = true;
    // The tick is pinned to a constant for the hand-over batching.
    startup_state().tick = [] { return 100000u; };
    playlist().entries = {"old"};
    // A single handed-over file, with LoadFolder on, brings its folder's listing in. The current
    // entry is that file's index.
    receive_hand_over(1, file("three.wav"));
    batch_open();
    List folder;
    const int index = load_folder(file("three.wav"), folder);
    EXPECT_EQ(playlist().entries, folder);
    EXPECT_EQ(playlist().current, index);
    EXPECT_EQ(file_name_part(playlist().entries[static_cast<size_t>(index)]), "three.wav");

    // Two files are a list of their own.
    receive_hand_over(1, file("two.wav"));
    // Sequence numbers 1 and 2 make a batch of two, which becomes the list in the order given with
    // no folder loading.
    receive_hand_over(2, file("one.wav"));
    batch_open();
    EXPECT_EQ(playlist().entries, (List{file("two.wav"), file("one.wav")}));
    EXPECT_EQ(playlist().current, 0);
}

TEST_F(NavigationTest, WithLoadFolderTheOpenedFileIsAlwaysInTheListAndPlays) {
    // An MPEG layer II file the Open dialog offers, and a WAV with a name the table does not know.
    testmedia::TempFolder dir;
    const std::string mp2 = testmedia::make_tone(dir.path, "talk.mp2", 1.0, "-c:a mp2 -b:a 128k");
    ASSERT_FALSE(mp2.empty());
    ASSERT_TRUE(testmedia::run_shell("cp " + testmedia::shell_path(file("one.wav")) + " " +
                                     testmedia::shell_path(dir.file("take.snd"))));
    ASSERT_TRUE(testmedia::run_shell("cp " + testmedia::shell_path(file("two.wav")) + " " +
                                     testmedia::shell_path(dir.file("other.wav"))));
    settings().playback.load_folder = true;
    // Each chosen file must end up current and playing, whether or not its type is in the
    // listing's table. other.wav shows that the rest of the folder was listed beside it.
    for (const std::string& chosen : {mp2, dir.file("take.snd")}) {
        SCOPED_TRACE(chosen);
        open_files({chosen});
        ASSERT_TRUE(playlist_index_valid(playlist().current));
        EXPECT_EQ(playlist().entries[static_cast<size_t>(playlist().current)], chosen);
        EXPECT_NE(playback().output, 0u);
        EXPECT_NE(std::find(playlist().entries.begin(), playlist().entries.end(), dir.file("other.wav")),
                  playlist().entries.end());
    }
}

TEST(FolderScanTest, LoadFolderPrefersTheFileWithExactlyItsName) {
    TempFolder t;
    const std::string f = t.path + "/";
    touch(f + "song.mp3");
    touch(f + "SONG.mp3");
    for (const char* name : {"song.mp3", "SONG.mp3"}) {
        List list;
        // A file whose name matches exactly is chosen over one that matches only when case is
        // ignored.
        const int index = load_folder(f + name, list);
#ifdef _WIN32
        // Names differing only in case are one file on Windows: the second touch found the first,
        // and either spelling finds it under the name the folder keeps.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[static_cast<size_t>(index)], f + "song.mp3");
#else
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[static_cast<size_t>(index)], f + name);
#endif
    }
}

}  // namespace
}  // namespace tl

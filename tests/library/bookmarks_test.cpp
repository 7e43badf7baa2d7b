// Resume positions, bookmarks and the library commands, on the "No sound" output with media
// made at test time and a database in the test's own folder.
#include "library/bookmarks.h"
#include "playback/resume.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/main_window.h"
#include "audio/effect_table.h"
#include "audio/tempo_processor.h"
#include "base/message_queue.h"
#include "base/settings.h"
#include "effects/effect_cycle.h"
#include "library/song_history.h"
#include "platform/paths.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/seek.h"
#include "playback/transport.h"
#include "storage/database.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/http_server.h"
#include "support/media.h"

namespace tl {
namespace {

using testmedia::TempFolder;
using Said = std::vector<std::string>;

class StorageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media_ = new TempFolder();
        // Small PCM files: 130 s and 50 s at 8 kHz.
        long_ = testmedia::make_tone(media_->path, "Long Talk.wav", 130, "-c:a pcm_s16le", 8000);
        short_ = testmedia::make_tone(media_->path, "short.wav", 50, "-c:a pcm_s16le", 8000);
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(long_.empty());
        ASSERT_FALSE(short_.empty());
        ui_ = &test::install_fake_ui();
        speech_ = &test::install_fake_speech();
        reset_settings();
        app_ = std::make_unique<TempFolder>();
        set_exe_folder_for_tests(app_->path);
        settings().playback.device_name = "No sound";
        playlist() = Playlist{};
        reset_playback_state();
        reset_transport();
        reset_database();
        library_dialogs() = LibraryDialogs{};
        ASSERT_TRUE(init_audio());
        ASSERT_TRUE(open_database());
    }
    void TearDown() override {
        free_audio();
        reset_playback_state();
        reset_transport();
        reset_database();
        library_dialogs() = LibraryDialogs{};
        test::remove_fake_speech();
        clear_messages();
        reset_ui();
        set_exe_folder_for_tests("");
        reset_settings();
        playlist() = Playlist{};
    }

    // Loads the entries and starts entry `index` paused.
    void load(const std::vector<std::string>& entries, int index = 0) {
        playlist().entries = entries;
        playlist().current = -1;   // a new list: nothing is left behind
        play_item(index, false);
        ASSERT_NE(playback().output, 0u);
    }
    void threshold(int minutes) { settings().playback.remember_pos_minutes = minutes; }

    test::FakeUi* ui_ = nullptr;
    test::FakeSpeech* speech_ = nullptr;
    std::unique_ptr<TempFolder> app_;
    static TempFolder* media_;
    static std::string long_, short_;
};

TempFolder* StorageTest::media_ = nullptr;
std::string StorageTest::long_, StorageTest::short_;

TEST_F(StorageTest, LeavingALongFileStoresItsPositionAndOpeningItResumes) {
    threshold(1);
    load({long_, short_});
    seek_to(70.0);
    play_item(1, false);   // leave the long file
    EXPECT_NEAR(load_position(long_), 70.0, 0.1);
    play_item(0, false);   // and come back: it starts where it was left
    EXPECT_NEAR(current_position(), 70.0, 0.1);
    // The short file was left below the threshold: nothing stored for it.
    EXPECT_EQ(load_position(short_), 0.0);
}

TEST_F(StorageTest, ResumeFollowsTheThresholdAndTheLength) {
    struct Case {
        const char* what;
        int minutes;
        bool long_file;
        double stored;
        double want;
    };
    const Case cases[] = {
        {"off", 0, true, 70, 0},
        {"long enough", 1, true, 70, 70},
        {"exactly the threshold", 2, true, 70, 70},   // 130 s against 120 s
        {"shorter than the threshold", 3, true, 70, 0},
        {"short file", 1, false, 20, 0},
        {"stored at the end", 1, true, 130, 0},
        {"stored past the end", 1, true, 500, 0},
        {"stored 0", 1, true, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string& file = c.long_file ? long_ : short_;
        threshold(0);
        load({file});
        save_position(file, c.stored);
        threshold(c.minutes);
        EXPECT_DOUBLE_EQ(resume_position(file), c.want) << c.what;
    }
    // A file of exactly the threshold's length counts as long.
    TempFolder dir;
    const std::string minute = testmedia::make_tone(dir.path, "minute.wav", 60, "-c:a pcm_s16le", 8000);
    threshold(0);
    load({minute});
    save_position(minute, 30);
    threshold(1);
    EXPECT_DOUBLE_EQ(resume_position(minute), 30.0);
    // Nothing loaded: nothing to resume.
    tear_down_streams();
    EXPECT_EQ(resume_position(long_), 0.0);
}

TEST_F(StorageTest, RememberFollowsTheThreshold) {
    struct Case {
        const char* what;
        int minutes;
        bool long_file;
        bool stored;
    };
    const Case cases[] = {
        {"off", 0, true, false},
        {"long enough", 1, true, true},
        {"shorter than the threshold", 3, true, false},
        {"short file", 1, false, false},
    };
    for (const Case& c : cases) {
        const std::string& file = c.long_file ? long_ : short_;
        save_position(file, 1.0);   // an older row
        threshold(c.minutes);
        load({file});
        seek_to(25.0);
        remember_position(file);
        EXPECT_NEAR(load_position(file), c.stored ? 25.0 : 1.0, 0.1) << c.what;
    }
    // With the threshold off, an old row is not applied either.
    save_position(long_, 40);
    threshold(0);
    load({short_, long_}, 1);
    EXPECT_LT(current_position(), 1.0);
}

// With RememberSpeed on, a file comes back at the speed (tempo and stretcher) stored last in its
// folder, the chapters of one book sharing it; a sub-folder or another folder has its own.
TEST_F(StorageTest, SpeedsAreKeptPerFileAndSharedByTheirFolder) {
    TempFolder dir;
    make_dirs(dir.path + "/Book/Extras");
    make_dirs(dir.path + "/Book2");
    auto tone = [&](const std::string& name) { return testmedia::make_tone(dir.path, name, 3, "-c:a pcm_s16le", 8000); };
    const std::string ch1 = tone("Book/01.wav"), ch2 = tone("Book/02.wav"), extra = tone("Book/Extras/x.wav"),
                      other = tone("Book2/y.wav");
    auto playing = [&](int index) {
        play_item(index, false);
        const TempoProcessor* tp = existing_tempo_processor();
        return tp ? std::pair{tp->tempo(), tp->kind()} : std::pair{-1000.0f, -1};
    };
    settings().listening.remember_speed = true;
    settings().listening.highest_tempo = 400;
    settings().advanced.tempo_algorithm = 1;
    load({ch1, ch2, extra, other});
    set_effect_value(kEffectTempo, 300);   // kept at once, on the speech stretcher
    settings().advanced.tempo_algorithm = 0;
    EXPECT_EQ(playing(1), (std::pair{300.0f, 1})) << "the next chapter";
    EXPECT_DOUBLE_EQ(effect_value(kEffectTempo), 300);
    // No speed in a sub-folder or a folder whose name starts alike: the tempo in force, within
    // what SoundTouch reaches.
    EXPECT_EQ(playing(2), (std::pair{200.0f, 0})) << "a sub-folder of its own";
    EXPECT_EQ(playing(3), (std::pair{200.0f, 0})) << "a folder whose name starts alike";
    set_effect_value(kEffectTempo, 50);
    EXPECT_EQ(playing(0), (std::pair{300.0f, 1})) << "the book again";
    EXPECT_EQ(playing(3), (std::pair{50.0f, 0})) << "the other folder's own";
    // The speed stays beside the position: storing one keeps the other.
    save_position(ch2, 12.5);
    std::vector<StoredSpeed> book = speeds_under(dir.path + "/Book/");
    ASSERT_FALSE(book.empty());
    EXPECT_DOUBLE_EQ(load_position(ch2), 12.5);
    EXPECT_DOUBLE_EQ(book.front().tempo, 300);
    // Off: nothing is applied and nothing stored.
    settings().listening.remember_speed = false;
    set_effect_value(kEffectTempo, 10);
    EXPECT_EQ(playing(0), (std::pair{10.0f, 0}));
    set_effect_value(kEffectTempo, 75);
    playing(1);
    book = speeds_under(dir.path + "/Book/");
    ASSERT_FALSE(book.empty());
    EXPECT_DOUBLE_EQ(book.front().tempo, 300);
}

TEST_F(StorageTest, AddBookmarkStoresTheCurrentEntryAndPosition) {
    EXPECT_TRUE(library_command(kCmdAddBookmark));   // no current entry: nothing
    EXPECT_TRUE(list_bookmarks().empty());
    EXPECT_TRUE(speech_->flush().empty());

    load({short_, long_}, 1);
    seek_to(42.0);
    for (int i = 0; i < 2; ++i) {   // twice at the same spot: two bookmarks
        EXPECT_TRUE(library_command(kCmdAddBookmark));
        EXPECT_EQ(speech_->flush(), Said{"Bookmark added"});
    }
    std::vector<BookmarkRecord> list = list_bookmarks();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, long_);
    EXPECT_NEAR(list[0].position, 42.0, 0.1);
    EXPECT_EQ(list[0].display, "Long Talk.wav @ 0:42");
    EXPECT_GT(list[0].id, list[1].id);

    // Without a database nothing is said.
    close_database();
    EXPECT_TRUE(library_command(kCmdAddBookmark));
    EXPECT_TRUE(speech_->flush().empty());
}

TEST_F(StorageTest, TheBookmarkViewFiltersByTheCurrentFileIgnoringCase) {
    add_bookmark("/Media/Talk.mp3", 10);
    add_bookmark("/media/other.mp3", 20);
    add_bookmark("/media/talk.MP3", 30);

    BookmarkView none = open_bookmark_view();   // nothing loaded: all bookmarks
    EXPECT_TRUE(none.show_all);
    EXPECT_TRUE(none.current_path.empty());
    EXPECT_EQ(none.visible.size(), 3u);

    playlist().entries = {"/MEDIA/TALK.MP3"};
    playlist().current = 0;
    BookmarkView view = open_bookmark_view();
    EXPECT_FALSE(view.show_all);
    ASSERT_EQ(view.visible.size(), 2u);
    EXPECT_EQ(view.visible[0].position, 30);   // newest first
    EXPECT_EQ(view.visible[1].position, 10);
    filter_bookmark_view(view, true);
    EXPECT_EQ(view.visible.size(), 3u);
    filter_bookmark_view(view, false);
    EXPECT_EQ(view.visible.size(), 2u);
}

TEST_F(StorageTest, DeletingRowsKeepsASelectionAndSaysSo) {
    for (int i = 0; i < 3; ++i) add_bookmark("/a.mp3", i);
    BookmarkView view = open_bookmark_view();
    ASSERT_EQ(view.visible.size(), 3u);
    EXPECT_EQ(delete_bookmark_row(view, 2), 1);    // the last row: the new last one
    EXPECT_EQ(speech_->flush(), Said{"Bookmark removed"});
    EXPECT_EQ(delete_bookmark_row(view, 0), 0);    // the first: the same row number
    EXPECT_EQ(speech_->flush(), Said{"Bookmark removed"});
    EXPECT_EQ(delete_bookmark_row(view, 5), -1);   // no such row: nothing
    EXPECT_TRUE(speech_->flush().empty());
    EXPECT_EQ(delete_bookmark_row(view, 0), -1);   // the only row: an empty list, still said
    EXPECT_EQ(speech_->flush(), Said{"Bookmark removed"});
    EXPECT_TRUE(view.visible.empty());
    EXPECT_TRUE(view.all.empty());
    EXPECT_TRUE(list_bookmarks().empty());
}

TEST_F(StorageTest, JumpingFindsThePlaylistEntryOrMakesAPlaylistOfOne) {
    // The playlist entry is found ignoring case.
    std::string upper = long_;
    for (size_t i = upper.rfind('/') + 1; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    load({short_, long_}, 0);
    BookmarkRecord b;
    b.path = upper;
    b.position = 88;
    jump_to_bookmark(b);
    EXPECT_EQ(playlist().current, 1);
    EXPECT_EQ(playlist().entries.size(), 2u);
    EXPECT_NEAR(current_position(), 88.0, 0.1);
    EXPECT_EQ(engine::channel_is_active(playback().output), engine::Active::Playing);

    // Already the current entry: it stays loaded and only moves.
    const engine::Handle output = playback().output;
    b.position = 12;
    jump_to_bookmark(b);
    EXPECT_EQ(playback().output, output);
    EXPECT_NEAR(current_position(), 12.0, 0.1);

    // Not in the playlist: the playlist becomes that file alone.
    playlist().entries = {long_};
    playlist().current = 0;
    b.path = short_;
    b.position = 33;
    jump_to_bookmark(b);
    EXPECT_EQ(playlist().entries, std::vector<std::string>{short_});
    EXPECT_EQ(playlist().current, 0);
    EXPECT_NEAR(current_position(), 33.0, 0.1);
    // Positions beyond the end are kept inside the file.
    b.position = 1000;
    jump_to_bookmark(b);
    EXPECT_LE(current_position(), 50.0);
}

TEST_F(StorageTest, CommandsOpenTheDialogs) {
    int bookmarks = 0, history = 0;
    library_dialogs().bookmarks = [&] { ++bookmarks; };
    library_dialogs().song_history = [&] { ++history; };
    EXPECT_TRUE(library_command(kCmdBookmarks));
    EXPECT_TRUE(library_command(kCmdSongHistory));
    EXPECT_FALSE(library_command(kCmdPlayPause));
    EXPECT_EQ(bookmarks, 1);
    EXPECT_EQ(history, 1);
    library_dialogs() = LibraryDialogs{};
    EXPECT_TRUE(library_command(kCmdBookmarks));   // no front end: nothing happens
}

TEST_F(StorageTest, SongHistoryRowsAndClear) {
    set_database_clock([] { return std::int64_t{1'700'000'000}; });
    add_song_history("Artist - Title");
    add_song_history("Other - Song");
    std::vector<SongHistoryEntry> list = list_song_history();
    ASSERT_EQ(list.size(), 2u);
    const std::string row = song_history_row(list[1]);
    ASSERT_EQ(row.substr(0, 15), "Artist - Title\t");
    const std::string time = row.substr(15);
    ASSERT_EQ(time.size(), 19u) << time;
    EXPECT_EQ(time.substr(0, 4), "2023");
    EXPECT_EQ(time[4], '-');
    EXPECT_EQ(time[10], ' ');
    EXPECT_EQ(time[13], ':');

    ui_->answer_yes = false;
    EXPECT_FALSE(confirm_clear_song_history());
    EXPECT_EQ(list_song_history().size(), 2u);
    ASSERT_EQ(ui_->questions.size(), 1u);
    EXPECT_EQ(ui_->questions[0], "Clear all song history?");
    ui_->answer_yes = true;
    EXPECT_TRUE(confirm_clear_song_history());
    EXPECT_TRUE(list_song_history().empty());
}

TEST_F(StorageTest, StreamTitleChangesFillTheSongHistory) {
    TempFolder dir;
    const std::string mp3 = testmedia::make_tone(dir.path, "radio.mp3", 3.0, "-c:a libmp3lame -b:a 128k");
    testhttp::Route radio;
    radio.path = "/radio";
    radio.body = testmedia::read_file(mp3);
    radio.live = true;
    radio.metaint = 8192;
    radio.headers = {"icy-name: Test Radio"};
    // 16 kB is a second of audio: the titles change two seconds apart. The title the station
    // sends at once may already be there when the stream opens; the changes after it are what
    // the history must show.
    radio.titles = {{0, "Band - First"}, {32000, "Band - Second"}, {64000, "Band - Third"}};
    testhttp::ServerGuard server({radio});
    engine::set_config(engine::Config::NetBuffer, 500);   // read little ahead of what plays

    ASSERT_TRUE(open_url(server.url("/radio"), true));
    auto newest = [] {
        std::vector<SongHistoryEntry> h = list_song_history();
        return h.empty() ? std::string() : h.front().title;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (newest() != "Band - Third" && std::chrono::steady_clock::now() < limit) {
        drain_messages(on_message);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<SongHistoryEntry> history = list_song_history();
    std::string seen;
    for (const SongHistoryEntry& e : history) seen += e.title + "|";
    ASSERT_GE(history.size(), 2u) << seen;
    EXPECT_EQ(history[0].title, "Band - Third") << seen;
    EXPECT_EQ(history[1].title, "Band - Second") << seen;
    EXPECT_LE(history.size(), 3u) << seen;
}

}  // namespace
}  // namespace tl

// Linux only: MPRIS over the D-Bus session bus (GDBus).
#ifndef _WIN32

// The MPRIS2 service on a private session bus started here: the properties and their types,
// PlayPause with its PropertiesChanged signal (seen by `gdbus monitor`), Seek and Position, and
// the volume limit.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "app/mpris.h"
#include "audio/effect_table.h"
#include "effects/effect_cycle.h"
#include "base/settings.h"
#include "platform/mpris.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "support/media.h"
#include "support/player_env.h"
#include "support/process.h"

namespace tl {
namespace {

using testmedia::TempFolder;

// One temporary folder, one tone and one private dbus-daemon are shared by the whole suite. Each
// test points DBUS_SESSION_BUS_ADDRESS at that bus, starts the player on the tone, starts the
// MPRIS service and opens a client connection to call it.
class MprisTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder();
        // The tone must be longer than the 10 000 000 µs that SetPositionBeyondTheEndIsIgnored
        // asserts.
        tone_ = testmedia::make_tone(folder_->path, "Mpris Tone.wav", 30.0, "-c:a pcm_s16le", 8000);
        // A private session bus: address and pid on two lines.
        FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        // If popen fails, address_ stays empty and SetUp skips every test.
        if (!p) return;
        char line[512];
        // The first line is the bus address and the second the pid; fgets keeps the newline, which
        // is stripped below.
        if (std::fgets(line, sizeof line, p)) address_ = line;
        if (std::fgets(line, sizeof line, p)) daemon_pid_ = std::atoi(line);
        ::pclose(p);
        while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
    }
    static void TearDownTestSuite() {
        // Only a pid that parsed is signalled. The daemon was started with --fork, so closing the
        // pipe does not end it.
        if (daemon_pid_ > 0) ::kill(daemon_pid_, SIGTERM);
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        // GTEST_SKIP here skips the body, but TearDown still runs, so TearDown copes with a
        // half-done SetUp (client_ null, env_.ui unset).
        if (address_.empty()) GTEST_SKIP() << "no dbus-daemon";
        ASSERT_FALSE(tone_.empty());
        // Keeps the old address, or notes that there was none, so TearDown can restore the
        // environment as it was.
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        had_old_ = old != nullptr;
        if (old) old_address_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        ASSERT_TRUE(test::start_player_env(env_));
        playlist().entries = {tone_};
        // A track must be playing so that PlaybackStatus, Position and Metadata have something to
        // report.
        play_item(0, true);
        ASSERT_NE(playback().output, 0u);
        mpris_start();
        // With the plain name free, the service takes it without an instance suffix.
        ASSERT_EQ(mpris_service_name(), "org.mpris.MediaPlayer2.tunelark");
        // AUTHENTICATION_CLIENT together with MESSAGE_BUS_CONNECTION makes GDBus authenticate and
        // register with the bus, so the client can address the service by its name.
        client_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override {
        // The client is released first, then the service, then the player it reads from.
        if (client_) g_object_unref(client_);
        client_ = nullptr;
        mpris_stop();
        if (env_.ui) test::stop_player_env(env_);
        if (had_old_) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_address_.c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Calls a method of the player from another thread while this one serves the bus, as the
    // toolkit's main loop does in the player.
    GVariant* call(const char* iface, const char* method, GVariant* params, const char* reply_type = nullptr) {
        // g_dbus_connection_call_sync blocks until the reply. Called on this thread, it would wait
        // for a service that only answers while this thread iterates its main context. So the call
        // runs on a worker, while this thread iterates the default context without blocking every
        // 1 ms until the reply arrives or the 5000 ms timeout ends it.
        auto future = std::async(std::launch::async, [&] {
            return g_dbus_connection_call_sync(client_, "org.mpris.MediaPlayer2.tunelark", "/org/mpris/MediaPlayer2",
                                               iface, method, params,
                                               reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            g_main_context_iteration(nullptr, FALSE);
        // Returns the reply, owned by the caller, or nullptr on error or timeout; a floating
        // params variant is consumed by the call.
        return future.get();
    }
    GVariant* get(const char* iface, const char* name) {
        // Properties.Get answers "(v)"; the boxed value is taken out and returned owned, and the
        // reply is freed.
        GVariant* reply = call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name), "(v)");
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }
    std::string get_string(const char* iface, const char* name) {
        GVariant* v = get(iface, name);
        // "?" marks a failed call or a value that is not a string, so a string comparison fails
        // visibly.
        std::string out = v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "?";
        if (v) g_variant_unref(v);
        return out;
    }
    std::int64_t get_position() {
        GVariant* v = get("org.mpris.MediaPlayer2.Player", "Position");
        // Position is an int64 in microseconds; -1 marks a failed call.
        std::int64_t out = v ? g_variant_get_int64(v) : -1;
        if (v) g_variant_unref(v);
        return out;
    }

    // Static inline members, so SetUpTestSuite fills them once for every test of the suite.
    static inline TempFolder* folder_ = nullptr;
    static inline std::string tone_;
    static inline std::string address_;
    static inline int daemon_pid_ = 0;
    std::string old_address_;
    bool had_old_ = false;
    test::PlayerEnv env_;
    GDBusConnection* client_ = nullptr;
};

TEST_F(MprisTest, GetAllGivesTheFieldsWithTheirTypes) {
    GVariant* reply = call("org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", "org.mpris.MediaPlayer2"),
                           "(a{sv})");
    ASSERT_NE(reply, nullptr);
    std::map<std::string, std::string> types;
    GVariant* dict = g_variant_get_child_value(reply, 0);
    GVariantIter it;
    g_variant_iter_init(&it, dict);
    const gchar* key;
    GVariant* value;
    std::string identity, entry;
    // "{&sv}" borrows the key from the dictionary but hands over a reference to value, which is
    // released each round.
    while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
        types[key] = g_variant_get_type_string(value);
        if (std::string(key) == "Identity") identity = g_variant_get_string(value, nullptr);
        if (std::string(key) == "DesktopEntry") entry = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
    }
    g_variant_unref(dict);
    g_variant_unref(reply);
    EXPECT_EQ(identity, "Tunelark");
    EXPECT_EQ(entry, "tunelark");
    const std::map<std::string, std::string> root{{"CanQuit", "b"}, {"CanRaise", "b"}, {"HasTrackList", "b"},
                                                  {"Identity", "s"}, {"DesktopEntry", "s"},
                                                  {"SupportedUriSchemes", "as"}, {"SupportedMimeTypes", "as"}};
    // The root interface must have exactly these seven properties with these types.
    EXPECT_EQ(types, root);

    reply = call("org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", "org.mpris.MediaPlayer2.Player"),
                 "(a{sv})");
    ASSERT_NE(reply, nullptr);
    types.clear();
    dict = g_variant_get_child_value(reply, 0);
    g_variant_iter_init(&it, dict);
    std::map<std::string, std::string> meta;
    while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
        types[key] = g_variant_get_type_string(value);
        if (std::string(key) == "Metadata") {
            GVariantIter mi;
            g_variant_iter_init(&mi, value);
            const gchar* mk;
            GVariant* mv;
            while (g_variant_iter_next(&mi, "{&sv}", &mk, &mv)) {
                meta[mk] = g_variant_get_type_string(mv);
                g_variant_unref(mv);
            }
        }
        g_variant_unref(value);
    }
    g_variant_unref(dict);
    g_variant_unref(reply);
    for (const auto& [name, type] : std::map<std::string, std::string>{
             {"PlaybackStatus", "s"}, {"Metadata", "a{sv}"}, {"Position", "x"}, {"Volume", "d"}, {"Shuffle", "b"},
             {"CanGoNext", "b"}, {"CanGoPrevious", "b"}, {"CanPlay", "b"}, {"CanPause", "b"}, {"CanSeek", "b"},
             {"CanControl", "b"}, {"Rate", "d"}})
        EXPECT_EQ(types[name], type) << name;
    EXPECT_EQ(meta["mpris:trackid"], "o");
    EXPECT_EQ(meta["mpris:length"], "x");
    EXPECT_EQ(meta["xesam:title"], "s");
    EXPECT_EQ(meta["xesam:url"], "s");
}

TEST_F(MprisTest, PlayPauseTogglesTheStatusAndSignalsIt) {
    // Brings the exported state up to date with the playing track before the first read.
    mpris_refresh();
    EXPECT_EQ(get_string("org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "Playing");
    const std::string log = folder_->file("monitor.log");
    std::remove(log.c_str());
    // exec makes the shell become gdbus, so the child process is the monitor itself.
    testproc::ChildProcess monitor({"sh", "-c", "exec gdbus monitor --session --dest org.mpris.MediaPlayer2.tunelark > " +
                                                    testmedia::shell_quote(log)});
    // The monitor is listening once it has printed its first line.
    ASSERT_FALSE(testproc::wait_for_file(log, 10).empty());
    GVariant* r = call("org.mpris.MediaPlayer2.Player", "PlayPause", nullptr);
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
    EXPECT_EQ(get_string("org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "Paused");
    std::string text;
    // Up to 100 reads 50 ms apart, about 5 s, for the signal to reach the log.
    for (int i = 0; i < 100; ++i) {
        text = testmedia::read_file(log);
        if (text.find("PropertiesChanged") != std::string::npos && text.find("'Paused'") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(text.find("org.freedesktop.DBus.Properties.PropertiesChanged"), std::string::npos) << text;
    EXPECT_NE(text.find("'PlaybackStatus': <'Paused'>"), std::string::npos) << text;
    r = call("org.mpris.MediaPlayer2.Player", "PlayPause", nullptr);
    g_variant_unref(r);
    EXPECT_EQ(get_string("org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "Playing");
}

TEST_F(MprisTest, SeekMovesThePositionByTheOffset) {
    // Pausing keeps the position still between the reads. Seek takes a relative offset in
    // microseconds, checked to within 0.2 s.
    GVariant* r = call("org.mpris.MediaPlayer2.Player", "Pause", nullptr);
    g_variant_unref(r);
    const std::int64_t before = get_position();
    r = call("org.mpris.MediaPlayer2.Player", "Seek", g_variant_new("(x)", static_cast<gint64>(10'000'000)));
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
    const std::int64_t after = get_position();
    EXPECT_NEAR(static_cast<double>(after - before), 10e6, 0.2e6);
    r = call("org.mpris.MediaPlayer2.Player", "Seek", g_variant_new("(x)", static_cast<gint64>(-4'000'000)));
    g_variant_unref(r);
    // The second seek, back 4 s, is measured from the position after the first.
    EXPECT_NEAR(static_cast<double>(get_position() - after), -4e6, 0.2e6);
}

// SetPosition within the track moves there; beyond its end it is ignored (playback goes on where
// it was, it does not end the track).
TEST_F(MprisTest, SetPositionBeyondTheEndIsIgnored) {
    GVariant* r = call("org.mpris.MediaPlayer2.Player", "Pause", nullptr);
    g_variant_unref(r);
    // SetPosition is called with the track id from Metadata, and the length sets one target inside
    // the track and one past its end.
    GVariant* meta = get("org.mpris.MediaPlayer2.Player", "Metadata");
    ASSERT_NE(meta, nullptr);
    GVariant* id = g_variant_lookup_value(meta, "mpris:trackid", G_VARIANT_TYPE_OBJECT_PATH);
    GVariant* length = g_variant_lookup_value(meta, "mpris:length", G_VARIANT_TYPE_INT64);
    ASSERT_NE(id, nullptr);
    ASSERT_NE(length, nullptr);
    const std::string track = g_variant_get_string(id, nullptr);
    const std::int64_t length_us = g_variant_get_int64(length);
    g_variant_unref(id);
    g_variant_unref(length);
    g_variant_unref(meta);
    ASSERT_GT(length_us, 10'000'000);
    auto set_position = [&](std::int64_t us) {
        GVariant* reply = call("org.mpris.MediaPlayer2.Player", "SetPosition",
                               g_variant_new("(ox)", track.c_str(), static_cast<gint64>(us)));
        if (reply) g_variant_unref(reply);
    };
    // 5 s lies inside the track. Length + 10 s lies past its end and must leave the position at 5
    // s and the status at Paused.
    set_position(5'000'000);
    EXPECT_NEAR(static_cast<double>(get_position()), 5e6, 0.2e6);
    set_position(length_us + 10'000'000);
    EXPECT_NEAR(static_cast<double>(get_position()), 5e6, 0.2e6);
    EXPECT_EQ(get_string("org.mpris.MediaPlayer2.Player", "PlaybackStatus"), "Paused");
}

TEST_F(MprisTest, VolumeAboveOneNeedsAmplification) {
    auto set_volume_prop = [&](double v) {
        GVariant* r = call("org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", "org.mpris.MediaPlayer2.Player", "Volume", g_variant_new_double(v)));
        if (r) g_variant_unref(r);
    };
    auto volume = [&] {
        GVariant* v = get("org.mpris.MediaPlayer2.Player", "Volume");
        double out = v ? g_variant_get_double(v) : -1;
        if (v) g_variant_unref(v);
        return out;
    };
    // Without allow_amplify, the volume is capped at 1.0. With it the cap is 4.0, so 9.0 reads
    // back as 4.0.
    settings().playback.allow_amplify = false;
    set_volume_prop(2.0);
    EXPECT_DOUBLE_EQ(volume(), 1.0);
    set_volume_prop(0.5);
    EXPECT_DOUBLE_EQ(volume(), 0.5);
    settings().playback.allow_amplify = true;
    set_volume_prop(2.0);
    EXPECT_DOUBLE_EQ(volume(), 2.0);
    set_volume_prop(9.0);
    EXPECT_DOUBLE_EQ(volume(), 4.0);
}

// Rate is the playing speed (tempo x rate); setting it moves the tempo, within its range.
TEST_F(MprisTest, RateIsThePlayingSpeedAndSettingItMovesTheTempo) {
    auto number = [&](const char* name) {
        GVariant* v = get("org.mpris.MediaPlayer2.Player", name);
        double out = v ? g_variant_get_double(v) : -1;
        if (v) g_variant_unref(v);
        return out;
    };
    auto set_rate = [&](double v) {
        GVariant* r = call("org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", "org.mpris.MediaPlayer2.Player", "Rate", g_variant_new_double(v)));
        if (r) g_variant_unref(r);
    };
    mpris_refresh();
    EXPECT_DOUBLE_EQ(number("Rate"), 1.0);
    EXPECT_DOUBLE_EQ(number("MinimumRate"), 0.25);
    EXPECT_DOUBLE_EQ(number("MaximumRate"), 3.0);
    // Speed is (1 + tempo/100) × rate. Asking 1.5 at rate 2 needs 0.75, so tempo -25. Asking 9.0
    // at rate 1 would need tempo 800, which is held at 200, giving 3 × 1 = 3.0. Tempo 20 at rate 1
    // gives 1.2, which requests of zero or below leave unchanged.
    struct Case { double tempo, rate, asked, tempo_after, speed; };
    const Case cases[] = {
        {0, 1, 1.5, 50, 1.5},
        {0, 2, 1.5, -25, 1.5},     // the rate stays; the tempo makes up the speed
        {0, 1, 9.0, 200, 3.0},     // held in the tempo's range
        {20, 1, 0.0, 20, 1.2},     // not a speed: ignored
        {20, 1, -1.0, 20, 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        set_effect_value(kEffectTempo, c.tempo);
        set_effect_value(kEffectRate, c.rate);
        set_rate(c.asked);
        EXPECT_DOUBLE_EQ(effect_value(kEffectTempo), c.tempo_after);
        EXPECT_DOUBLE_EQ(effect_value(kEffectRate), c.rate);
        mpris_refresh();
        EXPECT_NEAR(number("Rate"), c.speed, 1e-9);
    }
}

TEST_F(MprisTest, ASecondPlayerTakesAnInstanceName) {
    // Another connection holds the name: ours would be .instance<pid>. Here the service itself
    // is restarted while a stranger owns the plain name.
    mpris_stop();
    // The client asks for the plain name with flag 4, DBUS_NAME_FLAG_DO_NOT_QUEUE, so it owns the
    // name at once or fails rather than waiting in a queue.
    GVariant* r = g_dbus_connection_call_sync(client_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.mpris.MediaPlayer2.tunelark", 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
    // With the plain name owned by the client, mpris_start falls back to .instance followed by
    // this process's pid.
    mpris_start();
    EXPECT_EQ(mpris_service_name(), "org.mpris.MediaPlayer2.tunelark.instance" + std::to_string(::getpid()));
}

}  // namespace
}  // namespace tl

#endif  // !_WIN32

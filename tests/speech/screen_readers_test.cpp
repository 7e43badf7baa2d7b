// The Windows screen readers behind the speech bridge. The readers with a library of their own
// meet stand-ins built beside the tests (tests/standins/screen_readers), which log every call
// and take their "running" answer from the environment; the readers found by their window get
// a window of that class made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/message_queue.h"
#include "platform/paths.h"
#include "platform/screen_readers.h"
#include "speech/speech.h"
#include "speech/speech_engines.h"
#include "support/test_os.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace tl {
namespace {

using Lines = std::vector<std::string>;

#ifndef _WIN32

TEST(ScreenReaders, LinuxHasNone) {
    // Off Windows there is no reader table, and every query answers false.
    EXPECT_TRUE(screen_readers().empty());
    EXPECT_FALSE(screen_reader_running(ScreenReader::Nvda));
    EXPECT_FALSE(screen_reader_say(ScreenReader::Nvda, "text", true));
    EXPECT_FALSE(process_with_image_running("tunelark"));
}

#else

// Environment entries the test libraries read. SetUp and TearDown clear all of them, so a value
// set in one test never reaches the next.
const char* const kStandinVariables[] = {"TL_STANDIN_LOG", "TL_STANDIN_RUNNING", "TL_STANDIN_QUIT_ON_SPEAK",
                                         "TL_STANDIN_DOL_SYSTEM", "TL_STANDIN_ZDSR_STATE", "TL_STANDIN_ZDSR_INIT"};

// The library readers: the reader, its key in the stand-ins' log and environment.
struct LibraryReader {
    ScreenReader reader;
    // The prefix of the reader's lines in the call log, and its name in TL_STANDIN_RUNNING.
    const char* key;
};
// The readers loaded from a library; readers found by a window or by an automation object are
// tested further down.
const LibraryReader kLibraryReaders[] = {
    {ScreenReader::Nvda, "nvda"},
    {ScreenReader::SystemAccess, "sa"},
    {ScreenReader::Supernova, "dol"},
    {ScreenReader::Zdsr, "zdsr"},
};

// The words of a log line that only ask the reader's state or set it up.
bool is_query(const std::string& line) {
    for (const char* word : {" testIfRunning", " IsRunning", " GetSystem", " GetSpeakState", " InitTTS"})
        if (line.find(word) != std::string::npos) return true;
    // rfind(x, 0) == 0 is a prefix test, so load and unload lines count as queries too.
    return line.rfind("load ", 0) == 0 || line.rfind("unload ", 0) == 0;
}

class ScreenReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own temporary folder for the call log.
        dir = testos::make_temp_folder(testos::temp_root() + "/tl-screen-readers-XXXXXX");
        ASSERT_FALSE(dir.empty());
        log = dir + "/calls.txt";
        for (const char* name : kStandinVariables) testos::unset_env(name);
        // Clearing the speech log variable keeps the "Log" engine out of the engine table.
        testos::unset_env(kSpeechLogVariable);
        testos::set_env("TL_STANDIN_LOG", log);
        // Every test starts with the libraries that have all their functions; tests that need the
        // incomplete ones switch afterwards.
        use_standins("complete");
        // Readers keep loaded libraries and remembered answers between calls, so each test starts
        // with none.
        reset_screen_readers();
        reset_speech();
        clear_messages();
    }
    void TearDown() override {
        reset_speech();
        reset_screen_readers();
        clear_messages();
        // The speech window is cleared and the library folder is reset, so neither carries into
        // the next test.
        set_speech_window(nullptr);
        set_exe_folder_for_tests("");
        for (const char* name : kStandinVariables) testos::unset_env(name);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // The folder the readers' libraries are looked for in after the system's search.
    static void use_standins(const std::string& folder) {
        std::string path = std::string(TL_TEST_BINARY_DIR) + "/screen-readers/" + folder;
        // Every "/" becomes "\" before the folder is handed over.
        for (char& c : path)
            if (c == '/') c = '\\';
        set_exe_folder_for_tests(path);
    }
    // keys is a comma-separated list of reader keys that answer "running"; an empty string makes
    // no reader run.
    static void running(const std::string& keys) { testos::set_env("TL_STANDIN_RUNNING", keys); }

    // Every line of the stand-ins' log so far; the log starts again empty.
    Lines take_log() {
        Lines out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        in.close();
        // Removing the file after reading means each call returns only the lines logged since the
        // previous one.
        std::filesystem::remove(log);
        return out;
    }
    // The calls that ask for speech or silence, without the questions about the state.
    Lines take_calls() {
        Lines out;
        for (const std::string& line : take_log())
            if (!is_query(line)) out.push_back(line);
        return out;
    }

    void pump() {
        // Speech reaches the engines through the message queue, and only the flush message is
        // acted on here. A test therefore pumps after speak() before it looks at
        // last_speech_engine().
        drain_messages([](const Message& m) {
            if (m.msg == kMsgSpeechFlush) speech_flush();
        });
    }

    std::string dir;
    std::string log;
};

TEST_F(ScreenReaderTest, TheTableHasTheReadersInProbeOrderAfterTheLog) {
    // Windows' own voice comes last, after every reader (it speaks only when asked for).
    const Lines readers = {"JAWS", "Window eyes", "NVDA", "System access", "Supernova",
                           "ZoomText", "ZDSR", "Cobra", "UI Automation", "Windows voice"};
    auto names = [] {
        Lines out;
        for (const SpeechEngine& e : platform_speech_engines()) out.push_back(e.name);
        return out;
    };
    // The names follow the order in which the bridge probes the engines.
    EXPECT_EQ(names(), readers);
    // With the speech log variable set, the "Log" engine comes before every reader.
    testos::set_env(kSpeechLogVariable, dir + "/spoken.txt");
    Lines with_log = {"Log"};
    with_log.insert(with_log.end(), readers.begin(), readers.end());
    EXPECT_EQ(names(), with_log);
    // Cleared again, so later checks see the table without it.
    testos::unset_env(kSpeechLogVariable);
}

TEST_F(ScreenReaderTest, EachLibraryReaderRunsWhenItsLibrarySaysSo) {
    for (const LibraryReader& r : kLibraryReaders) {
        SCOPED_TRACE(r.key);
        // With no keys, the library loads but says the reader is not running.
        running("");
        EXPECT_FALSE(screen_reader_running(r.reader));
        // The reader's key still counts when other keys come before it.
        running(std::string("other,") + r.key);
        EXPECT_TRUE(screen_reader_running(r.reader));
        const Lines log = take_log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), std::string("load ") + r.key);   // loaded once, kept between calls
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string("load ") + r.key), 1);
        // Releasing the reader unloads the library, and nothing else is logged.
        screen_reader_release(r.reader);
        EXPECT_EQ(take_log(), Lines{std::string("unload ") + r.key});
    }
}

TEST_F(ScreenReaderTest, SpeechAndSilenceReachEachLibraryAsItWantsThem) {
    struct Case {
        ScreenReader reader;
        bool interrupt;
        Lines say;
    };
    // "Café ♪" is six UTF-16 units: Supernova is told 14 bytes, the terminating null included.
    const Case cases[] = {
        {ScreenReader::Nvda, false, {"nvda speakText Café ♪"}},
        {ScreenReader::Nvda, true, {"nvda cancelSpeech", "nvda speakText Café ♪"}},
        {ScreenReader::SystemAccess, false, {"sa SayW Café ♪"}},
        {ScreenReader::SystemAccess, true, {"sa SayW Café ♪"}},
        {ScreenReader::Supernova, false, {"dol Command Café ♪ 14 1"}},
        {ScreenReader::Supernova, true, {"dol Command Café ♪ 14 1"}},
        {ScreenReader::Zdsr, false, {"zdsr Speak Café ♪ queued"}},
        {ScreenReader::Zdsr, true, {"zdsr Speak Café ♪ interrupt"}},
    };
    // All four readers answer running for the whole table.
    running("nvda,sa,dol,zdsr");
    // Nvda cancels before speaking only when asked to interrupt. SystemAccess and Supernova make
    // the same call either way, and Zdsr passes the choice on as "queued" or "interrupt".
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(screen_reader_name(c.reader)) + (c.interrupt ? " interrupting" : ""));
        EXPECT_TRUE(screen_reader_say(c.reader, "Café ♪", c.interrupt));
        EXPECT_EQ(take_calls(), c.say);
    }
    // Each reader's own stop call, one for each reader.
    const std::pair<ScreenReader, const char*> stops[] = {
        {ScreenReader::Nvda, "nvda cancelSpeech"},
        {ScreenReader::SystemAccess, "sa StopAudio"},
        {ScreenReader::Supernova, "dol Action 141"},
        {ScreenReader::Zdsr, "zdsr StopSpeak"},
    };
    for (const auto& [reader, call] : stops) {
        EXPECT_TRUE(screen_reader_stop(reader)) << screen_reader_name(reader);
        EXPECT_EQ(take_calls(), Lines{call});
    }
}

// The incomplete libraries lack a needed function. Each call therefore loads the library, finds
// the function missing, unloads it and reports false.
TEST_F(ScreenReaderTest, ALibraryLackingAFunctionIsFreedAndTriedAgainNextTime) {
    use_standins("incomplete");
    running("nvda,sa,zdsr");
    const LibraryReader lacking[] = {{ScreenReader::Nvda, "nvda"},
                                     {ScreenReader::SystemAccess, "sa"},
                                     {ScreenReader::Zdsr, "zdsr"}};
    for (const LibraryReader& r : lacking) {
        SCOPED_TRACE(r.key);
        const std::string load = std::string("load ") + r.key;
        const std::string unload = std::string("unload ") + r.key;
        EXPECT_FALSE(screen_reader_running(r.reader));
        EXPECT_FALSE(screen_reader_say(r.reader, "lost", false));
        EXPECT_FALSE(screen_reader_stop(r.reader));
        Lines log = take_log();
        // Loaded and freed at every call, and never asked anything (ZDSR's set-up aside).
        std::erase_if(log, [](const std::string& l) { return l == "zdsr InitTTS 0 null"; });
        // Three calls give three load and unload pairs. The failure is not remembered, which is
        // why the complete libraries work at once afterwards.
        EXPECT_EQ(log, (Lines{load, unload, load, unload, load, unload}));
    }
    use_standins("complete");
    for (const LibraryReader& r : lacking) EXPECT_TRUE(screen_reader_running(r.reader)) << r.key;
}

// This incomplete library can say whether the reader runs and can stop it, but has no command to
// speak, so only speaking fails.
TEST_F(ScreenReaderTest, SupernovaWithoutItsCommandRunsButCannotSpeak) {
    use_standins("incomplete");
    running("dol");
    EXPECT_TRUE(screen_reader_running(ScreenReader::Supernova));
    EXPECT_FALSE(screen_reader_say(ScreenReader::Supernova, "lost", true));
    EXPECT_TRUE(screen_reader_stop(ScreenReader::Supernova));
    EXPECT_EQ(take_calls(), Lines{"dol Action 141"});
}

TEST_F(ScreenReaderTest, ZdsrThatFailsToStartIsFreed) {
    running("zdsr");
    // With the start-up answer set to 2, InitTTS fails and the library is unloaded at once.
    testos::set_env("TL_STANDIN_ZDSR_INIT", "2");
    EXPECT_FALSE(screen_reader_running(ScreenReader::Zdsr));
    EXPECT_EQ(take_log(), (Lines{"load zdsr", "zdsr InitTTS 0 null", "unload zdsr"}));
    // Once the variable is cleared, the next check loads the library again and succeeds: the
    // failed start is not remembered.
    testos::unset_env("TL_STANDIN_ZDSR_INIT");
    EXPECT_TRUE(screen_reader_running(ScreenReader::Zdsr));
}

// Only the values marked true mean running: 1, 4 and 8 for Supernova's system answer, and 3 and 4
// for Zdsr's speaking state. Every other value shown does not.
TEST_F(ScreenReaderTest, WhichAnswersMeanRunning) {
    struct Case {
        const char* variable;
        const char* value;
        ScreenReader reader;
        bool running;
    };
    const Case cases[] = {
        {"TL_STANDIN_DOL_SYSTEM", "1", ScreenReader::Supernova, true},
        {"TL_STANDIN_DOL_SYSTEM", "4", ScreenReader::Supernova, true},
        {"TL_STANDIN_DOL_SYSTEM", "8", ScreenReader::Supernova, true},
        {"TL_STANDIN_DOL_SYSTEM", "0", ScreenReader::Supernova, false},
        {"TL_STANDIN_DOL_SYSTEM", "2", ScreenReader::Supernova, false},
        {"TL_STANDIN_DOL_SYSTEM", "3", ScreenReader::Supernova, false},
        {"TL_STANDIN_ZDSR_STATE", "3", ScreenReader::Zdsr, true},
        {"TL_STANDIN_ZDSR_STATE", "4", ScreenReader::Zdsr, true},
        {"TL_STANDIN_ZDSR_STATE", "0", ScreenReader::Zdsr, false},
        {"TL_STANDIN_ZDSR_STATE", "1", ScreenReader::Zdsr, false},
        {"TL_STANDIN_ZDSR_STATE", "2", ScreenReader::Zdsr, false},
        {"TL_STANDIN_ZDSR_STATE", "5", ScreenReader::Zdsr, false},
    };
    for (const Case& c : cases) {
        testos::set_env(c.variable, c.value);
        EXPECT_EQ(screen_reader_running(c.reader), c.running) << c.variable << "=" << c.value;
        // Cleared after each case, so the next case starts from the default answer.
        testos::unset_env(c.variable);
    }
}

// The order in TL_STANDIN_RUNNING does not matter; the running reader earliest in the engine table
// speaks. With no keys, no reader speaks and last_speech_engine() is empty.
TEST_F(ScreenReaderTest, AnEarlierReaderInTheTableWins) {
    const std::pair<const char*, const char*> cases[] = {
        {"zdsr,dol,sa,nvda", "NVDA"},
        {"zdsr,dol,sa", "System access"},
        {"zdsr,dol", "Supernova"},
        {"zdsr", "ZDSR"},
        {"", ""},
    };
    for (const auto& [keys, winner] : cases) {
        SCOPED_TRACE(keys);
        running(keys);
        // The engines are installed and started again in each case, so no choice carries over from
        // the case before.
        set_speech_engines(platform_speech_engines());
        speech_startup();
        speak("hello", false);
        pump();
        EXPECT_EQ(last_speech_engine(), winner);
        speech_shutdown();
        // Shutting down released the readers; their log lines are thrown away before the next
        // case.
        take_log();
    }
}

TEST_F(ScreenReaderTest, AReaderThatStopsMidRequestHandsTheTextToTheNext) {
    // Nvda answers running but stops when asked to speak. The bridge unloads it and hands the same
    // text to the next reader in the table.
    running("nvda,sa");
    testos::set_env("TL_STANDIN_QUIT_ON_SPEAK", "nvda");
    set_speech_engines(platform_speech_engines());
    speech_startup();
    speak("Playing", false);
    pump();
    EXPECT_EQ(last_speech_engine(), "System access");
    const Lines log = take_log();
    // Gives the index of a line in the log, or log.size() when the line is absent.
    auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    ASSERT_LT(at("nvda speakText Playing"), static_cast<long>(log.size()));
    ASSERT_LT(at("sa SayW Playing"), static_cast<long>(log.size()));
    EXPECT_LT(at("nvda speakText Playing"), at("unload nvda"));   // NVDA let go, then the next one
    EXPECT_LT(at("unload nvda"), at("sa SayW Playing"));
    // The next request goes straight to SystemAccess, and no call reaches Nvda again.
    speak("Paused", false);
    pump();
    EXPECT_EQ(last_speech_engine(), "System access");
    EXPECT_EQ(take_calls(), Lines{"sa SayW Paused"});
}

TEST_F(ScreenReaderTest, InterruptingThroughTheBridgeCancelsFirst) {
    running("nvda");
    set_speech_engines(platform_speech_engines());
    speech_startup();
    speak("Next track", true);
    pump();
    EXPECT_EQ(last_speech_engine(), "NVDA");
    // The bridge stops first, then NVDA's own interrupt cancels again before speaking.
    EXPECT_EQ(take_calls(), (Lines{"nvda cancelSpeech", "nvda cancelSpeech", "nvda speakText Next track"}));
}

// ---- the readers found by a window of theirs ----------------------------------------------------

// A window title for a failure message (the titles here are plain ASCII).
std::string narrow_label(const wchar_t* text) {
    std::string out;
    // Casts each wide character to char, which is right only for ASCII; the loop stops at the
    // terminating null.
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

// Every message gets the system's default handling.
LRESULT CALLBACK plain_window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ::DefWindowProcW(w, m, wp, lp); }

// A hidden top-level window of the given class and title, destroyed with the object.
struct ReaderWindow {
    HWND hwnd = nullptr;
    // Registering a class that an earlier case already registered fails, but CreateWindowExW can
    // still use the earlier registration, so the result is not checked. Without WS_VISIBLE the
    // window is never shown.
    ReaderWindow(const wchar_t* window_class, const wchar_t* title) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = plain_window_proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = window_class;
        ::RegisterClassW(&wc);
        hwnd = ::CreateWindowExW(0, window_class, title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    }
    ~ReaderWindow() {
        // hwnd stays null when creation failed, and tests assert that it is set.
        if (hwnd) ::DestroyWindow(hwnd);
    }
};

TEST_F(ScreenReaderTest, WindowReadersRunWhileTheirWindowIsThere) {
    struct Case {
        const wchar_t* window_class;
        const wchar_t* title;
        ScreenReader reader;
        bool running;
    };
    // JFWUI2 counts under any title. GWMExternalControl counts only with the title "External
    // Control", and ZXSPEECHWNDCLASS only with the full "ZoomText Speech Processor". The right
    // title on another class does not count.
    const Case cases[] = {
        {L"JFWUI2", L"", ScreenReader::Jaws, true},
        {L"JFWUI2", L"Any title", ScreenReader::Jaws, true},
        {L"GWMExternalControl", L"External Control", ScreenReader::WindowEyes, true},
        {L"GWMExternalControl", L"Something else", ScreenReader::WindowEyes, false},
        {L"ZXSPEECHWNDCLASS", L"ZoomText Speech Processor", ScreenReader::ZoomText, true},
        {L"ZXSPEECHWNDCLASS", L"ZoomText", ScreenReader::ZoomText, false},
        {L"TunelarkOtherWindow", L"External Control", ScreenReader::WindowEyes, false},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(screen_reader_name(c.reader)) + " " + narrow_label(c.title);
        EXPECT_FALSE(screen_reader_running(c.reader)) << label;
        {
            ReaderWindow window(c.window_class, c.title);
            ASSERT_NE(window.hwnd, nullptr) << label;
            EXPECT_EQ(screen_reader_running(c.reader), c.running) << label;
        }
        // Once the window is destroyed the reader no longer runs, so a window reader is checked
        // again at each call rather than remembered.
        EXPECT_FALSE(screen_reader_running(c.reader)) << label;
    }
}

TEST_F(ScreenReaderTest, AWindowReaderWithoutItsObjectFailsQuietlyAndKeepsItsPlace) {
    // JAWS' window without JAWS' automation object: it still runs, so the bridge counts the
    // request as done by it rather than handing it to NVDA further down.
    ReaderWindow window(L"JFWUI2", L"");
    ASSERT_NE(window.hwnd, nullptr);
    // Say and stop fail without the automation object, yet the reader still answers running.
    EXPECT_FALSE(screen_reader_say(ScreenReader::Jaws, "hello", true));
    EXPECT_FALSE(screen_reader_stop(ScreenReader::Jaws));
    running("nvda");
    set_speech_engines(platform_speech_engines());
    speech_startup();
    speak("hello", false);
    pump();
    EXPECT_EQ(last_speech_engine(), "JAWS");
    // Nvda's library receives no speech call.
    EXPECT_EQ(take_calls(), Lines{});
}

TEST_F(ScreenReaderTest, AutomationReadersAbsentFromTheSystemNeitherRunNorSpeak) {
    // Nothing is registered in this fixture, so none of these readers can create its object.
    for (ScreenReader reader : {ScreenReader::Jaws, ScreenReader::WindowEyes, ScreenReader::ZoomText,
                                ScreenReader::Cobra}) {
        SCOPED_TRACE(screen_reader_name(reader));
        EXPECT_FALSE(screen_reader_running(reader));
        EXPECT_FALSE(screen_reader_say(reader, "hello", true));
        EXPECT_FALSE(screen_reader_stop(reader));
        // Releasing a reader that never created anything.
        screen_reader_release(reader);
    }
}

// ---- the automation objects, against a stand-in registered for this user ------------------------

constexpr const wchar_t* kStandinClass = L"{5E1F0C2A-7B3D-4C8E-9A61-2F4D8B7C3E90}";
// SetUp registers the test automation DLL under kStandinClass, which every prog id a test
// registers points to, and also under this id. The ZoomText test never registers a prog id, so its
// object is reached through this id.
constexpr const wchar_t* kZoomTextClass = L"{30BB8BE8-4275-4042-90DA-5F9698744F19}";
// Every prog id a test may register; TearDown removes each of them, whether registered or not.
const wchar_t* const kProgIds[] = {L"FreedomSci.JawsApi", L"JFWApi", L"JFWApi.1", L"GWSpeak.Speak",
                                   L"CBR_Broker.cBroker"};

// Registered for this user as an installer without rights would; wine 8 does not merge the
// user's classes into the classes every program sees, so there the machine's classes (of the
// tests' own wine prefix) take the registration.
HKEY classes_owner() { return testos::under_wine() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Writes a REG_SZ value under Software\Classes in classes_owner(). The size is in bytes and
// includes the terminating null, so "Apartment", 9 characters, is written as 20 bytes; a null name
// writes the key's default value.
bool set_class_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY k = nullptr;
    if (::RegCreateKeyExW(classes_owner(), (L"Software\\Classes\\" + key).c_str(), 0, nullptr, 0, KEY_WRITE,
                          nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = ::RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

// The result is ignored, so removing a key that was never made does no harm.
void remove_class_key(const std::wstring& key) {
    ::RegDeleteTreeW(classes_owner(), (L"Software\\Classes\\" + key).c_str());
}

// Adds an in-process server registration of the test automation DLL for both class ids on top of
// the base set-up, and removes every class key that it or a test made.
class AutomationReaderTest : public ScreenReaderTest {
protected:
    void SetUp() override {
        ScreenReaderTest::SetUp();
        // The DLL built beside the tests; its path gets backslashes.
        std::string dll = std::string(TL_TEST_BINARY_DIR) + "/screen-readers/automation/tunelark_automation_standin.dll";
        for (char& c : dll)
            if (c == '/') c = '\\';
        const std::wstring wide_dll(dll.begin(), dll.end());   // the build folder's path is ASCII
        for (const wchar_t* id : {kStandinClass, kZoomTextClass}) {
            const std::wstring server = std::wstring(L"CLSID\\") + id + L"\\InprocServer32";
            ASSERT_TRUE(set_class_value(server, nullptr, wide_dll));
            // Each class id gets the DLL as its in-process server, with apartment threading.
            ASSERT_TRUE(set_class_value(server, L"ThreadingModel", L"Apartment"));
        }
    }
    void TearDown() override {
        reset_screen_readers();   // the objects go before their registration
        for (const wchar_t* prog_id : kProgIds) remove_class_key(prog_id);
        remove_class_key(std::wstring(L"CLSID\\") + kStandinClass);
        remove_class_key(std::wstring(L"CLSID\\") + kZoomTextClass);
        // The base teardown runs last, after the registry is cleaned.
        ScreenReaderTest::TearDown();
    }
    static void register_prog_id(const wchar_t* prog_id) {
        // Gives the prog id a CLSID subkey whose default value is the test class id. An
        // ASSERT_TRUE in a void helper returns only from the helper on failure.
        ASSERT_TRUE(set_class_value(std::wstring(prog_id) + L"\\CLSID", nullptr, kStandinClass));
    }
};

TEST_F(AutomationReaderTest, JawsIsFoundUnderEachOfItsThreeNames) {
    // Before any prog id is registered, saying fails.
    EXPECT_FALSE(screen_reader_say(ScreenReader::Jaws, "hello", true));   // none registered
    for (const wchar_t* prog_id : {L"FreedomSci.JawsApi", L"JFWApi", L"JFWApi.1"}) {
        SCOPED_TRACE(narrow_label(prog_id));
        register_prog_id(prog_id);
        EXPECT_TRUE(screen_reader_say(ScreenReader::Jaws, "hello", true));
        // The object is created at the first request. The final 1 of SayString is the interrupt
        // choice, as the 0 for a request without interrupt in the next test shows.
        EXPECT_EQ(take_log(), (Lines{"create", "SayString hello 1"}));
        screen_reader_release(ScreenReader::Jaws);
        EXPECT_EQ(take_log(), Lines{"release"});
        // Removed again, so the next name is tried alone.
        remove_class_key(prog_id);
    }
}

TEST_F(AutomationReaderTest, JawsSaysAndStopsAndItsAnswerCounts) {
    register_prog_id(L"JFWApi");
    EXPECT_TRUE(screen_reader_say(ScreenReader::Jaws, "Café ♪", false));
    EXPECT_TRUE(screen_reader_stop(ScreenReader::Jaws));
    EXPECT_EQ(take_log(), (Lines{"create", "SayString Café ♪ 0", "StopSpeech"}));   // one object for both
    // With the object answering false, say and stop report failure, yet the object is kept: no new
    // "create" is logged.
    testos::set_env("TL_STANDIN_COM_ANSWER", "false");
    EXPECT_FALSE(screen_reader_say(ScreenReader::Jaws, "no", true));
    EXPECT_FALSE(screen_reader_stop(ScreenReader::Jaws));
    EXPECT_EQ(take_log(), (Lines{"SayString no 1", "StopSpeech"}));
    testos::unset_env("TL_STANDIN_COM_ANSWER");
}

TEST_F(AutomationReaderTest, WindowEyesTakesTheTextAlone) {
    // No prog id is registered yet.
    EXPECT_FALSE(screen_reader_say(ScreenReader::WindowEyes, "hello", true));
    register_prog_id(L"GWSpeak.Speak");
    testos::set_env("TL_STANDIN_COM_ANSWER", "false");   // its answers are not read
    // Say and stop still succeed, though the object answers false.
    EXPECT_TRUE(screen_reader_say(ScreenReader::WindowEyes, "hello", true));
    EXPECT_TRUE(screen_reader_stop(ScreenReader::WindowEyes));
    screen_reader_release(ScreenReader::WindowEyes);
    EXPECT_EQ(take_log(), (Lines{"create", "SpeakString hello", "Silence", "release"}));
    testos::unset_env("TL_STANDIN_COM_ANSWER");
}

TEST_F(AutomationReaderTest, CobraKeepsOnlyItsSpeechObject) {
    register_prog_id(L"CBR_Broker.cBroker");
    EXPECT_TRUE(screen_reader_say(ScreenReader::Cobra, "hello", true));
    // The broker and the object between are let go before the first word.
    EXPECT_EQ(take_log(), (Lines{"create", "GetCobra", "ProcObj", "release", "release", "speechout hello"}));
    EXPECT_TRUE(screen_reader_stop(ScreenReader::Cobra));
    // The kept speech object serves the stop without a new creation.
    EXPECT_EQ(take_log(), Lines{"speechStop"});
    screen_reader_release(ScreenReader::Cobra);
    EXPECT_EQ(take_log(), Lines{"release"});
}

TEST_F(AutomationReaderTest, ZoomTextSpeaksThroughItsCurrentVoice) {
    // Without its window, no object is created at all.
    EXPECT_FALSE(screen_reader_say(ScreenReader::ZoomText, "hello", true));   // no window
    EXPECT_EQ(take_log(), Lines{});
    ReaderWindow window(L"ZXSPEECHWNDCLASS", L"ZoomText Speech Processor");
    ASSERT_NE(window.hwnd, nullptr);
    EXPECT_TRUE(screen_reader_say(ScreenReader::ZoomText, "hello", true));
    // An interrupting request sets Interrupt to -1 before Speak and back to 0 after. The current
    // voice is fetched for each request and released once the request is done.
    EXPECT_EQ(take_log(), (Lines{"create", "Speech", "CurrentVoice", "Interrupt -1", "Speak hello", "Interrupt 0",
                                 "release"}));
    // The created objects stay between requests; only the voice is fetched again.
    EXPECT_TRUE(screen_reader_say(ScreenReader::ZoomText, "again", false));
    EXPECT_EQ(take_log(), (Lines{"CurrentVoice", "Speak again", "release"}));
    EXPECT_TRUE(screen_reader_stop(ScreenReader::ZoomText));
    EXPECT_EQ(take_log(), (Lines{"CurrentVoice", "Stop", "release"}));
    // A failed step lets go of everything; the next request starts over.
    testos::set_env("TL_STANDIN_COM_ANSWER", "false");
    EXPECT_FALSE(screen_reader_say(ScreenReader::ZoomText, "lost", false));
    // After the failed Speak, three releases follow: the voice and the two kept objects.
    EXPECT_EQ(take_log(), (Lines{"CurrentVoice", "Speak lost", "release", "release", "release"}));
    testos::unset_env("TL_STANDIN_COM_ANSWER");
    EXPECT_TRUE(screen_reader_say(ScreenReader::ZoomText, "back", false));
    // The next request creates everything again.
    EXPECT_EQ(take_log(), (Lines{"create", "Speech", "CurrentVoice", "Speak back", "release"}));
    screen_reader_release(ScreenReader::ZoomText);
    // Releasing the reader lets go of the two kept objects.
    EXPECT_EQ(take_log(), (Lines{"release", "release"}));
}

TEST_F(ScreenReaderTest, ProcessSearchMatchesPartOfTheImagePathWithoutCase) {
    // The running test program's own image name matches, in any letter case.
    EXPECT_TRUE(process_with_image_running("tunelark_tests.exe"));
    EXPECT_TRUE(process_with_image_running("TUNELARK_Tests.EXE"));
    EXPECT_FALSE(process_with_image_running("tunelark-no-such-program.exe"));
}

TEST_F(ScreenReaderTest, CobraIsFoundByItsProgramAndTheAnswerIsRemembered) {
    EXPECT_FALSE(screen_reader_running(ScreenReader::Cobra));
    reset_screen_readers();   // forget that answer
    // A program named cobra.exe (a copy of a stand-in), held suspended for the test.
    const std::string program = dir + "/Cobra.exe";
    // A copy of a test program under the name Cobra.exe. It is started suspended, so it exists as
    // a process without running.
    std::filesystem::copy_file(std::string(TL_TEST_BINARY_DIR) + "/yt-dlp-standin.exe", program);
    std::wstring command = L"\"" + std::wstring(program.begin(), program.end()) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                 nullptr, &si, &pi));
    // The process is found by its image name, ignoring case.
    EXPECT_TRUE(screen_reader_running(ScreenReader::Cobra));
    ::TerminateProcess(pi.hProcess, 0);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_TRUE(screen_reader_running(ScreenReader::Cobra));   // the search is not made again yet
    reset_screen_readers();
    // After the reset the search runs again, and the process is gone.
    EXPECT_FALSE(screen_reader_running(ScreenReader::Cobra));
}

TEST_F(ScreenReaderTest, UiAutomationNeedsTheWindowAndTheSystemsFunction) {
    EXPECT_FALSE(screen_reader_running(ScreenReader::UiAutomation));   // no window given
    ReaderWindow window(L"TunelarkMainWindowStandin", L"Tunelark");
    ASSERT_NE(window.hwnd, nullptr);
    // The reader needs the speech window given to it.
    set_speech_window(window.hwnd);
    HMODULE core = ::LoadLibraryW(L"uiautomationcore.dll");
    // Whether this system's uiautomationcore.dll exports UiaRaiseNotificationEvent decides the
    // expected answer.
    const bool has_function = core && ::GetProcAddress(core, "UiaRaiseNotificationEvent") != nullptr;
    if (core) ::FreeLibrary(core);
    EXPECT_EQ(screen_reader_running(ScreenReader::UiAutomation), has_function);   // wine 8 lacks it
    if (has_function) {
        EXPECT_TRUE(screen_reader_say(ScreenReader::UiAutomation, "hello", true));
    }
    set_speech_window(nullptr);
    // Without a speech window the reader no longer runs, so the window is looked at on each check.
    EXPECT_FALSE(screen_reader_running(ScreenReader::UiAutomation));
}

#endif

}  // namespace
}  // namespace tl

// File types as the user's defaults: register all through one xdg-mime run (a stand-in that
// edits mimeapps.list as the real one does and logs its calls), a second run that starts
// nothing, unregister putting back what was there, and the desktop entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <fstream>
#include <sstream>

#include "app/file_types.h"
#include "base/ini_file.h"
#include "base/settings.h"
#include "platform/file_types.h"
#include "platform/paths.h"
#include "support/fake_speech.h"
#include "support/fake_ui.h"
#include "support/media.h"
#include "support/process.h"
#include "support/test_os.h"

namespace tl {
namespace {

using testmedia::TempFolder;

// A file that is missing or unreadable yields an empty string, so xdg_mime_runs counts 0 before
// the first call.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Only newline characters are counted. Each run of the script appends one line ending in a
// newline, so the count equals the number of runs.
int count_lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Sets an environment variable for the life of the record.
struct EnvVar {
    std::string name;
    std::string old;
    bool had;
    // The constructor records whether the variable existed, and its old value, before overwriting
    // it. The destructor then restores that value or unsets the variable.
    EnvVar(const char* n, const std::string& value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        if (had) old = v;
        tl::testos::set_env(n, value);
    }
    ~EnvVar() {
        if (had) tl::testos::set_env(name, old);
        else tl::testos::unset_env(name);
    }
};

// The table has 49 rows, from .mp3 to .m4v, and five extensions carry no MIME type.
// supported_mime_types lists each type once: audio/midi appears once although three extensions
// share it. mime_type_line joins the types with ';', so its first 21 characters are "audio/mpeg;"
// (11) plus "audio/mp2;" (10).
TEST(FileTypeTable, FortyNineExtensionsAndTheirTypes) {
    const auto& table = extension_types();
    ASSERT_EQ(table.size(), 49u);
    EXPECT_STREQ(table.front().extension, ".mp3");
    EXPECT_STREQ(table.back().extension, ".m4v");
    for (const char* untyped : {".mp1", ".alac", ".rmi", ".cda", ".umx"}) {
        bool found = false;
        for (const auto& row : table)
            if (std::string(row.extension) == untyped) {
                found = true;
                EXPECT_TRUE(row.types.empty()) << untyped;
            }
        EXPECT_TRUE(found) << untyped;
    }
    for (const auto& row : table) {
        if (std::string(row.extension) == ".ts") {
            EXPECT_EQ(std::string(row.types.at(0)), "video/mp2t");
        }
    }
    const std::vector<std::string> types = supported_mime_types();
    EXPECT_EQ(types.front(), "audio/mpeg");
    EXPECT_EQ(std::count(types.begin(), types.end(), "audio/midi"), 1);   // three extensions, one type
    EXPECT_EQ(mime_type_line().substr(0, 21), "audio/mpeg;audio/mp2;");
}

// A plain path stays unquoted and gains " %F". A space forces double quotes, and "%" is doubled.
// Per the rows, "$" and '"' each get two backslashes before them, and one backslash in the path
// becomes four in the line.
TEST(FileTypeTable, DesktopExecQuoting) {
    struct Case {
        const char* program;
        const char* exec;
    };
    const Case cases[] = {
        {"/opt/tunelark/tunelark", "/opt/tunelark/tunelark %F"},
        {"/home/a b/tunelark", "\"/home/a b/tunelark\" %F"},
        {"/x/$HOME/tunelark", "\"/x/\\\\$HOME/tunelark\" %F"},
        {"/x/a\"b/tunelark", "\"/x/a\\\\\"b/tunelark\" %F"},
        {"/x/back\\slash", "\"/x/back\\\\\\\\slash\" %F"},
        {"/x/100%/tunelark", "/x/100%%/tunelark %F"},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop_exec_line(c.program), c.exec) << c.program;
}

#ifndef _WIN32
// Linux only from here: the default applications kept by xdg-mime in mimeapps.list.
class FileTypesTest : public ::testing::Test {
protected:
    // The XDG config and data homes point into the temporary home, so mimeapps.list and the
    // desktop entry are written there. The executable folder points at app_.
    void SetUp() override {
        test::install_fake_ui();
        speech_ = &test::install_fake_speech();
        reset_settings();
        set_exe_folder_for_tests(app_.path);
        // These are held in unique_ptr so the variables stay set until the fixture is destroyed,
        // after TearDown has run.
        config_ = std::make_unique<EnvVar>("XDG_CONFIG_HOME", home_.file("config"));
        data_ = std::make_unique<EnvVar>("XDG_DATA_HOME", home_.file("data"));
        log_ = std::make_unique<EnvVar>("FAKE_XDG_MIME_LOG", home_.file("calls.log"));
        const std::string script = home_.file("xdg-mime");
        // The Python script logs its arguments to FAKE_XDG_MIME_LOG and exits 2 unless it is
        // called as "default ENTRY TYPE...". It then sets each TYPE to "ENTRY;" under [Default
        // Applications]. optionxform=str keeps the case of the type names, and interpolation=None
        // leaves '%' untouched.
        std::ofstream(script) << "#!" << testproc::python3() << "\n"
            "import configparser, os, sys\n"
            "open(os.environ['FAKE_XDG_MIME_LOG'], 'a').write(' '.join(sys.argv[1:]) + '\\n')\n"
            "if len(sys.argv) < 4 or sys.argv[1] != 'default': sys.exit(2)\n"
            "folder = os.environ['XDG_CONFIG_HOME']\n"
            "os.makedirs(folder, exist_ok=True)\n"
            "path = os.path.join(folder, 'mimeapps.list')\n"
            "cp = configparser.ConfigParser(interpolation=None, delimiters=('=',))\n"
            "cp.optionxform = str\n"
            "cp.read(path)\n"
            "if not cp.has_section('Default Applications'): cp.add_section('Default Applications')\n"
            "for t in sys.argv[3:]: cp.set('Default Applications', t, sys.argv[2] + ';')\n"
            "with open(path, 'w') as f: cp.write(f, space_around_delimiters=False)\n";
        // chmod +x is needed because the script is run directly through its "#!" line.
        ASSERT_TRUE(testmedia::run_shell("chmod +x " + testmedia::shell_path(script)));
        set_xdg_mime_program_for_tests(script);
    }
    void TearDown() override {
        // Waiting for the worker comes first, so no background xdg-mime run outlives the program
        // override or the settings being reset.
        wait_file_types_worker();
        set_xdg_mime_program_for_tests("");
        test::remove_fake_speech();
        reset_ui();
        set_exe_folder_for_tests("");
        reset_settings();
    }
    void write_mimeapps(const std::string& text) {
        make_dirs(home_.file("config"));
        std::ofstream(user_mimeapps_path()) << text;
    }
    int xdg_mime_runs() { return count_lines(read_file(home_.file("calls.log"))); }

    TempFolder app_, home_;
    std::unique_ptr<EnvVar> config_, data_, log_;
    test::FakeSpeech* speech_ = nullptr;
};

// The return value is the number of types handed over. All of them go to one xdg-mime run, and a
// second call returns 0 and starts no process, so the log keeps one line.
TEST_F(FileTypesTest, RegisterAllWritesEveryTypeOnceAndASecondRunStartsNothing) {
    const int n = register_all_file_types();
    EXPECT_EQ(n, static_cast<int>(supported_mime_types().size()));
    wait_file_types_worker();
    EXPECT_EQ(xdg_mime_runs(), 1);
    for (const std::string& type : supported_mime_types()) EXPECT_TRUE(is_registered(type)) << type;
    EXPECT_EQ(register_all_file_types(), 0);
    wait_file_types_worker();
    EXPECT_EQ(xdg_mime_runs(), 1);
    EXPECT_TRUE(speech_->flush().empty());
    // A portable copy wrote its own desktop entry, naming its path.
    const std::string entry = read_file(user_desktop_entry_path());
    // With the executable folder set to app_, the entry's Exec line names app_.path + "/tunelark".
    EXPECT_NE(entry.find("Exec=" + app_.path + "/tunelark %F"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=" + mime_type_line()), std::string::npos);
}

// mimeapps.list already maps every type except audio/flac to tunelark.desktop, so only that one
// type is handed over, in one call.
TEST_F(FileTypesTest, OnlyTheMissingTypesAreHandedOver) {
    std::string text = "[Default Applications]\n";
    for (const std::string& type : supported_mime_types())
        if (type != "audio/flac") text += type + "=tunelark.desktop;\n";
    write_mimeapps(text);
    EXPECT_EQ(register_all_file_types(), 1);
    wait_file_types_worker();
    EXPECT_EQ(read_file(home_.file("calls.log")), "default tunelark.desktop audio/flac\n");
}

// Registering saves each prior default in the settings' FileTypes section. Unregistering puts
// "other-player.desktop;" back, leaves video/mp4 alone because another program changed it, and
// clears types that had no default before. It also keeps [Added Associations] and removes the
// FileTypes section.
TEST_F(FileTypesTest, UnregisterRestoresPriorDefaultsAndLeavesOthersAlone) {
    write_mimeapps("[Default Applications]\naudio/mpeg=other-player.desktop;\n"
                   "video/mp4=movies.desktop;\n[Added Associations]\naudio/mpeg=other-player.desktop;\n");
    register_all_file_types();
    wait_file_types_worker();
    EXPECT_TRUE(is_registered("audio/mpeg"));
    EXPECT_EQ(ini_read_string(settings_path(), "FileTypes", "audio/mpeg"), "other-player.desktop;");
    // Another program takes video/mp4 meanwhile.
    std::map<std::string, std::string> taken{{"video/mp4", "fancy.desktop;"}};
    ASSERT_TRUE(set_user_default_entries(taken));
    unregister_all_file_types();
    EXPECT_EQ(user_default_entry("audio/mpeg"), "other-player.desktop;");
    EXPECT_EQ(user_default_entry("video/mp4"), "fancy.desktop;");
    EXPECT_EQ(user_default_entry("audio/flac"), "");   // nothing before: ours is gone
    for (const std::string& type : supported_mime_types()) EXPECT_FALSE(is_registered(type)) << type;
    const std::string list = read_file(user_mimeapps_path());
    EXPECT_NE(list.find("[Added Associations]"), std::string::npos);
    IniDocument doc;
    ini_load(settings_path(), doc);
    EXPECT_FALSE(ini_has_section(doc, "FileTypes"));
    // The next registration does it all again, from the restored defaults.
    EXPECT_EQ(register_all_file_types(), static_cast<int>(supported_mime_types().size()));
}

// This test is skipped without xdg-mime. HOME points into the temporary home, and the empty
// override makes the installed xdg-mime run.
TEST_F(FileTypesTest, WithTheDesktopsOwnXdgMime) {
    if (std::system("command -v xdg-mime >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdg-mime (xdg-utils) missing";
    EnvVar home("HOME", home_.path);
    set_xdg_mime_program_for_tests("");
    write_mimeapps("[Default Applications]\naudio/mpeg=other-player.desktop;\n");
    EXPECT_EQ(register_all_file_types(), static_cast<int>(supported_mime_types().size()));
    wait_file_types_worker();
    EXPECT_TRUE(speech_->flush().empty());
    for (const std::string& type : supported_mime_types()) EXPECT_TRUE(is_registered(type)) << type;
    EXPECT_EQ(register_all_file_types(), 0);
    unregister_all_file_types();
    EXPECT_EQ(user_default_entry("audio/mpeg"), "other-player.desktop;");
    EXPECT_FALSE(is_registered("audio/flac"));
}

// A program that does not exist still gives a positive count, because the work is handed to the
// worker. The failure shows only after the worker finishes, as one spoken message, and no type is
// registered.
TEST_F(FileTypesTest, MissingXdgMimeIsSpoken) {
    set_xdg_mime_program_for_tests(home_.file("no-such-program"));
    EXPECT_GT(register_all_file_types(), 0);
    wait_file_types_worker();
    EXPECT_EQ(speech_->flush(), std::vector<std::string>{"Could not register file types"});
    EXPECT_FALSE(is_registered("audio/mpeg"));
}

#endif  // !_WIN32

}  // namespace
}  // namespace tl

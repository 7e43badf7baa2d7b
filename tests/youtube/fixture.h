// Shared set-up of the YouTube tests: the stand-in yt-dlp, its answers, a private XDG tree.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/media.h"
#include "support/test_os.h"

namespace tl::yttest {

// The stand-in yt-dlp (tests/standins), built beside the tests.
inline std::string standin() { return std::string(TL_TEST_BINARY_DIR) + "/yt-dlp-standin" + tl::testos::kExeSuffix; }
inline std::string answers() { return std::string(TL_TEST_SOURCE_DIR) + "/tests/youtube/answers"; }
inline std::string answer(const std::string& name) { return testmedia::read_file(answers() + "/" + name); }

// The argument vectors the stand-in was run with, oldest first.
inline std::vector<std::vector<std::string>> standin_runs(const std::string& log) {
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_array()) runs.push_back(j.get<std::vector<std::string>>());
    }
    return runs;
}

// Points the XDG folders and the stand-in's log into a temporary folder for one test.
struct YtEnv {
    testmedia::TempFolder tmp;
    std::string log;
    std::vector<std::string> vars;
    YtEnv() {
        log = tmp.file("standin.log");
        set("XDG_CACHE_HOME", tmp.file("cache"));
        set("XDG_DATA_HOME", tmp.file("data"));
        set("XDG_DOWNLOAD_DIR", tmp.file("downloads"));
        set("YTDLP_STANDIN_LOG", log);
    }
    void set(const std::string& name, const std::string& value) {
        tl::testos::set_env(name, value);
        vars.push_back(name);
    }
    ~YtEnv() {
        for (const std::string& v : vars) tl::testos::unset_env(v);
        for (const char* v : {"YTDLP_STANDIN_DELAY", "YTDLP_STANDIN_FAIL", "YTDLP_STANDIN_HALFWAY", "YTDLP_STANDIN_HANG",
                              "YTDLP_STANDIN_STDERR", "YTDLP_STANDIN_MEDIA", "YTDLP_STANDIN_VERSION",
                              "YTDLP_STANDIN_STDOUT_FILE", "YTDLP_STANDIN_EXIT"})
            tl::testos::unset_env(v);
    }
    std::vector<std::vector<std::string>> runs() const { return standin_runs(log); }
};

}  // namespace tl::yttest

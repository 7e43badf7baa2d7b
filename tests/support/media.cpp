/*
 * Helpers for tests that make media with ffmpeg: a temporary folder that removes itself, shell
 * quoting and a shell runner, UTF-8 file reading and writing, and make_tone, which builds an
 * ffmpeg command around a generated stereo source and runs it.
 */
#include "support/media.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_os.h"

namespace tl::testmedia {

TempFolder::TempFolder() {
    path = testos::make_temp_folder(testos::system_temp_dir() + "/tunelark-media-XXXXXX");
}

TempFolder::~TempFolder() {
    // An empty path means no folder to remove; errors of the removal are ignored.
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A quote cannot appear inside single quotes, so it closes them, adds an escaped quote and
        // reopens them: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string shell_path(const std::string& path) {
    return shell_quote(testos::unix_path(path));
}

bool run_shell(const std::string& command) {
    return testos::run_shell(command) == 0;
}

// Paths are UTF-8 on every system: on Windows a narrow path would go through the ANSI code page.
std::filesystem::path utf8_path(const std::string& path) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(utf8_path(path), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // False when opening or writing failed.
    return static_cast<bool>(f);
}

std::string read_file(const std::string& path) {
    std::ifstream f(utf8_path(path), std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    ss << f.rdbuf();
    return ss.str();
}

std::string make_tone(const std::string& dir, const std::string& name, double seconds,
                      const std::string& codec_args, int rate) {
    std::string out = dir + "/" + name;
    char source[256];
    std::snprintf(source, sizeof source,
                  "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=%d:d=%.6f", rate, seconds);
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " +
                      shell_quote(source) + " " + codec_args + " " + shell_path(out);
    if (!run_shell(cmd)) return {};
    return out;
}

}  // namespace tl::testmedia

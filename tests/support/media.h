// Test media made at test time with the ffmpeg command-line tool, in a temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace tl::testmedia {

// A fresh temporary folder, removed with everything in it when the record goes away.
struct TempFolder {
    std::string path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs a command through /bin/sh; true when it exits with 0. Paths in it are Unix paths
// (shell_path).
bool run_shell(const std::string& command);
std::string shell_quote(const std::string& s);
// A path for a shell command: its Unix form (testos::unix_path), quoted.
std::string shell_path(const std::string& path);

// A UTF-8 path as the standard library's path (on Windows a narrow one would be read in the
// ANSI code page).
std::filesystem::path utf8_path(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// A stereo test tone, 440 Hz on the left and 660 Hz on the right at half scale, `seconds`
// long at `rate` Hz, encoded with `codec_args` (for instance "-c:a libmp3lame -b:a 128k")
// into dir/name. Extra arguments (metadata, inputs) may follow in `codec_args`. Returns the
// path, or "" when ffmpeg failed.
std::string make_tone(const std::string& dir, const std::string& name, double seconds,
                      const std::string& codec_args, int rate = 44100);

}  // namespace tl::testmedia

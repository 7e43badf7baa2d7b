// Damaged and crafted media for the robustness tests: WAV files with any header values, the
// usual ways a file gets broken, and runs of the command-line tool.
#pragma once

#include <string>
#include <vector>

namespace tl::testmedia {

// A 16-bit PCM WAV file of `frames` frames of a quiet ramp, with whatever channel count and
// sample rate its header should claim (the byte rate and block size follow from them).
std::string wav_bytes(int channels, unsigned rate, int frames);

// An Ogg file with page `index` (0 for the first) replaced by a page of the same stream that
// holds just `packet` (under 255 bytes), its checksum made right.
std::string with_ogg_page_replaced(const std::string& file, int index, const std::string& packet);

// The ways a file gets damaged.
enum class Damage {
    Truncated,        // only the first quarter of the file (at most 2 KiB)
    ZeroLength,       // empty
    WrongExtension,   // the whole file under another format's extension
    HeaderCorrupted,  // the first 64 bytes turned over
};
const char* damage_name(Damage d);
std::string damaged(const std::string& bytes, Damage d);

// The outcome of a run of the command-line tool.
struct CliRun {
    bool exited = false;   // ended by exit() or return from main, not by a signal
    int status = -1;       // the exit status when `exited`, else the signal
    std::string out;       // standard output
    std::string err;       // standard error
};
// Runs the tool built beside the tests with the arguments.
CliRun run_cli(const std::vector<std::string>& args);

}  // namespace tl::testmedia

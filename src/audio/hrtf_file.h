// Tunelark's own file of head-related impulse responses (extension .hrtf), for the systems
// where no SOFA reader is to be had. It is made from a SOFA file by `tunelark-cli hrtf-export`
// (where libmysofa is) and read here in plain C++.
//
// Layout, every number little-endian, floats IEEE 754 binary32:
//
//   offset  size  field
//   0       8     magic "TLHRTF\r\n"
//   8       4     u32 version, 1
//   12      4     u32 sample rate of the responses, Hz (1000 .. 768000)
//   16      4     u32 measurement count M (1 .. 100000)
//   20      4     u32 taps N, samples per response (1 .. 65536)
//   24      ...   M records of (5 + 2N) floats each:
//                   x, y, z   unit direction of the source (x ahead, y to the left, z up)
//                   dl, dr    onset delays of the left and right ear, seconds (0 .. 1)
//                   N floats  left-ear response
//                   N floats  right-ear response
//
// The file is exactly 24 + 4 M (5 + 2N) bytes (at most 256 MiB); every value is finite, every
// direction has length 1 (within 1e-3) and every sample lies within +-1000 (libmysofa scales a
// set so that the straight-ahead pair has an energy of 2). Anything else is refused as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tl {

inline constexpr char kHrtfMagic[8] = {'T', 'L', 'H', 'R', 'T', 'F', '\r', '\n'};
inline constexpr std::uint32_t kHrtfVersion = 1;
inline constexpr std::size_t kHrtfHeaderSize = 24;
inline constexpr std::uint64_t kHrtfMaxFileSize = 256ull << 20;

// Why a .hrtf file was refused: the numbers are the `code` of an Unreadable status, apart from
// errno values (below 1000) and libmysofa's (10000 and up).
enum class HrtfFileError : int {
    None = 0,
    NotHrtf = 1001,       // no magic: not a file of this format
    BadVersion = 1002,    // a version this program does not know
    BadHeader = 1003,     // rate, count or taps out of range
    WrongSize = 1004,     // truncated, or bytes past the last record
    BadValue = 1005,      // a value not finite, a direction not of length 1, a delay or sample out of range
    ReadFailed = 1006,    // the bytes could not be read
    TooLarge = 1007,      // more than kHrtfMaxFileSize
};

// A set of measurements in memory.
struct HrtfData {
    int rate = 0;       // Hz
    int taps = 0;       // samples per response
    int count = 0;      // measurements
    std::vector<float> directions;   // [count][3]: x ahead, y left, z up, length 1
    std::vector<float> delays;       // [count][2]: left, right, seconds
    std::vector<float> responses;    // [count][2][taps]: left, then right

    const float* left(int m) const { return responses.data() + static_cast<std::size_t>(m) * 2 * taps; }
    const float* right(int m) const { return left(m) + taps; }
};

// A path of the file system from UTF-8 text (wide on Windows, the same bytes elsewhere).
std::filesystem::path path_from_utf8(const std::string& utf8);

// True when the bytes start with the magic of this format.
bool has_hrtf_magic(const std::uint8_t* data, std::size_t size);

// Reads the format from memory. On failure `out` is left empty.
HrtfFileError parse_hrtf(const std::uint8_t* data, std::size_t size, HrtfData& out);
// Reads the file at the UTF-8 path. ReadFailed also covers a file that cannot be opened.
HrtfFileError read_hrtf_file(const std::string& path, HrtfData& out);

// The bytes of `data` in this format (the caller keeps the data valid: sizes agree).
std::string hrtf_bytes(const HrtfData& data);
// Writes the file at the UTF-8 path; false with `error` set when it could not be written.
bool write_hrtf_file(const std::string& path, const HrtfData& data, std::string& error);

}  // namespace tl

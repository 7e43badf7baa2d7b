/*
 * Reads and writes the .hrtf format entirely in memory. The little-endian helpers turn four bytes
 * into a u32 or binary32 float and back, whatever the host's byte order. parse_hrtf checks the
 * header, then walks the records in file order into a local HrtfData, and hands it over only when
 * every value has passed. read_hrtf_file loads the whole file into a byte vector and passes it to
 * parse_hrtf. hrtf_bytes writes the same fields in the same order, and write_hrtf_file puts those
 * bytes on disk.
 */
#include "audio/hrtf_file.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

namespace tl {
namespace {

constexpr std::uint32_t kMinRate = 1000, kMaxRate = 768000;
constexpr std::uint32_t kMaxCount = 100000, kMaxTaps = 65536;
constexpr float kMaxSample = 1000.0f;   // far beyond any response normalised as libmysofa does

// Builds the value least significant byte first, so the result does not depend on the host's byte
// order.
std::uint32_t get_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

// The bits go through memcpy rather than a pointer cast, which keeps the reinterpretation well
// defined; it relies on float being 32 bits.
float get_f32(const std::uint8_t* p) {
    const std::uint32_t bits = get_u32(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Mirrors get_u32, appending the low byte first.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put_f32(std::string& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put_u32(out, bits);
}

}  // namespace

std::filesystem::path path_from_utf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

bool has_hrtf_magic(const std::uint8_t* data, std::size_t size) {
    return size >= sizeof kHrtfMagic && std::memcmp(data, kHrtfMagic, sizeof kHrtfMagic) == 0;
}

HrtfFileError parse_hrtf(const std::uint8_t* data, std::size_t size, HrtfData& out) {
    // Cleared first, so every early return below leaves the caller with an empty set.
    out = HrtfData{};
    // The magic is tested before the size, so a short file of another kind reports NotHrtf rather
    // than WrongSize.
    if (!has_hrtf_magic(data, size)) return HrtfFileError::NotHrtf;
    if (size < kHrtfHeaderSize) return HrtfFileError::WrongSize;
    if (size > kHrtfMaxFileSize) return HrtfFileError::TooLarge;
    if (get_u32(data + 8) != kHrtfVersion) return HrtfFileError::BadVersion;
    const std::uint32_t rate = get_u32(data + 12), count = get_u32(data + 16), taps = get_u32(data + 20);
    if (rate < kMinRate || rate > kMaxRate || count < 1 || count > kMaxCount || taps < 1 || taps > kMaxTaps)
        return HrtfFileError::BadHeader;
    // Bytes per record: 4 per float times (3 direction + 2 delay + 2 x taps) floats; for 256 taps
    // that is 4 x 517 = 2068. It is computed in 64 bits because count and taps at their maxima
    // reach about 5.2e10 bytes. Exact equality refuses both truncated files and trailing bytes.
    const std::uint64_t record = 4ull * (5 + 2ull * taps);
    if (kHrtfHeaderSize + record * count != size) return HrtfFileError::WrongSize;

    // Filled locally and moved into out only at the end, so a bad value part-way through leaves
    // out empty.
    HrtfData d;
    // An allocation failure is reported as TooLarge instead of escaping as an exception.
    try {
        d.directions.resize(3ull * count);
        d.delays.resize(2ull * count);
        d.responses.resize(2ull * taps * count);
    } catch (const std::bad_alloc&) {
        return HrtfFileError::TooLarge;
    }
    const std::uint8_t* p = data + kHrtfHeaderSize;
    float* dir = d.directions.data();
    float* delay = d.delays.data();
    float* ir = d.responses.data();
    for (std::uint32_t m = 0; m < count; ++m) {
        double length = 0;
        // Each float read advances p by 4, so p stays aligned with the record layout without any
        // offset arithmetic.
        for (int i = 0; i < 3; ++i, p += 4) {
            const float v = get_f32(p);
            if (!std::isfinite(v)) return HrtfFileError::BadValue;
            dir[i] = v;
            length += static_cast<double>(v) * v;
        }
        // The length is summed in double; for example (0.6, 0.8, 0) gives exactly 1, while (1, 1,
        // 0) gives about 1.414 and is refused.
        if (std::fabs(std::sqrt(length) - 1.0) > 1e-3) return HrtfFileError::BadValue;
        for (int i = 0; i < 2; ++i, p += 4) {
            const float v = get_f32(p);
            // isfinite runs first so that NaN, which fails every comparison, cannot slip through
            // the range test.
            if (!std::isfinite(v) || v < 0.0f || v > 1.0f) return HrtfFileError::BadValue;
            delay[i] = v;
        }
        // The left and right responses are contiguous in both the file and HrtfData, so one loop
        // of 2 x taps copies them both.
        for (std::uint32_t i = 0; i < 2 * taps; ++i, p += 4) {
            const float v = get_f32(p);
            if (!std::isfinite(v) || std::fabs(v) > kMaxSample) return HrtfFileError::BadValue;
            ir[i] = v;
        }
        dir += 3;
        delay += 2;
        ir += 2 * taps;
    }
    // These narrowing casts are exact because the range check above bounds all three values well
    // below INT_MAX.
    d.rate = static_cast<int>(rate);
    d.count = static_cast<int>(count);
    d.taps = static_cast<int>(taps);
    out = std::move(d);
    return HrtfFileError::None;
}

HrtfFileError read_hrtf_file(const std::string& path, HrtfData& out) {
    out = HrtfData{};
    const std::filesystem::path p = path_from_utf8(path);
    std::error_code ec;
    // The size is checked before any allocation, so an oversized file is never read.
    const std::uintmax_t size = std::filesystem::file_size(p, ec);
    if (ec) return HrtfFileError::ReadFailed;
    if (size > kHrtfMaxFileSize) return HrtfFileError::TooLarge;
    std::ifstream in(p, std::ios::binary);
    if (!in) return HrtfFileError::ReadFailed;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return HrtfFileError::TooLarge;
    }
    // An empty file skips the read, and parse_hrtf then reports NotHrtf. A file that shrank after
    // file_size makes the read fail and returns ReadFailed.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return HrtfFileError::ReadFailed;
    if (in.peek() != std::ifstream::traits_type::eof()) return HrtfFileError::WrongSize;   // grew while read
    return parse_hrtf(bytes.data(), bytes.size(), out);
}

std::string hrtf_bytes(const HrtfData& d) {
    std::string out(kHrtfMagic, sizeof kHrtfMagic);
    put_u32(out, kHrtfVersion);
    put_u32(out, static_cast<std::uint32_t>(d.rate));
    put_u32(out, static_cast<std::uint32_t>(d.count));
    put_u32(out, static_cast<std::uint32_t>(d.taps));
    // The reservation comes after the header is appended; it only saves reallocations while the
    // records are added.
    out.reserve(kHrtfHeaderSize + 4ull * d.count * (5 + 2ull * d.taps));
    for (int m = 0; m < d.count; ++m) {
        for (int i = 0; i < 3; ++i) put_f32(out, d.directions[3 * static_cast<std::size_t>(m) + i]);
        for (int i = 0; i < 2; ++i) put_f32(out, d.delays[2 * static_cast<std::size_t>(m) + i]);
        // left(m) points at 2 x taps contiguous floats, left ear then right, so one loop writes
        // both responses.
        const float* ir = d.left(m);
        for (int i = 0; i < 2 * d.taps; ++i) put_f32(out, ir[i]);
    }
    return out;
}

bool write_hrtf_file(const std::string& path, const HrtfData& data, std::string& error) {
    const std::string bytes = hrtf_bytes(data);
    std::ofstream out(path_from_utf8(path), std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create " + path;
        return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is closed before the final check, so a failure while flushing the buffered bytes
    // is also caught.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace tl

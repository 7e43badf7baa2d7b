/*
 * Builds test media as byte strings: synthetic 16-bit PCM WAV files, Ogg files with one page
 * rewritten under a recomputed checksum, and damaged copies of any file. It also runs the
 * command-line tool directly and records whether it exited or was killed by a signal. Only run_cli
 * touches the file system, through a temporary folder that holds the captured output.
 */
#include "support/damaged_media.h"

#include <cstdint>
#include <string>

#include "support/media.h"
#include "support/test_os.h"

namespace tl::testmedia {
namespace {

// Appends the low `bytes` bytes of v, least significant first; for example 0x1234 with 2 gives
// 0x34 then 0x12.
void put_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::string wav_bytes(int channels, unsigned rate, int frames) {
    // Bytes per frame, two per channel: stereo gives 4 and, at 44100 Hz, a byte rate of 176400.
    const std::uint32_t block = static_cast<std::uint32_t>(channels) * 2;
    std::string data;
    for (int f = 0; f < frames; ++f)
        for (int ch = 0; ch < channels; ++ch) put_le(data, static_cast<std::uint16_t>((f * 37 + ch * 101) % 2000), 2);
    std::string w = "RIFF";
    // The RIFF size counts everything after this field: the 36 header bytes that follow plus the
    // sample data.
    put_le(w, static_cast<std::uint32_t>(36 + data.size()), 4);
    w += "WAVEfmt ";
    put_le(w, 16, 4);
    put_le(w, 1, 2);   // PCM
    put_le(w, static_cast<std::uint32_t>(channels), 2);
    put_le(w, rate, 4);
    put_le(w, static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate) * block), 4);
    put_le(w, block, 2);
    put_le(w, 16, 2);
    w += "data";
    put_le(w, static_cast<std::uint32_t>(data.size()), 4);
    return w + data;
}

namespace {

// The Ogg page checksum: polynomial 0x04C11DB7, fed from the top bit, starting at zero with no
// final inversion, computed over the page with its checksum field zeroed.
std::uint32_t ogg_crc(const std::string& page) {
    std::uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

}  // namespace

std::string with_ogg_page_replaced(const std::string& file, int index, const std::string& packet) {
    std::string out;
    std::size_t pos = 0;
    // Walks pages while each starts with the OggS capture pattern and has a full 27-byte header; a
    // page's size is that header, its segment table and the sum of its lacing values.
    for (int i = 0; pos + 27 <= file.size() && file.compare(pos, 4, "OggS") == 0; ++i) {
        const std::size_t segments = static_cast<unsigned char>(file[pos + 26]);
        std::size_t size = 27 + segments;
        for (std::size_t s = 0; s < segments && pos + 27 + s < file.size(); ++s)
            size += static_cast<unsigned char>(file[pos + 27 + s]);
        if (i == index) {
            // Keeps the first 22 header bytes (version, flags, granule position, serial and
            // sequence number), zeroes the checksum and writes a one-entry segment table whose
            // lacing value is the packet size.
            std::string page = file.substr(pos, 22) + std::string(4, '\0') + '\1' +
                               static_cast<char>(packet.size()) + packet;
            const std::uint32_t crc = ogg_crc(page);
            for (int b = 0; b < 4; ++b) page[22 + b] = static_cast<char>((crc >> (8 * b)) & 0xff);
            out += page;
        } else {
            out += file.substr(pos, size);
        }
        pos += size;
    }
    return out;
}

const char* damage_name(Damage d) {
    switch (d) {
    case Damage::Truncated: return "truncated";
    case Damage::ZeroLength: return "zero-length";
    case Damage::WrongExtension: return "wrong-extension";
    case Damage::HeaderCorrupted: return "header-corrupted";
    }
    return "?";
}

std::string damaged(const std::string& bytes, Damage d) {
    switch (d) {
    // For example, 10000 bytes keep 2048 and 4000 bytes keep 1000.
    case Damage::Truncated: return bytes.substr(0, std::min<std::size_t>(bytes.size() / 4, 2048));
    case Damage::ZeroLength: return {};
    case Damage::WrongExtension: return bytes;
    case Damage::HeaderCorrupted: {
        std::string out = bytes;
        for (std::size_t i = 0; i < out.size() && i < 64; ++i) out[i] = static_cast<char>(~out[i]);
        return out;
    }
    }
    return bytes;
}

CliRun run_cli(const std::vector<std::string>& args) {
    CliRun run;
    TempFolder dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    std::vector<std::string> argv = {std::string(TL_TEST_BINARY_DIR) + "/tunelark-cli" + testos::kExeSuffix};
    argv.insert(argv.end(), args.begin(), args.end());
    // Started without a shell in between (on Linux the shell execs it), so that a signal is
    // seen as a signal, not as an exit status of 128 + signal.
    const testos::ExitStatus status = testos::run_program(argv, {}, out, err);
    run.exited = status.exited;
    // Holds the exit code, or the signal for a killed process; -1 if the program never started.
    run.status = status.exited ? status.code : status.signal;
    if (!status.started) run.status = -1;
    run.out = read_file(out);
    run.err = read_file(err);
    return run;
}

}  // namespace tl::testmedia

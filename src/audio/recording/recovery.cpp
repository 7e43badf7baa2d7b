// Completing a recording that a crash left unfinished.
#include <FLAC/stream_decoder.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/recording/recorder.h"
#include "platform/files.h"

namespace tl::recording {
namespace {

std::uint32_t get_le(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void put_le(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Our own WAV files: a 44-byte header, then the data. The sizes come from the length on disk,
// cut to whole frames.
bool repair_wav(const std::string& path) {
    std::FILE* f = open_file(path, "r+b");
    if (!f) return false;
    unsigned char h[44];
    bool ok = std::fread(h, 1, sizeof h, f) == sizeof h && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0 &&
              std::memcmp(h + 36, "data", 4) == 0;
    const std::uint32_t block = ok ? get_le(h + 32, 2) : 0;
    const FileStatus st = ok && block != 0 ? file_status(path) : FileStatus{};
    if (!ok || block == 0 || st.kind == FileKind::none) {
        std::fclose(f);
        return false;
    }
    const std::uint64_t size = st.size;
    std::uint64_t data = size - 44;
    data -= data % block;
    if (data > 0xFFFFFFFFull - 36) data = (0xFFFFFFFFull - 36) / block * block;
    put_le(h + 4, static_cast<std::uint32_t>(data + 36));
    put_le(h + 40, static_cast<std::uint32_t>(data));
    ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, f) == sizeof h;
    ok = std::fclose(f) == 0 && ok;
    if (ok && size != 44 + data) ok = truncate_file(path, 44 + data);
    return ok;
}

struct FlacCount {
    std::uint64_t samples = 0;
    std::uint64_t good_end = 0;   // byte offset after the last whole frame
    FLAC__StreamDecoder* dec = nullptr;
};

FLAC__StreamDecoderWriteStatus count_frame(const FLAC__StreamDecoder* dec, const FLAC__Frame* frame, const FLAC__int32* const[], void* user) {
    auto* c = static_cast<FlacCount*>(user);
    c->samples += frame->header.blocksize;
    FLAC__uint64 pos = 0;
    if (FLAC__stream_decoder_get_decode_position(dec, &pos)) c->good_end = pos;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void ignore_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// STREAMINFO's total samples are set to the number of samples that decode, and a last frame cut
// in half is cut off.
bool repair_flac(const std::string& path) {
    FlacCount count;
    count.dec = FLAC__stream_decoder_new();
    if (!count.dec) return false;
    FLAC__stream_decoder_set_md5_checking(count.dec, false);
    // The decoder closes the file when it finishes, also when it cannot start.
    std::FILE* in = open_file(path, "rb");
    bool ok = in && FLAC__stream_decoder_init_FILE(count.dec, in, count_frame, nullptr, ignore_error, &count) ==
                        FLAC__STREAM_DECODER_INIT_STATUS_OK;
    if (ok) FLAC__stream_decoder_process_until_end_of_stream(count.dec);
    FLAC__stream_decoder_finish(count.dec);
    FLAC__stream_decoder_delete(count.dec);
    if (!ok) return false;
    std::FILE* f = open_file(path, "r+b");
    if (!f) return false;
    // "fLaC", the block header, then STREAMINFO: total samples are the low 36 bits of bytes 13..17.
    unsigned char h[42];
    ok = std::fread(h, 1, sizeof h, f) == sizeof h && std::memcmp(h, "fLaC", 4) == 0 && (h[4] & 0x7F) == 0;
    if (ok) {
        unsigned char* t = h + 8 + 13;
        t[0] = static_cast<unsigned char>((t[0] & 0xF0) | ((count.samples >> 32) & 0x0F));
        t[1] = static_cast<unsigned char>(count.samples >> 24);
        t[2] = static_cast<unsigned char>(count.samples >> 16);
        t[3] = static_cast<unsigned char>(count.samples >> 8);
        t[4] = static_cast<unsigned char>(count.samples);
        // The MD5 sum was never written; zero means unknown.
        ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, f) == sizeof h;
    }
    ok = std::fclose(f) == 0 && ok;
    const FileStatus st = file_status(path);
    if (ok && count.good_end > 0 && st.kind != FileKind::none && st.size > count.good_end)
        ok = truncate_file(path, count.good_end);
    return ok;
}

}  // namespace

bool recover_unfinished(const std::string& journal) {
    // The journal: the recording's path on the first line, its format on the second.
    std::FILE* in = open_file(journal, "rb");
    if (!in) return false;
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
    std::fclose(in);
    const std::size_t nl = text.find('\n');
    const std::string path = text.substr(0, nl);
    int format = -1;
    if (nl != std::string::npos) std::sscanf(text.c_str() + nl + 1, "%d", &format);
    remove_file(journal);
    if (path.empty() || !path_present(path)) return false;
    return repair_recording(path, format);
}

bool repair_recording(const std::string& path, int format) {
    // MP3 frames and Ogg pages play as they are when cut off.
    if (format == kWav) return repair_wav(path);
    if (format == kFlac) return repair_flac(path);
    return false;
}

}  // namespace tl::recording

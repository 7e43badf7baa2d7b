// FFmpeg decoders: local files and http/https streams (with ICY metadata), and the common
// entry points of decoder.h, which hand MIDI streams on to decoder_midi.cpp.
//
// Every stream is decoded to interleaved float at its own rate and channel count;
// libswresample only converts the sample format (and follows a codec that changes its layout
// or rate mid-stream back to the one announced at open).
//
// Positions are counted in frames from the first decoded frame: the timestamp of the first
// frame after opening is the origin, and after a seek the first frame's timestamp tells where
// decoding resumed, so that the frames before the target can be dropped exactly.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/decoder_impl.h"
#include "engine/vorbis_comments.h"
#include "platform/files.h"
#include "platform/name_lookup.h"
#include "platform/paths.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace tl::engine::detail {

namespace {

// ---- small helpers -------------------------------------------------------------------------

void global_init() {
    // call_once lets several threads open decoders at the same time while the setup runs exactly
    // once; network init has to come before any http open.
    static std::once_flag once;
    std::call_once(once, [] {
        // A player has no console: FFmpeg's warnings about damaged frames only add noise.
        av_log_set_level(AV_LOG_FATAL);
        avformat_network_init();
    });
}

// ASCII-only, case-insensitive equality; both strings must end together, so "https" and "https:"
// differ.
bool iequal_ascii(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
        if (ca != cb) return false;
    }
    return *a == *b;
}

// ID3v2 sizes keep 7 bits per byte: the bytes 00 00 02 01 give 2 * 128 + 1 = 257.
std::uint32_t syncsafe32(const unsigned char* p) {
    return (std::uint32_t(p[0] & 0x7f) << 21) | (std::uint32_t(p[1] & 0x7f) << 14) |
           (std::uint32_t(p[2] & 0x7f) << 7) | std::uint32_t(p[3] & 0x7f);
}

// Little-endian 32-bit read, as APEv2 stores its numbers.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Size of an ID3v2 tag starting at p (header, body and footer), 0 when p holds no valid header.
std::size_t id3v2_total_size(const unsigned char* p, std::size_t n) {
    // With size bytes 00 00 02 01 the tag is 257 + 10 = 267 bytes, or 277 when the footer flag is
    // set.
    if (n < 10 || std::memcmp(p, "ID3", 3) != 0) return 0;
    if (p[3] == 0xff || p[4] == 0xff) return 0;
    // A size byte with its top bit set is not syncsafe, so the header is rejected.
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return 0;
    std::size_t size = syncsafe32(p + 6) + 10;
    if (p[5] & 0x10) size += 10;   // footer present
    return size;
}

// True when the bytes after an MPEG audio frame sync carry a Xing or VBRI header.
bool mp3_has_vbr_header(const std::string& bytes, std::size_t from) {
    // Only the first frame sync is examined: a 0xFF byte followed by one whose top three bits are
    // set. The answer comes from the 64 bytes starting there.
    for (std::size_t i = from; i + 4 < bytes.size(); ++i) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        if (b0 != 0xff || (b1 & 0xe0) != 0xe0) continue;
        // The Xing header sits 13..36 bytes into the first frame, VBRI at 36.
        std::size_t end = std::min(bytes.size(), i + 64);
        std::string_view frame(bytes.data() + i, end - i);
        return frame.find("Xing") != std::string_view::npos ||
               frame.find("VBRI") != std::string_view::npos;
    }
    return false;
}

// Encoder delay and padding from the LAME extension of a Xing/Info header (in the first
// frame of an MP3 at `from`), with the frame count of the Xing header. False when absent.
struct LameInfo {
    std::int64_t frames = 0;
    int start_pad = 0;
    int end_pad = 0;
};

// Finds the first frame sync the same way, then walks the Xing/Info header: a big-endian flags
// word, the frame count (which must be present), the optional fields the flags announce, and
// finally the encoder tag.
bool mp3_lame_info(const std::string& bytes, std::size_t from, LameInfo& out) {
    for (std::size_t i = from; i + 4 < bytes.size(); ++i) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        if (b0 != 0xff || (b1 & 0xe0) != 0xe0) continue;
        std::size_t end = std::min(bytes.size(), i + 64);
        std::string_view frame(bytes.data() + i, end - i);
        std::size_t x = frame.find("Xing");
        if (x == std::string_view::npos) x = frame.find("Info");
        if (x == std::string_view::npos) return false;
        std::size_t p = i + x + 4;
        auto u = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
        if (p + 4 > bytes.size()) return false;
        std::uint32_t flags = (std::uint32_t(u(p)) << 24) | (std::uint32_t(u(p + 1)) << 16) |
                              (std::uint32_t(u(p + 2)) << 8) | u(p + 3);
        p += 4;
        // Without the frame-count flag (bit value 1), no LAME data is read.
        if (!(flags & 1) || p + 4 > bytes.size()) return false;
        out.frames = (std::int64_t(u(p)) << 24) | (std::int64_t(u(p + 1)) << 16) |
                     (std::int64_t(u(p + 2)) << 8) | u(p + 3);
        p += 4;
        // Each set flag skips its optional field: 4, 100 and 4 bytes for the flag values 2, 4 and
        // 8.
        if (flags & 2) p += 4;
        if (flags & 4) p += 100;
        if (flags & 8) p += 4;
        if (p + 24 > bytes.size()) return false;
        std::string_view version(bytes.data() + p, 4);
        // Tags written by LAME and by FFmpeg's libavformat or libavcodec share this layout.
        if (version != "LAME" && version != "Lavf" && version != "Lavc") return false;
        // Three bytes hold two 12-bit numbers: 24 01 20 gives start_pad 0x240 = 576 and end_pad
        // 0x120 = 288.
        std::uint32_t v = (std::uint32_t(u(p + 21)) << 16) | (std::uint32_t(u(p + 22)) << 8) | u(p + 23);
        out.start_pad = int(v >> 12);
        out.end_pad = int(v & 4095);
        return true;
    }
    return false;
}

// What the first MP3 frame tells (for files, or the first bytes of a stream).
struct Mp3Hints {
    // Filled by read_raw_tags for files and from the bytes read at open for URLs; ff_setup uses it
    // for the VBR flag and the length.
    bool vbr_header = false;
    bool has_lame = false;
    LameInfo lame;
};

using TagList = std::vector<std::string>;

// One list per tag kind, in insertion order; set replaces a kind already present, so the later set
// wins.
struct TagSet {
    std::vector<std::pair<TagKind, TagList>> kinds;

    void set(TagKind kind, TagList list) {
        for (auto& k : kinds) {
            if (k.first == kind) {
                k.second = std::move(list);
                return;
            }
        }
        kinds.emplace_back(kind, std::move(list));
    }
    const TagList* get(TagKind kind) const {
        for (auto& k : kinds)
            if (k.first == kind) return &k.second;
        return nullptr;
    }
};

void append_dict(const AVDictionary* dict, TagList& out) {
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry in turn.
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
        std::string item = std::string(e->key) + "=" + e->value;
        // A key=value pair present in both the stream and the container metadata is listed once.
        if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(std::move(item));
    }
}

// APEv2 items from the footer at the end of the file (before an ID3v1 tag if there is one).
// Text items only; several values of one item are joined with "; ".
TagList parse_ape_footer(const std::string& tail, std::size_t end) {
    TagList out;
    // The 32-byte footer sits just before `end`, which lies before an ID3v1 block when there is
    // one.
    if (end < 32) return out;
    const auto* f = reinterpret_cast<const unsigned char*>(tail.data()) + end - 32;
    if (std::memcmp(f, "APETAGEX", 8) != 0) return out;
    // size counts the items and the footer but not an optional header, so the items start at end -
    // size.
    std::uint32_t size = le32(f + 12);   // items + footer
    std::uint32_t count = le32(f + 16);
    // A size past the data read would point before the buffer, so nothing is parsed.
    if (size < 32 || size > end) return out;
    std::size_t pos = end - size;
    std::size_t items_end = end - 32;
    const auto* b = reinterpret_cast<const unsigned char*>(tail.data());
    // Each item is a length, flags, a NUL-ended key and then len value bytes; parsing stops at the
    // first item that would run past the footer.
    for (std::uint32_t i = 0; i < count && pos + 8 < items_end; ++i) {
        std::uint32_t len = le32(b + pos);
        std::uint32_t flags = le32(b + pos + 4);
        pos += 8;
        std::size_t key_end = pos;
        while (key_end < items_end && b[key_end] != 0) ++key_end;
        if (key_end >= items_end) break;
        std::string key(tail.data() + pos, key_end - pos);
        pos = key_end + 1;
        if (len > items_end - pos) break;
        // Only items whose two type bits are zero (text) are kept; items of other types are
        // skipped by their length.
        if (((flags >> 1) & 3) == 0) {
            std::string value(tail.data() + pos, len);
            std::string joined;
            std::size_t start = 0;
            // NUL-separated values are joined: "Rock\0Pop" gives "Rock; Pop", and empty parts are
            // skipped.
            while (start <= value.size()) {
                std::size_t z = value.find('\0', start);
                if (z == std::string::npos) z = value.size();
                if (z > start) {
                    if (!joined.empty()) joined += "; ";
                    joined.append(value, start, z - start);
                }
                start = z + 1;
            }
            out.push_back(key + "=" + joined);
        }
        pos += len;
    }
    return out;
}

// Tags read straight from the file's bytes: the ID3v2 block at the start (or appended at the
// end), the ID3v1 block and an APEv2 footer. Also remembers whether an MPEG audio stream starts
// with a Xing/VBRI header.
struct RawTags {
    std::string id3v2;
    std::string id3v1;
    TagList ape;
    Mp3Hints mp3;
};

RawTags read_raw_tags(const std::string& path) {
    RawTags raw;
    std::FILE* f = open_file(path, "rb");
    if (!f) return raw;
    // The first 10 bytes decide whether an ID3v2 tag starts the file.
    std::string head(10, '\0');
    std::size_t got = std::fread(head.data(), 1, head.size(), f);
    head.resize(got);
    std::size_t id3size =
        id3v2_total_size(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    // Tags up to 64 MiB are read whole; a short read leaves id3v2 empty.
    if (id3size > 0 && id3size <= (64u << 20)) {
        head.resize(id3size);
        got = std::fread(head.data() + 10, 1, id3size - 10, f);
        if (got == id3size - 10) raw.id3v2 = head;
    }
    // A few kilobytes of the audio that follows, for the Xing/VBRI check.
    std::string after(4096, '\0');
    // The VBR check reads up to 4 KiB right after the leading tag, or from the start when there is
    // none.
    if (std::fseek(f, static_cast<long>(raw.id3v2.size()), SEEK_SET) == 0) {
        after.resize(std::fread(after.data(), 1, after.size(), f));
        raw.mp3.vbr_header = mp3_has_vbr_header(after, 0);
        raw.mp3.has_lame = mp3_lame_info(after, 0, raw.mp3.lame);
    }

    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        // Only the last 1 MiB, or the whole file when it is smaller, is searched for trailing
        // tags.
        long want = std::min<long>(size, 1 << 20);
        std::string tail(static_cast<std::size_t>(want), '\0');
        if (want > 0 && std::fseek(f, size - want, SEEK_SET) == 0 &&
            std::fread(tail.data(), 1, tail.size(), f) == tail.size()) {
            std::size_t end = tail.size();
            // A 128-byte block starting with "TAG" at the very end is ID3v1; end moves before it,
            // so the APE footer is looked for in front of it.
            if (end >= 128 && std::memcmp(tail.data() + end - 128, "TAG", 3) == 0) {
                raw.id3v1 = tail.substr(end - 128);
                end -= 128;
            }
            raw.ape = parse_ape_footer(tail, end);
            // An appended ID3v2 tag is found by its 10-byte footer, and only when no tag led the
            // file. Header, body and footer together are body + 20 bytes, so a body of 1000 means
            // the tag starts 1020 bytes before end.
            if (raw.id3v2.empty() && end >= 10 && std::memcmp(tail.data() + end - 10, "3DI", 3) == 0) {
                const auto* ft = reinterpret_cast<const unsigned char*>(tail.data()) + end - 10;
                std::size_t body = syncsafe32(ft + 6);
                if (body + 20 <= end) {
                    std::size_t start = end - body - 20;
                    // The header at the computed start must match too.
                    if (std::memcmp(tail.data() + start, "ID3", 3) == 0)
                        raw.id3v2 = tail.substr(start, body + 20);
                }
            }
        }
    }
    std::fclose(f);
    return raw;
}

// ---- the FFmpeg decoding core ----------------------------------------------------------------

struct FfCore {
    // FFmpeg objects owned by the core; ff_free releases all of them.
    AVFormatContext* fmt = nullptr;
    AVCodecContext* cc = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    AVStream* st = nullptr;
    // Index of the chosen audio stream; the demuxer discards every other stream.
    int stream = -1;
    // Output rate and channel count, taken from the codec at open and never changed, so a
    // mid-stream change is converted back to them.
    int rate = 0;
    int chans = 0;
    AVChannelLayout out_layout{};

    // what the resampler was set up for
    int in_format = -1;
    // Together with in_format (-1 = none yet) and in_layout, this is the input that ensure_swr
    // compares each frame against.
    int in_rate = 0;
    AVChannelLayout in_layout{};

    // decoded frames not delivered yet
    std::vector<float> chunk;
    // chunk holds chunk_frames interleaved frames; those before chunk_off are already delivered or
    // dropped.
    int chunk_frames = 0;
    int chunk_off = 0;

    std::int64_t origin = AV_NOPTS_VALUE;   // timestamp (in frames) of position 0
    std::int64_t next_pos = 0;              // position of the frame after the last decoded one
    bool resync = true;                     // take the next frame's position from its timestamp
    std::int64_t discard_until = 0;         // drop decoded frames before this position
    bool check_first = false;               // after a seek: note where decoding resumed
    bool overshoot = false;                 // ... and whether that is past the target
    std::int64_t first_packet_pos = -1;     // byte position of the first packet after a seek
    std::int64_t ogg_eos_page = -1;         // byte position of the last Ogg page, -1 = none
    bool demux_eof = false;
    bool ended = false;
    int read_error = 0;                     // what ended the demuxing (AVERROR_EOF when clean)

    std::int64_t pos = 0;                   // next frame decoder_read delivers (files)
    std::int64_t end_cap = -1;              // frames past this are encoder padding (mp4), -1 = none
    bool coarse_time = false;               // timestamps coarser than one frame (ASF: ms)

    // bitrate: a window of recent packets
    bool vbr = false;
    int nominal_kbps = 0;
    // About one second of recent packets, as (bytes, frames) pairs with running sums, for the
    // current bitrate of VBR streams.
    std::deque<std::pair<std::int64_t, std::int64_t>> window;   // bytes, frames
    std::int64_t window_bytes = 0;
    std::int64_t window_frames = 0;
    // Atomic because decoder_bitrate reads it while a URL stream's reader thread updates it.
    std::atomic<int> current_kbps{0};
};

// Each FFmpeg free function takes the pointer's address and leaves it null, so a half-built core
// with some pointers still null is freed the same way.
void ff_free(FfCore& c) {
    swr_free(&c.swr);
    avcodec_free_context(&c.cc);
    av_packet_free(&c.pkt);
    av_frame_free(&c.frame);
    // For URL streams the format context uses custom I/O (AVFMT_FLAG_CUSTOM_IO), which closing
    // leaves for url_free to release.
    if (c.fmt) avformat_close_input(&c.fmt);
    av_channel_layout_uninit(&c.out_layout);
    av_channel_layout_uninit(&c.in_layout);
}

void layout_for(const AVChannelLayout& src, int fallback_chans, AVChannelLayout& out) {
    av_channel_layout_uninit(&out);
    // A layout is copied only when it names its channels and passes validation; otherwise the
    // default layout for its count is used, so an unspecified 2-channel layout becomes standard
    // stereo.
    if (src.nb_channels > 0 && src.order != AV_CHANNEL_ORDER_UNSPEC &&
        av_channel_layout_check(&src)) {
        av_channel_layout_copy(&out, &src);
    } else {
        av_channel_layout_default(&out, src.nb_channels > 0 ? src.nb_channels : fallback_chans);
    }
}

bool ensure_swr(FfCore& c, const AVFrame* f) {
    AVChannelLayout fl{};
    layout_for(f->ch_layout, c.chans, fl);
    // The resampler is reused while format, rate and layout stay those of the previous frame.
    if (c.swr && f->format == c.in_format && f->sample_rate == c.in_rate &&
        av_channel_layout_compare(&fl, &c.in_layout) == 0) {
        av_channel_layout_uninit(&fl);
        return true;
    }
    swr_free(&c.swr);
    // Output is always interleaved float at c.rate in c.out_layout, so a stream opened at 44100 Hz
    // whose codec switches to 48000 Hz is resampled back to 44100 Hz.
    int r = swr_alloc_set_opts2(&c.swr, &c.out_layout, AV_SAMPLE_FMT_FLT, c.rate, &fl,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    if (r < 0 || swr_init(c.swr) < 0) {
        swr_free(&c.swr);
        av_channel_layout_uninit(&fl);
        return false;
    }
    c.in_format = f->format;
    c.in_rate = f->sample_rate;
    av_channel_layout_uninit(&c.in_layout);
    // fl is not uninitialised after this, because in_layout now owns its contents.
    c.in_layout = fl;   // takes ownership
    return true;
}

void note_packet(FfCore& c, const AVPacket* p) {
    // Bitrates are measured only for VBR streams; the others keep the nominal value.
    if (!c.vbr || p->size <= 0 || p->duration <= 0) return;
    std::int64_t frames = av_rescale_q(p->duration, c.st->time_base, AVRational{1, c.rate});
    if (frames <= 0) return;
    c.window.emplace_back(p->size, frames);
    c.window_bytes += p->size;
    c.window_frames += frames;
    // The oldest packet leaves while the rest still spans at least a second (c.rate frames); at
    // least one packet always stays.
    while (c.window.size() > 1 && c.window_frames - c.window.front().second >= c.rate) {
        c.window_bytes -= c.window.front().first;
        c.window_frames -= c.window.front().second;
        c.window.pop_front();
    }
    // The value is published once a quarter second is covered: 40000 bytes over 44100 frames at
    // 44100 Hz give 40000 * 8 = 320000 bit/s, stored as 320.
    if (c.window_frames >= c.rate / 4) {
        double bps = double(c.window_bytes) * 8.0 * c.rate / double(c.window_frames);
        c.current_kbps.store(static_cast<int>(bps / 1000.0 + 0.5));
    }
}

// Converts the frame in c.frame into c.chunk. False when it gives nothing to deliver.
bool take_frame(FfCore& c) {
    AVFrame* f = c.frame;
    if (f->nb_samples <= 0) return false;
    std::int64_t pos = c.next_pos;
    // Only the first frame after opening or after a seek takes its position from its timestamp;
    // later frames follow on from next_pos.
    if (c.resync) {
        std::int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = f->pts;
        if (ts != AV_NOPTS_VALUE) {
            std::int64_t at = av_rescale_q(ts, c.st->time_base, AVRational{1, c.rate});
            // The first timestamp seen becomes position 0, so a stream whose timestamps start at
            // 1024 starts at frame 0.
            if (c.origin == AV_NOPTS_VALUE) c.origin = at;
            pos = at - c.origin;
            if (c.coarse_time) {
                // Millisecond timestamps of fixed-size frames: snap to the frame grid.
                std::int64_t grid = c.st->codecpar->frame_size > 0 ? c.st->codecpar->frame_size
                                                                   : f->nb_samples;
                // Rounds to the nearest multiple of the frame size: with 1152, a position of 1150
                // becomes 1152 and -10 becomes 0.
                if (grid > 0) pos = (pos >= 0 ? (pos + grid / 2) : (pos - grid / 2)) / grid * grid;
            }
        } else if (c.origin == AV_NOPTS_VALUE) {
            // Without any timestamp, counting simply starts at 0.
            c.origin = 0;
        }
        c.resync = false;
    }
    if (c.check_first) {
        c.check_first = false;
        // A first frame after a seek that starts past the target means the frames before the
        // target were never decoded; ff_seek may then retry from earlier.
        c.overshoot = pos > c.discard_until;
    }
    if (!ensure_swr(c, f)) return false;
    // An upper bound on output frames, including any the resampler still holds.
    int cap = swr_get_out_samples(c.swr, f->nb_samples);
    if (cap <= 0) return false;
    c.chunk.resize(static_cast<std::size_t>(cap) * c.chans);
    auto* outp = reinterpret_cast<std::uint8_t*>(c.chunk.data());
    int got = swr_convert(c.swr, &outp, cap, const_cast<const std::uint8_t**>(f->extended_data),
                          f->nb_samples);
    if (got <= 0) return false;
    c.chunk_frames = got;
    c.chunk_off = 0;
    // next_pos counts all converted frames, before any trimming below.
    c.next_pos = pos + got;
    // With end_cap 10000, a chunk of 1024 frames at position 9500 is cut to 500 frames and the
    // stream is marked ended.
    if (c.end_cap >= 0 && pos + got >= c.end_cap) {
        // The rest is the encoder's padding.
        c.chunk_frames = static_cast<int>(std::max<std::int64_t>(0, c.end_cap - pos));
        c.ended = true;
    }
    // Frames before discard_until are skipped inside the chunk. At position 1000 with a target of
    // 1500 and 1152 frames, delivery starts at offset 500 and 652 frames remain. A chunk lying
    // wholly before the target yields false, and the next frame is taken.
    if (c.discard_until > pos) c.chunk_off = static_cast<int>(std::min<std::int64_t>(c.discard_until - pos, c.chunk_frames));
    if (c.chunk_off >= c.chunk_frames) {
        c.chunk_frames = 0;
        c.chunk_off = 0;
        return false;
    }
    return true;
}

// Decodes until a chunk of frames is ready: 1 = chunk ready, 0 = end of stream, -1 = error.
int ff_next_chunk(FfCore& c) {
    // The previous chunk is given up here; callers call this only once it is used up.
    c.chunk_frames = 0;
    c.chunk_off = 0;
    if (c.ended) return 0;
    // Errors other than EAGAIN and end of stream are retried; past 100 of them in one call, the
    // stream ends with an error.
    int bad_frames = 0;
    for (;;) {
        int r = avcodec_receive_frame(c.cc, c.frame);
        if (r == 0) {
            bool ok = take_frame(c);
            av_frame_unref(c.frame);
            // A frame that gives nothing (empty, wholly dropped or failed to convert) is skipped,
            // and decoding goes on.
            if (ok) return 1;
            continue;
        }
        if (r == AVERROR_EOF) {
            c.ended = true;
            return 0;
        }
        if (r != AVERROR(EAGAIN)) {
            if (++bad_frames > 100) {
                c.ended = true;
                return -1;
            }
            continue;
        }
        // EAGAIN after the flush packet has been sent.
        if (c.demux_eof) {
            // The flush packet was sent and the decoder still wants input: nothing more comes.
            c.ended = true;
            return 0;
        }
        // EAGAIN means the decoder wants another packet.
        r = av_read_frame(c.fmt, c.pkt);
        if (r < 0) {
            // read_error keeps the reason, so a dropped connection can be told apart from a clean
            // end.
            c.demux_eof = true;
            c.read_error = r;
            // An empty packet flushes the decoder: its buffered frames come out, followed by
            // AVERROR_EOF.
            avcodec_send_packet(c.cc, nullptr);
            continue;
        }
        // Packets of other streams are also dropped here.
        if (c.pkt->stream_index != c.stream) {
            av_packet_unref(c.pkt);
            continue;
        }
        // Remembered for the Ogg last-page check in ff_seek.
        if (c.first_packet_pos < 0) c.first_packet_pos = c.pkt->pos;
        note_packet(c, c.pkt);
        avcodec_send_packet(c.cc, c.pkt);   // a damaged packet is skipped
        av_packet_unref(c.pkt);
    }
}

void reset_decoding(FfCore& c) {
    // Drops frames decoded for the old position.
    avcodec_flush_buffers(c.cc);
    // The resampler is rebuilt for the next frame, so samples buffered before the seek do not
    // reach the new position.
    if (c.swr) {
        swr_free(&c.swr);
        c.in_format = -1;
    }
    c.chunk_frames = 0;
    c.chunk_off = 0;
    c.demux_eof = false;
    c.ended = false;
    c.read_error = 0;
    // resync makes the next frame's timestamp set the position; origin, next_pos and discard_until
    // are left for the caller to set.
    c.resync = true;
    c.window.clear();
    c.window_bytes = 0;
    c.window_frames = 0;
}

bool ff_seek_to_start_counting(FfCore& c, std::int64_t target) {
    // Last resort: seek to the stream's start, or to byte 0, and count frames from zero without
    // timestamps, decoding and dropping everything up to the target.
    std::int64_t ts = c.st->start_time != AV_NOPTS_VALUE ? c.st->start_time : 0;
    if (av_seek_frame(c.fmt, c.stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(c.fmt, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) < 0)
        return false;
    reset_decoding(c);
    c.resync = false;   // count from the very first frame
    c.next_pos = 0;
    c.discard_until = target;
    // A result of 0 (target past the end) still counts as a successful seek.
    if (ff_next_chunk(c) < 0) return false;
    c.pos = target;
    return true;
}

// Sample-accurate seek: seek somewhat before the target, then decode and drop up to it.
bool ff_seek(FfCore& c, std::int64_t target) {
    if (target < 0) target = 0;
    // The margin is the largest of a quarter second, the codec's pre-roll and two codec frames: at
    // 48000 Hz with 1152-sample frames and no pre-roll, max(12000, 2304) = 12000 frames.
    std::int64_t margin = std::max<std::int64_t>(c.rate / 4, c.st->codecpar->seek_preroll);
    if (c.st->codecpar->frame_size > 0)
        margin = std::max<std::int64_t>(margin, 2 * std::int64_t(c.st->codecpar->frame_size));
    std::int64_t origin = c.origin == AV_NOPTS_VALUE ? 0 : c.origin;
    // Up to four tries, each failure or overshoot multiplying the margin by 4 (12000, 48000,
    // 192000, 768000 frames), before falling back to counting from the start.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Near the start this aims before the first frame, so that a priming packet with a
        // negative timestamp is decoded as well.
        std::int64_t start = target - margin;
        // Positions are relative to origin, so origin is added back before converting to the
        // stream's time base.
        std::int64_t ts = av_rescale_q(start + origin, AVRational{1, c.rate}, c.st->time_base);
        int r = av_seek_frame(c.fmt, c.stream, ts, AVSEEK_FLAG_BACKWARD);
        // Near the start, a failed seek tries the stream's first timestamp, then any frame there,
        // even one that is not a key frame.
        if (r < 0 && start <= 0) {
            std::int64_t first = c.st->start_time != AV_NOPTS_VALUE ? c.st->start_time : 0;
            r = av_seek_frame(c.fmt, c.stream, std::min(first, ts < 0 ? first : ts), AVSEEK_FLAG_BACKWARD);
            if (r < 0) r = av_seek_frame(c.fmt, c.stream, first, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        }
        if (r < 0) {
            // Once the margin reaches the start, there is nothing earlier to try.
            if (start <= 0) break;
            margin *= 4;
            continue;
        }
        reset_decoding(c);
        c.discard_until = target;
        c.check_first = true;
        c.overshoot = false;
        c.first_packet_pos = -1;
        // Decoding the first chunk also drops the frames up to the target.
        if (ff_next_chunk(c) < 0) return false;
        // The Ogg demuxer cannot time the packets of the last page when decoding starts inside
        // it: land on an earlier page instead.
        bool untimed = c.ogg_eos_page >= 0 && c.first_packet_pos >= c.ogg_eos_page;
        if (untimed) {
            if (start <= 0) break;
            margin *= 4;
            continue;
        }
        if (c.check_first) {
            // Nothing decoded at all: the target lies past the end.
            c.check_first = false;
        } else if (c.overshoot && start > 0) {
            // An overshoot is retried only while start is past 0; at the start nothing earlier
            // exists, so the result is accepted.
            margin *= 4;
            continue;
        }
        // c.pos reports the target even when decoding resumed later, as it does for a target past
        // the end.
        c.pos = target;
        return true;
    }
    return ff_seek_to_start_counting(c, target);
}

// Fills out from the pending chunk and decodes more as needed; a decoding error after some frames
// returns those frames rather than -1.
int ff_read(FfCore& c, float* out, int frames) {
    int done = 0;
    while (done < frames) {
        int avail = c.chunk_frames - c.chunk_off;
        if (avail > 0) {
            int n = std::min(avail, frames - done);
            std::memcpy(out + std::size_t(done) * c.chans,
                        c.chunk.data() + std::size_t(c.chunk_off) * c.chans,
                        sizeof(float) * std::size_t(n) * c.chans);
            c.chunk_off += n;
            done += n;
            continue;
        }
        int r = ff_next_chunk(c);
        if (r == 0) break;
        if (r < 0) {
            if (done > 0) break;
            return -1;
        }
    }
    // pos advances by delivered frames only, so it matches what decoder_position reports.
    c.pos += done;
    return done;
}

// Short format name of a demuxer/codec pair.
std::string short_format(const AVFormatContext* fmt, const AVStream* st) {
    // iformat->name can be a comma list such as "mov,mp4,m4a,3gp,3g2,mj2"; the first entry is
    // used, so that list gives "mov" and then "mp4".
    std::string name = fmt->iformat->name;
    name = name.substr(0, name.find(','));
    if (name == "mov") return "mp4";
    if (name == "asf") return "wma";
    if (name == "ogg") {
        // Ogg carrying Opus or FLAC is named after its codec.
        if (st->codecpar->codec_id == AV_CODEC_ID_OPUS) return "opus";
        if (st->codecpar->codec_id == AV_CODEC_ID_FLAC) return "flac";
    }
    return name;
}

bool codec_is_vbr(AVCodecID id) {
    // Codecs whose packet sizes vary by nature; MP3 counts as VBR only with a Xing/VBRI header
    // (see ff_setup).
    switch (id) {
        case AV_CODEC_ID_VORBIS:
        case AV_CODEC_ID_OPUS:
        case AV_CODEC_ID_FLAC:
        case AV_CODEC_ID_ALAC:
        case AV_CODEC_ID_APE:
        case AV_CODEC_ID_WAVPACK:
        case AV_CODEC_ID_TTA:
        case AV_CODEC_ID_MUSEPACK7:
        case AV_CODEC_ID_MUSEPACK8:
        case AV_CODEC_ID_TAK:
            return true;
        default:
            return false;
    }
}

// Byte position of the last page of an Ogg stream (the page with the end-of-stream flag), or -1.
// The read position of `pb` is kept.
std::int64_t ogg_last_page_pos(AVIOContext* pb) {
    // Input that cannot seek, or whose size is unknown, gives -1, so ff_seek's Ogg check never
    // triggers for it.
    if (!pb || !(pb->seekable & AVIO_SEEKABLE_NORMAL)) return -1;
    std::int64_t size = avio_size(pb);
    if (size <= 0) return -1;
    std::int64_t here = avio_tell(pb);
    // A page holds at most 27 + 255 + 255 * 255 bytes.
    std::int64_t from = std::max<std::int64_t>(0, size - 66000);
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    std::int64_t found = -1;
    if (avio_seek(pb, from, SEEK_SET) >= 0) {
        int n = avio_read(pb, reinterpret_cast<unsigned char*>(tail.data()), static_cast<int>(tail.size()));
        tail.resize(n > 0 ? std::size_t(n) : 0);
        std::size_t p = tail.size();
        // Searches backwards from the end for "OggS" with stream version 0 and the end-of-stream
        // bit set in the header-type byte; the match nearest the end is taken.
        while (p > 0 && (p = tail.rfind("OggS", p - 1)) != std::string::npos) {
            if (p + 27 <= tail.size() && tail[p + 4] == 0 && (tail[p + 5] & 0x04)) {
                found = from + std::int64_t(p);
                break;
            }
        }
    }
    // The demuxer's read position is restored whether or not a page was found.
    avio_seek(pb, here, SEEK_SET);
    return found;
}

// After avformat_open_input: finds the audio stream, opens its decoder and decodes the first
// chunk. Fills `info` (but not the tags). Sets `error` on failure.
bool ff_setup(FfCore& c, DecoderInfo& info, const Mp3Hints& mp3, int& error) {
    AVFormatContext* fmt = c.fmt;
    // If stream info cannot be found, the input is not a readable format.
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        error = kErrFileForm;
        return false;
    }
    const AVCodec* codec = nullptr;
    // AVERROR_DECODER_NOT_FOUND means audio exists but there is no decoder for it, reported as
    // kErrCodec rather than kErrFileForm.
    int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (idx == AVERROR_DECODER_NOT_FOUND) {
        error = kErrCodec;
        return false;
    }
    if (idx < 0) {
        error = kErrFileForm;
        return false;
    }
    c.stream = idx;
    c.st = fmt->streams[idx];
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (int(i) != idx) fmt->streams[i]->discard = AVDISCARD_ALL;
    if (!codec) {
        error = kErrCodec;
        return false;
    }
    c.cc = avcodec_alloc_context3(codec);
    c.pkt = av_packet_alloc();
    c.frame = av_frame_alloc();
    if (!c.cc || !c.pkt || !c.frame) {
        error = kErrMem;
        return false;
    }
    if (avcodec_parameters_to_context(c.cc, c.st->codecpar) < 0) {
        error = kErrCodec;
        return false;
    }
    // Packet timestamps are interpreted in the stream's time base.
    c.cc->pkt_timebase = c.st->time_base;
    if (avcodec_open2(c.cc, codec, nullptr) < 0) {
        error = kErrCodec;
        return false;
    }
    c.rate = c.cc->sample_rate;
    c.chans = c.cc->ch_layout.nb_channels;
    if (c.rate <= 0 || c.chans <= 0) {
        error = kErrFileForm;
        return false;
    }
    layout_for(c.cc->ch_layout, c.chans, c.out_layout);

    AVCodecID id = c.st->codecpar->codec_id;
    c.vbr = codec_is_vbr(id) || (id == AV_CODEC_ID_MP3 && mp3.vbr_header);
    // True when the time base ticks fewer times per second than the sample rate, as with 1/1000
    // against 44100 Hz.
    c.coarse_time = c.st->time_base.num > 0 &&
                    double(c.st->time_base.den) / c.st->time_base.num < double(c.rate);
    std::int64_t bps = c.st->codecpar->bit_rate > 0 ? c.st->codecpar->bit_rate : fmt->bit_rate;
    // Rounded to the nearest kbps: 127600 bit/s gives 128.
    c.nominal_kbps = bps > 0 ? static_cast<int>((bps + 500) / 1000) : 0;
    c.current_kbps.store(c.nominal_kbps);

    // Done only for Ogg input, to spot seeks that land in the last page.
    if (std::strcmp(fmt->iformat->name, "ogg") == 0) c.ogg_eos_page = ogg_last_page_pos(fmt->pb);

    // The first chunk: proves there is audio and fixes the origin of positions.
    int r = ff_next_chunk(c);
    // A missing first chunk, for any reason, is reported as kErrFileForm; decoder_open_url refines
    // that from read_error.
    if (r <= 0) {
        error = kErrFileForm;
        return false;
    }

    info.freq = c.rate;
    info.chans = c.chans;
    info.format = short_format(fmt, c.st);
    info.bitrate_kbps = c.nominal_kbps;
    info.vbr = c.vbr;
    std::int64_t len = -1;
    if (c.st->duration != AV_NOPTS_VALUE && c.st->duration > 0) {
        // The stream duration, rescaled to frames at the output rate.
        len = av_rescale_q(c.st->duration, c.st->time_base, AVRational{1, c.rate});
        // With LAME data of 576 + 288, a demuxer length of 441000 frames becomes 440136.
        if (id == AV_CODEC_ID_MP3 && mp3.has_lame) {
            // The demuxer counts whole frames; the decoder drops the encoder delay and padding.
            len -= mp3.lame.start_pad + mp3.lame.end_pad;
        } else if (id == AV_CODEC_ID_OPUS && c.st->codecpar->initial_padding > 0) {
            len -= c.st->codecpar->initial_padding;   // Ogg Opus pre-skip
        }
    } else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
        // The container duration is in AV_TIME_BASE units (microseconds): 3000000 at 44100 Hz
        // gives 132300 frames.
        len = av_rescale(fmt->duration, c.rate, AV_TIME_BASE);
    }
    std::string demuxer = fmt->iformat->name;
    // The length is also used as end_cap only for demuxer names containing "mp4", so take_frame
    // cuts off the encoder padding.
    if (len > 0 && demuxer.find("mp4") != std::string::npos) c.end_cap = len;
    // A zero or unknown length is reported as -1.
    info.length_frames = len > 0 ? len : -1;
    return true;
}

// The key=value kinds of the demuxer's metadata, by container.
void metadata_tags(const AVFormatContext* fmt, const AVStream* st, bool have_raw_id3, TagSet& tags) {
    // The container's name picks the tag kind for the demuxer's key=value metadata, so each tag
    // family reaches the tag reader under its own kind.
    std::string name = fmt->iformat->name;
    TagList list;
    auto both = [&] {
        append_dict(st->metadata, list);
        append_dict(fmt->metadata, list);
    };
    // Vorbis comments from Ogg or FLAC; for local files, read_vorbis_comments later replaces this
    // list.
    if (name == "ogg" || name == "flac") {
        both();
        if (!list.empty()) tags.set(TagKind::Ogg, std::move(list));
    } else if (name.find("mp4") != std::string::npos || name.find("mov") != std::string::npos) {
        both();
        if (!list.empty()) tags.set(TagKind::Mp4, std::move(list));
    } else if (name == "asf") {
        both();
        if (!list.empty()) tags.set(TagKind::Wma, std::move(list));
    } else if (name == "wav" || name == "w64") {
        // WAV and W64 keep only the container-level metadata.
        append_dict(fmt->metadata, list);
        if (!list.empty()) tags.set(TagKind::RiffInfo, std::move(list));
    } else if (name == "ape" || name == "wv" || name == "mpc" || name == "mpc8") {
        // Raw APE items already read from the footer take precedence.
        if (!tags.get(TagKind::Ape)) {
            append_dict(fmt->metadata, list);
            if (!list.empty()) tags.set(TagKind::Ape, std::move(list));
        }
    } else if (name == "mp3" && have_raw_id3) {
        // ID3 tags are given raw.
    } else {
        // Metadata from any other container goes under Mf.
        both();
        if (!list.empty()) tags.set(TagKind::Mf, std::move(list));
    }
}

void read_chapters(const AVFormatContext* fmt, std::vector<DemuxChapter>& out) {
    for (unsigned i = 0; i < fmt->nb_chapters; ++i) {
        const AVChapter* ch = fmt->chapters[i];
        DemuxChapter c;
        // The start in seconds: 90000 in a 1/1000 time base is 90.
        c.start = double(ch->start) * av_q2d(ch->time_base);
        if (const AVDictionaryEntry* t = av_dict_get(ch->metadata, "title", nullptr, 0))
            c.title = t->value;
        out.push_back(std::move(c));
    }
}

// ---- URL input: replays the bytes read ahead at open, then reads the http stream ----------

struct UrlIo {
    // The underlying http input.
    AVIOContext* inner = nullptr;
    std::string head;         // first bytes of the stream (an ID3v2 tag is read whole)
    std::int64_t pos = 0;     // position of the next byte given to the demuxer
};

// Bytes below head.size() were already consumed from inner at open, so they are served from head;
// reading continues from inner only after them.
int url_io_read(void* opaque, std::uint8_t* buf, int size) {
    auto* io = static_cast<UrlIo*>(opaque);
    auto head = static_cast<std::int64_t>(io->head.size());
    if (io->pos < head) {
        int n = static_cast<int>(std::min<std::int64_t>(size, head - io->pos));
        std::memcpy(buf, io->head.data() + io->pos, std::size_t(n));
        io->pos += n;
        return n;
    }
    int n = avio_read_partial(io->inner, buf, size);
    // A zero-byte read from inner is reported as end of file.
    if (n == 0) return AVERROR_EOF;
    if (n > 0) io->pos += n;
    return n;
}

// Keeps inner at max(pos, head.size()); positions inside head only move pos, because those bytes
// are replayed. With a 2058-byte head, seeking to 100 puts inner at 2058 and pos at 100, and
// seeking to 5000 puts both at 5000.
std::int64_t url_io_seek(void* opaque, std::int64_t offset, int whence) {
    auto* io = static_cast<UrlIo*>(opaque);
    // AVSEEK_SIZE asks for the total size, which inner reports (negative when unknown).
    if (whence & AVSEEK_SIZE) return avio_size(io->inner);
    // The force flag is stripped, so only SEEK_SET, SEEK_CUR or SEEK_END remain.
    whence &= ~AVSEEK_FORCE;
    std::int64_t target;
    if (whence == SEEK_SET) {
        target = offset;
    } else if (whence == SEEK_CUR) {
        target = io->pos + offset;
    } else if (whence == SEEK_END) {
        std::int64_t size = avio_size(io->inner);
        if (size < 0) return size;
        target = size + offset;
    } else {
        return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    auto head = static_cast<std::int64_t>(io->head.size());
    std::int64_t inner_at = std::max(io->pos, head);
    std::int64_t inner_want = std::max(target, head);
    if (inner_want != inner_at) {
        std::int64_t r = avio_seek(io->inner, inner_want, SEEK_SET);
        if (r < 0) return r;
    }
    io->pos = target;
    return target;
}

// Value of `key` in a Shoutcast metadata packet (StreamTitle='...';), empty when absent.
std::string meta_value(const std::string& s, const std::string& key) {
    std::size_t p = s.find(key + "='");
    if (p == std::string::npos) return {};
    p += key.size() + 2;
    std::size_t e = s.find("';", p);
    if (e == std::string::npos) {
        std::string v = s.substr(p);
        if (!v.empty() && v.back() == '\'') v.pop_back();
        return v;
    }
    return s.substr(p, e - p);
}

// The text between "://" and the first '/', '?' or '#', without any "user@" or ":port"; a
// bracketed IPv6 address comes back without its brackets.
std::string host_of(const std::string& url) {
    std::size_t p = url.find("://");
    if (p == std::string::npos) return {};
    p += 3;
    std::size_t e = url.find_first_of("/?#", p);
    std::string auth = url.substr(p, e == std::string::npos ? std::string::npos : e - p);
    std::size_t at = auth.rfind('@');
    if (at != std::string::npos) auth = auth.substr(at + 1);
    if (!auth.empty() && auth[0] == '[') {
        std::size_t close = auth.find(']');
        return close == std::string::npos ? auth.substr(1) : auth.substr(1, close - 1);
    }
    return auth.substr(0, auth.find(':'));
}

bool host_resolves(const std::string& host) { return host_name_resolves(host); }

// Turns an FFmpeg error into the engine's codes; the https scheme is matched case-insensitively.
int map_url_error(int err, const std::string& url) {
    bool https = url.size() >= 8 && iequal_ascii(url.substr(0, 8).c_str(), "https://");
    if (err == AVERROR(ETIMEDOUT)) return kErrTimeout;
    if (err == AVERROR(ENETUNREACH) || err == AVERROR(ENETDOWN) || err == AVERROR(EHOSTUNREACH))
        return kErrNoNet;
    if (err == AVERROR(ECONNREFUSED) || err == AVERROR(ECONNRESET)) return kErrFileOpen;
    if (err == AVERROR_INVALIDDATA || err == AVERROR_STREAM_NOT_FOUND) return kErrFileForm;
    if (err == AVERROR_DECODER_NOT_FOUND) return kErrCodec;
    if (err == AVERROR(ENOMEM)) return kErrMem;
    // For an https URL, a protocol that is not found means no TLS support is available.
    if (err == AVERROR_PROTOCOL_NOT_FOUND) return https ? kErrSsl : kErrFileOpen;
    // The host lookup tells the two cases apart: a host that resolves means the TLS handshake
    // failed.
    if (err == AVERROR(EIO) && https) {
        // FFmpeg gives EIO both for an unknown host and for a failed TLS handshake.
        return host_resolves(host_of(url)) ? kErrSsl : kErrFileOpen;
    }
    return kErrFileOpen;
}

}  // namespace

// ---- the stream records ----------------------------------------------------------------------

struct FileStream {
    // Everything for a local file; it is used only on the caller's thread.
    FfCore core;
    TagSet tags;
    std::vector<DemuxChapter> chapters;
};

// Shared between the caller and the reader thread. The members from m through done_pending are
// used under m; core and the last members belong to the reader thread once it runs.
struct UrlStream {
    FfCore core;
    UrlIo io;
    AVIOContext* pb = nullptr;   // the demuxer's view (over io)
    bool finite = false;
    bool block = false;

    std::atomic<bool> stop{false};
    std::thread thread;

    std::mutex m;
    std::condition_variable cv;
    // decoded audio kept ahead: a ring of cap frames
    std::vector<float> ring;
    // ring holds cap frames of chans floats; the queued frames start at head and wrap past the
    // end.
    std::size_t cap = 0;
    std::size_t head = 0;    // first queued frame
    std::size_t count = 0;   // queued frames
    // Frames that must be queued before ready first turns true.
    std::size_t prebuffer = 0;
    bool ready = false;
    bool ended = false;
    // Position of the next frame decoder_read hands out; a seek sets it to the target at once.
    std::int64_t read_pos = 0;
    bool seek_pending = false;
    std::int64_t seek_target = 0;
    // Incremented on each seek; the reader compares it with its own copy to discard a chunk
    // decoded for the old position.
    std::uint64_t generation = 0;

    TagSet tags;             // Meta changes under m
    std::vector<DemuxChapter> chapters;

    DecoderEvent on_meta = nullptr;
    DecoderEvent on_done = nullptr;
    void* user = nullptr;
    // Set when an event fires before its procedure is installed, and cleared when it is delivered.
    bool meta_pending = false;
    bool done_pending = false;

    // reader thread only
    std::optional<std::string> last_title;
    std::string last_packet;
    bool done_fired = false;
};

namespace {

// A non-zero return makes blocking FFmpeg I/O give up, so stopping does not wait out a network
// timeout.
int url_interrupt(void* opaque) {
    return static_cast<UrlStream*>(opaque)->stop.load() ? 1 : 0;
}

// The context's buffer is freed through pb, since FFmpeg may have replaced the one allocated at
// open; then the context itself and then the http input are freed.
void url_free(UrlStream* u) {
    ff_free(u->core);
    if (u->pb) {
        av_freep(&u->pb->buffer);
        avio_context_free(&u->pb);
    }
    if (u->io.inner) avio_closep(&u->io.inner);
    delete u;
}

// The procedure is fetched under the lock and called outside it, so it may call decoder functions
// that take m. With no procedure yet, the event is marked pending instead.
void url_fire(UrlStream& u, bool meta) {
    DecoderEvent cb;
    void* user;
    {
        std::lock_guard lk(u.m);
        cb = meta ? u.on_meta : u.on_done;
        user = u.user;
        if (!cb) {
            (meta ? u.meta_pending : u.done_pending) = true;
            return;
        }
    }
    cb(user);
}

// Each pending event is delivered once, as soon as its procedure is installed.
void url_deliver_pending(UrlStream& u) {
    DecoderEvent meta = nullptr, done = nullptr;
    void* user = nullptr;
    {
        std::lock_guard lk(u.m);
        if (u.meta_pending && u.on_meta) {
            meta = u.on_meta;
            u.meta_pending = false;
        }
        if (u.done_pending && u.on_done) {
            done = u.on_done;
            u.done_pending = false;
        }
        user = u.user;
    }
    if (meta) meta(user);
    if (done) done(user);
}

// Reader thread: notes a new in-stream title.
void url_poll_meta(UrlStream& u) {
    // icy_metadata_packet is the latest in-stream metadata block of the http input.
    std::uint8_t* v = nullptr;
    if (av_opt_get(u.io.inner, "icy_metadata_packet", AV_OPT_SEARCH_CHILDREN, &v) < 0 || !v) return;
    std::string packet(reinterpret_cast<char*>(v));
    av_free(v);
    // A packet equal to the last one is ignored, and so is a new packet with the same title; the
    // first title seen always counts, even an empty one.
    if (packet.empty() || packet == u.last_packet) return;
    u.last_packet = packet;
    std::string title = meta_value(packet, "StreamTitle");
    if (u.last_title && *u.last_title == title) return;
    u.last_title = title;
    {
        std::lock_guard lk(u.m);
        // The Meta tag holds the whole packet text.
        u.tags.set(TagKind::Meta, {packet});
    }
    url_fire(u, true);
}

// Also a reason to wake up, so a waiting reader delivers events that became pending before
// decoder_set_events.
bool url_events_waiting(const UrlStream& u) {
    return (u.meta_pending && u.on_meta) || (u.done_pending && u.on_done);
}

// Each pass of the loop does one thing, in this order: deliver events, stop, carry out a pending
// seek, drop a stale chunk, copy chunk frames into the ring, handle the end, or decode the next
// chunk. The lock is held only while the shared fields are examined; seeking and decoding run
// without it.
void url_reader(UrlStream* up) {
    UrlStream& u = *up;
    FfCore& c = u.core;
    std::uint64_t gen = 0;
    for (;;) {
        url_deliver_pending(u);
        std::unique_lock lk(u.m);
        if (u.stop) return;
        if (u.seek_pending) {
            std::int64_t target = u.seek_target;
            u.seek_pending = false;
            // The generation of the seek being carried out; chunks decoded under any other
            // generation are stale.
            gen = u.generation;
            lk.unlock();
            bool ok = ff_seek(c, target);
            url_poll_meta(u);
            // A failed seek ends the stream, so readers see the end instead of waiting.
            if (!ok) {
                c.chunk_frames = 0;
                c.ended = true;
            }
            continue;
        }
        if (gen != u.generation) {
            // A seek came in while this chunk was decoded: it belongs to the old position.
            c.chunk_frames = 0;
            continue;
        }
        // Frames go into the ring as space allows; with a full ring the thread waits until
        // decoder_read takes frames, a seek or stop arrives, or an event procedure is installed.
        if (c.chunk_off < c.chunk_frames) {
            std::size_t space = u.cap - u.count;
            if (space == 0) {
                u.cv.wait(lk, [&] {
                    return u.stop || u.seek_pending || u.count < u.cap || url_events_waiting(u);
                });
                continue;
            }
            std::size_t n = std::min<std::size_t>(space, std::size_t(c.chunk_frames - c.chunk_off));
            std::size_t ch = std::size_t(c.chans);
            const float* src = c.chunk.data() + std::size_t(c.chunk_off) * ch;
            // The free part starts at (head + count) % cap and may wrap: with cap 1000, head 900
            // and count 50, 120 frames go to 950..999 (50) and 0..69 (70).
            std::size_t tail = (u.head + u.count) % u.cap;
            std::size_t first = std::min(n, u.cap - tail);
            std::memcpy(u.ring.data() + tail * ch, src, first * ch * sizeof(float));
            if (n > first) std::memcpy(u.ring.data(), src + first * ch, (n - first) * ch * sizeof(float));
            u.count += n;
            c.chunk_off += static_cast<int>(n);
            // ready stays true after the prebuffer fills, until a seek clears it.
            if (u.count >= u.prebuffer) u.ready = true;
            continue;
        }
        if (c.ended) {
            if (!u.ended) {
                u.ended = true;
                // ready is forced at the end, so a stream shorter than the prebuffer still plays.
                u.ready = true;
                // Ended by the end of the data, not by a broken connection.
                bool clean = c.read_error == AVERROR_EOF || c.read_error == 0;
                // The download-done event fires once, and only for a stream of known size whose
                // demuxing ended without a read error.
                if (u.finite && clean && !u.done_fired) {
                    u.done_fired = true;
                    lk.unlock();
                    url_fire(u, false);
                    continue;
                }
            }
            // After the end, the thread only waits for a stop, a seek or events to deliver.
            u.cv.wait(lk, [&] { return u.stop || u.seek_pending || url_events_waiting(u); });
            continue;
        }
        lk.unlock();
        // Decoding runs unlocked, so decoder_read can take frames while the network is read.
        int r = ff_next_chunk(c);
        url_poll_meta(u);
        // An error ends the stream the same way as the end of data.
        if (r < 0) c.ended = true;
    }
}

// The reader thread's boundary: whatever escapes it (memory running out, a bug) ends the
// stream instead of the program.
void url_reader_guarded(UrlStream* u) {
    // ended and ready are set, so a caller polling the stream sees its end.
    try {
        url_reader(u);
    } catch (...) {
        {
            std::lock_guard lk(u->m);
            u->ended = true;
            u->ready = true;
        }
        u->cv.notify_all();
    }
}

}  // namespace

// ---- opening ---------------------------------------------------------------------------------

Decoder* decoder_open_file(const std::string& path, int& error) {
    global_init();
    error = kOk;
    // Existence and readability are checked before FFmpeg is involved, so both failures give
    // kErrFileOpen.
    if (!file_exists(path)) {
        error = kErrFileOpen;
        return nullptr;
    }
    if (std::FILE* f = open_file(path, "rb")) {
        std::fclose(f);
    } else {
        error = kErrFileOpen;
        return nullptr;
    }
    // MIDI files go to the MIDI decoder with the process-wide defaults.
    if (is_midi_file(path)) return decoder_open_midi(path, midi_defaults(), error);
    auto* fs = new FileStream;
    // "file:" keeps a colon in the path from being read as a protocol name.
    std::string location = "file:" + path;
    int r = avformat_open_input(&fs->core.fmt, location.c_str(), nullptr, nullptr);
    if (r < 0) {
        // Missing, unreadable and directory paths count as open errors; any other failure means
        // the format was not recognised.
        error = (r == AVERROR(ENOENT) || r == AVERROR(EACCES) || r == AVERROR(EISDIR)) ? kErrFileOpen
                                                                                       : kErrFileForm;
        delete fs;
        return nullptr;
    }
    // Read separately, with its own file handle, from the bytes on disk.
    RawTags raw = read_raw_tags(path);
    auto* d = new Decoder;
    if (!ff_setup(fs->core, d->info, raw.mp3, error)) {
        ff_free(fs->core);
        delete fs;
        delete d;
        return nullptr;
    }
    // Seekable when the file I/O supports ordinary seeks.
    d->info.seekable = fs->core.fmt->pb && (fs->core.fmt->pb->seekable & AVIO_SEEKABLE_NORMAL);
    if (!raw.id3v2.empty()) fs->tags.set(TagKind::Id3v2, {raw.id3v2});
    if (!raw.id3v1.empty()) fs->tags.set(TagKind::Id3, {raw.id3v1});
    if (!raw.ape.empty()) fs->tags.set(TagKind::Ape, raw.ape);
    // When raw ID3 tags are present, the MP3 demuxer's copy of them is not added again.
    metadata_tags(fs->core.fmt, fs->core.st, !raw.id3v2.empty() || !raw.id3v1.empty(), fs->tags);
    // The comments as stored, CHAPTERnnn ones included (the demuxer's list drops those).
    TagList comments;
    // This replaces any Ogg list that metadata_tags made.
    if (read_vorbis_comments(path, comments) && !comments.empty()) fs->tags.set(TagKind::Ogg, std::move(comments));
    read_chapters(fs->core.fmt, fs->chapters);
    d->file = fs;
    return d;
}

Decoder* decoder_open_url(const std::string& url, const UrlOptions& options, int& error) {
    global_init();
    error = kOk;
    auto* u = new UrlStream;
    u->block = options.block;
    // The interrupt procedure sees u, so setting stop aborts blocking reads both at open and
    // later.
    AVIOInterruptCB cb{url_interrupt, u};

    AVDictionary* opts = nullptr;
    // Timeouts are given in microseconds: 30000 ms gives 30000000, and the minimum is 1 ms.
    std::int64_t timeout_us = std::int64_t(std::max(1, options.timeout_ms)) * 1000;
    av_dict_set_int(&opts, "timeout", timeout_us, 0);
    av_dict_set_int(&opts, "rw_timeout", timeout_us, 0);
    if (!options.user_agent.empty()) av_dict_set(&opts, "user_agent", options.user_agent.c_str(), 0);
    // icy asks the server for in-stream metadata; with reconnect off, a dropped connection ends
    // the stream.
    av_dict_set(&opts, "icy", "1", 0);
    av_dict_set(&opts, "reconnect", "0", 0);
    // A stream read as a block is treated as non-seekable.
    if (options.block) av_dict_set(&opts, "seekable", "0", 0);
    int r = avio_open2(&u->io.inner, url.c_str(), AVIO_FLAG_READ, &cb, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        error = map_url_error(r, url);
        url_free(u);
        return nullptr;
    }

    // Read the first bytes ourselves: a leading ID3v2 tag is kept raw (and replayed to the
    // demuxer), and the first audio frame shows whether an MP3 has a Xing/VBRI header.
    {
        std::string& head = u->io.head;
        head.resize(10);
        int n = avio_read(u->io.inner, reinterpret_cast<unsigned char*>(head.data()), 10);
        head.resize(n > 0 ? std::size_t(n) : 0);
        std::size_t id3 = id3v2_total_size(reinterpret_cast<const unsigned char*>(head.data()), head.size());
        // Enough for a leading ID3v2 tag of up to 16 MiB plus 2048 bytes of audio: a 267-byte tag
        // gives 2315 bytes, and no tag gives 2058.
        std::size_t want = (id3 > 0 && id3 <= (16u << 20) ? id3 : head.size()) + 2048;
        // With fewer than 10 bytes, nothing more is read.
        if (head.size() == 10) {
            std::size_t have = head.size();
            head.resize(want);
            while (have < want) {
                int m = avio_read(u->io.inner, reinterpret_cast<unsigned char*>(head.data() + have),
                                  static_cast<int>(want - have));
                if (m <= 0) break;
                have += std::size_t(m);
            }
            head.resize(have);
        }
        if (u->stop) {
            error = kErrFileOpen;
            url_free(u);
            return nullptr;
        }
    }
    std::size_t id3 = id3v2_total_size(reinterpret_cast<const unsigned char*>(u->io.head.data()),
                                       u->io.head.size());
    // Only a tag read whole is kept raw and used as the starting point of the VBR checks.
    bool have_id3 = id3 > 0 && id3 <= u->io.head.size();
    Mp3Hints mp3;
    mp3.vbr_header = mp3_has_vbr_header(u->io.head, have_id3 ? id3 : 0);
    mp3.has_lame = mp3_lame_info(u->io.head, have_id3 ? id3 : 0, mp3.lame);

    constexpr int kIoBuffer = 32768;
    auto* iobuf = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    // The demuxer reads through UrlIo, which first replays head and then continues from inner; a
    // write flag of 0 makes the context read-only.
    u->pb = avio_alloc_context(iobuf, kIoBuffer, 0, &u->io, url_io_read, nullptr, url_io_seek);
    if (!u->pb) {
        av_free(iobuf);
        error = kErrMem;
        url_free(u);
        return nullptr;
    }
    // Seeking follows the http input unless the stream is read as a block.
    u->pb->seekable = options.block ? 0 : u->io.inner->seekable;
    FfCore& c = u->core;
    c.fmt = avformat_alloc_context();
    c.fmt->pb = u->pb;
    // With custom I/O, closing the format context leaves pb for url_free.
    c.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    c.fmt->interrupt_callback = cb;
    // A radio stream arrives in real time: probe no more than needed to know the codec.
    c.fmt->probesize = 64 * 1024;
    c.fmt->max_analyze_duration = AV_TIME_BASE / 2;
    // The URL only names the input here; the bytes come through pb.
    r = avformat_open_input(&c.fmt, url.c_str(), nullptr, nullptr);
    if (r < 0) {
        error = map_url_error(r, url);
        url_free(u);
        return nullptr;
    }
    auto* d = new Decoder;
    if (!ff_setup(c, d->info, mp3, error)) {
        // If the first chunk failed because the connection broke rather than because of bad data,
        // the network error is reported instead.
        if (error == kErrFileForm && c.read_error != 0 && c.read_error != AVERROR_EOF)
            error = map_url_error(c.read_error, url);
        url_free(u);
        delete d;
        return nullptr;
    }
    std::int64_t size = avio_size(u->io.inner);
    // A live stream has no size, so its length is unknown and it cannot seek.
    u->finite = size > 0;
    if (!u->finite) d->info.length_frames = -1;
    d->info.seekable = u->finite && !options.block && (u->io.inner->seekable & AVIO_SEEKABLE_NORMAL);

    // Tags: HTTP and ICY headers, a raw ID3v2 tag, the demuxer's metadata.
    if (options.keep_headers) {
        TagList http;
        std::string version = "1.1";
        std::uint8_t* v = nullptr;
        if (av_opt_get(u->io.inner, "http_version", AV_OPT_SEARCH_CHILDREN, &v) >= 0 && v) {
            if (*v) version = reinterpret_cast<char*>(v);
            av_free(v);
        }
        // A status line is built from the negotiated version, or 1.1 when none is given.
        http.push_back("HTTP/" + version + " 200 OK");
        v = nullptr;
        if (av_opt_get(u->io.inner, "mime_type", AV_OPT_SEARCH_CHILDREN, &v) >= 0 && v) {
            if (*v) http.push_back(std::string("Content-Type: ") + reinterpret_cast<char*>(v));
            av_free(v);
        }
        if (size > 0) http.push_back("Content-Length: " + std::to_string(size));
        TagList icy;
        v = nullptr;
        // ICY headers come as lines, and each becomes "name:value" with the spaces after the colon
        // and any trailing CR or spaces removed: "icy-br: 128\r" gives "icy-br:128". Lines without
        // a colon are dropped.
        if (av_opt_get(u->io.inner, "icy_metadata_headers", AV_OPT_SEARCH_CHILDREN, &v) >= 0 && v) {
            std::string all(reinterpret_cast<char*>(v));
            av_free(v);
            std::size_t p = 0;
            while (p < all.size()) {
                std::size_t e = all.find('\n', p);
                if (e == std::string::npos) e = all.size();
                std::string line = all.substr(p, e - p);
                p = e + 1;
                while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
                std::size_t colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::size_t val = colon + 1;
                while (val < line.size() && line[val] == ' ') ++val;
                icy.push_back(line.substr(0, colon) + ":" + line.substr(val));
            }
        }
        u->tags.set(TagKind::Http, std::move(http));
        if (!icy.empty()) u->tags.set(TagKind::Icy, std::move(icy));
    }
    // The raw leading tag, the same bytes that are replayed to the demuxer.
    if (have_id3) u->tags.set(TagKind::Id3v2, {u->io.head.substr(0, id3)});
    metadata_tags(c.fmt, c.st, have_id3, u->tags);
    // Stream metadata that is not Vorbis/MP4/WMA/RIFF (an MP3's ID3 read by the demuxer when
    // no raw tag was kept, for instance) still reaches the tag reader through Mf.
    read_chapters(c.fmt, u->chapters);

    int buffer_ms = std::max(100, options.buffer_ms);
    // The ring holds buffer_ms (at least 100) worth of frames: 10000 ms at 44100 Hz is 441000
    // frames, and a 50% prebuffer needs 220500; both are at least 1.
    u->cap = std::max<std::size_t>(1, std::size_t(std::int64_t(buffer_ms) * c.rate / 1000));
    u->ring.assign(u->cap * std::size_t(c.chans), 0.0f);
    int pct = std::clamp(options.prebuffer_percent, 0, 100);
    u->prebuffer = std::max<std::size_t>(1, u->cap * std::size_t(pct) / 100);

    // Polled once before the thread starts, so the first title is already in the tags; its event
    // stays pending until procedures are set.
    url_poll_meta(*u);
    try {
        // A failure to create the thread is reported as a memory error.
        u->thread = std::thread(url_reader_guarded, u);
    } catch (const std::system_error&) {
        url_free(u);
        delete d;
        error = kErrMem;
        return nullptr;
    }
    d->url = u;
    return d;
}

// ---- common entry points -----------------------------------------------------------------------

void decoder_close(Decoder* d) {
    // stop is set under the lock and the thread is woken, so a waiting reader sees it; the join
    // comes before anything the thread uses is freed.
    if (!d) return;
    if (d->file) {
        ff_free(d->file->core);
        delete d->file;
    }
    if (d->url) {
        UrlStream* u = d->url;
        {
            std::lock_guard lk(u->m);
            u->stop = true;
        }
        u->cv.notify_all();
        if (u->thread.joinable()) u->thread.join();
        url_free(u);
    }
    if (d->midi) midi_close(d->midi);
    delete d;
}

const DecoderInfo& decoder_info(const Decoder* d) {
    return d->info;
}

int decoder_read(Decoder* d, float* out, int frames) {
    if (!d || frames <= 0) return 0;
    // Files and MIDI decode on the caller's thread.
    if (d->file) return ff_read(d->file->core, out, frames);
    if (d->midi) return midi_read(d->midi, out, frames);
    UrlStream& u = *d->url;
    std::size_t n;
    {
        std::lock_guard lk(u.m);
        // URL streams only copy what the reader has queued: 0 frames when the ring is empty, which
        // decoder_ended tells apart from the end.
        n = std::min<std::size_t>(std::size_t(frames), u.count);
        std::size_t ch = std::size_t(d->info.chans);
        std::size_t first = std::min(n, u.cap - u.head);
        std::memcpy(out, u.ring.data() + u.head * ch, first * ch * sizeof(float));
        if (n > first) std::memcpy(out + first * ch, u.ring.data(), (n - first) * ch * sizeof(float));
        u.head = (u.head + n) % u.cap;
        u.count -= n;
        u.read_pos += std::int64_t(n);
    }
    // Wakes a reader that is waiting for ring space.
    if (n > 0) u.cv.notify_all();
    return static_cast<int>(n);
}

bool decoder_ended(const Decoder* d) {
    if (!d) return true;
    if (d->file) {
        const FfCore& c = d->file->core;
        // A file has ended only when its last chunk has also been delivered.
        return c.ended && c.chunk_off >= c.chunk_frames;
    }
    if (d->midi) return midi_ended(d->midi);
    std::lock_guard lk(d->url->m);
    // A pending seek means more data is coming, even if the old position had ended.
    return d->url->ended && d->url->count == 0 && !d->url->seek_pending;
}

bool decoder_ready(const Decoder* d) {
    if (!d) return false;
    // Files and MIDI are always ready.
    if (!d->url) return true;
    std::lock_guard lk(d->url->m);
    return d->url->ready;
}

std::int64_t decoder_position(const Decoder* d) {
    if (!d) return 0;
    if (d->file) return d->file->core.pos;
    if (d->midi) return midi_position(d->midi);
    std::lock_guard lk(d->url->m);
    return d->url->read_pos;
}

bool decoder_seek(Decoder* d, std::int64_t frame) {
    if (!d || !d->info.seekable) return false;
    if (frame < 0) frame = 0;
    // A target past the known length is moved to the end.
    if (d->info.length_frames >= 0 && frame > d->info.length_frames) frame = d->info.length_frames;
    if (d->file) return ff_seek(d->file->core, frame);
    if (d->midi) return midi_seek(d->midi, frame);
    // URL seeks are only queued. The ring is emptied, the position is set at once, the generation
    // moves on, and ready drops so playback waits for the prebuffer at the new position; the
    // reader thread performs the seek.
    UrlStream& u = *d->url;
    {
        std::lock_guard lk(u.m);
        u.seek_pending = true;
        u.seek_target = frame;
        ++u.generation;
        u.head = 0;
        u.count = 0;
        u.read_pos = frame;
        u.ended = false;
        u.ready = false;
    }
    u.cv.notify_all();
    return true;
}

int decoder_bitrate(const Decoder* d) {
    if (!d) return 0;
    // Current bitrate for files and URLs; MIDI returns the nominal value from its info.
    if (d->file) return d->file->core.current_kbps.load();
    if (d->url) return d->url->core.current_kbps.load();
    return d->info.bitrate_kbps;
}

bool decoder_tags(const Decoder* d, TagKind kind, std::vector<std::string>& out) {
    out.clear();
    if (!d) return false;
    const TagList* list = nullptr;
    if (d->file) {
        list = d->file->tags.get(kind);
        if (list) out = *list;
    } else if (d->url) {
        // Copied under the lock because the reader thread replaces the Meta list.
        std::lock_guard lk(d->url->m);
        list = d->url->tags.get(kind);
        if (list) out = *list;
    }
    // A kind that is present with an empty list counts as none.
    return list != nullptr && !out.empty();
}

bool decoder_chapters(const Decoder* d, std::vector<DemuxChapter>& out) {
    out.clear();
    if (!d) return false;
    if (d->file) out = d->file->chapters;
    if (d->url) out = d->url->chapters;
    return !out.empty();
}

void decoder_set_events(Decoder* d, DecoderEvent on_meta, DecoderEvent on_download_done, void* user) {
    // A null decoder or one that is not a URL decoder is ignored; the notify below wakes the
    // reader so that pending events get delivered.
    if (!d || !d->url) return;
    {
        std::lock_guard lk(d->url->m);
        d->url->on_meta = on_meta;
        d->url->on_done = on_download_done;
        d->url->user = user;
    }
    d->url->cv.notify_all();
}

std::string ffmpeg_version() {
    std::string v = av_version_info();
    // A version text such as "n5.1.2-extra" becomes "5.1.2": the text from the first '-', '+', '~'
    // or space onwards is cut, and a leading 'n' is dropped.
    std::size_t cut = v.find_first_of("-+~ ");
    if (cut != std::string::npos) v.resize(cut);
    if (!v.empty() && v[0] == 'n') v.erase(0, 1);
    // The library version packs major, minor and micro into bits 16 and up, bits 8..15 and bits
    // 0..7.
    unsigned lf = avformat_version();
    return "FFmpeg " + v + " (libavformat " + std::to_string(lf >> 16) + "." +
           std::to_string((lf >> 8) & 0xff) + "." + std::to_string(lf & 0xff) + ")";
}

}  // namespace tl::engine::detail

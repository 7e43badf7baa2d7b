/*
 * Writes recordings as WAV, MP3, Ogg Vorbis or FLAC behind one Encoder interface. open_encoder
 * picks the format from the settings and starts the encoder, and on a failed start it removes a
 * file the encoder created. Each encoder owns a FileSink, which keeps the first error so that
 * later writes return it at once, and which tracks the write position for WAV headers and for
 * libFLAC's seek and tell callbacks. Callers pass interleaved float frames to write() and end with
 * finish(), which closes the file and returns the first error met. Process-wide atomics let tests
 * inject a write fault and lower the WAV size limit.
 */
#include "audio/recording/encoder.h"
#include "audio/recording/recorder.h"

#include <FLAC/stream_encoder.h>
#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/files.h"
#include "platform/system_info.h"

namespace tl::recording {
namespace {

// A negative value turns the fault off. Otherwise FileSink::write fails once the bytes counted in
// g_written exceed it.
std::atomic<std::int64_t> g_fault_after{-1};   // any thread
std::atomic<int> g_fault_error{ENOSPC};
std::atomic<std::int64_t> g_written{0};
// The limit on WAV data size, 1 MiB below the 32-bit RIFF maximum by default.
std::atomic<std::uint64_t> g_wav_limit{0xFFFFFFFFull - 1024 * 1024};

}  // namespace

// Any format not listed, including WAV, gets .wav, the same default open_encoder uses.
const char* format_extension(int format) {
    switch (format) {
        case kMp3: return ".mp3";
        case kOgg: return ".ogg";
        case kFlac: return ".flac";
        default: return ".wav";
    }
}

void inject_write_fault(std::int64_t bytes, int error) {
    // The counter and the error are set before the limit is armed, so a write that sees the new
    // limit also counts from 0.
    g_written = 0;
    g_fault_error = error;
    g_fault_after = bytes;
}

// 0 restores the default limit.
void set_wav_limit_for_tests(std::uint64_t bytes) { g_wav_limit = bytes ? bytes : 0xFFFFFFFFull - 1024 * 1024; }

std::int16_t to_pcm16(float v) {
    // The decoders' scale: a 16-bit sample s arrives as s / 32768 and leaves as s.
    v = std::fmax(-32768.0f, std::fmin(32767.0f, v * 32768.0f));
    // Clamped before rounding, so 1.0f gives 32767 instead of overflowing; lrint uses the current
    // rounding mode.
    return static_cast<std::int16_t>(std::lrint(v));
}

// ---- the file --------------------------------------------------------------------------------

FileSink::~FileSink() = default;

int FileSink::open(const std::string& path, bool replace) {
    // A create error becomes the sticky error; opened_ records whether a file now exists, so a
    // failed start knows whether to remove it.
    if (const int e = file_.create(path, replace)) error_ = e;
    opened_ = file_.is_open();
    pos_ = 0;
    return error_;
}

int FileSink::write(const void* data, std::size_t size) {
    // After the first error, every later write returns it without touching the file.
    if (error_) return error_;
    if (!file_.is_open()) return error_ = EBADF;
    const std::int64_t limit = g_fault_after.load();
    // fetch_add returns the count before this write. For example, limit 100 with 80 already
    // counted and size 30 gives 110 > 100, so the write fails before any byte is written.
    if (limit >= 0 && g_written.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size) > limit)
        return error_ = g_fault_error.load();
    std::size_t written = 0;
    const int e = file_.write(data, size, written);
    // A partial write still advances pos_, so tell() matches the file.
    pos_ += written;
    if (e) error_ = e;
    return e;
}

int FileSink::write_at(std::uint64_t offset, const void* data, std::size_t size) {
    // Writing over bytes already on disk needs no room: allowed after a failed write, so that a
    // header can still take the sizes of what was written.
    if (!file_.is_open()) return EBADF;
    const int e = file_.write_at(offset, data, size);
    // An error here is recorded only when none is set, so the first error is kept.
    if (e && !error_) error_ = e;
    return e;
}

int FileSink::seek(std::uint64_t offset) {
    if (!file_.is_open()) return EBADF;
    // On failure pos_ keeps its old value.
    if (const int e = file_.seek(offset)) return e;
    pos_ = offset;
    return 0;
}

int FileSink::close() {
    if (!file_.is_open()) return error_;
    // A close error is kept only when no earlier error exists.
    if (const int e = file_.close(); e && !error_) error_ = e;
    return error_;
}

namespace {

// Writes the low bytes first; 0x12345678 in 4 bytes gives 78 56 34 12.
void put_le(unsigned char* p, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// ---- WAV -------------------------------------------------------------------------------------
// The header is written first with the sizes of no data and written again, with the true sizes,
// at every checkpoint and at the end, so a file cut off by a crash plays up to its last
// checkpoint.
class WavEncoder : public Encoder {
public:
    WavEncoder(const EncoderSettings& s) : chans_(s.chans), rate_(s.rate) { replace_ = s.replace; }
    int start(const std::string& path) {
        if (int e = sink_.open(path, replace_)) return e;
        // Writes a header with zero sizes at offset 0, which moves the write position to 44.
        return write_header(0, false);
    }
    int write(const float* samples, int frames) override {
        // frames * channels samples, at two bytes each.
        const std::size_t n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(chans_);
        pcm_.resize(n);
        for (std::size_t i = 0; i < n; ++i) pcm_[i] = to_pcm16(samples[i]);
        if (int e = sink_.write(pcm_.data(), n * 2)) return e;
        // data_ counts only bytes from writes that succeeded.
        data_ += n * 2;
        return 0;
    }
    int checkpoint() override { return write_header(data_, true); }
    int finish() override {
        // Even after a failed write the sizes are set to the whole frames on disk, so the file plays.
        const std::uint64_t block = static_cast<std::uint64_t>(chans_) * 2;
        // Whole frames after the header: stereo (block 4) with tell() at 1046 gives (1046 - 44) /
        // 4 * 4 = 1000 bytes, and the half frame is dropped.
        const std::uint64_t on_disk = sink_.tell() > 44 ? (sink_.tell() - 44) / block * block : 0;
        const int failed = sink_.error();
        int e = write_header(failed ? on_disk : data_, true);
        // The write error is still returned even when the header rewrite succeeds.
        if (failed) e = failed;
        int c = sink_.close();
        return e ? e : c;
    }
    // Reports full once the data reaches the limit, so the caller can stop before the 32-bit sizes
    // overflow.
    bool full() const override { return data_ >= g_wav_limit.load(); }

private:
    // Builds the 44-byte PCM header: 16-bit samples, format tag 1, and a 16-byte fmt chunk.
    int write_header(std::uint64_t data, bool at_start) {
        unsigned char h[44];
        const int block = chans_ * 2;
        std::memcpy(h, "RIFF", 4);
        // The RIFF size is the data plus the 36 header bytes after the size field, clamped to 32
        // bits.
        put_le(h + 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(data + 36, 0xFFFFFFFFull)), 4);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put_le(h + 16, 16, 4);
        put_le(h + 20, 1, 2);
        put_le(h + 22, static_cast<std::uint32_t>(chans_), 2);
        put_le(h + 24, static_cast<std::uint32_t>(rate_), 4);
        // Byte rate is rate times block: 44100 Hz stereo gives 176400.
        put_le(h + 28, static_cast<std::uint32_t>(rate_ * block), 4);
        put_le(h + 32, static_cast<std::uint32_t>(block), 2);
        put_le(h + 34, 16, 2);
        std::memcpy(h + 36, "data", 4);
        put_le(h + 40, static_cast<std::uint32_t>(std::min<std::uint64_t>(data, 0xFFFFFFFFull)), 4);
        // The first header goes through a normal write, so pos_ moves past it; later rewrites use
        // write_at and leave pos_ alone.
        if (!at_start) return sink_.write(h, sizeof h);
        // The header goes back in place without disturbing where the data goes on.
        return sink_.write_at(0, h, sizeof h);
    }

    FileSink sink_;
    bool replace_ = false;

public:
    const FileSink& sink() const { return sink_; }

private:
    int chans_;
    int rate_;
    std::uint64_t data_ = 0;
    std::vector<std::int16_t> pcm_;
};

// ---- MP3 -------------------------------------------------------------------------------------
// Constant bitrate without a Xing frame: every frame carries the set bitrate, and a file cut off
// plays up to its last whole frame.
class Mp3Encoder : public Encoder {
public:
    ~Mp3Encoder() override {
        if (lame_) lame_close(lame_);
    }
    int start(const EncoderSettings& s, const std::string& path) {
        chans_ = s.chans;
        replace_ = s.replace;
        lame_ = lame_init();
        // Only mono and stereo are accepted. lame_ is freed by the destructor even when start
        // refuses.
        if (!lame_ || s.chans < 1 || s.chans > 2) return kRefused;
        lame_set_in_samplerate(lame_, s.rate);
        lame_set_num_channels(lame_, s.chans);
        lame_set_mode(lame_, s.chans == 1 ? MONO : JOINT_STEREO);
        lame_set_VBR(lame_, vbr_off);
        lame_set_brate(lame_, s.bitrate);
        // No VBR tag frame is written.
        lame_set_bWriteVbrTag(lame_, 0);
        lame_set_quality(lame_, 5);
        // LAME picks the nearest bitrate it has instead of failing: a value it does not have,
        // or one the output rate cannot carry, counts as refused.
        if (lame_init_params(lame_) < 0 || lame_get_brate(lame_) != s.bitrate) return kRefused;
        // The file is opened only after LAME has accepted the parameters, so a refusal leaves no
        // file behind.
        return sink_.open(path, replace_);
    }
    int write(const float* samples, int frames) override {
        // Output room of frames * 5 / 4 + 7200 bytes: 1152 frames give 8640 bytes.
        out_.resize(static_cast<std::size_t>(frames) * 5 / 4 + 7200);
        int n;
        if (chans_ == 2) {
            n = lame_encode_buffer_interleaved_ieee_float(lame_, samples, frames, out_.data(), static_cast<int>(out_.size()));
        } else {
            // For mono, the same buffer goes in as both left and right.
            n = lame_encode_buffer_ieee_float(lame_, samples, samples, frames, out_.data(), static_cast<int>(out_.size()));
        }
        // A negative count from LAME is an encoder error, reported as EIO.
        if (n < 0) return EIO;
        return n > 0 ? sink_.write(out_.data(), static_cast<std::size_t>(n)) : 0;
    }
    int finish() override {
        // The flush gets 7200 bytes of room.
        out_.resize(7200);
        int e = sink_.error();
        // After a write error the flush is skipped, the file is still closed, and the first error
        // is returned.
        if (!e) {
            int n = lame_encode_flush(lame_, out_.data(), static_cast<int>(out_.size()));
            if (n > 0) e = sink_.write(out_.data(), static_cast<std::size_t>(n));
        }
        int c = sink_.close();
        return e ? e : c;
    }

private:
    lame_global_flags* lame_ = nullptr;
    FileSink sink_;
    bool replace_ = false;

public:
    const FileSink& sink() const { return sink_; }

private:
    int chans_ = 2;
    std::vector<unsigned char> out_;
};

// ---- Ogg Vorbis ------------------------------------------------------------------------------
class VorbisEncoder : public Encoder {
public:
    // The dsp, block and stream states exist only once start() got past setup, while vi_ is always
    // cleared.
    ~VorbisEncoder() override {
        if (started_) {
            ogg_stream_clear(&os_);
            vorbis_block_clear(&vb_);
            vorbis_dsp_clear(&vd_);
        }
        vorbis_info_clear(&vi_);
    }
    int start(const EncoderSettings& s, const std::string& path, std::uint32_t serial) {
        chans_ = s.chans;
        replace_ = s.replace;
        vorbis_info_init(&vi_);
        // The nominal bitrate picks the quality; the bitrate manager, which costs more than the
        // encoding itself, stays off (an average near the nominal rate, as a plain bitrate
        // request usually means for Vorbis).
        if (s.bitrate <= 0 || vorbis_encode_setup_managed(&vi_, s.chans, s.rate, -1, static_cast<long>(s.bitrate) * 1000, -1) != 0 ||
            vorbis_encode_ctl(&vi_, OV_ECTL_RATEMANAGE2_SET, nullptr) != 0 || vorbis_encode_setup_init(&vi_) != 0)
            return kRefused;
        // The file is opened only after the encoder setup has succeeded, so a refused
        // configuration leaves no file.
        if (int e = sink_.open(path, replace_)) return e;
        vorbis_comment vc;
        vorbis_comment_init(&vc);
        vorbis_comment_add_tag(&vc, "ENCODER", "Tunelark");
        vorbis_analysis_init(&vd_, &vi_);
        vorbis_block_init(&vd_, &vb_);
        // serial identifies this logical stream inside the Ogg container.
        ogg_stream_init(&os_, static_cast<int>(serial));
        started_ = true;
        ogg_packet id, comm, code;
        // Produces the three Vorbis header packets: identification, comments and codebooks.
        vorbis_analysis_headerout(&vd_, &vc, &id, &comm, &code);
        ogg_stream_packetin(&os_, &id);
        ogg_stream_packetin(&os_, &comm);
        ogg_stream_packetin(&os_, &code);
        vorbis_comment_clear(&vc);
        ogg_page page;
        // The headers are flushed onto their own pages before any audio is written.
        while (ogg_stream_flush(&os_, &page) != 0)
            if (int e = write_page(page)) return e;
        return 0;
    }
    int write(const float* samples, int frames) override {
        // Splits the interleaved input into channel buffers: in stereo, frame i of channel 1 is
        // input index 2i + 1.
        float** buf = vorbis_analysis_buffer(&vd_, frames);
        for (int c = 0; c < chans_; ++c)
            for (int i = 0; i < frames; ++i) buf[c][i] = samples[static_cast<std::size_t>(i) * chans_ + c];
        vorbis_analysis_wrote(&vd_, frames);
        return drain(false);
    }
    int finish() override {
        int e = sink_.error();
        if (!e) {
            // A count of 0 marks the end of the stream, so the last blocks and the end-of-stream
            // packet come out in drain().
            vorbis_analysis_wrote(&vd_, 0);
            e = drain(true);
        }
        int c = sink_.close();
        return e ? e : c;
    }

private:
    int write_page(const ogg_page& page) {
        if (int e = sink_.write(page.header, static_cast<std::size_t>(page.header_len))) return e;
        return sink_.write(page.body, static_cast<std::size_t>(page.body_len));
    }
    int drain(bool end) {
        while (vorbis_analysis_blockout(&vd_, &vb_) == 1) {
            vorbis_analysis(&vb_, nullptr);
            // Blocks still pass through the bitrate stage with management off, and packets come
            // out through flushpacket.
            vorbis_bitrate_addblock(&vb_);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd_, &packet)) {
                ogg_stream_packetin(&os_, &packet);
                ogg_page page;
                // pageout gives only full pages while the stream runs; the flush at the end forces
                // out the last partial page.
                while (ogg_stream_pageout(&os_, &page) != 0)
                    if (int e = write_page(page)) return e;
            }
        }
        if (end) {
            ogg_page page;
            while (ogg_stream_flush(&os_, &page) != 0)
                if (int e = write_page(page)) return e;
        }
        return 0;
    }

    vorbis_info vi_{};
    vorbis_dsp_state vd_{};
    vorbis_block vb_{};
    ogg_stream_state os_{};
    bool started_ = false;
    FileSink sink_;
    bool replace_ = false;

public:
    const FileSink& sink() const { return sink_; }

private:
    int chans_ = 2;
};

// ---- FLAC ------------------------------------------------------------------------------------
// STREAMINFO starts with 0 total samples (unknown, which decoders accept); libFLAC writes the
// true count and the MD5 sum back at the end.
class FlacEncoder : public Encoder {
public:
    ~FlacEncoder() override {
        if (enc_) FLAC__stream_encoder_delete(enc_);
    }
    int start(const EncoderSettings& s, const std::string& path) {
        chans_ = s.chans;
        replace_ = s.replace;
        path_ = path;
        enc_ = FLAC__stream_encoder_new();
        if (!enc_) return ENOMEM;
        FLAC__stream_encoder_set_channels(enc_, static_cast<unsigned>(s.chans));
        FLAC__stream_encoder_set_bits_per_sample(enc_, 16);
        FLAC__stream_encoder_set_sample_rate(enc_, static_cast<unsigned>(s.rate));
        FLAC__stream_encoder_set_compression_level(enc_, 5);
        // 0 means the total is unknown.
        FLAC__stream_encoder_set_total_samples_estimate(enc_, 0);
        // Checked after enc_ exists, so the destructor deletes it; returning before open() leaves
        // no file.
        if (s.chans < 1 || s.chans > 8) return kRefused;
        if (int e = sink_.open(path, replace_)) return e;
        // libFLAC writes through the sink callbacks below, with this as user data and no read
        // callback.
        if (FLAC__stream_encoder_init_stream(enc_, on_write, on_seek, on_tell, nullptr, this) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            return sink_.error() ? sink_.error() : EIO;
        // Headers written during init go through on_write, so a failed write shows up here.
        return sink_.error();
    }
    int write(const float* samples, int frames) override {
        const std::size_t n = static_cast<std::size_t>(frames) * static_cast<std::size_t>(chans_);
        pcm_.resize(n);
        for (std::size_t i = 0; i < n; ++i) pcm_[i] = to_pcm16(samples[i]);
        if (!FLAC__stream_encoder_process_interleaved(enc_, pcm_.data(), static_cast<unsigned>(frames)))
            return sink_.error() ? sink_.error() : EIO;
        return 0;
    }
    int finish() override {
        int e = sink_.error();
        // Finish runs even after an error, so libFLAC can end the stream and write the header back
        // through on_seek.
        bool ok = FLAC__stream_encoder_finish(enc_);
        if (!e && !ok) e = sink_.error() ? sink_.error() : EIO;
        int c = sink_.close();
        // A full disk stops libFLAC in the middle of a frame and before it can write the length
        // back: the cut frame goes and the length is the count of what decodes.
        if ((e || c) && sink_.opened()) repair_recording(path_, kFlac);
        return e ? e : c;
    }

private:
    static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                   unsigned, unsigned, void* user) {
        auto* self = static_cast<FlacEncoder*>(user);
        // Any sink error becomes a fatal status, which stops libFLAC from encoding further.
        return self->sink_.write(buffer, bytes) == 0 ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                     : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    static FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* user) {
        auto* self = static_cast<FlacEncoder*>(user);
        return self->sink_.seek(offset) == 0 ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* user) {
        *offset = static_cast<FlacEncoder*>(user)->sink_.tell();
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    FLAC__StreamEncoder* enc_ = nullptr;
    FileSink sink_;
    bool replace_ = false;
    std::string path_;

public:
    const FileSink& sink() const { return sink_; }

private:
    int chans_ = 2;
    std::vector<FLAC__int32> pcm_;
};

}  // namespace

namespace {

// Starts an encoder; on failure a file it created is removed again.
template <typename E, typename Start>
std::unique_ptr<Encoder> started(std::unique_ptr<E> enc, const std::string& path, bool replace, int& error, Start start) {
    // The start result goes back to the caller through error.
    error = start(*enc);
    if (!error) return enc;
    // Only a file this encoder made is removed: never one the user named to be written over.
    const bool created = enc->sink().opened() && !replace;
    enc.reset();
    if (created) remove_file(path);
    return nullptr;
}

}  // namespace

std::unique_ptr<Encoder> open_encoder(const EncoderSettings& s, const std::string& path, int& error) {
    switch (s.format) {
        case kMp3:
            return started(std::make_unique<Mp3Encoder>(), path, s.replace, error, [&](Mp3Encoder& e) { return e.start(s, path); });
        case kOgg: {
            // The serial varies with the process id and the current second.
            const auto serial = static_cast<std::uint32_t>(process_id()) ^ static_cast<std::uint32_t>(std::time(nullptr));
            return started(std::make_unique<VorbisEncoder>(), path, s.replace, error, [&](VorbisEncoder& e) { return e.start(s, path, serial); });
        }
        case kFlac:
            return started(std::make_unique<FlacEncoder>(), path, s.replace, error, [&](FlacEncoder& e) { return e.start(s, path); });
        default:
            // Every other format value, including WAV, is written as WAV.
            return started(std::make_unique<WavEncoder>(s), path, s.replace, error, [&](WavEncoder& e) { return e.start(path); });
    }
}

}  // namespace tl::recording

// Binaural rendering for headphones: the stereo signal becomes virtual sources around the
// listener, each a mono signal filtered by the head-related impulse responses (HRIRs) of its
// direction, from an HRTF set (audio/hrtf_set.h: a SOFA file or Tunelark's own .hrtf file).
//
// Two layouts: Binaural places the left and right channels as two sources in front of the
// listener; Surround upmixes to five or six speakers (FL, FR, C, SL, SR and, with the rear
// speaker, RC). Rendering works in fixed 128-frame blocks, by uniformly partitioned FFT
// convolution (overlap-save, 256-point transforms); the output lags the input by one block.
//
// Real-time contract: init(), release() and configure() belong to the GUI thread; they allocate,
// read the HRTF file and compute filters, and hold the renderer's lock only while they swap
// buffers in. process() runs on the engine's mixing thread: it only tries the lock and lets the
// block pass unchanged when the GUI thread holds it; it allocates nothing, never logs and never
// touches the HRTF set. set_blend() may be called from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "audio/fft.h"
#include "audio/hrtf_set.h"

namespace tl {

inline constexpr int kSpatialBlock = 128;
inline constexpr int kSpatialMaxSpeakers = 6;
// libmysofa's SOFA file on Linux; audio/hrtf_path.h says which file each system starts with.
inline constexpr const char* kDefaultSofaPath = "/usr/share/libmysofa/default.sofa";

enum class SpatialMode : int { Binaural = 0, Surround = 1 };

// What shapes the filters. Angles in degrees; 0 is straight ahead, positive to the right.
struct SpatialSettings {
    SpatialMode mode = SpatialMode::Binaural;
    bool rear_speaker = true;
    double width = 45;
    double rotation = 0;
    double listener_x = 0, listener_y = 0, listener_z = 0;
    bool operator==(const SpatialSettings&) const = default;
};

// Direction of a source as seen by the listener: x to the right, y up, z behind (ahead is -z),
// of length 1. A source on the listener gives straight ahead.
struct Direction {
    double x = 0, y = 0, z = -1;
};
// A source on the unit circle at `azimuth`, heard from the listener position (lx, ly, lz).
Direction source_direction(double azimuth, double lx, double ly, double lz);

// The virtual sources of a layout: their azimuths, gains and the scale of their sum.
struct SpeakerLayout {
    int count = 0;
    std::array<double, kSpatialMaxSpeakers> azimuth{};
    std::array<float, kSpatialMaxSpeakers> gain{};
    float mix_scale = 1;
};
SpeakerLayout speaker_layout(const SpatialSettings& s);

class SpatialRenderer {
public:
    SpatialRenderer() = default;
    ~SpatialRenderer();
    SpatialRenderer(const SpatialRenderer&) = delete;
    SpatialRenderer& operator=(const SpatialRenderer&) = delete;

    // GUI thread. Loads the HRIRs resampled to `rate`, sizes every buffer and makes the filters
    // of `settings`; the output starts with one block of silence. On failure the renderer is
    // not ready and `code` says why (see HrtfStatus; 0 when there is nothing more to say).
    HrtfStatus init(const std::string& hrtf_path, int rate, const SpatialSettings& settings, int& code);
    // GUI thread: back to not ready, everything freed.
    void release();
    // GUI thread. New directions or layout: the next block crossfades from the old filters to
    // the new ones, so that turning the scene never clicks. A new layout keeps the sources both
    // layouts share (FL and FR are the left and right channels in both).
    void configure(const SpatialSettings& settings);
    // GUI thread: forgets the signal heard so far (a new stream starts from silence).
    void restart();
    // Any thread: 0 leaves the signal untouched, 1 is fully rendered, between mixes the
    // rendered signal with the input delayed by the same block.
    void set_blend(float blend) { blend_.store(blend, std::memory_order_relaxed); }
    float blend() const { return blend_.load(std::memory_order_relaxed); }

    bool ready() const { return ready_.load(std::memory_order_acquire); }
    int rate() const { return rate_; }                 // GUI thread
    int filter_length() const { return taps_; }        // taps per ear after resampling (GUI thread)
    int partitions() const { return partitions_; }     // GUI thread
    const SpatialSettings& settings() const { return settings_; }   // GUI thread

    // Mixing thread: interleaved stereo float frames, in place.
    void process(float* stereo, int frames);

    // GUI thread, for tests and measurements: the impulse responses (left and right ear, each
    // partitions() x 128 taps, the onset delay included) of a source at `azimuth` with the
    // listener position of the current settings.
    bool impulse_responses(double azimuth, std::vector<float>& left, std::vector<float>& right);

private:
    // Filter spectra of one layout: [speaker][ear][partition][bin], scaled for the inverse.
    struct FilterSet {
        std::vector<Complex> spectra;
        SpeakerLayout layout;
    };
    bool fetch(const Direction& d, float* left, float* right);
    void build_filters(const SpatialSettings& s, FilterSet& out);
    void render_block();
    void mix(const FilterSet& set, float* out_left, float* out_right);
    size_t filter_offset(int speaker, int ear, int partition) const;
    Complex* fdl(int speaker, int slot);

    // ---- set by init on the GUI thread, read-only afterwards until release -------------------
    HrtfSet hrtf_;                  // GUI thread only
    int rate_ = 0;
    int taps_ = 0;          // HRIR length
    int max_shift_ = 0;     // largest onset delay of the file, in samples
    int partitions_ = 0;    // blocks of 128 taps per filter
    int bins_ = 0;          // kSpatialBlock + 1
    SpatialSettings settings_;           // GUI thread
    FilterSet staging_;                  // GUI thread
    RealDft gui_dft_;                    // GUI thread
    std::vector<float> fetch_left_, fetch_right_;   // GUI thread

    std::mutex lock_;
    std::atomic<bool> ready_{false};
    std::atomic<float> blend_{1.0f};
    // ---- protected by lock_ ------------------------------------------------------------------
    FilterSet pending_;
    bool pending_new_ = false;
    // ---- mixing thread, under lock_ (process holds it) ---------------------------------------
    FilterSet active_, previous_;
    RealDft dft_;
    std::vector<Complex> fdl_;        // [speaker][partition slot][bin]: input spectra
    int fdl_pos_ = 0;                 // slot of the newest block
    int fdl_live_ = 0;                // speakers whose history is up to date
    std::vector<float> history_;      // [speaker][256]: previous and current block
    std::vector<float> feeds_;        // [speaker][128]
    std::vector<float> frame_;        // 256
    std::vector<Complex> acc_left_, acc_right_;
    std::vector<float> fade_left_, fade_right_;   // 128 each
    std::array<float, kSpatialBlock> in_left_{}, in_right_{};
    std::array<float, kSpatialBlock> wet_left_{}, wet_right_{}, dry_left_{}, dry_right_{};
    int in_fill_ = 0;
};

}  // namespace tl

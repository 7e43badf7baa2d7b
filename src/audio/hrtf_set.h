// A set of head-related impulse responses: one measured pair of responses (left and right ear)
// per direction, at the output rate, and the nearest measurement to any direction.
//
// Two kinds of file: a SOFA file, read with libmysofa where the build has it (TL_HAVE_MYSOFA,
// the Linux build), and Tunelark's own .hrtf file (audio/hrtf_file.h), read on every system.
// The kind is told by the file's first bytes, not by its name. The responses of a .hrtf file
// are resampled to the output rate when it is opened, as libmysofa does for a SOFA file: a
// Kaiser-windowed sinc, then a gain that keeps the straight-ahead response as loud as in the
// file.
//
// Every member belongs to the thread that opened the set (the GUI thread): opening reads the
// file and allocates, the lookups copy into the caller's buffers.
#pragma once

#include <string>

#include "audio/hrtf_file.h"

struct MYSOFA_EASY;

namespace tl {

// Why a set could not be opened.
enum class HrtfStatus {
    Ok,
    FileMissing,      // no file at the path (code: the system's error number)
    Unreadable,       // cannot be opened, or not a usable file (code: the system's error number,
                      // an HrtfFileError for a .hrtf file, libmysofa's error for a SOFA file)
    UnsupportedRate,  // no filters for this sample rate
    NoMemory,
};

// A direction in the set's axes: x ahead, y to the left, z up; any length but zero.
struct HrtfVector {
    float x = 1, y = 0, z = 0;
};

class HrtfSet {
public:
    enum class Kind { None, Sofa, OwnFile };

    HrtfSet() = default;
    ~HrtfSet();
    HrtfSet(const HrtfSet&) = delete;
    HrtfSet& operator=(const HrtfSet&) = delete;

    // Opens the file at the UTF-8 path with its responses at `rate` Hz (8000 .. 384000).
    // On failure the set is closed and `code` says why (0 when there is nothing more to say).
    HrtfStatus open(const std::string& path, int rate, int& code);
    void close();

    bool is_open() const { return kind_ != Kind::None; }
    Kind kind() const { return kind_; }
    int rate() const { return rate_; }
    int taps() const { return taps_; }          // samples per response at rate()
    int count() const;                           // measurements
    double max_delay() const { return max_delay_; }   // the largest onset delay, seconds

    // The measurement nearest to `d`: the one whose direction is at the smallest angle (the
    // largest dot product of unit vectors); of equal ones, the first of the file. -1 when closed.
    int nearest_index(const HrtfVector& d) const;
    // The responses of the nearest measurement, taps() samples each, and its onset delays in
    // seconds. False when closed.
    bool nearest(const HrtfVector& d, float* left, float* right, float& delay_left, float& delay_right) const;

private:
    Kind kind_ = Kind::None;
    int rate_ = 0;
    int taps_ = 0;
    double max_delay_ = 0;
    HrtfData own_;                   // a .hrtf file's measurements at rate_
    MYSOFA_EASY* sofa_ = nullptr;    // a SOFA file's, through libmysofa
};

// Resamples every response of `data` to `rate` (see above); the delays stay in seconds.
// False when the result would be too long (more than 65536 taps).
bool resample_hrtf(HrtfData& data, int rate);

#ifdef TL_HAVE_MYSOFA
// Reads a SOFA file with libmysofa at its own rate, loudness-normalised as libmysofa opens it
// for playback (the straight-ahead pair at an energy of 2, both ears together), with unit
// direction vectors and delays in seconds. False with `error` set when it cannot be read or has no two-ear responses.
bool read_sofa_native(const std::string& path, HrtfData& out, std::string& error);
#endif

}  // namespace tl

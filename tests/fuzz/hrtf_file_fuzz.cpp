// Tunelark's .hrtf file (audio/hrtf_file.h) from memory and from a file, as 3D audio opens it:
// every input is either refused with a reason (and as Unreadable when opened) or read whole,
// written back byte for byte the same, and its nearest lookups give finite responses.
//
// Its seeds are written at test time (tests/audio/hrtf_file_test.cpp feeds them and every
// crash-* file of corpus/hrtf_file/ through this entry); libFuzzer starts from the words of
// hrtf_file.dict.
#include "fuzz/fuzz_target.h"

#include <cmath>
#include <vector>

#include "audio/hrtf_file.h"
#include "audio/hrtf_set.h"

TL_FUZZ_TARGET(hrtf_file) {
    tl::HrtfData d;
    const tl::HrtfFileError err = tl::parse_hrtf(data, size, d);
    if (err != tl::HrtfFileError::None) {
        FUZZ_CHECK(d.count == 0 && d.responses.empty());
    } else {
        FUZZ_CHECK(d.count >= 1 && d.taps >= 1 && d.rate >= 1000);
        FUZZ_CHECK(d.directions.size() == 3 * static_cast<std::size_t>(d.count));
        FUZZ_CHECK(d.delays.size() == 2 * static_cast<std::size_t>(d.count));
        FUZZ_CHECK(d.responses.size() == 2 * static_cast<std::size_t>(d.count) * static_cast<std::size_t>(d.taps));
        FUZZ_CHECK(tl::hrtf_bytes(d) == tl::fuzz::bytes(data, size));
    }

    // Opened as 3D audio opens it, when resampling it stays cheap.
    if (size > 64 * 1024) return 0;
    static const std::string path = tl::fuzz::scratch_file("set.hrtf");
    if (!tl::fuzz::write_scratch(path, data, size)) return 0;
    for (int rate : {44100, 48000}) {
        tl::HrtfSet set;
        int code = 0;
        const tl::HrtfStatus status = set.open(path, rate, code);
        if (err != tl::HrtfFileError::None) {
            FUZZ_CHECK(status == tl::HrtfStatus::Unreadable && !set.is_open());
            if (tl::has_hrtf_magic(data, size)) FUZZ_CHECK(code == static_cast<int>(err));
            continue;
        }
        FUZZ_CHECK(status == tl::HrtfStatus::Ok && set.is_open() && set.count() == d.count && set.taps() >= 1);
        std::vector<float> left(static_cast<std::size_t>(set.taps())), right(left.size());
        for (const tl::HrtfVector& v : {tl::HrtfVector{1, 0, 0}, tl::HrtfVector{0, -1, 0}, tl::HrtfVector{0, 0, 0}}) {
            const int m = set.nearest_index(v);
            FUZZ_CHECK(m >= 0 && m < d.count);
            float dl = -1, dr = -1;
            FUZZ_CHECK(set.nearest(v, left.data(), right.data(), dl, dr));
            FUZZ_CHECK(dl >= 0 && dr >= 0 && dl <= 1 && dr <= 1);
            for (std::size_t i = 0; i < left.size(); ++i) FUZZ_CHECK(std::isfinite(left[i]) && std::isfinite(right[i]));
        }
    }
    return 0;
}

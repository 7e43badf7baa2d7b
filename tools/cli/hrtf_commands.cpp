// The HRTF file command of tunelark-cli: a SOFA file made into Tunelark's own .hrtf file
// (audio/hrtf_file.h), for the builds that cannot read SOFA files. Only where libmysofa is.
#include <cstdio>
#include <string>

#include "audio/hrtf_file.h"
#include "audio/hrtf_set.h"

namespace tl::cli {

const char* hrtf_usage() {
#ifdef TL_HAVE_MYSOFA
    return "       tunelark-cli hrtf-export SOFA OUT.hrtf   # the SOFA file's responses at its own rate, "
           "as a .hrtf file\n";
#else
    return "";
#endif
}

// tunelark-cli hrtf-export SOFA OUT: prints "M measurements, N taps, R Hz" once written and
// read back; 1 when the SOFA file cannot be read or OUT cannot be written, 2 for bad arguments.
int hrtf_export(int argc, char** argv) {
#ifdef TL_HAVE_MYSOFA
    if (argc != 4) return 2;
    const std::string sofa = argv[2], out = argv[3];
    HrtfData data;
    std::string error;
    if (!read_sofa_native(sofa, data, error)) {
        std::fprintf(stderr, "tunelark-cli: %s\n", error.c_str());
        return 1;
    }
    if (!write_hrtf_file(out, data, error)) {
        std::fprintf(stderr, "tunelark-cli: %s\n", error.c_str());
        return 1;
    }
    HrtfData back;
    const HrtfFileError check = read_hrtf_file(out, back);
    if (check != HrtfFileError::None) {
        std::fprintf(stderr, "tunelark-cli: %s does not read back (error %d)\n", out.c_str(), static_cast<int>(check));
        return 1;
    }
    std::printf("%d measurements, %d taps, %d Hz\n", back.count, back.taps, back.rate);
    return 0;
#else
    (void)argc;
    (void)argv;
    std::fputs("tunelark-cli: hrtf-export needs libmysofa, which this build does not have\n", stderr);
    return 1;
#endif
}

}  // namespace tl::cli

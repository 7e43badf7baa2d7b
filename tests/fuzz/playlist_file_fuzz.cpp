// Playlist files: the M3U/M3U8 line reader and the PLS reader on the same bytes. Entries are
// not resolved here (resolving looks at the file system).
#include "fuzz/fuzz_target.h"

#include "base/text.h"
#include "playback/playlist_file.h"

TL_FUZZ_TARGET(playlist_file) {
    const std::string text = tl::fuzz::bytes(data, size);
    for (const std::string& entry : tl::m3u_entries(text)) {
        FUZZ_CHECK(!entry.empty());
        FUZZ_CHECK(entry[0] != '#');
        FUZZ_CHECK(entry.find('\0') == std::string::npos);
        FUZZ_CHECK(entry.find('\n') == std::string::npos);
        FUZZ_CHECK(tl::is_valid_utf8(entry));
    }
    const std::vector<std::string> pls = tl::pls_entries(text);
    FUZZ_CHECK(pls.size() <= 1000);
    for (const std::string& entry : pls) FUZZ_CHECK(!entry.empty());
    return 0;
}

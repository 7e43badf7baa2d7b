// A pasted file list ("text/uri-list" from a file manager): the local paths it names.
#include "fuzz/fuzz_target.h"

#include "playback/playlist_edit.h"

TL_FUZZ_TARGET(uri_list) {
    const std::string text = tl::fuzz::bytes(data, size);
    for (const std::string& path : tl::uri_list_paths(text)) {
        FUZZ_CHECK(!path.empty());
        FUZZ_CHECK(path.find('\n') == std::string::npos);
    }
    return 0;
}

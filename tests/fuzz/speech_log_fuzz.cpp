// The log speech engine's line escaping: whatever the text, one line comes out.
#include "fuzz/fuzz_target.h"

#include "speech/speech_engines.h"

TL_FUZZ_TARGET(speech_log) {
    const std::string text = tl::fuzz::bytes(data, size);
    const std::string line = tl::speech_log_line(text);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    FUZZ_CHECK(line.find('\r') == std::string::npos);
    FUZZ_CHECK(line.size() <= 2 * text.size());
    return 0;
}

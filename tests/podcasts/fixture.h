// The podcast tests' fixtures (tests/podcasts/fixtures/), with "{BASE}" replaced by the base URL
// of the server the test started.
#pragma once

#include <string>

#include "support/media.h"

namespace tl::podtest {

inline std::string fixture_path(const std::string& name) {
    return std::string(TL_TEST_SOURCE_DIR) + "/tests/podcasts/fixtures/" + name;
}

inline std::string with_base(std::string text, const std::string& base) {
    for (size_t at = 0; (at = text.find("{BASE}", at)) != std::string::npos; at += base.size()) text.replace(at, 6, base);
    return text;
}

inline std::string fixture(const std::string& name, const std::string& base = "http://127.0.0.1:9") {
    return with_base(testmedia::read_file(fixture_path(name)), base);
}

}  // namespace tl::podtest

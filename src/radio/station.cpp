#include "radio/station.h"

#include <cstdlib>

namespace tl {
namespace {

constexpr const char* kRadioBrowserDefault = "https://all.api.radio-browser.info";
constexpr const char* kTuneInDefault = "http://opml.radiotime.com";
constexpr const char* kIHeartDefault = "https://api.iheart.com";

std::string base_from_env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    std::string base = value && *value ? value : fallback;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

RadioConfig make_config() {
    RadioConfig c;
    c.radio_browser_base = base_from_env("TUNELARK_RADIOBROWSER_URL", kRadioBrowserDefault);
    c.tunein_base = base_from_env("TUNELARK_TUNEIN_URL", kTuneInDefault);
    c.iheart_base = base_from_env("TUNELARK_IHEART_URL", kIHeartDefault);
    c.playlist_limits.max_bytes = kPlaylistSizeCap;
    return c;
}

}  // namespace

RadioConfig& radio_config() {
    static RadioConfig config = make_config();
    return config;
}

void reset_radio_config() { radio_config() = make_config(); }

}  // namespace tl

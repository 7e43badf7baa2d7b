/*
 * Cleans station text and holds the process-wide radio configuration. controls_to_spaces turns
 * control characters into spaces, and clean_station_text also collapses them. radio_config builds
 * the configuration on first use from environment overrides and defaults; reset_radio_config
 * rebuilds it in place, so references already handed out see the new values.
 */
#include "radio/station.h"

#include <cstdlib>

namespace tl {

std::string controls_to_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+0080..U+009F, the C1 controls, are 0xC2 0x80..0x9F in UTF-8.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // The two-byte C1 sequence becomes a single space because its continuation byte is
        // skipped.
        if (c1) ++i;
        out += c < 0x20 || c == 0x7F || c1 ? ' ' : static_cast<char>(c);
    }
    return out;
}

std::string clean_station_text(std::string_view text) {
    std::string out;
    for (char c : controls_to_spaces(text)) {
        // Leading spaces and runs of spaces are dropped, so "\tA\n\nB " becomes "A B".
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

namespace {

constexpr const char* kRadioBrowserDefault = "https://all.api.radio-browser.info";
constexpr const char* kTuneInDefault = "http://opml.radiotime.com";
constexpr const char* kIHeartDefault = "https://api.iheart.com";

std::string base_from_env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // An unset or empty variable falls back to the default. Trailing slashes are removed because
    // callers append paths that begin with "/".
    std::string base = value && *value ? value : fallback;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

RadioConfig make_config() {
    RadioConfig c;
    c.radio_browser_base = base_from_env("TUNELARK_RADIOBROWSER_URL", kRadioBrowserDefault);
    c.tunein_base = base_from_env("TUNELARK_TUNEIN_URL", kTuneInDefault);
    c.iheart_base = base_from_env("TUNELARK_IHEART_URL", kIHeartDefault);
    // Only the playlist byte cap is set here; the other limits keep RadioConfig's defaults.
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

// Looking for a newer release of the player and fetching it: the releases list of the project's
// release service (JSON), the version rule, the choice of the file that fits this copy, and a
// verified download into a private folder. Nothing here shows anything; the caller speaks and
// asks.
//
// Every function may run on any thread; none keeps state between calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

// This build: the project version and the 7-character commit ("unknown" when not built from a
// repository).
std::string build_version();
std::string build_commit();

// Where the releases list is asked for: TUNELARK_UPDATE_URL when set, else the build default.
// The list is GET <base>/repos/<owner>/Tunelark/releases.
std::string update_base_url();
std::string releases_url(const std::string& base);

struct ReleaseAsset {
    std::string name;
    std::string url;
};

struct Release {
    std::string version;   // from the notes' "**Version:** x.y.z" line, else the tag's numbers
    std::string commit;    // from the notes' "commit <hex>", "" when none
    std::string notes;
    std::vector<ReleaseAsset> assets;
};

// The first release of the list that is neither a draft nor a prerelease. False with `error`
// set when the text is not a JSON list or holds no such release.
bool parse_releases(std::string_view json, Release& out, std::string& error);

// The version of a version text or tag: from its first digit, the run of letters, digits and
// dots ("v1.2.3", "name-1.2.3+4" and "1.2.3-rc1" give "1.2.3"); empty when there is no digit.
std::string_view version_numbers(std::string_view v);
// Numeric field-by-field comparison of dotted versions ("1.2" == "1.2.0", "1.0.10" > "1.0.9"),
// each taken through version_numbers, so prefixes and build marks are ignored; a field counts
// by its leading digits ("x" is 0). <0, 0, >0.
int compare_versions(std::string_view a, std::string_view b);

// Newer, or the same version built from another commit. The same commit (its first 7
// characters) is never an update.
bool update_available(const std::string& current_version, const std::string& current_commit,
                      const Release& latest);

// Linux: a .deb package, an AppImage, an unpacked tarball. Windows: a copy the installer put
// there (installed.txt beside the program) or a portable copy unpacked from the zip.
enum class InstallKind { deb, appimage, tarball, setup, zip };
// On Linux a .deb when the package manager owns `exe` (dpkg -S), an AppImage when APPIMAGE is
// set, otherwise a tarball; on Windows setup or zip, by the marker.
InstallKind detect_install_kind(const std::string& exe);
const char* install_kind_name(InstallKind kind);   // "deb", "appimage", "tarball", "setup", "zip"

// The asset for this kind and machine architecture ("x86_64", "aarch64", ...): matched by its
// suffix (an installer: ".exe" with "setup" or "installer" in its name); names marked for another
// system or another architecture, and checksum or signature files, are never taken. A zip marked
// for Windows goes before an unmarked one; a Windows copy takes the other Windows file when its
// own kind is missing. nullptr when none fits.
const ReleaseAsset* pick_asset(const Release& release, InstallKind kind, const std::string& arch);
std::string machine_arch();   // uname's machine name

// The published SHA-256 of `asset`, lower-case hex: from "<name>.sha256" or "SHA256SUMS"
// ("hash  name" lines). "" when the release publishes none; `error` is set when one is listed
// but cannot be fetched or does not name the asset.
std::string published_sha256(const Release& release, const ReleaseAsset& asset, std::string& error);
// The SHA-256 of a file, lower-case hex ("" when it cannot be read).
std::string file_sha256(const std::string& path);

struct CheckResult {
    bool ok = false;
    std::string error;     // the spoken text when not ok
    Release latest;
    bool available = false;
};
// GET the releases list from `base` and apply the rules above. `cancel` may end it early.
CheckResult check_for_update(const std::string& base, const std::atomic<bool>* cancel = nullptr);

struct UpdateDownloadResult {
    bool ok = false;
    bool cancelled = false;
    bool verification_failed = false;
    std::string path;      // the downloaded file (kept only on success)
    std::string error;
};
// Downloads the asset into a fresh private folder made under `parent` (mkdtemp, mode 0700),
// keeping it only when the answer was 2xx, complete (as long as announced) and, when the
// release publishes a checksum, matching it. Cancel and failures leave no file behind. A
// connection silent for `idle_timeout_ms` fails.
UpdateDownloadResult download_asset(const Release& release, const ReleaseAsset& asset, const std::string& parent,
                              const std::atomic<bool>* cancel,
                              std::function<void(std::uint64_t received, std::uint64_t total)> progress,
                              int idle_timeout_ms = 15000);

// "Downloading: %.1f MB / %.1f MB (%d%%)".
std::string download_progress_text(std::uint64_t received, std::uint64_t total);

}  // namespace tl

// Keeping a per-user yt-dlp current: shortly after start the newest release is asked for and,
// when it differs from the one installed last (or the copy is gone), the program for this
// platform is downloaded into the data folder, checked (checksum when the release lists one;
// it must run and print the release's tag) and only then put in place. A yt-dlp installed by
// the system's package manager is left to it: nothing is asked or downloaded.
//
// update_yt_dlp() runs on any thread and touches no shared state: the caller hands the result
// to the GUI thread, which switches the path and stores the version.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

struct ReleaseAsset {
    std::string name;
    std::string url;
};

struct ReleaseInfo {
    bool ok = false;
    std::string tag;
    std::vector<ReleaseAsset> assets;
};

// The latest-release answer: "tag_name" and every asset's "name" and "browser_download_url".
ReleaseInfo parse_release(std::string_view body);
// The asset name for a CPU as uname names it ("x86_64", "aarch64"); for any other the
// platform-neutral program, when python3 can run it ("" otherwise).
std::string platform_asset_name(const std::string& machine, bool have_python);
// The Windows asset for a CPU: "yt-dlp.exe" (x86_64), "yt-dlp_x86.exe", "yt-dlp_arm64.exe".
std::string windows_asset_name(const std::string& machine);
// The asset this program downloads on the system it runs on.
std::string this_platform_asset_name();
// Where a new copy is written and tried before it replaces `user_copy`: beside it, under a name
// the system still runs as a program ("yt-dlp.new", "yt-dlp.new.exe").
std::string staged_copy_path(const std::string& user_copy);
std::string this_machine();
bool python3_available();
// The checksum of `name` in a SHA2-256SUMS text (lower-case hex), or "".
std::string checksum_for(std::string_view sums, const std::string& name);
std::string sha256_hex(std::string_view bytes);

struct SelfUpdateConfig {
    std::string release_url;         // the latest-release endpoint
    std::string in_use;              // the yt-dlp path in use ("" when none)
    std::string stored_version;      // YtdlpVersion
    std::string user_copy;           // where the per-user copy lives
    std::string asset_name;          // the platform's asset name (platform_asset_name)
    bool check_only = false;
    const std::atomic<bool>* cancel = nullptr;
};

enum class UpdateOutcome { Failed, UpToDate, Checked, Updated, PackageManaged };

struct SelfUpdateResult {
    UpdateOutcome outcome = UpdateOutcome::Failed;
    std::string tag;
    std::string asset;
    std::string path;     // the new copy when updated
    std::string reason;   // why it failed
};

// True when the path in use is yt-dlp from the system (neither the per-user copy nor one
// beside the program).
bool system_managed_ytdlp(const std::string& in_use, const std::string& user_copy);

SelfUpdateResult update_yt_dlp(const SelfUpdateConfig& config);

// The words tunelark-cli and the self-test box use for an outcome.
std::string update_outcome_text(const SelfUpdateResult& r);

}  // namespace tl

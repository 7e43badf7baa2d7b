// The update command of tunelark-cli, declared in main.cpp:
//   tunelark-cli update-check [--url URL] [--kind deb|appimage|tarball] [--download DIR]
// prints "current: V (C)", "latest: V (C)", "available: yes|no" and "asset: NAME" (when one fits),
// and with --download fetches and verifies it into a private folder under DIR ("file: PATH").
// Exit codes: 0 an update is available, 1 none, 2 an error (or wrong arguments).
#include <cstdio>
#include <string>

#include "platform/system_info.h"
#include "update/update.h"

namespace tl::cli {

int update_check(int argc, char** argv);
const char* update_usage();

const char* update_usage() {
    return "       tunelark-cli update-check [--url URL] [--kind deb|appimage|tarball] [--download DIR]\n";
}

int update_check(int argc, char** argv) {
    std::string base = update_base_url(), kind_name, download_dir;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc || (arg != "--url" && arg != "--kind" && arg != "--download")) {
            std::fprintf(stderr, "usage:\n%s", update_usage());
            return 2;
        }
        const std::string value = argv[++i];
        if (arg == "--url") base = value;
        else if (arg == "--kind") kind_name = value;
        else download_dir = value;
    }
    InstallKind kind;
    if (kind_name.empty()) {
        kind = detect_install_kind(executable_path());
    } else if (kind_name == "deb") {
        kind = InstallKind::deb;
    } else if (kind_name == "appimage") {
        kind = InstallKind::appimage;
    } else if (kind_name == "tarball") {
        kind = InstallKind::tarball;
    } else {
        std::fprintf(stderr, "usage:\n%s", update_usage());
        return 2;
    }
    std::printf("current: %s (%s)\n", build_version().c_str(), build_commit().c_str());
    CheckResult r = check_for_update(base);
    if (!r.ok) {
        std::fprintf(stderr, "error: %s\n", r.error.c_str());
        return 2;
    }
    std::printf("latest: %s (%s)\n", r.latest.version.c_str(), r.latest.commit.empty() ? "-" : r.latest.commit.substr(0, 7).c_str());
    std::printf("available: %s\n", r.available ? "yes" : "no");
    const ReleaseAsset* asset = pick_asset(r.latest, kind, machine_arch());
    if (asset) std::printf("asset: %s\n", asset->name.c_str());
    if (!download_dir.empty()) {
        if (!asset) {
            std::fprintf(stderr, "error: no %s download for this release\n", install_kind_name(kind));
            return 2;
        }
        UpdateDownloadResult d = download_asset(r.latest, *asset, download_dir, nullptr, nullptr);
        if (!d.ok) {
            std::fprintf(stderr, "error: %s\n", d.error.c_str());
            return 2;
        }
        std::printf("file: %s\n", d.path.c_str());
    }
    std::fflush(stdout);
    return r.available ? 0 : 1;
}

}  // namespace tl::cli

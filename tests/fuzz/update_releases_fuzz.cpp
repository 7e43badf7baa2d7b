// The release list of the update check: JSON from the release service, the version rule and the
// asset choice on whatever it lists.
#include "fuzz/fuzz_target.h"

#include "update/update.h"

TL_FUZZ_TARGET(update_releases) {
    const std::string text = tl::fuzz::bytes(data, size);
    tl::Release r;
    std::string error;
    if (!tl::parse_releases(text, r, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(!r.version.empty());
    FUZZ_CHECK(r.commit.empty() || r.commit.size() >= 7);
    (void)tl::update_available("1.0.14", "abcdef1", r);
    FUZZ_CHECK(tl::compare_versions(r.version, r.version) == 0);
    for (tl::InstallKind kind : {tl::InstallKind::deb, tl::InstallKind::appimage, tl::InstallKind::tarball}) {
        const tl::ReleaseAsset* a = tl::pick_asset(r, kind, "x86_64");
        if (a) FUZZ_CHECK(a->name.find(".sha256") == std::string::npos || a->name.size() < 7);
    }
    return 0;
}

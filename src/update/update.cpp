/*
 * Finds, checks and fetches a newer release. check_for_update asks the GitHub releases API (or the
 * base in TUNELARK_UPDATE_URL) for the list, parse_releases keeps the first usable release, and
 * update_available weighs it against this build's version and commit. detect_install_kind names
 * how this copy was installed, pick_asset chooses that kind's file for this architecture from
 * asset-name tokens, and download_asset streams it into a fresh temporary folder, then checks it
 * against a published SHA-256 when the release carries one. Apart from a static name table and two
 * static regexes there is no shared state.
 */
#include "update/update.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>

#include "base/text.h"
#include "net/http_client.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/system_info.h"

#ifndef TUNELARK_COMMIT
// update_available treats "unknown" the same as an empty commit: the build's commit is then never
// compared.
#define TUNELARK_COMMIT "unknown"
#endif

namespace tl {
namespace {

// Used unless TUNELARK_UPDATE_URL is set to a non-empty value; an empty variable counts as unset.
constexpr const char* kDefaultBase = "https://api.github.com";
constexpr const char* kOwner = "quillhaven";

// ASCII lower-casing. Each char goes through unsigned char because passing a negative char to
// tolower is undefined.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// True when `token` stands in the lower-case name on its own: neither letter nor digit just
// before or after it ("mac" is not found in "machine", "arm64" is found in "app_arm64.deb").
bool has_token(const std::string& name, std::string_view token) {
    // The search resumes one past each hit, so a token whose hit fails the boundary test can still
    // match later. For example, "arm" in "app_armhf_arm.deb" fails at "armhf" (followed by 'h')
    // but matches at the end.
    for (size_t at = name.find(token); at != std::string::npos; at = name.find(token, at + 1)) {
        const bool open = at == 0 || !std::isalnum(static_cast<unsigned char>(name[at - 1]));
        const size_t after = at + token.size();
        const bool close = after >= name.size() || !std::isalnum(static_cast<unsigned char>(name[after]));
        if (open && close) return true;
    }
    return false;
}

// The name with every standing occurrence of `token` blanked out.
std::string without_token(std::string name, std::string_view token) {
    // Hits become spaces of the same length, so later offsets stay valid and the blanks act as
    // boundaries. For example, blanking "x86_64" in "app_x86_64.zip" leaves "app_      .zip",
    // where "x86" no longer stands.
    for (size_t at = name.find(token); at != std::string::npos; at = name.find(token, at + 1)) {
        const bool open = at == 0 || !std::isalnum(static_cast<unsigned char>(name[at - 1]));
        const size_t after = at + token.size();
        const bool close = after >= name.size() || !std::isalnum(static_cast<unsigned char>(name[after]));
        if (open && close) name.replace(at, token.size(), std::string(token.size(), ' '));
    }
    return name;
}

// Architecture names by family: the first is uname's.
const std::vector<std::vector<const char*>>& arch_families() {
    // pick_of_kind finds the family holding this machine's lower-cased name. uname's "aarch64"
    // selects {"aarch64", "arm64"}, and every other family's names then count as foreign.
    static const std::vector<std::vector<const char*>> families = {
        {"x86_64", "amd64", "x64"}, {"aarch64", "arm64"}, {"armv7l", "armhf", "armv7", "arm"},
        {"i686", "i386", "x86", "ia32"}, {"ppc64le", "ppc64el"}, {"s390x"}, {"riscv64"},
        {"mips64el", "mips64"}, {"loongarch64", "loong64"}};
    return families;
}


// Exact, case-sensitive match; the first asset of that name wins.
const ReleaseAsset* find_asset(const Release& r, const std::string& name) {
    for (const ReleaseAsset& a : r.assets)
        if (a.name == name) return &a;
    return nullptr;
}

}  // namespace

std::string build_version() { return TUNELARK_VERSION; }
std::string build_commit() { return TUNELARK_COMMIT; }

std::string update_base_url() {
    const char* env = std::getenv("TUNELARK_UPDATE_URL");
    return env && *env ? std::string(env) : std::string(kDefaultBase);
}

std::string releases_url(const std::string& base) {
    std::string b = base;
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b + "/repos/" + kOwner + "/Tunelark/releases";
}

bool parse_releases(std::string_view json, Release& out, std::string& error) {
    // Parsing with exceptions turned off: malformed JSON yields a discarded value instead of
    // throwing, and is reported as "No releases found."
    nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) {
        error = "No releases found.";
        return false;
    }
    // Releases are tried in array order, and the first one that qualifies is returned; later
    // entries are never read.
    for (const nlohmann::json& rel : doc) {
        if (!rel.is_object()) continue;
        // A flag of another type than a boolean is read as set: such a release is not taken.
        auto flag = [&](const char* key) {
            auto it = rel.find(key);
            return it != rel.end() && !it->is_null() && !(it->is_boolean() && !it->get<bool>());
        };
        if (flag("draft") || flag("prerelease")) continue;
        Release r;
        auto text = [&](const char* key) {
            auto it = rel.find(key);
            return it != rel.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        r.notes = text("body");
        // A notes line such as "**Version:** v1.4.2" gives "1.4.2" and takes precedence over the
        // tag.
        static const std::regex version_line(R"(\*\*Version:\*\*\s*v?([0-9]+(?:\.[0-9]+)*))");
        // The first "commit " followed by 7 to 40 lower-case hex digits in the notes; without one,
        // r.commit stays empty.
        static const std::regex commit_word(R"(commit ([a-f0-9]{7,40}))");
        std::smatch m;
        if (std::regex_search(r.notes, m, version_line)) {
            r.version = m[1];
        } else {
            // The tag's numbers: "v1.2.3" and "name-1.2.3+4" are version 1.2.3.
            r.version = std::string(version_numbers(text("tag_name")));
        }
        if (std::regex_search(r.notes, m, commit_word)) r.commit = m[1];
        auto assets = rel.find("assets");
        if (assets != rel.end() && assets->is_array()) {
            for (const nlohmann::json& a : *assets) {
                if (!a.is_object()) continue;
                ReleaseAsset asset;
                if (auto n = a.find("name"); n != a.end() && n->is_string()) asset.name = n->get<std::string>();
                if (auto u = a.find("browser_download_url"); u != a.end() && u->is_string()) asset.url = u->get<std::string>();
                // Assets lacking either a string name or a download URL are dropped.
                if (!asset.name.empty() && !asset.url.empty()) r.assets.push_back(std::move(asset));
            }
        }
        // The assets are parsed before this check, but a release without a version from the notes
        // or the tag is skipped whole and the next one is tried.
        if (r.version.empty()) continue;
        out = std::move(r);
        return true;
    }
    error = "No releases found.";
    return false;
}

// Traced on "name-1.2.3+4": the first digit is at index 5, the run stops at '+', and the result is
// "1.2.3". A trailing dot is trimmed, so "1.2." gives "1.2". Letters stay in the run, so
// "v1.2.3rc1" gives "1.2.3rc1". Text with no digit gives an empty view.
std::string_view version_numbers(std::string_view v) {
    // From the first digit, letters, digits and dots: "name-1.2.3+4" and "v1.2.3" give "1.2.3";
    // what follows a "+" or "-" ("+4", "-rc1") is a build or pre-release mark, not a field.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto field_char = [&](char c) { return digit(c) || c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    size_t first = 0;
    while (first < v.size() && !digit(v[first])) ++first;
    size_t last = first;
    while (last < v.size() && field_char(v[last])) ++last;
    while (last > first && v[last - 1] == '.') --last;
    return v.substr(first, last - first);
}

// Fields are compared as numbers from the left, and a missing field reads as 0. So "1.10" beats
// "1.9" and "1.2" equals "1.2.0". The result is -1, 0 or 1.
int compare_versions(std::string_view a, std::string_view b) {
    a = version_numbers(a);
    b = version_numbers(b);
    auto next = [](std::string_view& v) -> unsigned long long {
        size_t dot = v.find('.');
        std::string_view field = v.substr(0, dot);
        v = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
        unsigned long long n = 0;
        // A field's leading digits ("3rc1" is 3, "x" is 0).
        for (char c : field) {
            if (c < '0' || c > '9') return n;
            n = n * 10 + static_cast<unsigned>(c - '0');
            // Stops reading digits once the value passes 10^12, so a long digit run cannot
            // overflow the unsigned long long.
            if (n > 1000000000000ULL) return n;
        }
        return n;
    };
    // Runs until both sides are exhausted; next() on an empty view returns 0.
    while (!a.empty() || !b.empty()) {
        unsigned long long x = next(a), y = next(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The order of the tests matters. When the release's commit shares this build's first 7
// characters, there is no update whatever the versions say. A higher version is an update. An
// equal version counts only when this build's commit is known and the release names a different
// one: a 1.2.0 build at "abcdef1" is offered a 1.2.0 release at "9999999".
bool update_available(const std::string& current_version, const std::string& current_commit, const Release& latest) {
    const bool known = !current_commit.empty() && current_commit != "unknown";
    if (known && latest.commit.size() >= 7 && latest.commit.compare(0, 7, current_commit.substr(0, 7)) == 0) return false;
    const int cmp = compare_versions(latest.version, current_version);
    if (cmp > 0) return true;
    return cmp == 0 && known && !latest.commit.empty();
}

InstallKind detect_install_kind(const std::string& exe) {
    if (windows_system()) {
        // The executable's path minus its file name keeps the trailing separator, so
        // "installed.txt" is appended directly. Its presence means setup; its absence means zip.
        const std::string folder = exe.substr(0, exe.size() - file_name_part(exe).size());
        return file_exists(folder + "installed.txt") ? InstallKind::setup : InstallKind::zip;
    }
    if (!exe.empty()) {
        for (const char* dpkg : {"/usr/bin/dpkg", "/bin/dpkg"}) {
            if (!is_executable_file(dpkg)) continue;
            ChildRun run;
            run.argv = {dpkg, "-S", exe};
            run.deadline_ms = 30000;
            // Only the first dpkg found is asked. If it does not claim the file, or fails or times
            // out, the break skips the second path and the checks move on to APPIMAGE.
            if (run_child(run).ok()) return InstallKind::deb;
            break;
        }
    }
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage && *appimage) return InstallKind::appimage;
    return InstallKind::tarball;
}

// Every value not listed, tarball included, is named "tarball".
const char* install_kind_name(InstallKind kind) {
    switch (kind) {
        case InstallKind::deb: return "deb";
        case InstallKind::appimage: return "appimage";
        case InstallKind::setup: return "setup";
        case InstallKind::zip: return "zip";
        default: return "tarball";
    }
}

// An empty answer from the system is taken as "x86_64".
std::string machine_arch() {
    const std::string machine = machine_architecture();
    return machine.empty() ? std::string("x86_64") : machine;
}

namespace {

bool windows_kind(InstallKind kind) { return kind == InstallKind::setup || kind == InstallKind::zip; }

bool marked_for_windows(const std::string& name) {
    for (const char* marker : {"windows", "win", "win32", "win64"})
        if (has_token(name, marker)) return true;
    return false;
}

// A name marked for a system other than the one this kind of copy runs on.
bool for_other_system(const std::string& name, InstallKind kind) {
    // These markers rule an asset out for every kind. "linux" rules it out only for the Windows
    // kinds, and the Windows markers only for the others.
    static const char* const others[] = {"mac", "macos", "darwin", "osx", "aix", "freebsd", "openbsd",
                                         "netbsd", "solaris", "android", "ios"};
    for (const char* marker : others)
        if (has_token(name, marker)) return true;
    return windows_kind(kind) ? has_token(name, "linux") : marked_for_windows(name);
}

// The file type of each kind: the package, the image, the archive, the installer program.
bool fits_kind(const std::string& name, InstallKind kind) {
    // The caller passes a lower-cased name, so ".AppImage" matches ".appimage". A setup file is
    // any ".exe" with "setup" or "installer" anywhere in its name.
    switch (kind) {
        case InstallKind::deb: return ends_with(name, ".deb");
        case InstallKind::appimage: return ends_with(name, ".appimage");
        case InstallKind::tarball: return ends_with(name, ".tar.gz") || ends_with(name, ".tar.xz");
        case InstallKind::setup:
            return ends_with(name, ".exe") &&
                   (name.find("setup") != std::string::npos || name.find("installer") != std::string::npos);
        case InstallKind::zip: return ends_with(name, ".zip");
    }
    return false;
}

// Worked example on x86_64: "tunelark-1.0-x86_64.tar.gz" loses its x86_64 token and is accepted,
// while "tunelark-1.0-aarch64.tar.gz" still names aarch64 and is rejected. For an architecture in
// no family, mine stays null, and any asset naming any listed architecture is rejected; only
// unmarked names pass.
const ReleaseAsset* pick_of_kind(const Release& release, InstallKind kind, const std::string& arch) {
    const std::string here = lower(arch);
    const std::vector<const char*>* mine = nullptr;
    for (const auto& family : arch_families())
        for (const char* n : family)
            if (here == n) mine = &family;
    const ReleaseAsset* unmarked = nullptr;
    for (const ReleaseAsset& a : release.assets) {
        const std::string name = lower(a.name);
        // Checksums and signatures are never the program.
        if (ends_with(name, ".sha256") || ends_with(name, ".sha512") || ends_with(name, ".asc") ||
            ends_with(name, ".sig") || ends_with(name, "sha256sums"))
            continue;
        if (!fits_kind(name, kind) || for_other_system(name, kind)) continue;
        // Another architecture's name rules the asset out; ours, or none, lets it in. Our own
        // names go first, so that "x86" inside "x86_64" is not read as a 32-bit marker.
        std::string rest = name;
        if (mine)
            for (const char* n : *mine) rest = without_token(rest, n);
        bool foreign = false;
        for (const auto& family : arch_families()) {
            if (&family == mine) continue;
            for (const char* n : family) foreign = foreign || has_token(rest, n);
        }
        if (foreign) continue;
        // A zip said to be for Windows goes before one that names no system.
        if (kind == InstallKind::zip && !marked_for_windows(name)) {
            // The first zip that names no Windows marker is kept as a fallback, and the search
            // continues for one that does.
            if (!unmarked) unmarked = &a;
            continue;
        }
        // The first fitting asset in release order is chosen.
        return &a;
    }
    return unmarked;
}

}  // namespace

const ReleaseAsset* pick_asset(const Release& release, InstallKind kind, const std::string& arch) {
    const ReleaseAsset* a = pick_of_kind(release, kind, arch);
    // On Windows either file updates either copy: an installed copy takes the zip when the
    // release has no installer, a portable one the installer when it has no zip.
    if (!a && kind == InstallKind::setup) a = pick_of_kind(release, InstallKind::zip, arch);
    if (!a && kind == InstallKind::zip) a = pick_of_kind(release, InstallKind::setup, arch);
    return a;
}

std::string file_sha256(const std::string& path) { return sha256_of_file(path); }

// A per-asset "<name>.sha256" file is preferred over SHA256SUMS. With neither, the result is empty
// and error is left untouched, which download_asset takes as nothing to check. A failed fetch sets
// error. The body is capped at 1 MiB.
std::string published_sha256(const Release& release, const ReleaseAsset& asset, std::string& error) {
    const ReleaseAsset* own = find_asset(release, asset.name + ".sha256");
    const ReleaseAsset* sums = own ? nullptr : find_asset(release, "SHA256SUMS");
    if (!own && !sums) return {};
    HttpRequest req;
    req.url = (own ? own : sums)->url;
    req.limits.max_bytes = 1u << 20;
    HttpResult res = http_request(req);
    if (!res.ok() || res.status < 200 || res.status > 299) {
        error = "Update file failed verification.";
        return {};
    }
    // "hash  name" or "hash *name" lines; a ".sha256" file may hold the hash alone.
    size_t pos = 0;
    const std::string& body = res.body;
    while (pos < body.size()) {
        size_t end = body.find('\n', pos);
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // For example, "<64 hex>  *tunelark.zip" splits into the hash and "tunelark.zip"; the '*'
        // of binary mode is skipped along with the blanks.
        size_t cut = line.find_first_of(" \t");
        std::string hash = lower(line.substr(0, cut));
        std::string name = cut == std::string::npos ? std::string() : line.substr(line.find_first_not_of(" \t*", cut));
        // The hash must be exactly 64 hex digits after lower-casing; any other line is ignored.
        if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        // A bare hash counts only in the asset's own .sha256 file. A named line matches the
        // asset's name exactly or as the last part of a path, such as "dist/tunelark.zip".
        if (name.empty() ? own != nullptr : (name == asset.name || ends_with(name, "/" + asset.name))) return hash;
    }
    // A checksum file that holds no line for this asset fails verification rather than passing
    // unchecked.
    error = "Update file failed verification.";
    return {};
}

CheckResult check_for_update(const std::string& base, const std::atomic<bool>* cancel) {
    CheckResult out;
    HttpRequest req;
    req.url = releases_url(base);
    req.headers = {"Accept: application/vnd.github+json"};
    req.cancel = cancel;
    HttpResult res = http_request(req);
    // Any transport failure, a non-2xx status or an empty body is reported as a connection
    // problem. A parse failure keeps parse_releases' own message.
    if (!res.ok() || res.status < 200 || res.status > 299 || res.body.empty()) {
        out.error = "Failed to connect to GitHub. Please check your internet connection.";
        return out;
    }
    if (!parse_releases(res.body, out.latest, out.error)) return out;
    out.ok = true;
    out.available = update_available(build_version(), build_commit(), out.latest);
    return out;
}

UpdateDownloadResult download_asset(const Release& release, const ReleaseAsset& asset, const std::string& parent,
                              const std::atomic<bool>* cancel,
                              std::function<void(std::uint64_t received, std::uint64_t total)> progress,
                              int idle_timeout_ms) {
    UpdateDownloadResult out;
    // The asset's own name without any folder part: a name from the server never picks the path.
    std::string name = asset.name.substr(asset.name.find_last_of('/') == std::string::npos ? 0 : asset.name.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == "..") {
        out.error = "Failed to download update.";
        return out;
    }
    // Each download gets a new folder under `parent`, or under the system temp folder when
    // `parent` is empty. discard() then removes the file and the folder only if the folder is
    // empty.
    const std::string folder = make_temp_folder(path_join(parent.empty() ? temp_folder() : parent, "tunelark-update-"));
    if (folder.empty()) {
        out.error = "Failed to download update.";
        return out;
    }
    const std::string path = path_join(folder, name);
    auto discard = [&] {
        remove_file(path);
        remove_empty_folder(folder);
    };
    // The body goes straight to the file: an asset of a few hundred megabytes never sits in
    // memory.
    std::FILE* file = open_file(path, "wb");
    if (!file) {
        discard();
        out.error = "Failed to download update.";
        return out;
    }
    std::uint64_t written = 0;
    bool write_failed = false;
    HttpRequest req;
    req.url = asset.url;
    req.cancel = cancel;
    req.limits.max_bytes = 1ull << 31;
    req.limits.total_timeout_ms = 0;
    req.limits.idle_timeout_ms = idle_timeout_ms;
    req.progress = std::move(progress);
    req.sink = [&](std::uint32_t status, std::string_view bytes) {
        // An error page's bytes are accepted but not written, so `written` stays 0 and the check
        // below fails the download.
        if (status < 200 || status > 299) return true;   // an error page is not the asset
        // A short write aborts the transfer: the sink returns false.
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            write_failed = true;
            return false;
        }
        written += bytes.size();
        return true;
    };
    HttpResult res = http_request(req);
    // fclose flushes buffered data, so its failure is a write failure too.
    if (std::fclose(file) != 0) write_failed = true;
    // Cancellation is checked before errors, so a cancelled transfer reports only `cancelled` and
    // no error text.
    if (cancel && cancel->load()) {
        discard();
        out.cancelled = true;
        return out;
    }
    if (write_failed || !res.ok() || res.status < 200 || res.status > 299 || written == 0) {
        discard();
        out.error = "Failed to download update.";
        return out;
    }
    std::string error;
    const std::string expected = published_sha256(release, asset, error);
    // A fetch failure or a hash mismatch fails verification. A release without any checksum file
    // passes unchecked.
    if (!error.empty() || (!expected.empty() && file_sha256(path) != expected)) {
        discard();
        out.verification_failed = true;
        out.error = "Update file failed verification.";
        return out;
    }
    // The verified file is made readable and writable by its owner only.
    set_file_mode(path, 0600);
    out.ok = true;
    out.path = path;
    return out;
}

// Traced: 5242880 of 10485760 bytes gives "Downloading: 5.0 MB / 10.0 MB (50%)". A total of 0
// shows 0%.
std::string download_progress_text(std::uint64_t received, std::uint64_t total) {
    const int percent = total > 0 ? static_cast<int>(received * 100 / total) : 0;
    return format("Downloading: %.1f MB / %.1f MB (%d%%)", static_cast<double>(received) / 1048576.0,
                  static_cast<double>(total) / 1048576.0, percent);
}

}  // namespace tl

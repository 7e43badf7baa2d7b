/*
 * Checks the latest yt-dlp release and replaces the per-user copy with a verified download.
 * update_yt_dlp runs a fixed chain of steps. It skips a system-installed yt-dlp, fetches and
 * parses the release answer, and stops when the stored version equals the tag and the copy exists.
 * Otherwise it finds this platform's asset and the SHA2-256SUMS asset, downloads both and compares
 * checksums, then writes the program to staged_copy_path, runs it with --version and renames it
 * over the copy only when it prints the tag. Each failing step returns through failed() and
 * removes any staged file already written.
 */
#include "youtube/self_update.h"

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "net/http_client.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/system_info.h"
#include "platform/system_info.h"
#include "youtube/ytdlp.h"

namespace fs = std::filesystem;

namespace tl {
namespace {

// The checksum list is looked up among the release assets by this exact name.
constexpr const char* kSumsName = "SHA2-256SUMS";
// Largest program download accepted: 256 MiB, i.e. 268435456 bytes; the release and checksum texts
// use kTextSizeCap instead.
constexpr std::size_t kProgramCap = 256u * 1024 * 1024;

// A string member of a JSON object, or "" when the key is absent or holds another type, so a
// malformed asset never throws.
std::string json_text(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One GET with a byte cap, at most 3 redirects and a 600000 ms (10 minute) total limit; the cancel
// flag lets shutdown end a long download.
HttpResult get(const std::string& url, std::size_t cap, const std::atomic<bool>* cancel) {
    HttpRequest req;
    req.url = url;
    req.limits.max_bytes = cap;
    req.limits.total_timeout_ms = 600000;
    req.max_redirects = 3;
    req.cancel = cancel;
    return http_request(req);
}

// Marks the result Failed, keeps the reason for update_outcome_text and logs it; fields set
// earlier, such as asset and tag, are kept in the returned value.
SelfUpdateResult failed(SelfUpdateResult r, const std::string& why) {
    r.outcome = UpdateOutcome::Failed;
    r.reason = why;
    yt_debug("yt-dlp update: " + why);
    return r;
}

}  // namespace

ReleaseInfo parse_release(std::string_view body) {
    ReleaseInfo info;
    // Parsed without exceptions: invalid JSON gives a discarded value, and that or a non-object
    // answer returns the default info with ok false.
    nlohmann::json root = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return info;
    info.tag = json_text(root, "tag_name");
    auto assets = root.find("assets");
    if (assets != root.end() && assets->is_array()) {
        for (const nlohmann::json& a : *assets) {
            if (!a.is_object()) continue;
            ReleaseAsset asset{json_text(a, "name"), json_text(a, "browser_download_url")};
            // An asset lacking a name or a download URL is dropped, so lookups by name only see
            // downloadable entries.
            if (!asset.name.empty() && !asset.url.empty()) info.assets.push_back(std::move(asset));
        }
    }
    // Only the tag decides ok; a release with no usable assets still parses, and update_yt_dlp
    // then fails on the missing program.
    info.ok = !info.tag.empty();
    return info;
}

std::string platform_asset_name(const std::string& machine, bool have_python) {
    if (machine == "x86_64") return "yt-dlp_linux";
    if (machine == "aarch64") return "yt-dlp_linux_aarch64";
    // Any other CPU, e.g. "armv7l", gets the platform-neutral "yt-dlp" when python3 is on PATH,
    // else "", which update_yt_dlp reports as no program for this platform.
    return have_python ? "yt-dlp" : "";
}

std::string windows_asset_name(const std::string& machine) {
    if (machine == "x86_64") return "yt-dlp.exe";
    if (machine == "i686") return "yt-dlp_x86.exe";
    if (machine == "aarch64") return "yt-dlp_arm64.exe";
    return "";
}

std::string this_machine() { return machine_architecture(); }

std::string this_platform_asset_name() {
    if (windows_system()) return windows_asset_name(this_machine());
    return platform_asset_name(this_machine(), python3_available());
}

std::string staged_copy_path(const std::string& user_copy) {
    const std::string suffix = executable_suffix();
    // The suffix is compared case-insensitively and must leave a nonempty stem: "yt-dlp.EXE" with
    // suffix ".exe" becomes "yt-dlp.new.exe"; with no suffix "yt-dlp" becomes "yt-dlp.new".
    if (!suffix.empty() && user_copy.size() > suffix.size() &&
        ascii_lower(user_copy.substr(user_copy.size() - suffix.size())) == suffix)
        return user_copy.substr(0, user_copy.size() - suffix.size()) + ".new" + suffix;
    return user_copy + ".new";
}

bool python3_available() {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "";
    size_t pos = 0;
    // Walks each PATH entry between separators; empty entries are skipped, and an unset PATH
    // checks nothing and returns false.
    while (pos <= list.size()) {
        size_t colon = list.find(path_list_separator(), pos);
        std::string dir = list.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        if (!dir.empty() && is_executable_file(path_join(dir, std::string("python3") + executable_suffix()))) return true;
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return false;
}

std::string checksum_for(std::string_view sums, const std::string& name) {
    size_t pos = 0;
    while (pos < sums.size()) {
        size_t nl = sums.find('\n', pos);
        // pos moves past the newline before the line is examined, so a line without a space is
        // skipped without stalling the loop.
        std::string line = trim(sums.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
        pos = nl == std::string_view::npos ? sums.size() : nl + 1;
        size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        // Everything after the first space is the file name: "ab12  yt-dlp" gives hash "ab12" and,
        // once trimmed, file "yt-dlp".
        std::string file = trim(line.substr(space));
        if (!file.empty() && file[0] == '*') file.erase(0, 1);   // binary-mode marker
        // The first matching line wins; its hash is lower-cased so it compares with sha256_hex's
        // output.
        if (file == name) return ascii_lower(line.substr(0, space));
    }
    return {};
}

std::string sha256_hex(std::string_view bytes) { return sha256_of(bytes); }

bool system_managed_ytdlp(const std::string& in_use, const std::string& user_copy) {
    if (in_use.empty() || !is_executable_file(in_use)) return false;
    if (in_use == user_copy) return false;
    // A path among ytdlp_search_places is this program's own copy, not the system's.
    for (const std::string& place : ytdlp_search_places())
        if (in_use == place) return false;
    return true;
}

SelfUpdateResult update_yt_dlp(const SelfUpdateConfig& c) {
    SelfUpdateResult r;
    r.asset = c.asset_name;
    // Checked before any network access: a package-managed yt-dlp causes no request at all.
    if (system_managed_ytdlp(c.in_use, c.user_copy)) {
        r.outcome = UpdateOutcome::PackageManaged;
        return r;
    }
    if (c.user_copy.empty()) return failed(r, "no data folder");
    HttpResult release = get(c.release_url, kTextSizeCap, c.cancel);
    if (!release.ok() || release.status != 200) return failed(r, format("release answer: status %u", release.status));
    ReleaseInfo info = parse_release(release.body);
    if (!info.ok) return failed(r, "no tag in the release answer");
    r.tag = info.tag;
    const bool copy_present = is_executable_file(c.user_copy);
    // Both conditions are needed: a matching stored version with a deleted copy still downloads
    // again.
    if (c.stored_version == info.tag && copy_present) {
        r.outcome = UpdateOutcome::UpToDate;
        return r;
    }
    if (c.asset_name.empty()) return failed(r, "no program for this platform");
    const ReleaseAsset* program = nullptr;
    const ReleaseAsset* sums = nullptr;
    for (const ReleaseAsset& a : info.assets) {
        if (a.name == c.asset_name) program = &a;
        if (a.name == kSumsName) sums = &a;
    }
    if (!program) return failed(r, "the release has no " + c.asset_name);
    // check_only stops once a newer release is known to carry this platform's program, before
    // anything is downloaded.
    if (c.check_only) {
        r.outcome = UpdateOutcome::Checked;
        return r;
    }
    HttpResult body = get(program->url, kProgramCap, c.cancel);
    if (!body.ok() || body.status != 200 || body.body.empty()) return failed(r, format("download: status %u", body.status));
    // A program nobody vouches for is never run: no published checksum, no install.
    if (!sums) return failed(r, "the release has no checksum list");
    {
        HttpResult list = get(sums->url, kTextSizeCap, c.cancel);
        if (!list.ok() || list.status != 200) return failed(r, "checksums could not be read");
        std::string want = checksum_for(list.body, c.asset_name);
        // An absent entry counts as a mismatch, so the download is discarded unless the list names
        // this exact asset.
        if (want.empty() || want != sha256_hex(body.body)) return failed(r, "checksum mismatch");
    }
    // Written beside the copy, proven to run, then put in place in one rename.
    make_dirs(path_string(fs_path(c.user_copy).parent_path()));
    const std::string fresh = staged_copy_path(c.user_copy);
    {
        std::FILE* out = open_file(fresh, "wb");
        bool written = out && std::fwrite(body.body.data(), 1, body.body.size(), out) == body.body.size();
        // A failed fclose counts as a failed write, since buffered bytes may not have reached the
        // file.
        if (out && std::fclose(out) != 0) written = false;
        if (!written) {
            remove_file(fresh);
            return failed(r, "could not write " + fresh);
        }
    }
    // Mode 0700 lets the trial run execute the staged file; it is widened to 0755 only after the
    // run passes.
    set_file_mode(fresh, 0700);
    ChildRun run;
    run.argv = {fresh, "--version"};
    run.deadline_ms = kYtdlpVersionDeadlineMs;
    run.cancel = c.cancel;
    ChildResult version = run_child(run);
    // The trimmed --version output must equal the tag exactly; a failed, cancelled or timed-out
    // run also removes the staged file.
    if (!version.ok() || trim(valid_utf8_text(version.out)) != info.tag) {
        remove_file(fresh);
        return failed(r, "the new program does not report " + info.tag);
    }
    set_file_mode(fresh, 0755);
    // The copy is replaced by this single rename, so the old copy stays in place when any earlier
    // step failed.
    if (!rename_path(fresh, c.user_copy)) {
        remove_file(fresh);
        return failed(r, "could not replace " + c.user_copy);
    }
    r.outcome = UpdateOutcome::Updated;
    r.path = c.user_copy;
    return r;
}

std::string update_outcome_text(const SelfUpdateResult& r) {
    switch (r.outcome) {
        case UpdateOutcome::PackageManaged: return "managed by the package manager";
        case UpdateOutcome::UpToDate: return "up to date";
        case UpdateOutcome::Checked: return "update available";
        case UpdateOutcome::Updated: return "updated";
        case UpdateOutcome::Failed: break;
    }
    // Failed, and any value the switch does not return for, reads as "failed: " followed by the
    // stored reason.
    return "failed: " + r.reason;
}

}  // namespace tl

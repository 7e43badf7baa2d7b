// tunelark-cli youtube ...: the player's YouTube code from the command line. Output forms are
// kept stable:
//   search    ID<TAB>row text, one result a line
//   playlist  the same
//   resolve   "video ID", "playlist ID", "channel ID" or "search TEXT"; with --cache the cached file
//   update    "tag<TAB>TAG", "asset<TAB>NAME", then the outcome ("updated", "up to date",
//             "update available", "managed by the package manager" or "failed: WHY")
//   cache     "MB<TAB>files"; with --clear "removed N"
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "youtube/cache.h"
#include "youtube/links.h"
#include "youtube/self_update.h"
#include "youtube/search.h"
#include "youtube/ytdlp.h"

#include "args.h"

namespace tl::cli {

const char* youtube_usage() {
    return "       tunelark-cli youtube search QUERY [--api-key KEY] [--api-url URL] [--ytdlp PATH]\n"
           "       tunelark-cli youtube playlist ID|URL [--ytdlp PATH]\n"
           "       tunelark-cli youtube resolve TEXT [--cache] [--ytdlp PATH]\n"
           "       tunelark-cli youtube update [--check] [--ytdlp PATH] [--release-url URL]\n"
           "       tunelark-cli youtube cache [--clear]\n";
}

namespace {

// Exit code 2 marks wrong arguments, matching the other subcommands.
int usage() {
    std::fputs(youtube_usage(), stderr);
    return 2;
}

// The first list names the options that take a value; the second names the flags that stand alone.
Args parse(int argc, char** argv, int first) {
    return parse_args(argc, argv, first, {"--api-key", "--api-url", "--ytdlp", "--release-url"}, {"--cache", "--clear", "--check"});
}

// Without --ytdlp the path comes from find_yt_dlp. Without --api-url the URL comes from a
// default-constructed Settings.
SearchConfig config_of(const Args& a) {
    SearchConfig c;
    c.ytdlp = a.has("--ytdlp") ? a.get("--ytdlp") : find_yt_dlp({});
    c.api_key = a.get("--api-key");
    c.api_url = a.has("--api-url") ? a.get("--api-url") : Settings{}.youtube.api_url;
    return c;
}

// Results are printed even when the page is not ok, so partial output can come with exit 1.
int print_page(const SearchPage& page) {
    for (const YouTubeResult& r : page.results) std::printf("%s\t%s\n", r.id.c_str(), result_line_text(r).c_str());
    return page.ok ? 0 : 1;
}

}  // namespace

// Each subcommand is matched together with its count of bare arguments; a wrong count falls
// through to usage. The config, including the yt-dlp lookup, is built for every subcommand, cache
// included.
int youtube(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string what = argv[2];
    Args a = parse(argc, argv, 3);
    if (a.bad) return usage();
    SearchConfig config = config_of(a);
    if (what == "search" && a.positional.size() == 1) return print_page(youtube_search(config, a.positional[0], {}));
    if (what == "playlist" && a.positional.size() == 1) {
        std::string id = a.positional[0];
        // Takes either a bare playlist id or a link; a link to anything other than a playlist is a
        // usage error.
        if (looks_like_youtube_link(id)) {
            YouTubeLink link = parse_youtube_link(id);
            if (link.kind != LinkKind::Playlist) return usage();
            id = link.id;
        }
        return print_page(load_playlist(config, id));
    }
    if (what == "resolve" && a.positional.size() == 1) {
        const std::string& text = a.positional[0];
        // Text that is not a link uses a default-constructed YouTubeLink, whose kind decides the
        // line printed below.
        YouTubeLink link = looks_like_youtube_link(text) ? parse_youtube_link(text) : YouTubeLink{};
        switch (link.kind) {
            case LinkKind::Video: std::printf("video %s\n", link.id.c_str()); break;
            case LinkKind::Playlist: std::printf("playlist %s\n", link.id.c_str()); break;
            case LinkKind::Channel: std::printf("channel %s\n", link.id.c_str()); break;
            case LinkKind::None: std::printf("search %s\n", text.c_str()); break;
        }
        // --cache applies only to video links; other kinds print their line and exit 1. An empty
        // path from ensure_cached_audio also gives exit 1.
        if (!a.has("--cache")) return 0;
        if (link.kind != LinkKind::Video) return 1;
        DownloadJob job;
        job.ytdlp = config.ytdlp;
        job.id = link.id;
        std::string path = ensure_cached_audio(job);
        if (path.empty()) return 1;
        std::printf("%s\n", path.c_str());
        return 0;
    }
    if (what == "update" && a.positional.empty()) {
        SelfUpdateConfig c;
        c.release_url = a.has("--release-url") ? a.get("--release-url") : Settings{}.youtube.release_url;
        c.in_use = config.ytdlp;
        c.user_copy = user_copy_path();
        c.asset_name = this_platform_asset_name();
        c.check_only = a.has("--check");
        SelfUpdateResult r = update_yt_dlp(c);
        if (!r.tag.empty()) std::printf("tag\t%s\n", r.tag.c_str());
        // The asset line is left out only when the package manager handles yt-dlp.
        if (r.outcome != UpdateOutcome::PackageManaged) std::printf("asset\t%s\n", r.asset.c_str());
        std::printf("%s\n", update_outcome_text(r).c_str());
        // Only a failed update exits 1; "update available" and "up to date" both exit 0.
        return r.outcome == UpdateOutcome::Failed ? 1 : 0;
    }
    if (what == "cache" && a.positional.empty()) {
        if (a.has("--clear")) {
            std::printf("removed %d\n", clear_youtube_cache());
            return 0;
        }
        CacheSummary s = cache_summary();
        std::printf("%.1f\t%d\n", static_cast<double>(s.bytes) / 1048576.0, s.files);
        return 0;
    }
    return usage();
}

}  // namespace tl::cli

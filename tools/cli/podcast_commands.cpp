// The podcast commands of tunelark-cli, declared in main.cpp. Each takes argv as main received
// it (argv[1] is the command's name) and returns the exit code: 0 done, 1 failed or found
// nothing, 2 wrong arguments.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "net/http_client.h"
#include "platform/files.h"
#include "podcasts/downloads.h"
#include "podcasts/feed.h"
#include "podcasts/opml.h"
#include "podcasts/podcasts.h"
#include "podcasts/search.h"
#include "storage/database.h"

#include "args.h"

namespace tl::cli {

int feed(int argc, char** argv);
int opml(int argc, char** argv);
int podcasts(int argc, char** argv);
int download(int argc, char** argv);
const char* podcast_usage();

namespace {

// Prints every podcast usage line to stderr and returns 2, the wrong-arguments exit code, so
// callers can return its value directly.
int usage() {
    std::fputs(podcast_usage(), stderr);
    return 2;
}

// One field of a tab-separated line: tabs and line breaks read as spaces.
std::string field(std::string s) {
    // The characters are replaced in place on the copy, so the length stays the same. For example,
    // "A\tB" becomes "A B", and a title holding a tab cannot shift the later columns of the line.
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

bool is_url(const std::string& s) { return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0; }

// Appends to out without clearing it, reading 64 KiB at a time until fread returns 0. It returns
// false only when the file cannot be opened or a read error is flagged, so an empty file gives
// true and appends nothing.
bool read_bytes(const std::string& path, std::string& out) {
    std::FILE* f = open_file(path, "rb");
    if (!f) return false;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// With no --db, opens the default database and names database_path() in the error; otherwise it
// opens the given file. After a true result the caller must call close_database.
bool open_db(const Args& a) {
    const std::string file = a.get("--db");
    if (!(file.empty() ? open_database() : open_database_file(file))) {
        std::fprintf(stderr, "tunelark-cli: cannot open the database %s\n",
                     file.empty() ? database_path().c_str() : file.c_str());
        return false;
    }
    return true;
}

}  // namespace

const char* podcast_usage() {
    return "       tunelark-cli feed FILE|URL [--user U --password P] [--chapters]\n"
           "       tunelark-cli opml import FILE [--db FILE] [--dry-run]\n"
           "       tunelark-cli opml export FILE [--db FILE]\n"
           "       tunelark-cli podcasts search QUERY [--base-url URL]\n"
           "       tunelark-cli download URL FOLDER [--title TEXT]\n";
}

// feed: "title: NAME", then TITLE<TAB>PUB_DATE<TAB>DURATION<TAB>URL<TAB>CHAPTERS per episode.
int feed(int argc, char** argv) {
    const Args a = parse_args(argc, argv, 2, {"--user", "--password"}, {"--chapters"});
    if (a.bad || a.positional.size() != 1) return usage();
    const std::string source = a.positional[0];
    ParsedFeed parsed;
    if (is_url(source)) {
        FetchDiagnostics d;
        if (!fetch_feed(source, a.get("--user"), a.get("--password"), parsed, &d)) {
            std::fprintf(stderr, "%s\n", feed_diagnostics_text(source, d).c_str());
            return 1;
        }
    } else {
        std::string bytes;
        if (!read_bytes(source, bytes)) {
            std::fprintf(stderr, "tunelark-cli: cannot read %s\n", source.c_str());
            return 1;
        }
        parsed = parse_feed(bytes);
        // The empty-episode check runs only for local files; for a URL, success is whatever
        // fetch_feed reports.
        if (parsed.episodes.empty()) {
            // Shows the count of item tags seen and, when the parser recorded an XML error, "; "
            // followed by that error.
            std::fprintf(stderr, "%s: no episodes (%d item tags)%s%s\n", source.c_str(), parsed.item_tags,
                         parsed.xml_error.empty() ? "" : "; ", parsed.xml_error.c_str());
            return 1;
        }
    }
    std::printf("title: %s\n", field(parsed.title).c_str());
    for (const Episode& e : parsed.episodes) {
        // Without --chapters, the column is "0" when the episode has no chapters URL and "-" (not
        // counted) when it has one.
        std::string chapters = e.chapters_url.empty() ? "0" : "-";
        if (a.has("--chapters")) {
            std::vector<Chapter> list;
            // The return value is ignored and the count is the list's size after the call. With
            // --chapters, this call is made once per episode.
            fetch_json_chapters(e.chapters_url, list);
            chapters = std::to_string(list.size());
        }
        std::printf("%s\t%s\t%d\t%s\t%s\n", field(e.title).c_str(), field(e.pub_date).c_str(), e.duration,
                    field(e.audio_url).c_str(), chapters.c_str());
    }
    return 0;
}

int opml(int argc, char** argv) {
    const Args a = parse_args(argc, argv, 2, {"--db"}, {"--dry-run"});
    if (a.bad || a.positional.size() != 2) return usage();
    const std::string& action = a.positional[0];
    const std::string& file = a.positional[1];
    if (action == "import") {
        // The entries are read even for a real import, both to reject a file with no feeds and to
        // work out the skipped count.
        const std::vector<OpmlEntry> entries = read_opml(file);
        if (entries.empty()) {
            std::fprintf(stderr, "tunelark-cli: no feeds found in %s\n", file.c_str());
            return 1;
        }
        if (a.has("--dry-run")) {
            for (const OpmlEntry& e : entries) std::printf("%s\t%s\n", field(e.name).c_str(), field(e.url).c_str());
            return 0;
        }
        if (!open_db(a)) return 1;
        PodcastsView view;
        const int imported = import_opml(view, file);
        // Skipped is the entries read minus the number imported; for example, 10 entries with 7
        // imported prints "imported 7, skipped 3".
        std::printf("imported %d, skipped %d\n", imported, static_cast<int>(entries.size()) - imported);
        close_database();
        return 0;
    }
    if (action == "export") {
        // --dry-run is accepted only for import; with export it is treated as wrong arguments.
        if (a.has("--dry-run")) return usage();
        if (!open_db(a)) return 1;
        const std::vector<PodcastSubscription> list = list_podcast_subscriptions();
        // The database is closed as soon as the list is read, so none of the later returns needs
        // to close it.
        close_database();
        if (list.empty()) {
            std::fprintf(stderr, "tunelark-cli: no subscriptions to export\n");
            return 1;
        }
        if (!write_file_atomically(file, opml_text(list))) {
            std::fprintf(stderr, "tunelark-cli: cannot write %s\n", file.c_str());
            return 1;
        }
        std::printf("exported %d\n", static_cast<int>(list.size()));
        return 0;
    }
    return usage();
}

// podcasts search: NAME<TAB>ARTIST<TAB>FEED_URL per result; none: exit 1.
int podcasts(int argc, char** argv) {
    const Args a = parse_args(argc, argv, 2, {"--base-url"}, {});
    if (a.bad || a.positional.size() != 2 || a.positional[0] != "search") return usage();
    std::string base = a.get("--base-url");
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::vector<PodcastResult> results = itunes_search(a.positional[1], base.empty() ? itunes_base_url() : base);
    for (const PodcastResult& r : results)
        std::printf("%s\t%s\t%s\n", field(r.name).c_str(), field(r.artist).c_str(), field(r.feed_url).c_str());
    // An empty result list gives exit 1, whatever the reason it is empty.
    return results.empty() ? 1 : 0;
}

// download: progress on stderr, the saved file's path on stdout.
int download(int argc, char** argv) {
    const Args a = parse_args(argc, argv, 2, {"--title"}, {});
    if (a.bad || a.positional.size() != 2) return usage();
    const std::string& url = a.positional[0];
    std::string folder = a.positional[1];
    // Ensures folder + base forms a path. An empty folder stays empty, so the file lands in the
    // current directory.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string title = a.get("--title");
    if (title.empty()) {
        // The file name of the URL, without its extension.
        std::string name = url.substr(0, url.find_first_of("?#"));
        // With no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept;
        // with no '.', the next line also keeps all of it.
        name = name.substr(name.rfind('/') + 1);
        title = name.substr(0, name.rfind('.'));
    }
    std::string base = safe_file_name(title);
    if (base.empty()) base = "episode";
    // The extension always comes from the URL, even when --title is given.
    const std::string path = folder + base + url_file_extension(url);
    if (!path_inside_folder(folder, path)) {
        std::fprintf(stderr, "tunelark-cli: %s is not inside %s\n", path.c_str(), folder.c_str());
        return 1;
    }
    std::error_code ec;
    // An existing file counts as success and prints its path without downloading. If the check
    // itself errors, exists returns false and the download goes ahead.
    if (std::filesystem::exists(tl::fs_path(path), ec)) {
        std::fprintf(stderr, "tunelark-cli: already downloaded\n");
        std::printf("%s\n", path.c_str());
        return 0;
    }
    DownloadProgress progress;
    DownloadResult result;
    std::atomic<bool> done{false};
    // The worker fills result and progress while the main thread polls; result is read only after
    // join.
    std::thread worker([&] {
        result = download_file(url, path, nullptr, &progress);
        done.store(true);
    });
    // Starting at the maximum value ensures the first poll prints a line, even when 0 bytes have
    // arrived.
    std::uint64_t shown = ~std::uint64_t(0);
    for (;;) {
        // done is loaded before the counters, so once it reads true, the counters loaded next hold
        // the final count, and that count is printed before the break.
        const bool finished = done.load();
        const std::uint64_t received = progress.received.load(), total = progress.total.load();
        if (received != shown) {
            if (total > 0)
                std::fprintf(stderr, "%llu / %llu bytes, %d %%\n", static_cast<unsigned long long>(received),
                             static_cast<unsigned long long>(total), static_cast<int>(received * 100 / total));
            else
                std::fprintf(stderr, "%llu bytes\n", static_cast<unsigned long long>(received));
            shown = received;
        }
        if (finished) break;
        // The loop polls every 200 ms and prints a line only when the received count has changed.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    worker.join();
    if (!result.ok) {
        std::fprintf(stderr, "tunelark-cli: download failed: %s\n", result.error.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

}  // namespace tl::cli

// The radio commands of tunelark-cli, declared in main.cpp. Each takes argv as main
// received it (argv[1] is the command's name) and returns the exit code: 0 done, 1 failed or
// found nothing, 2 wrong arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "i18n/strings.h"
#include "net/http_client.h"
#include "radio/directories.h"
#include "radio/favorites.h"
#include "radio/resolve.h"
#include "storage/database.h"

#include "args.h"

namespace tl::cli {

int resolve(int argc, char** argv);
int stations(int argc, char** argv);
int favorites(int argc, char** argv);
const char* radio_usage();

namespace {

int usage() {
    std::fputs(radio_usage(), stderr);
    return 2;
}

int source_of(const std::string& name) {
    if (name.empty() || name == "radiobrowser") return kSourceRadioBrowser;
    if (name == "tunein") return kSourceTuneIn;
    if (name == "iheart") return kSourceIHeart;
    return -1;
}

// --base-url wins over the environment for the directory in use.
void apply_base_url(int source, const std::string& base) {
    if (base.empty()) return;
    std::string b = base;
    while (!b.empty() && b.back() == '/') b.pop_back();
    RadioConfig& c = radio_config();
    switch (source) {
        case kSourceTuneIn: c.tunein_base = b; break;
        case kSourceIHeart: c.iheart_base = b; break;
        default: c.radio_browser_base = b; break;
    }
}

bool open_db(const Args& a) {
    const std::string file = a.get("--db");
    if (!(file.empty() ? open_database() : open_database_file(file))) {
        std::fprintf(stderr, "tunelark-cli: cannot open the database %s\n", file.empty() ? database_path().c_str() : file.c_str());
        return false;
    }
    return true;
}

}  // namespace

const char* radio_usage() {
    return "       tunelark-cli resolve URL|ID [--source radiobrowser|tunein|iheart] [--all]\n"
           "       tunelark-cli stations search QUERY --source radiobrowser|tunein|iheart [--country NAME] "
           "[--base-url URL]\n"
           "       tunelark-cli stations countries [--base-url URL]\n"
           "       tunelark-cli favorites list|import FILE|export FILE [--db FILE]\n";
}

// resolve: the one playable URL, or with --all "LABEL<TAB>URL" lines. For iheart the argument
// is the station id. Nothing found: no output, exit 1.
int resolve(int argc, char** argv) {
    Args a = parse_args(argc, argv, 2, {"--source"}, {"--all"});
    const int source = source_of(a.get("--source"));
    if (a.bad || a.positional.size() != 1 || source < 0) return usage();
    StationResult result;
    result.source = source;
    (source == kSourceIHeart ? result.station_id : result.url) = a.positional[0];
    if (a.has("--all")) {
        std::vector<StreamChoice> streams = resolve_station_streams(result);
        for (const StreamChoice& c : streams) std::printf("%s\t%s\n", c.label.c_str(), c.url.c_str());
        return streams.empty() ? 1 : 0;
    }
    const std::string url = resolve_station_stream(result);
    if (url.empty()) return 1;
    std::printf("%s\n", url.c_str());
    return 0;
}

// stations search: one line per result, its row text, a tab and the URL (or iHeart's station
// id); stations countries: one name per line. Nothing found: exit 1.
int stations(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string what = argv[2];
    Args a = parse_args(argc, argv, 3, {"--source", "--country", "--base-url"}, {});
    if (a.bad) return usage();
    if (what == "countries") {
        if (!a.positional.empty() || a.has("--source") || a.has("--country")) return usage();
        apply_base_url(kSourceRadioBrowser, a.get("--base-url"));
        const std::vector<std::string> names = parse_countries(http_get_text(countries_url(), {}, radio_config().search_limits));
        for (const std::string& n : names) std::printf("%s\n", n.c_str());
        return names.empty() ? 1 : 0;
    }
    if (what != "search" || a.positional.size() != 1 || !a.has("--source")) return usage();
    const int source = source_of(a.get("--source"));
    if (source < 0) return usage();
    apply_base_url(source, a.get("--base-url"));
    std::vector<StationResult> results;
    search_stations(source, a.positional[0], country_filter(a.get("--country")), results);
    for (const StationResult& r : results)
        std::printf("%s\t%s\n", station_row_text(r).c_str(), (r.source == kSourceIHeart ? r.station_id : r.url).c_str());
    return results.empty() ? 1 : 0;
}

// favorites list: "NAME<TAB>URL" per favourite in list order; import FILE and export FILE
// print what the dialog would say.
int favorites(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string what = argv[2];
    Args a = parse_args(argc, argv, 3, {"--db"}, {});
    if (a.bad) return usage();
    if (what == "list" && a.positional.empty()) {
        if (!open_db(a)) return 1;
        for (const RadioFavorite& f : list_radio_favorites()) std::printf("%s\t%s\n", f.name.c_str(), f.url.c_str());
        close_database();
        return 0;
    }
    if ((what != "import" && what != "export") || a.positional.size() != 1) return usage();
    if (!open_db(a)) return 1;
    int rc = 0;
    if (what == "import") {
        const int count = import_favorites(a.positional[0]);
        if (count > 0) std::printf("%s\n", format(tr("Imported %d stations").c_str(), count).c_str());
        else std::printf("%s\n", tr("No stations found to import").c_str()), rc = 1;
    } else {
        int count = 0;
        switch (export_favorites(a.positional[0], &count)) {
            case ExportOutcome::Written: std::printf("%s\n", format(tr("Exported %d stations").c_str(), count).c_str()); break;
            case ExportOutcome::NothingToExport: std::printf("%s\n", tr("No favorites to export").c_str()), rc = 1; break;
            case ExportOutcome::Failed: std::printf("%s\n", tr("Failed to write file").c_str()), rc = 1; break;
        }
    }
    close_database();
    return rc;
}

}  // namespace tl::cli

// tunelark-cli schedule: the scheduled events of the database, and the local times a repeat
// gives, for scripts and acceptance checks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scheduler/scheduler.h"
#include "storage/database.h"

namespace tl::cli {
namespace {

using namespace tl::scheduler;

// Returns the zero-based position of value in names, or -1 when nothing matches; the match is
// exact and case-sensitive, so pick("record", {"play", "record", "both"}) gives 1 and "Record"
// gives -1.
int pick(const std::string& value, std::initializer_list<const char*> names) {
    int i = 0;
    for (const char* n : names) {
        if (value == n) return i;
        ++i;
    }
    return -1;
}

// The position in this list, not the word, is what reaches next_wall_time and
// EventInput::repeat_type ("once" 0 through "monthly" 5), so reordering the words changes which
// repeat each one selects.
int repeat_of(const std::string& v) { return pick(v, {"once", "daily", "weekly", "weekdays", "weekends", "monthly"}); }

// Succeeds only when the text is non-empty and strtol consumed every character: "12" gives 12,
// while "12x" and "" fail. Out is written even when the parse fails.
bool to_int(const std::string& text, long& out) {
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && end && *end == '\0';
}

// Returns 1 so callers can either return it directly or keep it in rc and still close the
// database.
int fail(const char* text) {
    std::fprintf(stderr, "tunelark-cli: %s\n", text);
    return 1;
}

// A date or time that is not on the calendar, named by its field.
int bad_time(const std::string& text, const std::string& field) {
    // The field "format" means the text is not shaped like a date at all; any other field value is
    // printed as the name of the part that is out of range. Both cases exit with 1.
    if (field == "format")
        std::fprintf(stderr, "tunelark-cli: %s is not a date and time (YYYY-MM-DD HH:MM[:SS])\n", text.c_str());
    else
        std::fprintf(stderr, "tunelark-cli: %s does not exist: the %s is out of range\n", text.c_str(), field.c_str());
    return 1;
}

}  // namespace

const char* schedule_usage() {
    return "       tunelark-cli schedule list [--db FILE]\n"
           "       tunelark-cli schedule add --name N --action play|record|both (--file PATH|--radio ID) --at \"YYYY-MM-DD HH:MM[:SS]\"\n"
           "                    --repeat once|daily|weekly|weekdays|weekends|monthly [--duration MIN] [--stop both|playback|recording]\n"
           "                    [--disabled] [--db FILE]\n"
           "       tunelark-cli schedule remove ID [--db FILE]\n"
           "       tunelark-cli schedule next \"YYYY-MM-DD HH:MM\" REPEAT [--count N]\n";
}

// Exit codes are 2 for wrong arguments, 1 for a failure reported on stderr and 0 for success.
// "next" works without the database; every other path opens it and closes it before returning.
int schedule(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string sub = argv[2];
    if (sub == "next") {
        if (argc < 5) return 2;
        WallTime w;
        const int repeat = repeat_of(argv[4]);
        // The calendar check comes before parsing so that an impossible date gets its own message
        // and exit 1. A parse that still fails afterwards counts as a usage error (2), and the
        // repeat word is checked only after the time.
        if (const std::string fault = wall_time_fault(argv[3]); !fault.empty()) return bad_time(argv[3], fault);
        if (!parse_wall_time(argv[3], w)) return 2;
        if (repeat < 0) {
            std::fprintf(stderr, "tunelark-cli: unknown repeat %s (once, daily, weekly, weekdays, weekends, monthly)\n", argv[4]);
            return 1;
        }
        long count = 1;
        // Only "--count N" may follow the repeat, with N from 1 to 10000. A later --count replaces
        // an earlier one, and any other word returns 2.
        for (int i = 5; i < argc; ++i) {
            if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc && to_int(argv[i + 1], count) && count > 0 && count <= 10000) {
                ++i;
                continue;
            }
            return 2;
        }
        // Holds the previously printed unix time. Each step advances from the last occurrence, and
        // output stops once the time no longer increases.
        std::int64_t last = 0;
        for (long i = 0; i < count; ++i) {
            w = next_wall_time(w, repeat);
            const std::int64_t t = to_unix(w);
            if (i > 0 && t <= last) break;   // "once" has one occurrence, however many are asked for
            last = t;
            const WallTime shown = from_unix(t);   // what the clock shows then (a missing hour normalised)
            // Each line is the wall-clock text, a tab, then the unix seconds.
            std::printf("%s\t%lld\n", wall_time_text(shown).c_str(), static_cast<long long>(t));
        }
        return 0;
    }
    // The options of list, add and remove.
    std::string db, name, file, at, action = "play", repeat = "once", stop = "both", id_text;
    long radio = -1, duration = 0;
    bool disabled = false;
    // The value lambda consumes the next argument by advancing i. An option with no value, or a
    // number that does not parse, falls through to return 2. Options are accepted for every
    // subcommand even where they are unused.
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (opt == "--db" && value(db)) continue;
        if (opt == "--name" && value(name)) continue;
        if (opt == "--file" && value(file)) continue;
        if (opt == "--at" && value(at)) continue;
        if (opt == "--action" && value(action)) continue;
        if (opt == "--repeat" && value(repeat)) continue;
        if (opt == "--stop" && value(stop)) continue;
        if (opt == "--radio" && value(v) && to_int(v, radio)) continue;
        if (opt == "--duration" && value(v) && to_int(v, duration)) continue;
        if (opt == "--disabled") {
            disabled = true;
            continue;
        }
        // Only remove takes one bare word, its id. A second bare word, or anything starting with
        // "--" that was not matched above, is a usage error.
        if (sub == "remove" && id_text.empty() && opt.rfind("--", 0) != 0) {
            id_text = opt;
            continue;
        }
        return 2;
    }
    // An empty --db opens the default database. The database is opened before the subcommand is
    // checked, so an unknown subcommand still opens and closes it before returning 2.
    if (!(db.empty() ? open_database() : open_database_file(db))) return fail("cannot open the database");
    int rc = 0;
    if (sub == "list") {
        for (const ScheduledEvent& e : list_scheduled_events()) std::printf("%d\t%s\n", e.id, e.display.c_str());
    } else if (sub == "add") {
        EventInput e;
        e.name = name;
        // Each word becomes its list position; -1 marks an unknown word and is rejected below.
        e.action = pick(action, {"play", "record", "both"});
        e.repeat_type = repeat_of(repeat);
        e.stop_action = pick(stop, {"both", "playback", "recording"});
        e.enabled = !disabled;
        e.duration = static_cast<int>(duration);
        const char* fault = nullptr;
        // Rejects a name that is empty or made only of spaces and tabs.
        if (name.find_first_not_of(" \t") == std::string::npos) fault = "the name is empty";
        else if (e.action < 0) fault = "--action takes play, record or both";
        else if (e.repeat_type < 0) fault = "--repeat takes once, daily, weekly, weekdays, weekends or monthly";
        else if (e.stop_action < 0) fault = "--stop takes both, playback or recording";
        // The calendar check runs only for a non-empty --at. An empty or missing --at passes here
        // and then fails parse_wall_time below with exit 2.
        if (fault || (!at.empty() && !wall_time_fault(at).empty())) {
            close_database();
            return fault ? fail(fault) : bad_time(at, wall_time_fault(at));
        }
        // Exactly one source is required: file.empty() == (radio < 0) is true when both are given
        // (false == false) or neither is (true == true).
        if (!parse_wall_time(at, e.when) || file.empty() == (radio < 0)) {
            close_database();
            return 2;
        }
        // The URL comes from the favourite whose id matches. If none matches, the path stays
        // empty, rc becomes 1 and no event is added.
        if (radio >= 0) {
            e.source_type = kRadio;
            e.radio_station_id = static_cast<int>(radio);
            for (const RadioFavorite& f : list_radio_favorites())
                if (f.id == radio) e.source_path = f.url;
            if (e.source_path.empty()) rc = fail("no radio favourite has that id");
        } else {
            e.source_type = kFile;
            e.source_path = file;
        }
        if (rc == 0) {
            // A negative id means the add failed.
            const int id = add_event(e);
            if (id < 0) rc = fail("Failed to add scheduled event.");
            else std::printf("added %d\n", id);
        }
    } else if (sub == "remove") {
        // A missing id leaves id_text empty, which to_int rejects, so this returns 2.
        long id = 0;
        if (!to_int(id_text, id)) {
            close_database();
            return 2;
        }
        bool found = false;
        // Checking the list first gives a missing id and a failed delete the same message and exit
        // 1.
        for (const ScheduledEvent& e : list_scheduled_events()) found = found || e.id == id;
        if (!found || !delete_scheduled_event(static_cast<int>(id))) rc = fail("no scheduled event has that id");
        else std::printf("removed %ld\n", id);
    } else {
        rc = 2;
    }
    close_database();
    return rc;
}

}  // namespace tl::cli

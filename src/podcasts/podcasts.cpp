#include "podcasts/podcasts.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "base/command_ids.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "info/chapters.h"
#include "platform/files.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "podcasts/downloads.h"
#include "podcasts/opml.h"
#include "speech/speech.h"
#include "storage/database.h"

namespace tl {
namespace {

constexpr std::size_t kMaxUrlChars = 511;

template <class T>
bool valid_row(const std::vector<T>& list, int row) {
    return row >= 0 && row < static_cast<int>(list.size());
}

void show_report(const std::string& caption, const std::string& text) {
    if (podcast_dialogs().show_report) podcast_dialogs().show_report(caption, text);
}

void play_urls(const std::vector<std::string>& urls) {
    Playlist& list = playlist();
    list.entries = urls;
    list.current = -1;
    play_item(0, true);
}

// Said before a wait, not after it: the GUI thread blocks while the server answers.
void say_before_wait(const std::string& text) {
    speak(text, true);
    speech_flush();
}

int store_subscription(const std::string& name, const std::string& url) {
    return add_podcast_subscription(clean_podcast_name(name), url, std::string());
}

}  // namespace

PodcastsView& podcasts_view() {
    static PodcastsView view;
    return view;
}

void reset_podcasts_view() { podcasts_view() = PodcastsView{}; }

PodcastDialogs& podcast_dialogs() {
    static PodcastDialogs d;
    return d;
}

// ---- subscriptions -----------------------------------------------------------------------------

void refill_subscriptions(PodcastsView& view) { view.subscriptions = list_podcast_subscriptions(); }

bool accept_feed_url(std::string& url) {
    url = utf8_prefix(url, kMaxUrlChars);
    url = trim(url, " \t");
    if (url.empty()) {
        ui().message_box(tr("Please enter a feed URL."), tr("Add Podcast"), MessageIcon::Warning);
        return false;
    }
    // feed://, itpc://, pcast://, podcast:// and addresses without a scheme are what sites hand out.
    if (const std::string link = feed_link_url(url); !link.empty()) url = link;
    return true;
}

bool add_podcast_url(PodcastsView& view, const std::string& url, const std::string& user, const std::string& password) {
    say_before_wait(tr("Fetching feed"));
    ParsedFeed feed;
    FetchDiagnostics diagnostics;
    if (!fetch_feed(url, user, password, feed, &diagnostics)) {
        speak(tr("Failed to fetch feed"), true);
        show_report(tr("Podcast Fetch Failed"), feed_diagnostics_text(url, diagnostics));
        return false;
    }
    const std::string name = feed.title.empty() ? tr("Unknown Podcast") : feed.title;
    // A feed that has moved for good is stored at its new address.
    if (store_subscription(name, diagnostics.moved_to.empty() ? url : diagnostics.moved_to) >= 1) {
        refill_subscriptions(view);
        speak(tr("Podcast added"), true);
        return true;
    }
    speak(tr("Already subscribed or failed"), true);
    return false;
}

bool add_podcast_command(PodcastsView& view) {
    std::string url, user, password;
    if (!podcast_dialogs().add_podcast || !podcast_dialogs().add_podcast(url, user, password) || url.empty())
        return false;
    return add_podcast_url(view, url, user, password);
}

bool subscribe_result(PodcastsView& view, int row) {
    if (!valid_row(view.results, row)) {
        speak(tr("Select a podcast first"), true);
        return false;
    }
    const PodcastResult& r = view.results[static_cast<std::size_t>(row)];
    if (store_subscription(r.name, r.feed_url) >= 1) {
        refill_subscriptions(view);
        speak(tr("Subscribed"), true);
        return true;
    }
    speak(tr("Already subscribed or failed"), true);
    return false;
}

int unsubscribe(PodcastsView& view, int row) {
    if (!valid_row(view.subscriptions, row)) return -1;
    const PodcastSubscription s = view.subscriptions[static_cast<std::size_t>(row)];
    if (!ui().ask_yes_no(tr("Unsubscribe from \"") + s.name + "\"?", tr("Unsubscribe"))) return -1;
    delete_podcast_subscription(s.id);
    refill_subscriptions(view);
    speak(tr("Unsubscribed"), true);
    const int remaining = static_cast<int>(view.subscriptions.size());
    if (remaining == 0) return -1;
    return row < remaining ? row : remaining - 1;
}

int move_subscription(PodcastsView& view, int row, int direction) {
    if (!valid_row(view.subscriptions, row) || (direction != -1 && direction != 1)) return -1;
    const int target = row + direction;
    if (!valid_row(view.subscriptions, target)) return -1;
    std::swap(view.subscriptions[static_cast<std::size_t>(row)], view.subscriptions[static_cast<std::size_t>(target)]);
    const int moved_id = view.subscriptions[static_cast<std::size_t>(target)].id;
    save_podcast_order(view.subscriptions);
    refill_subscriptions(view);
    int now = -1;
    for (std::size_t i = 0; i < view.subscriptions.size(); ++i)
        if (view.subscriptions[i].id == moved_id) now = static_cast<int>(i);
    if (now < 0) return -1;
    const std::string& name = view.subscriptions[static_cast<std::size_t>(now)].name;
    if (now == 0) speak(name + tr(" moved to top"), true);
    else speak(name + tr(" moved below ") + view.subscriptions[static_cast<std::size_t>(now) - 1].name, true);
    return now;
}

bool load_episodes(PodcastsView& view, const std::string& url, int subscription_id) {
    view.episodes.clear();
    say_before_wait(tr("Loading episodes"));
    ParsedFeed feed;
    FetchDiagnostics diagnostics;
    if (!fetch_feed(url, {}, {}, feed, &diagnostics)) {
        speak(tr("Failed to load episodes"), true);
        show_report(tr("Podcast Load Failed"), feed_diagnostics_text(url, diagnostics));
        return false;
    }
    // Moved for good (301 or 308): the subscription follows the feed to its new address.
    if (subscription_id > 0 && !diagnostics.moved_to.empty() && set_podcast_feed_url(subscription_id, diagnostics.moved_to))
        refill_subscriptions(view);
    view.episodes = std::move(feed.episodes);
    speak(format(tr("%d episodes").c_str(), static_cast<int>(view.episodes.size())), true);
    return true;
}

bool open_subscription(PodcastsView& view, int row) {
    if (!valid_row(view.subscriptions, row)) return false;
    const PodcastSubscription s = view.subscriptions[static_cast<std::size_t>(row)];
    view.current_podcast_id = s.id;
    return load_episodes(view, s.feed_url, s.id);
}

bool refresh_subscription(PodcastsView& view, int row) {
    if (!valid_row(view.subscriptions, row)) return false;
    const PodcastSubscription s = view.subscriptions[static_cast<std::size_t>(row)];
    const bool loaded = load_episodes(view, s.feed_url, s.id);
    mark_podcast_updated(s.id);
    return loaded;
}

// ---- OPML ----------------------------------------------------------------------------------------

int import_opml(PodcastsView& view, const std::string& path) {
    const std::vector<OpmlEntry> entries = read_opml(path);
    if (entries.empty()) {
        speak(tr("No feeds found in file"), true);
        return 0;
    }
    say_before_wait(tr("Importing feeds"));
    // Names first (a nameless entry asks its feed), then every new subscription in one
    // transaction: a failed write or a kill half-way leaves the list as it was.
    std::vector<std::string> known;
    for (const PodcastSubscription& s : list_podcast_subscriptions()) known.push_back(s.feed_url);
    std::vector<std::pair<std::string, std::string>> fresh;   // name, feed URL
    int skipped = 0;
    for (const OpmlEntry& e : entries) {
        if (std::find(known.begin(), known.end(), e.url) != known.end()) {
            ++skipped;
            continue;
        }
        known.push_back(e.url);
        std::string name = e.name;
        if (name.empty()) {
            ParsedFeed feed;
            fetch_feed(e.url, {}, {}, feed);
            name = feed.title.empty() ? tr("Unknown Podcast") : feed.title;
        }
        fresh.emplace_back(std::move(name), e.url);
    }
    bool written = fresh.empty() || begin_transaction();
    for (size_t i = 0; written && i < fresh.size(); ++i) written = store_subscription(fresh[i].first, fresh[i].second) >= 1;
    if (!fresh.empty()) {
        if (written) written = commit_transaction();
        else rollback_transaction();
    }
    refill_subscriptions(view);
    if (!written) {
        speak(tr("Database error: nothing was imported"), true);
        return 0;
    }
    const int imported = static_cast<int>(fresh.size());
    if (skipped == 0) speak(format(tr("Imported %d feeds").c_str(), imported), true);
    else speak(format(tr("Imported %d feeds, %d skipped").c_str(), imported, skipped), true);
    return imported;
}

bool export_opml(const std::string& path) {
    const std::vector<PodcastSubscription> list = list_podcast_subscriptions();
    if (list.empty()) {
        speak(tr("No subscriptions to export"), true);
        return false;
    }
    if (!write_file_atomically(path, opml_text(list))) {
        speak(tr("Failed to create file"), true);
        return false;
    }
    speak(format(tr("Exported %d subscriptions").c_str(), static_cast<int>(list.size())), true);
    return true;
}

// ---- search ---------------------------------------------------------------------------------------

bool run_podcast_search(PodcastsView& view, const std::string& query) {
    const std::string q = utf8_prefix(query, 255);
    if (q.empty()) return false;
    say_before_wait(tr("Searching"));
    view.results = itunes_search(q);
    if (view.results.empty()) {
        speak(tr("No results"), true);
        return false;
    }
    speak(format(tr("%d results").c_str(), static_cast<int>(view.results.size())), true);
    return true;
}

void preview_result(const PodcastsView& view, int row) {
    if (!valid_row(view.results, row)) return;
    say_before_wait(tr("Loading preview"));
    ParsedFeed feed;
    if (!fetch_feed(view.results[static_cast<std::size_t>(row)].feed_url, {}, {}, feed)) {
        speak(tr("No episodes found"), true);
        return;
    }
    play_urls({feed.episodes.front().audio_url});
    speak(tr("Playing"), true);
}

// ---- playing and downloading --------------------------------------------------------------------

void play_episodes(const PodcastsView& view, const std::vector<int>& rows) {
    std::vector<std::string> urls;
    const Episode* first = nullptr;
    for (int row : rows) {
        if (!valid_row(view.episodes, row)) continue;
        const Episode& e = view.episodes[static_cast<std::size_t>(row)];
        if (!first) first = &e;
        urls.push_back(e.audio_url);
    }
    if (urls.empty()) return;
    if (!first->chapters_url.empty()) {
        std::vector<Chapter> list;
        if (fetch_json_chapters(first->chapters_url, list)) set_chapters(std::move(list));
    }
    const int count = static_cast<int>(urls.size());
    play_urls(urls);
    if (count >= 2) speak(format(tr("Playing %d episodes").c_str(), count), true);
    else speak(tr("Playing"), true);
}

void play_episode_alone(const PodcastsView& view, int row) {
    if (!valid_row(view.episodes, row)) return;
    play_urls({view.episodes[static_cast<std::size_t>(row)].audio_url});
    speak(tr("Playing"), true);
}

std::string download_folder(const PodcastsView& view) {
    std::string folder = settings().downloads.path;
    if (folder.empty()) return folder;
    if (folder.back() != '/') folder += '/';
    if (settings().downloads.organize_by_feed && view.current_podcast_id >= 0) {
        for (const PodcastSubscription& s : list_podcast_subscriptions()) {
            if (s.id != view.current_podcast_id) continue;
            const std::string name = safe_file_name(s.name);
            if (!name.empty()) {
                folder += name + "/";
                std::error_code ec;
                std::filesystem::create_directories(fs_path(folder), ec);
            }
            break;
        }
    }
    return folder;
}

std::vector<DownloadItem> download_requests(const std::vector<Episode>& episodes, const std::string& folder,
                                            int* skipped) {
    std::vector<DownloadItem> items;
    std::set<std::string> given;
    int skips = 0;
    auto on_disk = [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(fs_path(path), ec);
    };
    for (const Episode& e : episodes) {
        if (e.audio_url.empty()) continue;
        // A file is known by the episode it holds, not by its name: two episodes of one title
        // are two files.
        bool have = false;
        for (const std::string& p : files_of_episode(e.audio_url, e.guid))
            if (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 &&
                p.find_first_of("/\\", folder.size()) == std::string::npos && on_disk(p))
                have = true;
        if (have) {
            ++skips;
            continue;
        }
        std::string base = safe_file_name(e.title);
        if (base.empty()) base = "episode";
        const std::string ext = url_file_extension(e.audio_url);
        std::string name = base + ext;
        bool claimed = false;
        for (int n = 2; given.count(name) || on_disk(folder + name); ++n) {
            // A file of this title saved before episodes were recorded is taken to hold the
            // first episode of that title asked for; from then on it is known as that one's.
            if (!given.count(name) && !episode_file_recorded(folder + name)) {
                record_episode_file(folder + name, e.audio_url, e.guid);
                claimed = true;
                break;
            }
            name = base + " (" + std::to_string(n) + ")" + ext;
        }
        given.insert(name);
        if (claimed) {
            ++skips;
            continue;
        }
        const std::string path = folder + name;
        if (!path_inside_folder(folder, path)) {
            ++skips;
            continue;
        }
        items.push_back({e.title, path, e.audio_url, e.guid});
    }
    if (skipped) *skipped = skips;
    return items;
}

void download_episodes(const PodcastsView& view, const std::vector<int>& rows, bool all) {
    std::vector<Episode> chosen;
    if (all) {
        if (view.episodes.empty()) {
            speak(tr("No episodes loaded"), true);
            return;
        }
        chosen = view.episodes;
    } else {
        for (int row : rows)
            if (valid_row(view.episodes, row)) chosen.push_back(view.episodes[static_cast<std::size_t>(row)]);
        if (chosen.empty()) {
            speak(tr("No episode selected"), true);
            return;
        }
    }
    if (settings().downloads.path.empty()) {
        speak(tr("Please set a downloads folder in Options"), true);
        return;
    }
    int skipped = 0;
    const std::vector<DownloadItem> items = download_requests(chosen, download_folder(view), &skipped);
    if (items.empty()) {
        speak(all || skipped == 0 ? tr("No episodes to download") : tr("All selected episodes already downloaded"), true);
        return;
    }
    if (!all && items.size() == 1) {
        enqueue_download(items.front());
        speak(tr("Downloading"), true);
        return;
    }
    enqueue_batch(items);
    const int count = static_cast<int>(items.size());
    if (skipped == 0) speak(format(tr("Downloading %d episodes").c_str(), count), true);
    else speak(format(tr("Downloading %d episodes, %d skipped").c_str(), count, skipped), true);
}

bool podcasts_command(int id) {
    if (id != kCmdPodcasts) return false;
    if (podcast_dialogs().podcasts) podcast_dialogs().podcasts();
    return true;
}

}  // namespace tl

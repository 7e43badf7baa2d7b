/*
 * Builds the playlist from chosen files, playlist files, a folder or a single location, and moves
 * through it with next, previous and shuffle. Every open goes through replace_playlist, which sets
 * the current index to -1 before play_item picks the start entry. Folder contents are sorted by
 * UTF-16 code units. Menu ids reach playlist_command, which calls the dialog hooks held in this
 * module's state.
 */
#include "playback/navigation.h"

#include <algorithm>
#include <utility>

#include "audio/tempo_processor.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/ui_services.h"
#include "base/view.h"
#include "i18n/strings.h"
#include "playback/folder_scan.h"
#include "playback/media.h"
#include "playback/playlist.h"
#include "playback/playlist_file.h"
#include "playback/transport.h"
#include "platform/folders.h"
#include "speech/speech.h"

namespace tl {
namespace {

// Menu command ids that playlist_command handles.
constexpr int kCmdOpenFiles = 101;
constexpr int kCmdOpenUrlDialog = 104;
constexpr int kCmdAddFolderDialog = 110;
constexpr int kCmdPreviousEntry = 203;
constexpr int kCmdShuffleToggle = 215;
constexpr int kCmdPlaylistManager = 111;

// Previous restarts the entry instead of going back once it has played this long.
constexpr double kRestartAfterSeconds = 3.0;

struct NavigationState {
    PlaylistDialogs dialogs;
    // Shuffle generator state; it starts at 1, so the shuffle sequence repeats after each start or
    // reset_navigation.
    std::uint32_t rand_state = 1;
};

NavigationState& state() {
    static NavigationState s;
    return s;
}

// UTF-8 to UTF-16 code units; a byte that does not start a valid sequence stands for itself.
std::u16string utf16_units(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int len = 0;
        char32_t cp = 0;
        if (c < 0x80) { len = 1; cp = c; }
        else if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        // A sequence cut off at the end of the string counts as invalid, so its lead byte stands
        // alone.
        bool ok = len > 0 && i + static_cast<size_t>(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (!ok) {
            out.push_back(c);
            ++i;
            continue;
        }
        // Above the BMP the code point becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // which gives 0xD83D then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<size_t>(len);
    }
    return out;
}

bool is_directory_entry(const std::string& full, FileKind kind) {
    // A known kind answers at once; only unknown kinds cost a status call.
    if (kind == FileKind::folder) return true;
    if (kind == FileKind::file) return false;
    // Links and file systems that do not report the kind: ask for what the entry names.
    return file_status(full).kind == FileKind::folder;
}

TempoProcessor* ready_processor() {
    TempoProcessor* tp = existing_tempo_processor();
    // Null when no processor exists or it is not ready, so positions are only read from a ready
    // one.
    return tp && tp->isReady() ? tp : nullptr;
}

void replace_playlist(std::vector<std::string> entries) {
    Playlist& list = playlist();
    list.entries = std::move(entries);
    // -1 means nothing is current until play_item selects an entry.
    list.current = -1;
}

}  // namespace

// Returns the index of the opened file in list. A path with no separator, or a folder that cannot
// be listed, gives a one-entry list at index 0. Subfolders are skipped, and only playable
// extensions are kept, in listing order.
int load_folder(const std::string& path, std::vector<std::string>& list) {
    list.clear();
    const size_t sep = path.find_last_of("/\\");
    if (sep == std::string::npos) {
        list.push_back(path);
        return 0;
    }
    const std::string folder = path.substr(0, sep + 1);
    const std::string name = path.substr(sep + 1);
    const bool listed = list_folder(folder, [&](const std::string& entry, FileKind kind) {
        const std::string full = folder + entry;
        if (is_directory_entry(full, kind)) return;
        if (is_playable_extension(entry)) list.push_back(full);
    });
    if (!listed) {
        list.push_back(path);
        return 0;
    }
    // The file itself first (names differing only in case are different files here), then the
    // Windows habit of matching without regard to case.
    for (size_t i = 0; i < list.size(); ++i)
        if (file_name_part(list[i]) == name) return static_cast<int>(i);
    for (size_t i = 0; i < list.size(); ++i)
        if (iequals(file_name_part(list[i]), name)) return static_cast<int>(i);
    // The file the user opened always plays, whatever its type.
    list.push_back(path);
    return static_cast<int>(list.size() - 1);
}

bool utf16_less(const std::string& a, const std::string& b) { return utf16_units(a) < utf16_units(b); }

// Each key is computed once per path instead of on every comparison in the sort; note receives the
// scan's outcome when given.
std::vector<std::string> collect_folder(const std::string& folder, FolderScanNote* note) {
    std::vector<std::string> found;
    const FolderScanResult scanned = scan_folder(folder, found, 0);
    if (note) note->add(scanned);
    std::vector<std::pair<std::u16string, std::string>> keyed;
    keyed.reserve(found.size());
    for (std::string& path : found) keyed.emplace_back(utf16_units(path), std::move(path));
    std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

const std::vector<FileFilter>& open_file_filters() {
    // Built once from the table of playable extensions, so that the dialog offers exactly what
    // folder scans collect.
    static const std::string all = [] {
        std::string p;
        for (std::string_view ext : playable_extensions()) p += (p.empty() ? "*" : ";*") + std::string(ext);
        return p + ";*.m3u;*.m3u8;*.pls";
    }();
    static const std::string audio = [] {
        std::string p;
        for (std::string_view ext : playable_extensions())
            if (ext != ".wmv") p += (p.empty() ? "*" : ";*") + std::string(ext);
        return p;
    }();
    static const std::vector<FileFilter> filters = {
        {"All Supported", all.c_str()},
        {"Audio Files", audio.c_str()},
        {"Video Files", "*.wmv;*.mp4"},
        {"Playlists", "*.m3u;*.m3u8;*.pls"},
        {"All Files (*.*)", "*.*"},
    };
    return filters;
}

void open_files(const std::vector<std::string>& chosen) {
    if (chosen.empty()) return;
    // The old list is dropped first, so an empty result leaves an empty playlist and nothing
    // plays.
    replace_playlist({});
    std::vector<std::string> entries;
    FolderScanNote note;
    int start = 0;
    // With several chosen files, playlist files expand in place and the others are added as they
    // are, in the chosen order; the start stays 0.
    if (chosen.size() > 1) {
        for (const std::string& path : chosen) {
            if (is_playlist_file(path)) {
                std::vector<std::string> inner = read_playlist_file(path, &note);
                entries.insert(entries.end(), inner.begin(), inner.end());
            } else {
                entries.push_back(path);
            }
        }
    } else if (is_playlist_file(chosen[0])) {
        entries = read_playlist_file(chosen[0], &note);
    } else if (settings().playback.load_folder) {
        // With the folder option on, the folder's playable files become the list, and play starts
        // at the chosen file.
        start = load_folder(chosen[0], entries);
    } else {
        entries.push_back(chosen[0]);
    }
    speak_folder_scan_note(note);
    replace_playlist(std::move(entries));
    if (!playlist().entries.empty()) play_item(start, true);
}

void add_folder(const std::string& folder) {
    if (folder.empty()) return;
    FolderScanNote note;
    std::vector<std::string> found = collect_folder(folder, &note);
    // An empty scan keeps the old playlist. The scan note is spoken if the scan was refused,
    // otherwise that no files were found.
    if (found.empty()) {
        if (note.refused) speak_folder_scan_note(note);
        else speak(tr("No audio files found"), true);
        return;
    }
    const size_t count = found.size();
    replace_playlist(std::move(found));
    play_item(0, true);
    speak(std::to_string(count) + " " + tr("files loaded"), true);
    speak_folder_scan_note(note, false);
}

void open_location(const std::string& location) {
    if (location.empty()) return;
    replace_playlist({location});
    play_item(0, true);
}

int shuffle_rand() {
    std::uint32_t& x = state().rand_state;
    // A linear congruential step that wraps modulo 2^32; bits 16 to 30 give 0..32767.
    x = x * 214013u + 2531011u;
    return static_cast<int>((x >> 16) & 0x7FFF);
}

void next_entry(bool start) {
    const Playlist& list = playlist();
    if (list.entries.empty() || transport().busy) return;
    const Settings::Playback& s = settings().playback;
    const int count = static_cast<int>(list.entries.size());
    // Repeat mode 1 plays the current entry again when its index is valid.
    if (s.repeat_mode == 1 && playlist_index_valid(list.current)) {
        play_item(list.current, start);
        return;
    }
    // Draws until the pick differs from the current entry, so an entry never follows itself; with
    // one entry, the plain order below applies.
    if (s.shuffle && count >= 2) {
        int r = 0;
        do {
            r = shuffle_rand() % count;
        } while (r == list.current);
        play_item(r, start);
        return;
    }
    const int next = list.current + 1;
    // Past the end, repeat mode 2 wraps to the first entry; otherwise playback stops.
    if (next >= count) {
        if (s.repeat_mode == 2) play_item(0, start);
        else transport_stop();
        return;
    }
    play_item(next, start);
}

void previous_entry() {
    const Playlist& list = playlist();
    if (list.entries.empty() || transport().busy) return;
    // Past kRestartAfterSeconds, previous goes back to the start of the same item: for video
    // through the hooks, for audio through a ready tempo processor.
    if (video_mode() && video_hooks().position && video_hooks().position() > kRestartAfterSeconds) {
        if (video_hooks().seek_absolute) video_hooks().seek_absolute(0);
        status_changed();
        return;
    }
    if (playback().output) {
        if (TempoProcessor* tp = ready_processor(); tp && tp->positionSeconds() > kRestartAfterSeconds) {
            tp->seekSeconds(0);
            status_changed();
            return;
        }
    }
    // From the first entry, or with current at -1, this plays entry 0.
    play_item(std::max(list.current - 1, 0), true);
}

void toggle_shuffle() {
    bool& on = settings().playback.shuffle;
    on = !on;
    speak(tr(on ? "Shuffle on" : "Shuffle off"), true);
    ui().set_menu_check(kCmdShuffleToggle, on);
    save_settings();
}

PlaylistDialogs& playlist_dialogs() { return state().dialogs; }

void reset_navigation() { state() = NavigationState{}; }

// Returns true for each id it owns even when the dialog hook is empty, and false for other ids so
// other handlers can take them.
bool playlist_command(int id, std::intptr_t) {
    const PlaylistDialogs& d = state().dialogs;
    switch (id) {
        case kCmdOpenFiles:
            if (d.choose_files) open_files(d.choose_files());
            return true;
        case kCmdOpenUrlDialog:
            if (d.ask_url) open_location(d.ask_url());
            return true;
        case kCmdAddFolderDialog:
            if (d.choose_folder) add_folder(d.choose_folder());
            return true;
        case kCmdPreviousEntry:
            previous_entry();
            return true;
        case kCmdShuffleToggle:
            toggle_shuffle();
            return true;
        case kCmdPlaylistManager:
            if (d.manage_playlist) d.manage_playlist();
            return true;
        default:
            return false;
    }
}

}  // namespace tl

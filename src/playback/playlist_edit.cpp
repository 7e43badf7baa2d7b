/*
 * Carries out the playlist manager's edits on a Playlist passed in. Each edit cleans the raw
 * selection first, keeps current on the entry it pointed at, and fills a ListSelection for the
 * dialog to show. A paste takes its items from a ClipboardSource held in a function-local static,
 * trying the URI list, then the file list, then the text. Folders met on the way are scanned into
 * one FolderScanNote, which is spoken after all tries. Saving writes the shared playlist() as M3U
 * and asks before replacing an existing file.
 */
#include "playback/playlist_edit.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/ui_services.h"
#include "i18n/strings.h"
#include "platform/paths.h"
#include "playback/folder_scan.h"
#include "playback/playlist_file.h"
#include "speech/speech.h"

namespace tl {
namespace {

// Ascending, without duplicates, only indexes inside a list of `size` entries.
std::vector<int> clean_selection(const std::vector<int>& selected, size_t size) {
    // Out-of-range indexes are dropped before sorting, so a negative index never reaches the
    // caller.
    std::vector<int> out;
    for (int i : selected)
        if (i >= 0 && static_cast<size_t>(i) < size) out.push_back(i);
    std::sort(out.begin(), out.end());
    // unique only merges neighbours, hence the sort first: size 6, {5,2,5,-1} becomes {5,2,5},
    // then {2,5,5}, then {2,5}.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Swaps entries a and b, the current index following the entry it points at.
void swap_entries(Playlist& list, int a, int b) {
    std::swap(list.entries[static_cast<size_t>(a)], list.entries[static_cast<size_t>(b)]);
    // When current is neither a nor b it stays where it is.
    if (list.current == a)
        list.current = b;
    else if (list.current == b)
        list.current = a;
}

// Paths longer than this are not file names any file system here accepts.
constexpr size_t kMaxPathBytes = 32767;

void take_location(const std::string& path, std::vector<std::string>& out, FolderScanNote* note) {
    // Empty and overlong paths add nothing and never touch the file system.
    if (path.empty() || path.size() > kMaxPathBytes) return;
    if (folder_exists(path)) {
        std::vector<std::string> found;
        const FolderScanResult scanned = scan_folder(path, found, 0);
        if (note) note->add(scanned);
        // Everything the scan found is filtered again by audio extension, so only
        // is_audio_file_name files are kept.
        for (std::string& f : found)
            if (is_audio_file_name(f)) out.push_back(std::move(f));
    } else if (file_exists(path) && is_audio_file_name(path)) {
        out.push_back(path);
    }
}

ClipboardSource& source_state() {
    static ClipboardSource s;
    return s;
}

}  // namespace

std::string playlist_line(int index, const std::string& location) {
    size_t cut = location.find_last_of("/\\");
    std::string name = cut == std::string::npos ? location : location.substr(cut + 1);
    return std::to_string(index + 1) + ". " + name;
}

int remove_entries(Playlist& list, const std::vector<int>& selected, ListSelection& after) {
    std::vector<int> doomed = clean_selection(selected, list.entries.size());
    if (doomed.empty()) return 0;
    // Erasing from the highest index down keeps the lower indexes still to erase valid. With
    // current 5 and {1,3} removed, current becomes 4 and then 3. A removed current becomes -1, and
    // a later d is never below -1.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        const int d = *it;
        list.entries.erase(list.entries.begin() + d);
        if (d < list.current)
            --list.current;
        else if (d == list.current)
            list.current = -1;
    }
    after = {};
    const int size = static_cast<int>(list.entries.size());
    if (size > 0) {
        int line = std::min(doomed.front(), size - 1);
        after.selected = {line};
        after.caret = line;
    }
    return static_cast<int>(doomed.size());
}

bool move_entries_up(Playlist& list, const std::vector<int>& selected, ListSelection& after) {
    std::vector<int> moving = clean_selection(selected, list.entries.size());
    if (moving.empty() || moving.front() <= 0) return false;
    after = {};
    // In ascending order the unselected entry above the block is passed down through it: for
    // {2,3}, entry 1 ends at 3 while 2 and 3 move to 1 and 2.
    for (int i : moving) {
        swap_entries(list, i - 1, i);
        after.selected.push_back(i - 1);
    }
    after.caret = moving.front() - 1;
    return true;
}

bool move_entries_down(Playlist& list, const std::vector<int>& selected, ListSelection& after) {
    std::vector<int> moving = clean_selection(selected, list.entries.size());
    if (moving.empty() || moving.back() >= static_cast<int>(list.entries.size()) - 1) return false;
    after = {};
    // Descending order mirrors the move up, so the entry below a block climbs over it to the top.
    for (auto it = moving.rbegin(); it != moving.rend(); ++it) swap_entries(list, *it, *it + 1);
    for (int i : moving) after.selected.push_back(i + 1);
    after.caret = moving.front() + 1;
    return true;
}

int paste_entries(Playlist& list, int caret, const std::vector<std::string>& items, ListSelection& after) {
    if (items.empty()) return 0;
    const int size = static_cast<int>(list.entries.size());
    // Insertion goes after the caret line: with 5 entries, caret 2 inserts at 3, and caret -1 or 7
    // inserts at 5.
    const int at = caret >= 0 && caret < size ? caret + 1 : size;
    list.entries.insert(list.entries.begin() + at, items.begin(), items.end());
    const int count = static_cast<int>(items.size());
    // Only entries at or after the insertion point shift, so a current equal to the caret stays
    // put.
    if (list.current >= at) list.current += count;
    after = {};
    after.selected = {at};
    after.caret = at;
    return count;
}

bool is_audio_file_name(std::string_view path) {
    static constexpr std::array<std::string_view, 17> kAudio = {
        ".mp3", ".wav", ".ogg", ".oga", ".flac", ".m4a", ".m4b", ".wma", ".aac",
        ".opus", ".aiff", ".ape", ".wv", ".mid", ".midi", ".dff", ".dsf"};
    const std::string ext = extension_lower(path);
    // The extension is compared exactly against the lower-case table, so only what extension_lower
    // returns is matched.
    return !ext.empty() && std::find(kAudio.begin(), kAudio.end(), ext) != kAudio.end();
}

std::vector<std::string> uri_list_paths(std::string_view data) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = data.size();
        std::string_view line = data.substr(pos, end - pos);
        // Skipping one character at a time turns CRLF into an empty line, which the next check
        // drops.
        pos = end + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        std::string path;
        // Only "file:" lines (any case) that decode to a path are kept.
        if (istarts_with(line, "file:") && file_uri_to_path(line, path)) out.push_back(std::move(path));
    }
    return out;
}

std::vector<std::string> clipboard_items(const std::vector<std::string>& files, std::string_view text,
                                         FolderScanNote* note) {
    std::vector<std::string> out;
    for (const std::string& f : files) take_location(f, out, note);
    // Text is read only when the file list yielded nothing.
    if (!out.empty()) return out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty()) continue;
        if (line.starts_with("http://") || line.starts_with("https://") || line.starts_with("mms://") ||
            line.starts_with("rtsp://")) {
            // These URLs are kept as typed, without any check that they exist.
            out.emplace_back(line);
            continue;
        }
        take_location(std::string(line), out, note);
    }
    return out;
}

ClipboardSource& clipboard_source() { return source_state(); }

std::vector<std::string> read_clipboard_items() {
    const ClipboardSource& s = source_state();
    FolderScanNote note;
    std::vector<std::string> items;
    // The note gathers scans from every try, so a refused folder in the URI list is still told
    // when the text fallback is used.
    if (s.uri_list) items = clipboard_items(uri_list_paths(s.uri_list()), {}, &note);
    if (items.empty() && s.files) items = clipboard_items(s.files(), {}, &note);
    if (items.empty()) items = clipboard_items({}, s.text ? s.text() : std::string(), &note);
    speak_folder_scan_note(note);
    return items;
}

bool save_playlist_as(std::string path, bool m3u8) {
    const size_t name_at = path.find_last_of("/\\");
    // Only a dot after the last separator counts, so "C:\my.music\mix" gets ".m3u".
    if (path.find('.', name_at == std::string::npos ? 0 : name_at + 1) == std::string::npos) path += m3u8 ? ".m3u8" : ".m3u";
    if (file_exists(path)) {
        const size_t at = path.find_last_of("/\\");
        const std::string name = at == std::string::npos ? path : path.substr(at + 1);
        // With no ask_yes_no installed the answer counts as No, and an existing file is never
        // overwritten.
        if (!ui().ask_yes_no || !ui().ask_yes_no(format(tr("%s already exists. Replace it?").c_str(), name.c_str()), tr("Save Playlist")))
            return false;
    }
    // The whole shared playlist() is written, not a list passed in.
    if (write_m3u(path, playlist().entries)) {
        speak(tr("Playlist saved"), true);
        return true;
    }
    ui().message_box(tr("Failed to save playlist."), tr("Error"), MessageIcon::Error);
    return false;
}

}  // namespace tl

#include "playback/playlist_file.h"

#include <cstdio>
#include <map>

#include "base/ini_file.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "playback/folder_scan.h"

namespace tl {
namespace {

constexpr size_t kPieceBytes = 4095;    // longest piece of an M3U line handled as one line
constexpr size_t kPlsValueChars = 4095;
constexpr int kPlsMaxEntries = 1000;

bool read_all(const std::string& path, std::string& out) {
    FILE* f = open_file(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

// The folder part of a playlist path, separator included; empty when there is none.
std::string base_folder_of(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// "scheme://" with an RFC 3986 scheme name.
bool has_url_scheme(const std::string& e) {
    size_t colon = e.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(e[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = e[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

std::vector<std::string> read_m3u(const std::string& path, FolderScanNote* note) {
    std::vector<std::string> out;
    std::string data;
    if (!read_all(path, data)) return out;
    const std::string base = base_folder_of(path);
    for (const std::string& entry : m3u_entries(data)) resolve_playlist_entry(base, entry, out, note);
    return out;
}

std::vector<std::string> read_pls(const std::string& path, FolderScanNote* note) {
    std::vector<std::string> out;
    std::string data;
    if (!read_all(path, data)) return out;
    const std::string base = base_folder_of(path);
    for (const std::string& entry : pls_entries(data)) resolve_playlist_entry(base, entry, out, note);
    return out;
}

}  // namespace

bool is_playlist_file(std::string_view path) {
    std::string ext = extension_lower(path);
    return ext == ".m3u" || ext == ".m3u8" || ext == ".pls";
}

std::vector<std::string> m3u_entries(const std::string& data) {
    std::vector<std::string> out;
    size_t pos = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < data.size()) {
        // A piece ends after its LF, or after kPieceBytes bytes.
        size_t limit = std::min(data.size(), pos + kPieceBytes);
        size_t nl = data.find('\n', pos);
        size_t end = (nl != std::string::npos && nl < limit) ? nl + 1 : limit;
        std::string piece = data.substr(pos, end - pos);
        pos = end;
        size_t nul = piece.find('\0');
        if (nul != std::string::npos) piece.resize(nul);
        size_t b = piece.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        size_t e = piece.find_last_not_of(" \t\r\n");
        if (e == std::string::npos || e < b) continue;
        std::string line = piece.substr(b, e - b + 1);
        if (line.empty() || line[0] == '#') continue;
        if (!is_valid_utf8(line)) line = cp1252_to_utf8(line);
        if (line.empty()) continue;
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<std::string> pls_entries(const std::string& data) {
    std::vector<std::string> out;
    const IniDocument doc = ini_parse(data);
    // Keys compare without case; the first of a name counts.
    std::map<std::string, std::string> keys;
    for (auto& [k, v] : ini_get_section(doc, "playlist")) keys.emplace(ascii_lower(k), v);
    for (int i = 1; i <= kPlsMaxEntries; ++i) {
        auto it = keys.find("file" + std::to_string(i));
        if (it == keys.end() || it->second.empty()) break;
        std::string value = it->second;
        // Cut to kPlsValueChars characters.
        size_t count = 0;
        for (size_t j = 0; j < value.size(); ++j) {
            if ((static_cast<unsigned char>(value[j]) & 0xC0) == 0x80) continue;
            if (count++ == kPlsValueChars) {
                value.resize(j);
                break;
            }
        }
        out.push_back(std::move(value));
    }
    return out;
}

void resolve_playlist_entry(const std::string& base_folder, const std::string& entry,
                            std::vector<std::string>& out, FolderScanNote* note) {
    if (entry.empty()) return;
    std::string location;
    if (istarts_with(entry, "file:")) {
        // What file managers and most players write: a local path as a URI. A remote host or a
        // broken escape names nothing this player can open.
        if (!file_uri_to_path(entry, location)) return;
    } else if (has_url_scheme(entry) || is_absolute_path(entry) || (entry.size() >= 3 && entry[1] == ':')) {
        location = entry;
    } else {
        // Either separator, whichever system wrote the playlist, becomes this system's, so that
        // "album" and "album\" give the same list.
        std::string rel = entry;
        for (char& c : rel)
            if (c == '\\' || c == '/') c = path_separator();
        if (is_path_separator(rel[0]) && !is_absolute_path(rel)) {
            // Rooted without a drive ("\Music\x.mp3") on Windows: the playlist's own drive.
            location = resolve_path(base_folder, rel);
        } else {
            // Relative. Where paths have no drives a rooted one ("\Music\x.mp3" from a Windows
            // playlist) has no meaning: it is taken relative to the folder like any other.
            size_t skip = rel.find_first_not_of(path_separator());
            if (skip == std::string::npos) skip = rel.size();
            location = base_folder + rel.substr(skip);
        }
    }
    if (folder_exists(location)) {
        const FolderScanResult scanned = scan_folder(location, out, 0);
        if (note) note->add(scanned);
    } else
        out.push_back(std::move(location));
}

std::vector<std::string> read_playlist_file(const std::string& path, FolderScanNote* note) {
    std::string ext = extension_lower(path);
    if (ext == ".pls") return read_pls(path, note);
    return read_m3u(path, note);
}

bool write_m3u(const std::string& path, const std::vector<std::string>& entries) {
    FILE* f = open_file(path, "wb");
    if (!f) return false;
    std::string text = "\xEF\xBB\xBF#EXTM3U\r\n";
    for (const std::string& e : entries) {
        text += e;
        text += "\r\n";
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace tl

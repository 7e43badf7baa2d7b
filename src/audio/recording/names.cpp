/*
 * Builds a recording's file name from a user template and a start time, picks the folder
 * recordings go to, and joins the two into a path. recording_file_name turns word tokens into time
 * codes, expands them in local time and falls back to kDefaultTemplate when the result is empty,
 * over 255 characters, "." or "..". recording_folder tries the configured folder, the XDG music
 * folder, an existing ~/Music and then the current folder, in that order.
 */
#include "audio/recording/names.h"

#include <cstdint>
#include <filesystem>

#include "audio/recording/encoder.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace tl::recording {
namespace {

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a replacement that itself contains `from` is
    // not matched again.
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

std::string expand(const std::string& pattern, std::time_t now) {
    std::tm local{};
    local_time_of(static_cast<std::int64_t>(now), local);
    return format_local_time(pattern, local);
}

std::string home() { return home_folder_from_environment(); }

// XDG_MUSIC_DIR of user-dirs.dirs; empty when not set.
std::string xdg_music_dir() { return xdg_user_dir("MUSIC"); }

}  // namespace

std::string recording_file_name(const std::string& name_template, int format, std::time_t now) {
    static const char* const kTokens[][2] = {
        {"{année}", "%Y"}, {"{annee}", "%Y"}, {"{mois}", "%m"}, {"{jour}", "%d"}, {"{heure}", "%H"},
        {"{minute}", "%M"}, {"{seconde}", "%S"}, {"{year}", "%Y"}, {"{month}", "%m"}, {"{day}", "%d"},
        {"{hour}", "%H"}, {"{min}", "%M"}, {"{second}", "%S"}, {"{sec}", "%S"},
    };
    std::string pattern = name_template;
    // Tokens become time codes before expansion, so "rec {hour}h{min}" becomes "rec %Hh%M" and is
    // then filled in.
    for (const auto& t : kTokens) replace_all(pattern, t[0], t[1]);
    std::string name = expand(pattern, now);
    // Slashes are turned into dashes only after this check, which leaves the length unchanged, so
    // the 255 limit still holds.
    if (name.empty() || name.size() > 255) name = expand(kDefaultTemplate, now);
    for (char& c : name)
        if (c == '/') c = '-';
    if (name == "." || name == "..") name = expand(kDefaultTemplate, now);
    return name + format_extension(format);
}

std::string recording_folder(const std::string& configured) {
    if (!configured.empty()) return configured;
    std::string music = xdg_music_dir();
    if (!music.empty()) return music;
    // ~/Music is used only when HOME is known and that folder exists.
    if (!home().empty() && folder_exists(home() + "/Music")) return home() + "/Music";
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec && !cwd.empty()) return path_string(cwd);
    return ".";
}

std::string recording_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    // For example, "/x/" and "a.wav" give "/x/a.wav", and an empty folder gives the bare name.
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace tl::recording

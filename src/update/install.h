// Installing a downloaded update in place: an AppImage or an unpacked tarball copy of the player
// is replaced by the new one where it lies, provided this process may write there.
//
// The replacement goes in two steps. stage_update() prepares the new copy beside the old one
// (the archive unpacked into a private folder in the same parent folder, or the new image
// copied beside the old image) and checks that it holds the program; nothing of the old copy
// changes. swap_in_update(), run once the player has saved everything at shutdown, moves the
// user's files that only the old copy has (a portable copy's settings and database, yt-dlp) into
// the new copy and swaps the two by rename: a folder exchange (renameat2 RENAME_EXCHANGE), or
// two renames undone when the second fails. At every moment one whole copy is in place.
//
// On Windows the folder of a running program cannot be renamed. A portable copy (zip) is
// unpacked into a private folder inside its own folder and swapped file by file: each old file
// the new copy replaces is renamed aside (Windows lets a running program be renamed), the new one
// takes its name, and every rename is undone when one fails. An installed copy (setup) keeps the
// downloaded installer there instead, started silently once the player has ended.
//
// No state; any thread may call these.
#pragma once

#include <string>
#include <vector>

#include "update/update.h"

namespace tl {

// Where this copy lies, as the in-place install sees it.
struct InPlaceTarget {
    InstallKind kind = InstallKind::deb;
    // The AppImage file itself; for a tarball copy its root folder: the executable's folder, or
    // the parent of a "bin" folder that holds it (the installed layout unpacked by hand).
    std::string target;
    // Tarball: the executable's path inside the root ("tunelark" or "bin/tunelark"). On
    // Windows the target is the executable's folder.
    std::string exe_in_root;
};
// `exe` is the running executable, `appimage` the APPIMAGE variable ("" when unset). An empty
// target for a .deb, or when the kind's own path is unknown.
InPlaceTarget in_place_target(InstallKind kind, const std::string& exe, const std::string& appimage);

// True when this process may make and rename files where the target lies: the AppImage's
// folder, the tarball root and its parent folder, or the Windows copy's folder. False for a .deb.
bool in_place_writable(const InPlaceTarget& t);

struct StagedUpdate {
    bool ok = false;
    std::string error;         // the spoken text when not ok
    InstallKind kind = InstallKind::deb;
    std::string target;        // what is replaced (see InPlaceTarget)
    std::string staged;        // the new image file, or the new copy's root folder
    std::string work_folder;   // the private folder of a tarball's unpacking ("" for an image)
    std::string start;         // the program to start once swapped: the executable at the target
    std::vector<std::string> start_args;   // and its arguments (the installer's silent ones)
};

// Prepares the new copy from the downloaded file. The download itself is left where it is.
// Failure (not an archive, an unsafe member, no program inside, a disk error) removes what was
// made and leaves the old copy as it was.
StagedUpdate stage_update(const std::string& downloaded, const InPlaceTarget& t);

// Moves the user's files over and swaps the new copy in; the old copy is then removed. False
// with `error` set when the swap could not be made: the old copy is then in place, whole, and
// the staged copy is removed.
bool swap_in_update(const StagedUpdate& staged, std::string& error);

// Removes a staged copy that will not be swapped in.
void discard_staged_update(const StagedUpdate& staged);

// Unpacking a tar archive (plain, gzip or xz) or a zip into an existing folder, refusing
// absolute names, ".." and members other than files, folders and links. Through libarchive, or through the
// tar program when the build has no libarchive. False when nothing or not all could be unpacked.
bool extract_tarball(const std::string& archive, const std::string& folder, std::string& error);
// The same through the tar program alone (the fallback above, kept callable for tests).
bool extract_tarball_with_tar(const std::string& archive, const std::string& folder, std::string& error);

// True when the file looks like an AppImage: an ELF executable carrying the AppImage mark.
bool looks_like_appimage(const std::string& path);
// True when the file starts as a Windows program does ("MZ").
bool looks_like_windows_program(const std::string& path);

// Removes the private folders an update left in `folder` (".tunelark-update-*"): on Windows the
// old program, still running when it was set aside, or the installer. Run at start, while no
// other copy can be updating.
void remove_update_leftovers(const std::string& folder);

}  // namespace tl

// The dialogs of the playlist and seek commands: Open (files), Add Folder, Open URL and Jump to
// Time. install_playlist_dialogs() puts them behind the core's dialog hooks.
#pragma once

namespace tl {

void install_playlist_dialogs();
// The playlist manager (111) and the clipboard it pastes from.
void install_playlist_manager();

}  // namespace tl

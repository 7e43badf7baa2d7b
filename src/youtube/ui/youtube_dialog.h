// The YouTube dialog (Ctrl+Y), the program's one modeless dialog. install_youtube_dialog() puts
// it behind the hooks of youtube/youtube.h.
#pragma once

namespace tl {

void install_youtube_dialog();

}  // namespace tl

// The podcasts' windows: the Podcasts dialog (Ctrl+Shift+P) with its Subscriptions and Search
// tabs, the Add Podcast dialog and the report of a failed load. install_podcast_dialogs() puts
// them behind the hooks of podcasts/podcasts.h.
#pragma once

namespace tl {

void install_podcast_dialogs();

}  // namespace tl

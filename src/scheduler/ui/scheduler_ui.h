// The Scheduler dialog (Ctrl+S) and its Add/Edit dialog. GUI thread only.
#pragma once

namespace tl::scheduler {

// Puts the dialogs into scheduler_dialogs().
void install_scheduler_dialogs();

}  // namespace tl::scheduler

// Registering the player as the user's default application for its file types, and undoing it.
//
// Register all: the MIME types of platform/file_types.h whose user default is not ours yet are
// handed to one `xdg-mime default tunelark.desktop TYPE...`, run on a worker thread; when every
// type is ours already nothing runs. The default each type had before (another program's) is
// recorded in [FileTypes] of the settings file, TYPE=ENTRIES, so that unregister all can put it
// back. A type whose default another program has taken since is left alone by unregister.
// A copy that is not installed first writes its own desktop entry into the user's applications
// folder, so that the desktop can start it.
//
// Called at start-up when RegisterFileTypes is on, and by the Options dialog's OK when the
// setting changed. GUI thread; the worker only runs xdg-mime and speaks its failure.
#pragma once

namespace tl {

// Returns how many types were handed to xdg-mime (0: nothing to do, no process started).
int register_all_file_types();
// Puts back the recorded defaults of the types still ours, removes ours where none was
// recorded. Waits for a registration still running first.
void unregister_all_file_types();
// Waits for the worker (shutdown, tests).
void wait_file_types_worker();

}  // namespace tl

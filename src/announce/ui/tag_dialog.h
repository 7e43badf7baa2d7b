// The Tag dialog (Shift+digit): one field's text in a read-only box, selected, to read with the
// cursor or copy.
#pragma once

namespace tl {

// Installs the dialog into info_dialogs() (called once from the main frame's creation).
void install_info_dialogs();

}  // namespace tl

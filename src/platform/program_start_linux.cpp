#include "platform/program_start.h"

namespace tl {

// The arguments are the bytes the shell passed, UTF-8 on every current system.
void prepare_program(int&, char**&) {}

}  // namespace tl

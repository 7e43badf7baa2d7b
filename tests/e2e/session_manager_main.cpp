// tl_session_manager: the test session manager of tests/support/session_manager.h as a program
// for end-to-end tests. Events go to standard output, the first line being "address ADDRESS".
#include <unistd.h>

#include "support/session_manager.h"

int main() { return tl::test::run_session_manager(STDOUT_FILENO); }

// What a program of ours does first, before it reads its arguments or writes a byte: on Windows
// the arguments come from the wide command line as UTF-8 (never through the ANSI code page) and
// standard output and error carry the bytes as written (no line-end translation, UTF-8 on a
// console); on Linux nothing is needed.
#pragma once

namespace tl {

// Replaces argc/argv with UTF-8 arguments that live until the program ends. Main thread, once.
void prepare_program(int& argc, char**& argv);

}  // namespace tl

// tunelark-cli: the engine and the playlist reader from the command line, for scripts,
// benchmarks and acceptance checks.
#include <cstdio>
#include <cstring>
#include <string>

static int usage() {
    std::fprintf(stderr,
                 "usage: tunelark-cli devices\n"
                 "       tunelark-cli playlist FILE\n"
                 "       tunelark-cli render INPUT OUTPUT.wav [--tempo PERCENT] [--pitch SEMITONES] [--rate FACTOR] [--algorithm 0|1|2]\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    return usage();
}

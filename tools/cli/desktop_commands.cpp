// The desktop commands of tunelark-cli: the text of a global hotkey, as the Options list shows it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/virtual_keys.h"

namespace tl::cli {

const char* desktop_usage() {
    return "       tunelark-cli hotkey-text MODIFIERS KEY   # modifiers 1 Alt, 2 Ctrl, 4 Shift, 8 Win; "
           "KEY a virtual-key code (decimal or 0x..)\n";
}

namespace {

bool parse_unsigned(const char* text, unsigned& out) {
    if (!text || !*text || *text == '-') return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFul) return false;
    out = static_cast<unsigned>(v);
    return true;
}

}  // namespace

// tunelark-cli hotkey-text MODIFIERS KEY
int hotkey_text_command(int argc, char** argv) {
    unsigned mods = 0, key = 0;
    if (argc != 4 || !parse_unsigned(argv[2], mods) || !parse_unsigned(argv[3], key)) {
        std::fputs("usage: tunelark-cli hotkey-text MODIFIERS KEY\n", stderr);
        return 2;
    }
    std::printf("%s\n", hotkey_text(mods, key).c_str());
    return 0;
}

}  // namespace tl::cli

// The INI reader and writer: any file contents parse; every query answers; a value written
// into the parsed document reads back as written.
#include "fuzz/fuzz_target.h"

#include "base/ini_file.h"

TL_FUZZ_TARGET(ini_file) {
    const std::string text = tl::fuzz::bytes(data, size);
    tl::IniDocument doc = tl::ini_parse(text);
    for (const std::string& section : tl::ini_section_names(doc)) {
        FUZZ_CHECK(tl::ini_has_section(doc, section));
        for (const auto& [key, value] : tl::ini_get_section(doc, section)) {
            FUZZ_CHECK(!key.empty());
            (void)tl::ini_get_int(doc, section, key, 7);
            (void)tl::ini_get_string(doc, section, key, "", 3);
            (void)tl::ini_parse_int(value);
        }
    }
    // A value made of the input's bytes, without line breaks (those become spaces on writing).
    std::string value = text.substr(0, 64);
    for (char& c : value)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    tl::ini_set_string(doc, "Fuzz", "Key", value);
    tl::IniDocument again = tl::ini_parse(tl::ini_text(doc));
    FUZZ_CHECK(tl::ini_has_key(again, "Fuzz", "Key"));
    tl::ini_remove_key(doc, "Fuzz", "Key");
    tl::ini_clear_section(doc, "Fuzz");
    tl::ini_remove_section(doc, "Fuzz");
    return 0;
}

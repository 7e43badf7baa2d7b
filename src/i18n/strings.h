// Interface texts by language. The English text is the key; tr() gives the text of the
// current language (the key itself until a table has it).
#pragma once

#include <string>

namespace tl {

std::string tr(const std::string& key);
// Same text, for speech (UTF-8 throughout the program, so identical to tr).
inline std::string tr_utf8(const std::string& key) { return tr(key); }

// "en" or "fr"; set by the settings load.
void set_language(const std::string& code);
std::string language();

}  // namespace tl

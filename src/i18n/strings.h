// Interface texts in English and French. Every fixed user-visible text is written in English
// in the code and passed through tr(); the English text itself is the key, apart from a few
// identifier keys ("BTN_CANCEL", "LANG_FRENCH", ...). Texts are UTF-8 throughout; the wide
// conversion happens at the toolkit boundary.
//
// The tables are compiled in and filled once, by build_string_tables() at start-up or lazily by
// the first call of any function here; after that they are only read, so any thread may call
// tr(). add_string() and reset_strings() write them and belong to start-up and tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tl {

// The text of the key in the current language; else in the other language; else the key
// itself. A key missing from both tables comes back as it is, but as the empty text when it is
// not valid UTF-8 or longer than 511 UTF-16 units. A null key gives the empty text.
std::string tr(std::string_view key);
std::string tr(const char* key);
// Same text, for speech (UTF-8 throughout the program, so identical to tr).
inline std::string tr_utf8(std::string_view key) { return tr(key); }
inline std::string tr_utf8(const char* key) { return tr(key); }

// Fills both tables from the compiled-in rows; later calls do nothing.
void build_string_tables();
// Inserts or replaces the key's text in the "en" or "fr" table; other codes are ignored.
void add_string(std::string_view code, std::string_view key, std::string_view text);

// The effective language becomes "fr" for exactly "fr", else "en".
void set_language(std::string_view code);
// The effective language: "en" or "fr", or "" before set_language (which tr treats as English).
std::string language();

// The one key that is the text, a tab and an accelerator ("Seek &Backward" gives
// "Seek &Backward\tLeft"), or "" when no key or several keys have that form. For menu items
// whose accelerator the toolkit refused and dropped from the label.
std::string menu_key_for(std::string_view text);

// A menu text as the menu shows it: three dots that end the label (before the tab of its key,
// if any) become the ellipsis character "…", which screen readers say as a pause rather than
// "dot dot dot". The string tables keep their three dots.
std::string menu_display_text(std::string_view text);

// Whether the table of "en" or "fr" holds the key (no fallback).
bool has_string(std::string_view code, std::string_view key);
// Every key of the table of "en" or "fr", sorted.
std::vector<std::string> string_table_keys(std::string_view code);

// Back to the compiled-in tables and no effective language (tests).
void reset_strings();

}  // namespace tl

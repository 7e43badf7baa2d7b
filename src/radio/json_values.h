// Reading the directories' JSON answers: parsed with nlohmann-json in document order, escapes
// decoded once by the parser, and every value looked at for its type before it is used, so
// that nothing here throws.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tl::radio_json {

using Json = nlohmann::ordered_json;

// Parses the text; false (and a null value) when it is not JSON.
bool parse(std::string_view text, Json& out);

// The first member named `key` (depth first, in document order) whose value `accept` takes;
// nullptr when there is none. Nesting deeper than 64 levels is not searched.
const Json* find_member(const Json& root, std::string_view key, const std::function<bool(const Json&)>& accept);

// The member's string value, or "" when it is missing or not a string.
std::string text(const Json& object, const char* key);
// A string's contents or a number as written ("1234"); "" otherwise.
std::string token(const Json& object, const char* key);
// A number (truncated), or the leading decimal number of a string; 0 otherwise.
int integer(const Json& object, const char* key);

}  // namespace tl::radio_json

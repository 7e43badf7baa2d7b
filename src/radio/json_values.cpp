/*
 * Helpers over nlohmann ordered_json that never let an exception out. parse turns any failure into
 * false and a null value, and find_member walks the tree depth first through find_in. text, token
 * and integer each look the key up through member and read the value only after checking its type.
 * Numbers reach int through clamp_int, so values out of int range become the int limits and
 * non-finite ones become 0.
 */
#include "radio/json_values.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tl::radio_json {
namespace {

// Bounds the recursion of find_in, where the root is depth 0; nodes reached below this depth are
// not searched.
constexpr int kMaxDepth = 64;

const Json* find_in(const Json& node, std::string_view key, const std::function<bool(const Json&)>& accept, int depth) {
    if (depth > kMaxDepth) return nullptr;
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            // A key match that accept rejects does not end the search: its value is still
            // descended into, so a nested member of the same name can be found.
            if (it.key() == key && accept(it.value())) return &it.value();
            if (const Json* found = find_in(it.value(), key, accept, depth + 1)) return found;
        }
    } else if (node.is_array()) {
        for (const Json& element : node)
            if (const Json* found = find_in(element, key, accept, depth + 1)) return found;
    }
    return nullptr;
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Example: 3.9 gives 3 and -3.9 gives -3 (truncation toward zero), 1e12 gives INT_MAX, and NaN
// gives 0.
int clamp_int(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace

bool parse(std::string_view text, Json& out) {
    try {
        // The false argument turns off parse exceptions, so a syntax error yields a discarded
        // value; the catch covers anything else that throws.
        out = Json::parse(text.begin(), text.end(), nullptr, false);
        if (out.is_discarded()) {
            out = Json();
            return false;
        }
        return true;
    } catch (...) {
        out = Json();
        return false;
    }
}

const Json* find_member(const Json& root, std::string_view key, const std::function<bool(const Json&)>& accept) {
    return find_in(root, key, accept, 0);
}

std::string text(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v && v->is_string() ? v->get_ref<const std::string&>() : std::string();
}

std::string token(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return {};
    if (v->is_string()) return v->get_ref<const std::string&>();
    if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
    if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
    if (v->is_number_float()) {
        try {
            return v->dump();
        } catch (...) {
            return {};
        }
    }
    return {};
}

int integer(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return 0;
    if (v->is_number_integer()) {
        const std::int64_t n = v->get<std::int64_t>();
        return clamp_int(static_cast<double>(n));
    }
    if (v->is_number_unsigned()) return clamp_int(static_cast<double>(v->get<std::uint64_t>()));
    if (v->is_number_float()) return clamp_int(v->get<double>());
    if (v->is_string()) {
        const std::string& s = v->get_ref<const std::string&>();
        // strtoll reads leading whitespace, an optional sign and digits, so "42abc" gives 42 and
        // "abc" gives 0; the 64-bit result is then clamped.
        return clamp_int(static_cast<double>(std::strtoll(s.c_str(), nullptr, 10)));
    }
    return 0;
}

}  // namespace tl::radio_json

/*
 * Keeps an INI file as a vector of raw lines, so edits touch only the lines they change and
 * everything else is written back verbatim. Each query classifies lines on the fly with
 * parse_line, and finds the first matching section header and the first matching key inside it by
 * rescanning the lines. Edits rewrite, insert or erase whole lines within the range that
 * find_section reports. The path-based functions load a fresh document on every call, and writers
 * save only after load_for_change confirms that an unreadable existing file will not be
 * overwritten.
 */
#include "base/ini_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "base/text.h"
#include "platform/files.h"

namespace tl {
namespace {

constexpr const char* kBlanks = " \t";

// Other covers lines that match no form: a "[" with no "]", text without "=", or an empty key
// name.
enum class LineKind { Blank, Comment, Section, Key, Other };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string name;    // section or key name, trimmed
    std::string value;   // raw value text, trimmed (quotes still on)
};

ParsedLine parse_line(const std::string& line) {
    ParsedLine p;
    std::string t = trim(line, kBlanks);
    if (t.empty()) {
        p.kind = LineKind::Blank;
    } else if (t[0] == ';' || t[0] == '#') {
        p.kind = LineKind::Comment;
    } else if (t[0] == '[') {
        size_t close = t.find(']');
        if (close != std::string::npos) {
            p.kind = LineKind::Section;
            // For "[]" the substring is empty, so a section with an empty name is still a Section;
            // text after "]" is ignored.
            p.name = trim(std::string_view(t).substr(1, close - 1), kBlanks);
        }
    } else {
        size_t eq = t.find('=');
        if (eq != std::string::npos) {
            p.kind = LineKind::Key;
            p.name = trim(std::string_view(t).substr(0, eq), kBlanks);
            p.value = trim(std::string_view(t).substr(eq + 1), kBlanks);
            // A line such as "=5" is not a key, so no lookup can match or overwrite it.
            if (p.name.empty()) p.kind = LineKind::Other;
        }
    }
    return p;
}

// A single quote character alone is left as is, because both ends must be distinct characters of
// the same kind.
std::string unquote(const std::string& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The written form of a value: what reads back as exactly `value`.
std::string encode_value(const std::string& value) {
    std::string v = value;
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';
    if (v.empty()) return v;
    bool blank_edge = v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t';
    bool quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    if (blank_edge || quoted) return "\"" + v + "\"";
    return v;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx); for example, "héllo" with
// max_chars 2 stops at the byte that starts "l" and gives "hé".
std::string cut_chars(const std::string& s, size_t max_chars) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;   // continuation byte
        if (count == max_chars) return s.substr(0, i);
        ++count;
    }
    return s;
}

// [begin, end) of the lines inside the first section called `section`; header = its index.
struct SectionRange {
    bool found = false;
    size_t header = 0, begin = 0, end = 0;
};

// The range ends at the next section header of any name, or at the end of the file; later sections
// with the same name are never seen.
SectionRange find_section(const IniDocument& doc, const std::string& section) {
    SectionRange r;
    size_t n = doc.lines.size();
    for (size_t i = 0; i < n; ++i) {
        ParsedLine p = parse_line(doc.lines[i]);
        if (p.kind != LineKind::Section) continue;
        if (!r.found) {
            if (iequals(p.name, section)) {
                r.found = true;
                r.header = i;
                r.begin = i + 1;
                r.end = n;
            }
        } else {
            r.end = i;
            break;
        }
    }
    return r;
}

// Index of the key's line inside the section, or npos.
size_t find_key(const IniDocument& doc, const SectionRange& r, const std::string& key, ParsedLine* out) {
    if (!r.found) return std::string::npos;
    for (size_t i = r.begin; i < r.end; ++i) {
        ParsedLine p = parse_line(doc.lines[i]);
        if (p.kind == LineKind::Key && iequals(p.name, key)) {
            if (out) *out = std::move(p);
            return i;
        }
    }
    return std::string::npos;
}

void append_section(IniDocument& doc, const std::string& section) {
    // Adds one blank separator line unless the file is empty or already ends in a blank line.
    if (!doc.lines.empty() && !trim(doc.lines.back(), kBlanks).empty()) doc.lines.emplace_back();
    doc.lines.push_back("[" + section + "]");
}

// Where a new key goes: after the section's last non-blank line.
size_t insert_point(const IniDocument& doc, const SectionRange& r) {
    // With section lines "a=1", "", "" the result is begin + 1, so trailing blank lines stay after
    // a new key; for an empty section it is begin.
    size_t at = r.begin;
    for (size_t i = r.begin; i < r.end; ++i)
        if (!trim(doc.lines[i], kBlanks).empty()) at = i + 1;
    return at;
}

// Reads in 64 KiB chunks; a read error mid-file gives false even though part of the data was
// appended.
bool read_all(const std::string& path, std::string& out) {
    out.clear();
    FILE* f = open_file(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Loads the document for a change; false when the file exists but cannot be read (it must
// then not be overwritten).
bool load_for_change(const std::string& path, IniDocument& doc) {
    // A missing file starts an empty document, so the write creates it; a present but unreadable
    // one gives false.
    if (ini_load(path, doc)) return true;
    doc = IniDocument{};
    return !path_present(path);
}

}  // namespace

IniDocument ini_parse(const std::string& raw) {
    IniDocument doc;
    std::string text;
    // After this UTF-16LE mark bom stays false, so a later save writes UTF-8 without any mark.
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
        static_cast<unsigned char>(raw[1]) == 0xFE) {
        text = utf16_to_utf8(std::string_view(raw).substr(2), false);
    } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        doc.bom = true;
        text = raw.substr(3);
    } else {
        text = raw;
    }
    size_t pos = 0;
    // "a\nb\n" gives lines "a" and "b" with no empty last line, and ini_text writes each back with
    // "\n", so it round-trips; empty text gives no lines.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The check runs per line, so one file may mix UTF-8 lines and Windows-1252 lines.
        if (!is_valid_utf8(line)) line = cp1252_to_utf8(line);
        doc.lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return doc;
}

bool ini_load(const std::string& path, IniDocument& doc) {
    std::string raw;
    if (!read_all(path, raw)) {
        doc = IniDocument{};
        return false;
    }
    doc = ini_parse(raw);
    return true;
}

std::string ini_text(const IniDocument& doc) {
    std::string out = doc.bom ? "\xEF\xBB\xBF" : "";
    for (const std::string& line : doc.lines) {
        out += line;
        out += '\n';
    }
    return out;
}

bool ini_save(const std::string& path, const IniDocument& doc) {
    if (path.empty()) return false;
    return replace_file(path, ini_text(doc));
}

int ini_parse_int(const std::string& text) {
    size_t i = text.find_first_not_of(kBlanks);
    if (i == std::string::npos) return 0;
    bool negative = false;
    // Only one sign is read; "--5" stops at the second sign and gives 0.
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    uint32_t value = 0;   // wraps like the 32-bit conversion it stands for
    // Parsing stops at the first non-digit, so "12abc" is 12 and "-" alone is 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    // Negating in unsigned arithmetic and casting back gives "-5" as -5; "4294967297" wraps to 1.
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

bool ini_has_section(const IniDocument& doc, const std::string& section) {
    return find_section(doc, section).found;
}

bool ini_has_key(const IniDocument& doc, const std::string& section, const std::string& key) {
    return find_key(doc, find_section(doc, section), key, nullptr) != std::string::npos;
}

std::string ini_get_string(const IniDocument& doc, const std::string& section, const std::string& key,
                           const std::string& def, size_t max_chars) {
    ParsedLine p;
    if (find_key(doc, find_section(doc, section), key, &p) == std::string::npos)
        return cut_chars(def, max_chars);
    return cut_chars(unquote(p.value), max_chars);
}

int ini_get_int(const IniDocument& doc, const std::string& section, const std::string& key, int def) {
    ParsedLine p;
    if (find_key(doc, find_section(doc, section), key, &p) == std::string::npos) return def;
    std::string v = unquote(p.value);
    // An empty value, including a quoted empty "\"\"", gives def rather than 0.
    if (v.empty()) return def;
    return ini_parse_int(v);
}

IniEntries ini_get_section(const IniDocument& doc, const std::string& section) {
    IniEntries out;
    SectionRange r = find_section(doc, section);
    if (!r.found) return out;
    for (size_t i = r.begin; i < r.end; ++i) {
        ParsedLine p = parse_line(doc.lines[i]);
        if (p.kind == LineKind::Key) out.emplace_back(p.name, unquote(p.value));
    }
    return out;
}

std::vector<std::string> ini_section_names(const IniDocument& doc) {
    std::vector<std::string> out;
    for (const std::string& line : doc.lines) {
        ParsedLine p = parse_line(line);
        if (p.kind == LineKind::Section) out.push_back(p.name);
    }
    return out;
}

void ini_set_string(IniDocument& doc, const std::string& section, const std::string& key,
                    const std::string& value) {
    // Empty section or key names are ignored, because a "=value" line would never read back as a
    // key.
    if (section.empty() || key.empty()) return;
    SectionRange r = find_section(doc, section);
    if (!r.found) {
        append_section(doc, section);
        doc.lines.push_back(key + "=" + encode_value(value));
        return;
    }
    ParsedLine p;
    size_t at = find_key(doc, r, key, &p);
    if (at != std::string::npos) {
        // Keeps the name's spelling from the file and drops anything else on the line.
        doc.lines[at] = p.name + "=" + encode_value(value);
        return;
    }
    doc.lines.insert(doc.lines.begin() + static_cast<long>(insert_point(doc, r)),
                     key + "=" + encode_value(value));
}

void ini_set_section(IniDocument& doc, const std::string& section, const IniEntries& entries) {
    if (section.empty()) return;
    SectionRange r = find_section(doc, section);
    std::vector<std::string> body;
    for (const auto& [k, v] : entries)
        if (!k.empty()) body.push_back(k + "=" + encode_value(v));
    if (!r.found) {
        append_section(doc, section);
        doc.lines.insert(doc.lines.end(), body.begin(), body.end());
        return;
    }
    // Blank lines after the contents (the gap before the next section) stay.
    size_t content_end = insert_point(doc, r);
    auto first = doc.lines.begin() + static_cast<long>(r.begin);
    doc.lines.erase(first, doc.lines.begin() + static_cast<long>(content_end));
    doc.lines.insert(doc.lines.begin() + static_cast<long>(r.begin), body.begin(), body.end());
}

void ini_remove_key(IniDocument& doc, const std::string& section, const std::string& key) {
    size_t at = find_key(doc, find_section(doc, section), key, nullptr);
    if (at != std::string::npos) doc.lines.erase(doc.lines.begin() + static_cast<long>(at));
}

void ini_clear_section(IniDocument& doc, const std::string& section) {
    // Checked first so clearing a missing section does not create it.
    if (find_section(doc, section).found) ini_set_section(doc, section, {});
}

void ini_remove_section(IniDocument& doc, const std::string& section) {
    SectionRange r = find_section(doc, section);
    if (!r.found) return;
    // Erases from the header up to the next header, including any blank lines in between.
    doc.lines.erase(doc.lines.begin() + static_cast<long>(r.header),
                    doc.lines.begin() + static_cast<long>(r.end));
}

int ini_read_int(const std::string& path, const std::string& section, const std::string& key, int def) {
    IniDocument doc;
    // A failed load leaves an empty document, so the result is def.
    ini_load(path, doc);
    return ini_get_int(doc, section, key, def);
}

std::string ini_read_string(const std::string& path, const std::string& section, const std::string& key,
                            const std::string& def, size_t max_chars) {
    IniDocument doc;
    ini_load(path, doc);
    return ini_get_string(doc, section, key, def, max_chars);
}

void ini_write_string(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& value) {
    IniDocument doc;
    // Nothing is written when an existing file could not be read.
    if (!load_for_change(path, doc)) return;
    ini_set_string(doc, section, key, value);
    ini_save(path, doc);
}

void ini_write_section(const std::string& path, const std::string& section, const IniEntries& entries) {
    IniDocument doc;
    if (!load_for_change(path, doc)) return;
    ini_set_section(doc, section, entries);
    ini_save(path, doc);
}

void ini_delete_key(const std::string& path, const std::string& section, const std::string& key) {
    IniDocument doc;
    // An absent key skips the save, so the file is left untouched.
    if (!load_for_change(path, doc) || !ini_has_key(doc, section, key)) return;
    ini_remove_key(doc, section, key);
    ini_save(path, doc);
}

void ini_empty_section(const std::string& path, const std::string& section) {
    IniDocument doc;
    // As with keys, a missing section means no save and no new header.
    if (!load_for_change(path, doc) || !ini_has_section(doc, section)) return;
    ini_clear_section(doc, section);
    ini_save(path, doc);
}

}  // namespace tl

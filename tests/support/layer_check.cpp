/*
 * Checks a source tree against a table of layers: parse_layer_table turns the text of
 * src/layers.txt into rows, Layers places a src/-relative path in its longest matching folder, and
 * check_layers places every file under src/ and tools/ and every quoted include target, asking
 * broken_rule which rule each include breaks. Violations come out in sorted file order and then
 * line order, and describe prints them.
 */
#include "support/layer_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace tl::test {
namespace {

namespace fs = std::filesystem;

// Where a path (relative to src/) belongs: the folder of the longest table entry that contains
// it, and whether it lies in that folder's ui/ sub-folder.
struct Place {
    std::string folder;   // "" when no row holds it
    bool ui = false;
    int row = -1;
};

class Layers {
public:
    explicit Layers(const LayerTable& table) {
        for (std::size_t r = 0; r < table.rows.size(); ++r)
            for (const std::string& folder : table.rows[r]) row_of_[folder] = static_cast<int>(r);
    }

    Place place(const std::string& path) const {
        Place best;
        for (const auto& [folder, row] : row_of_) {
            // Matches whole folder names only: with "audio" in the table, "audio/x.h" matches but
            // "audiox/y.h" does not, and a path equal to the folder itself, with no slash after
            // it, matches nothing.
            if (path.compare(0, folder.size() + 1, folder + "/") != 0) continue;
            // The longest match wins: with "audio" and "audio/codecs" in the table,
            // "audio/codecs/x.h" lands in "audio/codecs" whatever the map order.
            if (folder.size() < best.folder.size()) continue;
            best.folder = folder;
            best.row = row;
            // Only the first level below the folder counts: "audio/ui/x.h" is ui, while
            // "audio/codecs/ui/x.h" is placed in "audio" with ui false unless "audio/codecs" has a
            // row of its own.
            best.ui = path.compare(folder.size() + 1, 3, "ui/") == 0;
        }
        return best;
    }

private:
    std::map<std::string, int> row_of_;
};

bool is_source(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc";
}

std::string describe_place(const Place& p) { return p.ui ? p.folder + "/ui" : p.folder; }

// The rule an include from `from` to `to` breaks, or "" when it keeps them all.
std::string broken_rule(const Place& from, bool from_tools, const Place& to) {
    // The order of these checks matters: an unknown target is reported even from tools/, a core
    // file may not include a ui/ header even of its own folder, and a ui/ file may include its own
    // folder's core and any lower row.
    if (to.folder.empty()) return "the included folder has no row in src/layers.txt";
    if (from_tools) return to.ui ? "tools/ sees the core only, never a ui/ folder" : "";
    if (to.ui && !from.ui) return "code outside the ui/ folders never includes a ui/ header";
    if (to.folder == from.folder) return "";
    if (to.row < from.row) return "";
    if (to.row == from.row)
        return from.folder + " and " + to.folder + " share a row: neither includes the other";
    return describe_place(from) + " may not include " + to.folder + ", which is on a higher row";
}

}  // namespace

bool parse_layer_table(const std::string& text, LayerTable& table, std::string& error) {
    table.rows.clear();
    std::set<std::string> seen;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::vector<std::string> row;
        std::string word;
        while (words >> word) {
            // '#' starts a comment only at the start of a word, so "audio#x" is kept as a folder
            // name.
            if (word[0] == '#') break;   // the rest of the line is a comment
            while (!word.empty() && word.back() == '/') word.pop_back();
            if (!seen.insert(word).second) {
                error = "line " + std::to_string(number) + ": " + word + " has a row already";
                return false;
            }
            row.push_back(word);
        }
        // Lines with no folder (blank or only a comment) add no row, so row indices count real
        // rows only.
        if (!row.empty()) table.rows.push_back(std::move(row));
    }
    if (table.rows.empty()) {
        error = "no rows";
        return false;
    }
    return true;
}

std::vector<LayerViolation> check_layers(const std::string& root, const LayerTable& table) {
    const Layers layers(table);
    const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<LayerViolation> out;
    for (const char* top : {"src", "tools"}) {
        const fs::path base = fs::path(root) / top;
        std::error_code ec;
        if (!fs::is_directory(base, ec)) continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(base, ec))
            if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
        // Sorted so that violations come out in the same order on every file system.
        std::sort(files.begin(), files.end());
        const bool tools = std::string(top) == "tools";
        for (const fs::path& file : files) {
            const std::string rel_root = fs::relative(file, root).generic_string();
            const std::string rel_src = fs::relative(file, base).generic_string();
            const Place from = tools ? Place{} : layers.place(rel_src);
            if (!tools && from.folder.empty()) {
                out.push_back({rel_root, 0, "the folder of this file has no row in src/layers.txt"});
                continue;
            }
            std::ifstream in(file);
            std::string line;
            int number = 0;
            while (std::getline(in, line)) {
                ++number;
                std::smatch m;
                // Only quoted includes count; angle-bracket includes never match the pattern.
                if (!std::regex_search(line, m, include_line)) continue;
                const std::string target = m[1].str();
                // A tool's own headers beside it are part of the tool.
                if (tools && fs::exists(file.parent_path() / target)) continue;
                const std::string rule = broken_rule(from, tools, layers.place(target));
                if (!rule.empty()) out.push_back({rel_root, number, "#include \"" + target + "\": " + rule});
            }
        }
    }
    return out;
}

std::string describe(const std::vector<LayerViolation>& violations) {
    std::string text;
    for (const LayerViolation& v : violations)
        text += v.file + ":" + std::to_string(v.line) + ": " + v.message + "\n";
    return text;
}

}  // namespace tl::test

// The layer check: reads the table of layers (src/layers.txt) and every #include "..." under
// src/ and tools/ of a source tree, and lists each include that breaks a rule of the table.
#pragma once

#include <string>
#include <vector>

namespace tl::test {

// Rows bottom first; each row holds the folders (relative to src/) of that layer.
struct LayerTable {
    std::vector<std::vector<std::string>> rows;
};

// Blank lines and lines starting with '#' are skipped; a folder named twice is an error.
bool parse_layer_table(const std::string& text, LayerTable& table, std::string& error);

struct LayerViolation {
    std::string file;      // relative to the tree's root
    int line = 0;          // 1-based; 0 for a rule about the file itself
    std::string message;   // the include and the rule it breaks
};

// Checks <root>/src and <root>/tools against the table. Sources are files ending in .h, .hpp,
// .cpp or .cc; an include names a path relative to src/.
std::vector<LayerViolation> check_layers(const std::string& root, const LayerTable& table);

// "file:line: message", one per line.
std::string describe(const std::vector<LayerViolation>& violations);

}  // namespace tl::test
